/* A DLL with one export; the loader calls it to learn which copy of a DLL was loaded. */
#include <windows.h>

__declspec(dllexport) int nuvik_probe(void) { return 42; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
