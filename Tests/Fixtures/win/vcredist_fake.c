/* Stands in for Microsoft's Visual C++ redistributable: run as VC_redist.<arch>.exe, it copies itself
 * over the runtime DLLs of that architecture's folder, records the runtime in the registry the way
 * Microsoft's installer does and exits with 3010 (restart required), as the real one often does.
 * NUVIK_FAKE_VCREDIST=hang makes it wait forever and =fail makes it exit 1, both without installing. */
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static int copySelf(const char* self, const char* folder, const char* name) {
    char target[MAX_PATH];
    strcpy(target, folder);
    strcat(target, "\\");
    strcat(target, name);
    return CopyFileA(self, target, FALSE) ? 0 : 1;
}

int main(void) {
    const char* mode = getenv("NUVIK_FAKE_VCREDIST");
    if (mode && strcmp(mode, "hang") == 0) {
        for (;;)
            Sleep(1000);
    }
    if (mode && strcmp(mode, "fail") == 0)
        return 1;

    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    const int x86 = strstr(self, ".x86.") != NULL;
    const char* folder = x86 ? "C:\\windows\\syswow64" : "C:\\windows\\system32";
    const char* key = x86 ? "Software\\Wow6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X86"
                          : "Software\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X64";
    const char* version = x86 ? "v14.40.33810.00" : "v14.42.34433.00";

    CreateDirectoryA(folder, NULL);
    int failures = copySelf(self, folder, "msvcp140.dll") + copySelf(self, folder, "vcruntime140.dll");
    if (!x86)
        failures += copySelf(self, folder, "vcruntime140_1.dll");

    HKEY handle;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_WRITE, NULL, &handle, NULL) != ERROR_SUCCESS)
        return 2;
    DWORD one = 1;
    RegSetValueExA(handle, "Installed", 0, REG_DWORD, (const BYTE*)&one, sizeof one);
    RegSetValueExA(handle, "Version", 0, REG_SZ, (const BYTE*)version, (DWORD)strlen(version) + 1);
    RegCloseKey(handle);
    return failures ? 2 : 3010;
}
