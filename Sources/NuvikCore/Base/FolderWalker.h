// The one walk over a folder tree: pre-order, entries of each folder in name order, with the
// options that skip hidden entries and the contents of packages, per-item skip-descendants and an early
// stop; and the one listing of a single folder, read the same way.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvik {

class FolderWalker {
public:
    enum class ItemType { file, directory, symbolicLink, other };

    // One entry met by the walk. The views live only for the duration of the visit.
    struct Item {
        std::string_view path;         // the root's path, "/", then the relative path
        std::string_view relativePath; // below the root, "/"-separated, no leading "/"
        std::string_view name;         // last component
        int level = 0;                 // 1 for an entry directly inside the root
        ItemType type = ItemType::other;
        bool isPackage = false; // a folder whose extension makes it a package (see isPackageName)

        bool isDirectory() const { return type == ItemType::directory; }
        // The extension after the last "." of the name, as written; empty when there is none.
        std::string_view extension() const;
    };

    // What the visitor wants next.
    enum class Step {
        proceed,         // go on, descending into the item when it is a folder
        skipDescendants, // go on, but not into this item
        stop,            // end the walk now
    };

    struct Options {
        bool skipsHiddenFiles = true;        // entries whose names begin with "."
        bool skipsPackageDescendants = true; // packages are yielded, never entered
    };

    using Visitor = std::function<Step(const Item&)>;

    // One entry directly inside a folder.
    struct Entry {
        std::string name;
        ItemType type = ItemType::other;

        bool operator==(const Entry&) const = default;
    };

    // Walks `root` (symbolic links in its own path are followed; links met inside are yielded, never
    // followed). Folders that cannot be read are passed over. Returns false when the root itself
    // cannot be opened as a folder; true otherwise, also after an early stop.
    static bool walk(const std::filesystem::path& root, const Options& options, const Visitor& visit);

    // The entries directly inside `folder` (never "." and ".."; hidden ones unless skipped), in name
    // order, with their types as a walk sees them; nothing when the folder cannot be opened or read
    // to the end.
    static std::optional<std::vector<Entry>> list(const std::filesystem::path& folder, bool skipsHiddenFiles = false);
    // The same for a folder already open, read through a descriptor of its own (the caller's stays
    // open and keeps its position), so that no path is looked up again.
    static std::optional<std::vector<Entry>> list(int folder, bool skipsHiddenFiles = false);

    // The extensions (lower case, no dot) that make a folder a package, as the macOS Finder treats them.
    static std::span<const std::string_view> packageExtensions();
    // True when the name's extension, compared without regard to ASCII case, is a package extension.
    static bool isPackageName(std::string_view name);
};

} // namespace nuvik
