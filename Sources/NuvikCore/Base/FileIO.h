// The one way to read a file whole and to replace a file atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace nuvik {

// The error of a path that exists but is not a regular file (a folder, FIFO, device or socket).
std::error_code notARegularFileError();
// The error of a symbolic link met where only real folders and files are allowed.
std::error_code symbolicLinkError();

// Opens a regular file for reading and returns its descriptor (close-on-exec). A FIFO or device is
// never waited on: it is opened without blocking, its type checked, and refused. Returns -1 with
// `error` set (notARegularFileError() for anything but a regular file).
int openRegularFile(const std::filesystem::path& path, std::error_code& error);

// Reads up to `size` bytes at `offset` without moving the file position, so threads can share the
// descriptor; fewer only at the end of the file or on an error.
std::size_t readAt(int fd, void* buffer, std::size_t size, std::int64_t offset);

// The whole file, or nothing when it cannot be read; only regular files are read. `error` tells a
// missing file (no_such_file_or_directory, not_a_directory) from one that exists but cannot be read.
// The text has at least `readAheadRoom` bytes of capacity past its end, so that a parser reading
// ahead in blocks can take it where it lies.
inline constexpr std::size_t readAheadRoom = 64;
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::error_code& error);
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Whether an atomic replacement writes through a symbolic link at the path or replaces the link.
enum class LinkHandling {
    // A link's final target is replaced, so a linked library.json stays a link.
    writeThrough,
    // The link itself is replaced by the file; nothing outside the folder is touched.
    replaceLink,
};

// Writes a temporary file in the same folder, flushes and syncs it, then renames it over `path`,
// so that a reader sees the old file or the new one, never a part. A replaced file keeps its
// permission bits; a new one gets 0666 less the umask. Changes no process-wide state. Throws
// std::system_error.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         LinkHandling links = LinkHandling::writeThrough);

// Copies the regular file `from` to `to` through a temporary name in the destination folder and a
// rename, so a failed copy never leaves a partial `to`. A link at `to` is replaced, never followed.
// Throws std::system_error.
void copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the entry at `from` as it is, never following a link: a regular file's bytes, or a
// symbolic link as the same link. `to` is replaced through a temporary and a rename (a link there
// is replaced, not followed). Throws std::system_error (notARegularFileError for other kinds).
void copyEntryAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether two files hold the same bytes; false when either cannot be read as a regular file.
bool contentsEqual(const std::filesystem::path& a, const std::filesystem::path& b);

// Checks that each component of `relative` below `root` is a real folder and not a symbolic link,
// creating the missing ones when `create` is set, and returns root / relative. Throws
// std::system_error: symbolicLinkError() naming the link, ENOTDIR for another kind of entry, ENOENT for a
// missing component when nothing is created.
std::filesystem::path realFolderBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                                      bool create);

// The one way to write into a folder that others can change (an environment): `relative`'s folders
// below `root` must be real folders (see realFolderBelow; created when `create` is set), and a link at
// the file's own name is replaced, never followed. Returns root / relative. Throws std::system_error.
std::filesystem::path writeFileBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                                     std::string_view bytes, bool create);
std::filesystem::path copyFileBelow(const std::filesystem::path& from, const std::filesystem::path& root,
                                    const std::filesystem::path& relative, bool create);

// Removes a file or folder tree when it goes out of scope, unless released; failures are ignored.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::filesystem::path path) : path_(std::move(path)) {}
    ~RemoveOnExit() {
        if (!path_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    void release() { path_.clear(); }

private:
    std::filesystem::path path_;
};

// The parts of a slash-separated relative path (an archive member's name), without empty and "." ones.
std::vector<std::string> pathComponents(std::string_view path);

// Writes all bytes, retrying on interruption and short writes; false (errno set) on any other error.
bool writeAll(int fd, std::string_view bytes);

// The platform's description of an error number or error code, for persistenceFailed texts.
std::string describeError(const std::error_code& ec);
// The description of a file-system failure: its platform description and the path it concerns.
std::string describeError(const std::system_error& error);

} // namespace nuvik
