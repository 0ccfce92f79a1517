/* Executes ud2, which always raises the illegal-instruction exception. */
int main(void) {
    __asm__ volatile("ud2");
    return 0;
}
