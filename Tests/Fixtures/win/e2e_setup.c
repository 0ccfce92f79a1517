/* The setup program the end-to-end test installs: copies the game that ships beside it (game.bin in
   its own folder) to Program Files\Harbour Studio\Lighthouse Keeper\LighthouseKeeper.exe, as an
   offline installer lays out a game, and exits 0. */
#include <windows.h>

int main(void) {
    wchar_t source[MAX_PATH];
    wchar_t target[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, source, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;
    wchar_t* slash = source + length;
    while (slash > source && *slash != L'\\')
        --slash;
    if (slash == source || (slash - source) + 10 >= MAX_PATH)
        return 2;
    lstrcpyW(slash + 1, L"game.bin");

    length = GetEnvironmentVariableW(L"ProgramFiles", target, MAX_PATH);
    if (length == 0 || length + 64 > MAX_PATH)
        return 3;
    lstrcatW(target, L"\\Harbour Studio");
    CreateDirectoryW(target, NULL);
    lstrcatW(target, L"\\Lighthouse Keeper");
    CreateDirectoryW(target, NULL);
    lstrcatW(target, L"\\LighthouseKeeper.exe");
    return CopyFileW(source, target, FALSE) ? 0 : 4;
}
