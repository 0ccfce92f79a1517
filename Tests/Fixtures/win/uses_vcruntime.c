/* Imports the Visual C++ runtime (vcruntime140.dll) through an import library made from
   vcruntime140.def, as a program built with Microsoft's compiler does. */
#include <stdio.h>

__declspec(dllimport) void __std_terminate(void);

int main(int argc, char** argv) {
    (void)argv;
    if (argc > 100)
        __std_terminate();
    printf("vcruntime\n");
    return 0;
}
