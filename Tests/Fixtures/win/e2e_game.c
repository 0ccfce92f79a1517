/* The game the end-to-end test plays: says hello, stays up for the seconds given as the first argument
   (default 10) so that keys can reach the application while it runs, then says goodbye and exits 0. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
    int seconds = argc > 1 ? atoi(argv[1]) : 10;
    printf("nuvik end-to-end game: hello from Windows\n");
    fflush(stdout);
    Sleep((DWORD)seconds * 1000);
    printf("nuvik end-to-end game: goodbye\n");
    fflush(stdout);
    return 0;
}
