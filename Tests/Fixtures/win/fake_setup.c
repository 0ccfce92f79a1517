/* A stand-in game setup program: installs itself as the game, with an uninstaller beside it, under
   Program Files\Fake Studio\Puzzle Quest, the way real setup programs lay out a game. */
#include <windows.h>

static int copyTo(const wchar_t* self, const wchar_t* folder, const wchar_t* name) {
    wchar_t target[MAX_PATH];
    if (lstrlenW(folder) + lstrlenW(name) + 2 > MAX_PATH)
        return 0;
    lstrcpyW(target, folder);
    lstrcatW(target, L"\\");
    lstrcatW(target, name);
    return CopyFileW(self, target, FALSE) != 0;
}

int main(void) {
    wchar_t self[MAX_PATH];
    wchar_t folder[MAX_PATH];
    if (GetModuleFileNameW(NULL, self, MAX_PATH) == 0)
        return 2;
    DWORD length = GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH);
    if (length == 0 || length + 32 > MAX_PATH)
        return 3;
    lstrcatW(folder, L"\\Fake Studio");
    CreateDirectoryW(folder, NULL);
    lstrcatW(folder, L"\\Puzzle Quest");
    CreateDirectoryW(folder, NULL);
    if (!copyTo(self, folder, L"PuzzleQuest.exe") || !copyTo(self, folder, L"unins000.exe"))
        return 4;
    return 0;
}
