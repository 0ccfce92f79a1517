/*
 * Reads an environment's state from its files alone, without starting Wine, and spells paths and
 * registry keys the way Wine does. The functions share no state, and the tests answer false on a
 * file system error instead of throwing.
 */
#include "NuvikCore/Installers/WineBehaviour.h"

#include <fcntl.h>
#include <unistd.h>

namespace nuvik {

namespace fs = std::filesystem;

bool WineBehaviour::isInitialized(const fs::path& prefix) {
    std::error_code ec;
    return fs::exists(prefix / systemRegistryFile, ec) && fs::is_directory(prefix / driveC, ec);
}

bool WineBehaviour::supports32Bit(const fs::path& prefix) {
    std::error_code ec;
    return fs::exists(prefix / syswow64 / "kernel32.dll", ec);
}

bool WineBehaviour::isBuiltinDLL(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char bytes[builtinDLLMark.size()];
    // The mark is 16 bytes at offset 64, so a file under 80 bytes gives a short read, which the
    // length test below turns into false.
    const ssize_t n = ::pread(fd, bytes, sizeof bytes, static_cast<off_t>(builtinDLLMarkOffset));
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof bytes) && std::string_view(bytes, sizeof bytes) == builtinDLLMark;
}

std::string WineBehaviour::windowsPath(const fs::path& hostPath) {
    std::string path = hostPath.string();
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return "Z:" + path;
}

std::string WineBehaviour::registrySectionHeader(std::string_view key) {
    std::string header = "[";
    for (char c : key) {
        header.push_back(c);
        // For example, Software\Wine becomes [Software\\Wine].
        if (c == '\\')
            header.push_back('\\');
    }
    return header + "]";
}

} // namespace nuvik
