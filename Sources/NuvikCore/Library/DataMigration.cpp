/*
 * Moves a support folder kept under a former name to the current one and replaces former paths and
 * identifiers in the texts inside. migrateIfNeeded writes a marker into the former folder, renames
 * the folder with the marker in it, runs the rewrites and then removes the marker. A later call
 * that finds the marker takes the former path and identifier from it, since the moved folder no
 * longer shows where it was. renameEngines works separately on the engine names in the runtime
 * manifests.
 */
#include "NuvikCore/Library/DataMigration.h"

#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/ManagedRuntimeManifest.h"
#include "NuvikCore/Installers/RuntimeInstaller.h"

namespace nuvik {

namespace fs = std::filesystem;
using DataMigration::currentFolderName;
using DataMigration::currentIdentifier;
using DataMigration::FormerProduct;
using DataMigration::formerProducts;
using DataMigration::pendingMarkerName;

namespace {

using Replacements = std::vector<std::pair<std::string, std::string>>;

std::function<void()>& afterMoveHook() {
    static std::function<void()> hook;
    return hook;
}

bool existsFollowingLinks(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// lstat sees a symbolic link itself, so a dangling link counts as something here while
// existsFollowingLinks reports nothing. A place to move into is tested this way, since a rename
// could replace what lies there.
bool anythingAt(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The names of a folder's entries, hidden ones included; empty when it cannot be listed.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& entry : FolderWalker::list(folder).value_or(std::vector<FolderWalker::Entry>{}))
        names.push_back(std::move(entry.name));
    return names;
}

// Text that is not well-formed UTF-8 gives nothing, so the callers leave such a file untouched.
std::optional<std::string> readUTF8(const fs::path& file) {
    auto text = readWholeFile(file);
    if (!text || !UnicodeText::isWellFormedUTF8(*text))
        return std::nullopt;
    return text;
}

// Searches the original text only, so a replacement that contains the searched text is not
// replaced again. An empty search text is turned away because it would match without advancing and
// loop forever. With no hit, start stays 0 and the text goes back as it came.
std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty())
        return text;
    std::string out;
    std::size_t start = 0;
    for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, start)) {
        out.append(text, start, hit - start);
        out.append(to);
        start = hit + from.size();
    }
    if (start == 0)
        return text;
    out.append(text, start, std::string::npos);
    return out;
}

std::string escapingSlashes(std::string_view text) { return replacingAll(std::string(text), "/", "\\/"); }

// Pairs the forms in which the former folder can stand in a file, plain or with "/" written as
// "\/" as JSON allows. The "/" added to the paths keeps a neighbour such as Vandrel2 from matching
// Vandrel. The URL pairs are needed as well because a URL writes a space as %20, so a path through
// "Application Support" is spelt differently there.
Replacements replacementList(const fs::path& oldFolder, const fs::path& newFolder, std::string_view identifier) {
    const std::string oldPath = oldFolder.string() + "/";
    const std::string newPath = newFolder.string() + "/";
    const std::string oldURL = FileURL::encode(oldFolder, true);
    const std::string newURL = FileURL::encode(newFolder, true);
    return {
        {escapingSlashes(oldPath), escapingSlashes(newPath)},
        {oldPath, newPath},
        {escapingSlashes(oldURL), escapingSlashes(newURL)},
        {oldURL, newURL},
        {"\"origin\" : \"" + std::string(identifier) + "\"", "\"origin\" : \"" + std::string(currentIdentifier) + "\""},
    };
}

// Rewrites one file; unreadable text is passed over, a failed write throws.
void rewrite(const fs::path& file, const Replacements& replacements, int& counter) {
    const auto text = readUTF8(file);
    if (!text)
        return;
    std::string changed = *text;
    // The pairs run in list order, each on the result of the one before; the file is written and
    // counted only when the end result differs.
    for (const auto& [from, to] : replacements)
        changed = replacingAll(std::move(changed), from, to);
    if (changed == *text)
        return;
    writeFileAtomically(file, changed);
    ++counter;
}

// Moves entry/former to entry/current when the one exists and nothing is at the other.
bool renameInside(const fs::path& entry, const std::string& former, std::string_view current) {
    const fs::path from = entry / former;
    const fs::path to = entry / current;
    if (!existsFollowingLinks(from) || anythingAt(to))
        return false;
    fs::rename(from, to);
    return true;
}

