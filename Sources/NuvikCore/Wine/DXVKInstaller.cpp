#include "NuvikCore/Wine/DXVKInstaller.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik::DXVKInstaller {

namespace fs = std::filesystem;

namespace {

struct FolderPair {
    std::string_view source;
    std::string_view windowsFolder;
};

// The order matters: 64-bit DLLs go to system32, 32-bit ones to syswow64.
constexpr FolderPair folderPairs[] = {{"x64", "system32"}, {"x32", "syswow64"}};

constexpr std::string_view installFailed = "DXVK install failed: ";

fs::path windowsFolder(std::string_view name) { return fs::path("drive_c") / "windows" / name; }

// The folder below the environment when it exists as a real folder all the way down; nothing
// when it is missing. A link on the way throws.
std::optional<fs::path> existingRealFolder(const WinePrefix& prefix, const fs::path& relative) {
    try {
        return realFolderBelow(prefix.path, relative, false);
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory)
            return std::nullopt;
        throw;
    }
}

// Names in a folder, sorted so that the work is the same on every file system; nothing when
// the folder cannot be listed.
std::optional<std::vector<std::string>> listNames(const fs::path& folder) {
    const auto entries = FolderWalker::list(folder);
    if (!entries)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : *entries)
        names.push_back(entry.name);
    return names;
}

bool hasDLLExtension(const std::string& name) {
    const std::string extension = fs::path(name).extension().string();
    return UnicodeText::equalsIgnoringASCIICase(extension, ".dll");
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A dangling link still occupies the name, so it counts as present.
bool entryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

} // namespace

bool hasDXVKInstalled(const WinePrefix& prefix) { return fileExists(prefix.path / markerName); }

void installDXVK(const fs::path& dxvk, const WinePrefix& prefix) {
    if (prefix.isReadOnly())
        throw NuvikError::prefixReadOnly(prefix.name);
    if (!prefix.isInitialized())
        throw NuvikError::prefixNotInitialized(prefix.name);

    int copied = 0;
    try {
        for (const auto& pair : folderPairs) {
            const auto names = listNames(dxvk / pair.source);
            if (!names)
                continue;
            // No link inside the environment is followed: a backup folder or Windows folder that
            // leads elsewhere is refused rather than written through.
            const fs::path backups = realFolderBelow(prefix.path, fs::path(backupFolder) / pair.windowsFolder, true);
            const fs::path windows = realFolderBelow(prefix.path, windowsFolder(pair.windowsFolder), false);
            for (const auto& name : *names) {
                if (!hasDLLExtension(name))
                    continue;
                const fs::path target = windows / name;
                const fs::path backup = backups / name;
                // The first backup is the environment's own file; a later install must not replace
                // it with an earlier DXVK's.
                if (entryExists(target) && !entryExists(backup))
                    copyEntryAtomically(target, backup);
                // The copy replaces the target by rename, so a failed copy leaves the old file whole.
                copyFileAtomically(dxvk / pair.source / name, target);
                ++copied;
            }
        }
    } catch (const std::system_error& e) {
        throw NuvikError::persistenceFailed(std::string(installFailed) + describeError(e));
    }

    if (copied == 0) {
        throw NuvikError::graphicsBackendUnavailable("DXVK", "No DLLs found in x64/ or x32/ of " + dxvk.string() + ".");
    }

    // Without the marker the environment does not count as having DXVK, so launches with DXVK
    // would be refused: a marker that cannot be written is a failed install.
    try {
        writeFileAtomically(prefix.path / markerName, dxvk.string(), LinkHandling::replaceLink);
    } catch (const std::system_error& e) {
        throw NuvikError::persistenceFailed(std::string(installFailed) + describeError(e));
    }
}

void uninstallDXVK(const WinePrefix& prefix) {
    if (prefix.isReadOnly())
        throw NuvikError::prefixReadOnly(prefix.name);

    try {
        for (const auto& pair : folderPairs) {
            const auto backups = existingRealFolder(prefix, fs::path(backupFolder) / pair.windowsFolder);
            const auto names = backups ? listNames(*backups) : std::nullopt;
            if (!names || names->empty())
                continue;
            const fs::path windows = realFolderBelow(prefix.path, windowsFolder(pair.windowsFolder), false);
            for (const auto& name : *names) {
                // Replacing by rename: the DXVK DLL stays in place until the original is whole again.
                copyEntryAtomically(*backups / name, windows / name);
            }
        }

        // Only a real backup folder is removed; through a link the removal would reach outside.
        if (const auto backups = existingRealFolder(prefix, backupFolder)) {
            std::error_code ec;
            fs::remove_all(*backups, ec);
        }
    } catch (const std::system_error& e) {
        throw NuvikError::persistenceFailed(describeError(e));
    }
    std::error_code ec;
    fs::remove(prefix.path / markerName, ec);
}

} // namespace nuvik::DXVKInstaller
