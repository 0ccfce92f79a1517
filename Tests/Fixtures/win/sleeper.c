/* Sleeps for the seconds given as the first argument (default 60), then exits with code 0. */
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
    int seconds = argc > 1 ? atoi(argv[1]) : 60;
    Sleep((DWORD)seconds * 1000);
    return 0;
}
