/* Reads address 0: Windows stops it with an access violation (page fault on read access). */
int main(void) {
    volatile int* volatile p = (volatile int*)0;
    return *p;
}
