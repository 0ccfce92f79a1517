/* Imports from nuvik-absent.dll; tests copy this program alone, so the loader cannot find the DLL. */
__declspec(dllimport) int nuvik_absent(void);

int main(void) { return nuvik_absent(); }
