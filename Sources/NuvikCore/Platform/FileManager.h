// The few file operations the runtime importers need, behind one object so that a test can make any
// of them fail (a full disk, a folder that cannot be listed) and check that nothing is left behind.
#pragma once

#include <filesystem>
#include <vector>

namespace nuvik {

class FileManager {
public:
    // One entry of a listed folder; the flags describe the entry itself, so a link to a folder is a
    // symbolic link and not a folder.
    struct Entry {
        std::filesystem::path path;
        bool isDirectory = false;
        bool isSymbolicLink = false;
    };

    virtual ~FileManager() = default;

    // The process's shared instance: plain file-system calls.
    static FileManager& defaultManager();

    // Whether something exists at the path, links followed (a dangling link does not exist).
    virtual bool fileExists(const std::filesystem::path& path) const;
    // A regular file, links followed, that this process may run.
    virtual bool isExecutableFile(const std::filesystem::path& path) const;
    // The folder's entries in name order. Throws std::system_error when the folder cannot be listed.
    virtual std::vector<Entry> contentsOfDirectory(const std::filesystem::path& folder, bool skipsHiddenFiles) const;
    // An existing folder is fine when `withIntermediateDirectories` is set. Throws std::system_error.
    virtual void createDirectory(const std::filesystem::path& folder, bool withIntermediateDirectories) const;
    // Copies a file, a link (as the same link) or a whole folder tree (links inside kept as links) to
    // `to`, which must not exist. Throws std::system_error.
    virtual void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // Removes a file, a folder tree or a symbolic link (the link itself, never what it points to).
    // Throws std::system_error.
    virtual void removeItem(const std::filesystem::path& path) const;
};

} // namespace nuvik
