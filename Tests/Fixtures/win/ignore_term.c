/* Ignores the terminate signal, like a program that does not answer a polite stop, says so, then
   sleeps for the seconds given as the first argument (default 60). Under Wine on Linux the request
   below goes straight to the kernel. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

struct kernel_sigaction {
    unsigned long long handler;
    unsigned long long flags;
    unsigned long long restorer;
    unsigned long long mask;
};

static long long linux_syscall4(long long number, long long a, long long b, long long c, long long d) {
    long long result;
    register long long r10 __asm__("r10") = d;
    __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
    return result;
}

int main(int argc, char** argv) {
    struct kernel_sigaction ignore = {1 /* SIG_IGN */, 0, 0, 0};
    long long result =
        linux_syscall4(13 /* rt_sigaction */, 15 /* SIGTERM */, (long long)(INT_PTR)&ignore, 0, sizeof ignore.mask);
    printf("terminate signal ignored: %s\n", result == 0 ? "yes" : "no");
    fflush(stdout);
    Sleep((DWORD)(argc > 1 ? atoi(argv[1]) : 60) * 1000);
    return 0;
}
