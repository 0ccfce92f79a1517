/* The DLL that needs-absent.exe links against; it is never placed beside the program. */
__declspec(dllexport) int nuvik_absent(void) { return 3; }
