/*
 * Lists folders and walks folder trees in a fixed order, sorted by the bytes of the names. Both
 * uses rest on readListing, which takes in a whole folder, closes it and sorts it. A listing by
 * path or descriptor returns copies of the entries, while a walk calls the visitor for each entry
 * before its descendants and lets the returned step prune or end the walk. During a walk one path
 * buffer is extended and cut back as levels change, and the items given to the visitor are views
 * into it.
 */
#include "NuvikCore/Base/FolderWalker.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik {

namespace {

// Lower-case and without the dot, to match the text after a name's last dot; the comparison
// ignores ASCII case.
constexpr std::array<std::string_view, 17> packageExtensionList = {
    "app",    "appex",    "bundle",      "component", "framework", "kext", "mdimporter", "mpkg",     "pkg",
    "plugin", "prefpane", "qlgenerator", "saver",     "wdgt",      "xpc",  "docset",     "xcplugin",
};

// Holds an offset instead of a pointer, because the shared name buffer may move as it grows.
struct Slot {
    std::uint32_t offset;
    std::uint32_t length;
    FolderWalker::ItemType type;
};

// One folder's entries, read whole and closed before any child is opened, so the walk holds one
// descriptor at a time however deep the tree is. Kept per level and reused between folders.
struct Listing {
    std::string names;
    std::vector<Slot> entries;
    // Indexes into `entries` in sorted order, so sorting moves small numbers and leaves the slots
    // where they are.
    std::vector<std::uint32_t> order;

    std::string_view name(const Slot& e) const { return {names.data() + e.offset, e.length}; }
};

FolderWalker::ItemType typeFromMode(mode_t mode) {
    if (S_ISDIR(mode))
        return FolderWalker::ItemType::directory;
    if (S_ISREG(mode))
        return FolderWalker::ItemType::file;
    if (S_ISLNK(mode))
        return FolderWalker::ItemType::symbolicLink;
    return FolderWalker::ItemType::other;
}

// Reads an open folder whole and closes it; false when reading stopped on an error (what was read
// before stays in `out`).
bool readListing(DIR* dir, bool skipHidden, Listing& out) {
    out.names.clear();
    out.entries.clear();
    out.order.clear();
    bool complete = true;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // must be zero before each call.
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            complete = errno == 0;
            break;
        }
        const char* n = d->d_name;
        // Skips "." and "..", which would lead the walk back into the same folder or its parent.
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        if (skipHidden && n[0] == '.')
            continue;
        FolderWalker::ItemType type;
        switch (d->d_type) {
        case DT_DIR:
            type = FolderWalker::ItemType::directory;
            break;
        case DT_REG:
            type = FolderWalker::ItemType::file;
            break;
        case DT_LNK:
            type = FolderWalker::ItemType::symbolicLink;
            break;
        // Some file systems do not report a type here. The entry is then examined without
        // following links, so that a link to a folder is still seen as a link.
        case DT_UNKNOWN: {
            struct stat st {};
            type = ::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0 ? typeFromMode(st.st_mode)
                                                                             : FolderWalker::ItemType::other;
            break;
        }
        default:
            type = FolderWalker::ItemType::other;
            break;
        }
        std::string_view name(n);
        // The offset is the buffer's size before the name is appended: after "ab", the next name
        // starts at 2.
        out.entries.push_back(
            {static_cast<std::uint32_t>(out.names.size()), static_cast<std::uint32_t>(name.size()), type});
        out.names.append(name);
    }
    ::closedir(dir);
    out.order.resize(out.entries.size());
    for (std::uint32_t i = 0; i < out.order.size(); ++i)
        out.order[i] = i;
    // Byte order puts "B" before "a" and does not depend on the locale or on the order the file
    // system returns.
    std::sort(out.order.begin(), out.order.end(),
              [&out](std::uint32_t a, std::uint32_t b) { return out.name(out.entries[a]) < out.name(out.entries[b]); });
    return complete;
}

// An open folder of its own for the descriptor's folder, read from its start.
DIR* openDuplicate(int folder) {
    // closedir closes the descriptor it was given, so a duplicate is handed over and the caller's
    // own stays open. The two share one read position, hence the rewind below.
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0)
        return nullptr;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return nullptr;
    }
    ::rewinddir(dir);
    return dir;
}

std::optional<std::vector<FolderWalker::Entry>> entriesOf(DIR* dir, bool skipsHiddenFiles) {
    if (!dir)
        return std::nullopt;
    Listing listing;
    // A listing cut short by an error is refused as a whole, unlike in a walk, which goes on with
    // what was read.
    if (!readListing(dir, skipsHiddenFiles, listing))
        return std::nullopt;
    std::vector<FolderWalker::Entry> entries;
    entries.reserve(listing.order.size());
    for (const std::uint32_t index : listing.order) {
        const Slot& entry = listing.entries[index];
        entries.push_back({std::string(listing.name(entry)), entry.type});
    }
    return entries;
}

