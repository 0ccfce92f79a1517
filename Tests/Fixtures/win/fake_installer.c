/* A store installer stand-in, steered by environment variables:
 *   NUVIK_FAKE_TARGET  Windows path of the launcher to put in place (folders are made)
 *   NUVIK_FAKE_MODE    "install" (default): write it at once; "slow": write it in 12 pieces, 400 ms
 *                      apart; "quit": write nothing; "hang": write nothing and never end
 *   NUVIK_FAKE_SWITCH  when set, nothing is installed (exit code 3) unless one argument equals it
 *   NUVIK_FAKE_LOG     file that receives the command line
 *   NUVIK_FAKE_BEAT    file that grows by one byte every 100 ms while the program runs in "hang" mode
 *   NUVIK_FAKE_EXIT    exit code after installing (default 0)
 */
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static const char* env(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : NULL;
}

static void appendBytes(const char* path, const char* bytes, DWORD count) {
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        ExitProcess(4);
    DWORD written = 0;
    WriteFile(file, bytes, count, &written, NULL);
    CloseHandle(file);
}

static void makeParentFolders(const char* path) {
    char buffer[MAX_PATH];
    strncpy(buffer, path, MAX_PATH - 1);
    buffer[MAX_PATH - 1] = 0;
    for (char* p = buffer + 3; *p; ++p) {
        if (*p == '\\') {
            *p = 0;
            CreateDirectoryA(buffer, NULL);
            *p = '\\';
        }
    }
}

int main(int argc, char** argv) {
    const char* mode = env("NUVIK_FAKE_MODE") ? env("NUVIK_FAKE_MODE") : "install";
    const char* target = env("NUVIK_FAKE_TARGET");
    if (env("NUVIK_FAKE_LOG")) {
        const char* line = GetCommandLineA();
        appendBytes(env("NUVIK_FAKE_LOG"), line, (DWORD)strlen(line));
    }
    if (env("NUVIK_FAKE_SWITCH")) {
        int found = 0;
        for (int i = 1; i < argc; ++i)
            found |= strcmp(argv[i], env("NUVIK_FAKE_SWITCH")) == 0;
        if (!found)
            return 3;
    }
    if (strcmp(mode, "quit") == 0)
        return 0;
    if (strcmp(mode, "hang") == 0) {
        for (;;) {
            if (env("NUVIK_FAKE_BEAT"))
                appendBytes(env("NUVIK_FAKE_BEAT"), ".", 1);
            Sleep(100);
        }
    }
    if (!target)
        return 2;
    makeParentFolders(target);
    DeleteFileA(target);
    static char piece[1000];
    memset(piece, 'M', sizeof piece);
    const int pieces = strcmp(mode, "slow") == 0 ? 12 : 1;
    for (int i = 0; i < pieces; ++i) {
        if (i > 0)
            Sleep(400);
        appendBytes(target, piece, sizeof piece);
    }
    return env("NUVIK_FAKE_EXIT") ? atoi(env("NUVIK_FAKE_EXIT")) : 0;
}
