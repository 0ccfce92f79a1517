/* Prints one line to stdout and one to stderr, then exits with the code given as the first argument. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    int code = argc > 1 ? atoi(argv[1]) : 0;
    printf("hello from stdout\n");
    fflush(stdout);
    fprintf(stderr, "hello from stderr\n");
    fflush(stderr);
    for (int i = 2; i < argc; ++i) {
        printf("arg: %s\n", argv[i]);
    }
    fflush(stdout);
    return code;
}