// The state of one walk. It keeps references to the options and the visitor, so both must outlive
// it.
class Walk {
public:
    Walk(const FolderWalker::Options& options, const FolderWalker::Visitor& visit, std::string rootPath)
        : options_(options), visit_(visit), path_(std::move(rootPath)) {
        // The length to cut off for relative paths, including the slash: 5 for "/a/b", but 1 for
        // "/", which already ends in its slash.
        prefixLength_ = path_.size() == 1 && path_[0] == '/' ? 1 : path_.size() + 1;
    }

    // False only when the root cannot be opened; a walk that the visitor stops still counts as
    // done.
    bool start() {
        levels_.emplace_back();
        DIR* dir = ::opendir(path_.c_str());
        if (!dir)
            return false;
        // A folder that fails part way is walked as far as it was read.
        readListing(dir, options_.skipsHiddenFiles, levels_.front());
        // visitListing expects the buffer to end in a slash, so that a name can be appended
        // directly.
        if (path_.size() != 1 || path_[0] != '/')
            path_.push_back('/');
        visitListing(1);
        return true;
    }

private:
    // Returns false once the visitor has asked to stop.
    bool visitListing(int level) {
        const std::size_t base = path_.size();
        // Growing a deque at its end keeps references to its elements valid.
        const Listing& listing = levels_[static_cast<std::size_t>(level - 1)];
        for (std::size_t k = 0; k < listing.order.size(); ++k) {
            const Slot entry = listing.entries[listing.order[k]];
            // Cuts off the previous entry and whatever its descendants added. With "/r/" the base
            // is 3, "a" gives "/r/a", and its children start from "/r/a/" with base 5.
            path_.resize(base);
            path_.append(listing.name(entry));

            FolderWalker::Item item;
            // These views point into path_, which changes with the next entry, so a visitor must
            // copy what it wants to keep.
            item.path = path_;
            item.relativePath = std::string_view(path_).substr(prefixLength_);
            item.name = std::string_view(path_).substr(base);
            item.level = level;
            item.type = entry.type;
            item.isPackage = entry.type == FolderWalker::ItemType::directory && FolderWalker::isPackageName(item.name);

            FolderWalker::Step step = visit_(item);
            if (step == FolderWalker::Step::stop)
                return false;
            // Links have a type of their own, so a link to a folder is reported but not entered,
            // which also keeps link cycles out of the walk.
            if (step == FolderWalker::Step::skipDescendants || entry.type != FolderWalker::ItemType::directory)
                continue;
            if (item.isPackage && options_.skipsPackageDescendants)
                continue;

            // A level's listing is created on first use and refilled for each later folder at that
            // depth. The parent's listing, still being iterated, is a different element and stays
            // untouched.
            if (levels_.size() <= static_cast<std::size_t>(level))
                levels_.emplace_back();
            DIR* dir = ::opendir(path_.c_str());
            // A folder that cannot be opened has been reported already; the walk goes on with its
            // siblings.
            if (!dir)
                continue;
            readListing(dir, options_.skipsHiddenFiles, levels_[static_cast<std::size_t>(level)]);
            path_.push_back('/');
            // A stop is passed up through each level, so no further entry is visited.
            if (!visitListing(level + 1))
                return false;
        }
        path_.resize(base);
        return true;
    }

    const FolderWalker::Options& options_;
    const FolderWalker::Visitor& visit_;
    std::string path_;
    std::size_t prefixLength_ = 0;
    std::deque<Listing> levels_;
};

} // namespace

std::string_view FolderWalker::Item::extension() const {
    auto dot = name.rfind('.');
    // "a.tar.gz" gives "gz"; ".profile" gives nothing, because a leading dot marks a hidden file
    // and not an extension.
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

std::span<const std::string_view> FolderWalker::packageExtensions() { return packageExtensionList; }

// "Tool.APP" is a package name, ".app" is not. It judges the name alone; the walk adds the check
// that the entry is a folder.
bool FolderWalker::isPackageName(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string_view ext = name.substr(dot + 1);
    return std::any_of(packageExtensionList.begin(), packageExtensionList.end(),
                       [ext](std::string_view package) { return UnicodeText::equalsIgnoringASCIICase(ext, package); });
}

std::optional<std::vector<FolderWalker::Entry>> FolderWalker::list(const std::filesystem::path& folder,
                                                                   bool skipsHiddenFiles) {
    return entriesOf(::opendir(folder.c_str()), skipsHiddenFiles);
}

std::optional<std::vector<FolderWalker::Entry>> FolderWalker::list(int folder, bool skipsHiddenFiles) {
    return entriesOf(openDuplicate(folder), skipsHiddenFiles);
}

bool FolderWalker::walk(const std::filesystem::path& root, const Options& options, const Visitor& visit) {
    std::string rootPath = root.string();
    // "/a/b//" becomes "/a/b", as the prefix length counts on a single slash after the root; "/"
    // itself is kept.
    while (rootPath.size() > 1 && rootPath.back() == '/')
        rootPath.pop_back();
    if (rootPath.empty())
        return false;
    Walk walk(options, visit, std::move(rootPath));
    return walk.start();
}

} // namespace nuvik
