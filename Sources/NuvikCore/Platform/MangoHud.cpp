#include "NuvikCore/Platform/MangoHud.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace nuvik::MangoHud {
namespace fs = std::filesystem;
namespace {

using Reader = std::function<std::optional<fs::path>()>;

std::mutex readerLock;
std::shared_ptr<const Reader> installed;

// Where distributions put its libraries.
constexpr std::array<const char*, 6> libraryFolders = {
    "/usr/lib/x86_64-linux-gnu/mangohud",       "/usr/lib64/mangohud",       "/usr/lib/mangohud",
    "/usr/local/lib/x86_64-linux-gnu/mangohud", "/usr/local/lib64/mangohud", "/usr/local/lib/mangohud"};

std::optional<fs::path> systemLibraryFolder() {
    for (const char* folder : libraryFolders) {
        std::error_code error;
        if (fs::is_regular_file(fs::path(folder) / libraryName, error))
            return fs::path(folder);
    }
    return std::nullopt;
}

// The commands end in ";" and start with ":"; the overlay flips its display on "hud".
constexpr std::string_view toggleCommand = ":hud;";
// The overlay reads its socket once a frame; a game that draws nothing for this long is not waited for.
constexpr int answerTimeoutMs = 1000;

// The overlay binds its socket in the process it was loaded into and names it after that process.
bool listenerIs(int fd, std::int32_t pid) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer && peer.pid == pid &&
           peer.uid == ::getuid();
}

// A line of the table is "<address>: <refs> <protocol> <flags> <type> <state> <inode>", the inode
// padded with blanks, then a blank and the name when the socket has one. A path is printed as it is,
// blanks and line breaks included, so the name is all that follows the seventh field, and only a name
// that starts with "@" there is abstract. Nothing for a line of any other form.
std::optional<std::string_view> socketName(std::string_view line) {
    for (int field = 0; field < 7; ++field) {
        if (field > 0) {
            const std::size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos)
                return std::nullopt;
            line.remove_prefix(start);
        }
        std::string_view token = line.substr(0, line.find(' '));
        line.remove_prefix(token.size());
        if (field == 0) {
            if (!token.ends_with(':'))
                return std::nullopt;
            token.remove_suffix(1);
        }
        const std::string_view digits = field == 6 ? "0123456789" : "0123456789ABCDEFabcdef";
        if (token.empty() || token.find_first_not_of(digits) != std::string_view::npos)
            return std::nullopt;
    }
    return line.empty() ? line : line.substr(1);
}

} // namespace

std::optional<fs::path> libraryFolder() {
    std::shared_ptr<const Reader> reader;
    {
        std::lock_guard guard(readerLock);
        reader = installed;
    }
    return reader ? (*reader)() : systemLibraryFolder();
}

bool isInstalled() { return libraryFolder().has_value(); }

void setLibraryFolderReader(std::function<std::optional<fs::path>()> reader) {
    std::lock_guard guard(readerLock);
    installed = reader ? std::make_shared<const Reader>(std::move(reader)) : nullptr;
}

std::map<std::string, std::string> environment(const fs::path& folder, bool visible) {
    std::string config = "toggle_hud=" + std::string(toggleKey) + ",control=" + std::string(socketPrefix) + "%p";
    if (!visible)
        config += ",no_display";
    // As MangoHud's own wrapper does: names only, so that 32-bit programs find their own copies
    // through the linker's $LIB, and the found folder for installs elsewhere.
    return {{"MANGOHUD", "1"},
            {"MANGOHUD_DLSYM", "1"},
            {"MANGOHUD_CONFIG", config},
            {"LD_PRELOAD", std::string(dlsymLibraryName) + ":" + std::string(libraryName)},
            {"LD_LIBRARY_PATH", "/usr/$LIB/mangohud:" + folder.string()}};
}

std::vector<std::int32_t> listeningProcesses(std::string_view text) {
    std::vector<std::int32_t> pids;
    const std::string marker = "@" + std::string(socketPrefix);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const auto path = socketName(line);
        if (!path || !path->starts_with(marker))
            continue;
        const std::string_view digits = path->substr(marker.size());
        std::int32_t pid = 0;
        const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (error != std::errc() || stop != digits.data() + digits.size() || digits.empty() || pid <= 0)
            continue;
        if (std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
    }
    return pids;
}

bool toggle(std::int32_t pid) {
    const std::string name = std::string(socketPrefix) + std::to_string(pid);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path)
        return false;
    // An abstract name: a leading NUL and no terminator.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool answered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listenerIs(fd, pid) &&
        ::send(fd, toggleCommand.data(), toggleCommand.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(toggleCommand.size())) {
        // The overlay greets each client with its version once it has taken the command's connection.
        pollfd wait{fd, POLLIN, 0};
        char greeting[256];
        answered = ::poll(&wait, 1, answerTimeoutMs) == 1 && ::recv(fd, greeting, sizeof greeting, 0) > 0;
    }
    ::close(fd);
    return answered;
}

int toggle() {
    std::ifstream file("/proc/net/unix");
    if (!file)
        return 0;
    std::stringstream text;
    text << file.rdbuf();
    int reached = 0;
    for (std::int32_t pid : listeningProcesses(text.str()))
        if (toggle(pid))
            ++reached;
    return reached;
}

} // namespace nuvik::MangoHud