// The renames and rewrites inside a moved folder; safe to run again, since what is done is not
// found a second time.
int rewriteMovedFolder(const fs::path& oldFolder, const fs::path& newFolder, std::string_view identifier) {
    const Replacements replacements = replacementList(oldFolder, newFolder, identifier);
    const std::string id(identifier);
    int counter = 0;

    for (const std::string& name : listing(newFolder)) {
        const auto dot = name.rfind('.');
        // Takes names such as games.json. A file named just ".json" has its dot at 0 and is passed
        // over, and the extension matches in lower case only.
        if (dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0) {
            rewrite(newFolder / name, replacements, counter);
        }
    }

    const fs::path runtimes = newFolder / "Runtimes";
    for (const std::string& name : listing(runtimes)) {
        const fs::path entry = runtimes / name;
        if (renameInside(entry, id + "-runtime.json", ManagedRuntimeManifest::fileName)) {
            rewrite(entry / ManagedRuntimeManifest::fileName, replacements, counter);
        }
        if (renameInside(entry, id + "-package.json", RuntimeInstaller::Marker::fileName)) {
            rewrite(entry / RuntimeInstaller::Marker::fileName, replacements, counter);
        }
        renameInside(entry, id + "-backup", std::string(currentIdentifier) + "-backup");
    }

    const fs::path prefixes = newFolder / "Prefixes";
    for (const std::string& name : listing(prefixes)) {
        const fs::path entry = prefixes / name;
        // For example, .vandrel-dxvk becomes .nuvik-dxvk unless that name is already taken.
        renameInside(entry, "." + id + "-dxvk", "." + std::string(currentIdentifier) + "-dxvk");
        renameInside(entry, id + "-backup", std::string(currentIdentifier) + "-backup");
    }
    return counter;
}

struct PendingMigration {
    fs::path oldFolder;
    std::string identifier;
};

std::string pendingMarkerText(const fs::path& oldFolder, std::string_view identifier) {
    return writeJSON(Json{{"formerFolder", oldFolder.string()}, {"identifier", std::string(identifier)}});
}

// Accepts only an identifier listed in formerProducts; broken JSON or a missing key throws inside
// the try and also ends as nothing.
std::optional<PendingMigration> readPendingMarker(const fs::path& marker) {
    const auto text = readWholeFile(marker);
    if (!text)
        return std::nullopt;
    try {
        const JSONDocument document(*text);
        const JSONObjectReader marker(document.root());
        const std::string identifier = marker.required<std::string>("identifier");
        for (const auto& product : formerProducts) {
            if (product.identifier == identifier) {
                return PendingMigration{marker.required<std::string>("formerFolder"), identifier};
            }
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

DataMigration::Result DataMigration::migrateIfNeeded(const fs::path& applicationSupport) {
    const fs::path newFolder = applicationSupport / currentFolderName;
    const fs::path newMarker = newFolder / pendingMarkerName;

    // Anything at the current name, even a dangling link, rules out a move, and without a marker
    // the call ends here.
    if (anythingAt(newFolder)) {
        if (!anythingAt(newMarker))
            return {false, 0};
        // An earlier start moved the folder but did not finish its rewrites.
        const auto pending = readPendingMarker(newMarker);
        if (!pending)
            return {false, 0};
        const int rewritten = rewriteMovedFolder(pending->oldFolder, newFolder, pending->identifier);
        std::error_code ec;
        // Reached only when the rewrites did not throw. A failed removal is ignored, and the next
        // call then runs them again.
        fs::remove(newMarker, ec);
        return {false, rewritten + renameEngines(applicationSupport)};
    }

    for (const FormerProduct& product : formerProducts) {
        const fs::path oldFolder = applicationSupport / product.folderName;
        if (!existsFollowingLinks(oldFolder))
            continue;

        const fs::path oldMarker = oldFolder / pendingMarkerName;
        // Must come before the rename; if this write throws, the folder has not moved.
        writeFileAtomically(oldMarker, pendingMarkerText(oldFolder, product.identifier));
        try {
            fs::rename(oldFolder, newFolder);
        } catch (...) {
            // Takes the marker back out of the unmoved folder. The error code keeps a failed
            // removal from replacing the rename's exception.
            std::error_code ec;
            fs::remove(oldMarker, ec);
            throw;
        }
        if (const auto& hook = afterMoveHook())
            hook();

        // oldFolder is gone from the disk by now and serves only as text to search for.
        const int rewritten = rewriteMovedFolder(oldFolder, newFolder, product.identifier);
        std::error_code ec;
        fs::remove(newMarker, ec);
        // The first former folder found ends the loop; a folder of the other product stays where
        // it is.
        return {true, rewritten + renameEngines(applicationSupport)};
    }
    return {false, 0};
}

int DataMigration::renameEngines(const fs::path& applicationSupport) {
    const fs::path runtimes = applicationSupport / currentFolderName / "Runtimes";
    // Without a closing quote, what follows the name is kept: "Vandrel Game Engine 2" becomes
    // "Nuvik Game Engine 2".
    const std::string current = "\"Nuvik Game Engine";
    int written = 0;
    for (const std::string& name : listing(runtimes)) {
        const fs::path manifest = runtimes / name / ManagedRuntimeManifest::fileName;
        const auto text = readUTF8(manifest);
        if (!text)
            continue;
        std::string changed = *text;
        for (const FormerProduct& product : formerProducts) {
            const std::string former = "\"" + std::string(product.folderName) + " Game Engine";
            changed = replacingAll(std::move(changed), "\"name\" : " + former, "\"name\" : " + current);
            changed = replacingAll(std::move(changed), "\"name\": " + former, "\"name\": " + current);
        }
        if (changed == *text)
            continue;
        try {
            // A manifest that cannot be written is skipped without being counted, and the loop
            // goes on.
            writeFileAtomically(manifest, changed);
            ++written;
        } catch (const std::exception&) {
        }
    }
    return written;
}

void DataMigration::setAfterMoveHook(std::function<void()> hook) { afterMoveHook() = std::move(hook); }

} // namespace nuvik
