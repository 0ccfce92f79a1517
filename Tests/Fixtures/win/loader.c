/* Loads the DLL named by the first argument and calls its export "nuvik_probe".
   Exit code: the export's result (42 for our probe DLL), 2 when the DLL cannot be loaded,
   3 when it has no such export. */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 1;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module) {
        printf("load failed: %lu\n", (unsigned long)GetLastError());
        return 2;
    }
    FARPROC probe = GetProcAddress(module, "nuvik_probe");
    if (!probe) {
        return 3;
    }
    return ((int (*)(void))probe)();
}
