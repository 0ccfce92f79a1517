/* Two threads that each hold one critical section and wait for the other's: Wine reports the timed-out wait. */
#include <stdio.h>
#include <windows.h>

static CRITICAL_SECTION first, second;

static DWORD WINAPI other(void* unused) {
    (void)unused;
    EnterCriticalSection(&second);
    Sleep(500);
    EnterCriticalSection(&first);
    return 0;
}

int main(void) {
    InitializeCriticalSection(&first);
    InitializeCriticalSection(&second);
    EnterCriticalSection(&first);
    HANDLE thread = CreateThread(NULL, 0, other, NULL, 0, NULL);
    Sleep(500);
    printf("deadlocking\n");
    fflush(stdout);
    EnterCriticalSection(&second);
    WaitForSingleObject(thread, INFINITE);
    return 0;
}
