/* Recurses without end until its stack is used up. */
#include <string.h>

static int deep(int n) {
    volatile char pad[4096];
    memset((char*)pad, n, sizeof pad);
    return deep(n + 1) + pad[n % 4096];
}

int main(void) { return deep(0); }
