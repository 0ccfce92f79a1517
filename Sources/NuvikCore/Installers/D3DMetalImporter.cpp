/*
 * Builds managed runtimes by copying a Wine installation into a fresh folder and, for two of the
 * three importers, merging a translation layer into the copy. A locate search finds the layer,
 * makeManagedRuntime refuses a Wine that is too old, and buildRuntimeFolder then runs the
 * importer's fill step and saves the manifest last. The manifest is what later calls read to
 * decide whether another layer may go on top. Links inside a copy can lead back to the
 * installation it came from, so they are turned into real folders before anything is merged
 * through them.
 */
#include "NuvikCore/Installers/D3DMetalImporter.h"

#include "NuvikCore/Base/PropertyList.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <system_error>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/JSONFileStore.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Wine/MetalFXDLSS.h"
#include "NuvikCore/Wine/PrefixManager.h"

namespace nuvik::D3DMetalImporter {

namespace fs = std::filesystem;

namespace {

// symlink_status looks at the link itself, so a dangling link still counts; a missing path or an
// error gives false.
bool isSymbolicLink(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::symlink;
}

// The reason a failed step gives the user: the platform's description, with the path for file errors.
std::string reasonOf(const std::exception& e) {
    if (const auto* nuvik = dynamic_cast<const NuvikError*>(&e))
        return nuvik->errorDescription();
    if (const auto* system = dynamic_cast<const std::system_error*>(&e))
        return describeError(*system);
    return e.what();
}

// A link where a folder of the copy is wanted would let writes reach the installation the copy was
// made from, so it becomes a real folder holding a copy of what it points to.
void replaceLinkWithFolder(const fs::path& link, FileManager& fileManager) {
    std::error_code ec;
    // The target has to be resolved while the link still exists, because removing the link loses
    // the only record of where it pointed.
    const fs::path target = fs::canonical(link, ec);
    if (ec) {
        // Dangling: nothing to keep.
        fileManager.removeItem(link);
        fileManager.createDirectory(link, false);
        return;
    }
    // Tested before the removal below, so a link to a file is still in place when this throws.
    if (!fs::is_directory(target, ec))
        throw fs::filesystem_error("cannot merge into a link to a file", link,
                                   std::make_error_code(std::errc::not_a_directory));
    fileManager.removeItem(link);
    fileManager.copyItem(target, link);
}

} // namespace

std::optional<ManagedRuntimeManifest> manifest(const WineRuntime& runtime) {
    // The manifest lies next to the Wine root, not in it: buildRuntimeFolder puts the Wine copy in
    // <folder>/wine and the manifest directly in <folder>, which is the root's parent.
    const fs::path file = runtime.root.parent_path() / std::string(manifestName);
    if (!FileManager::defaultManager().fileExists(file))
        return std::nullopt;
    return JSONFileStore<StoredRuntimeManifest>(file).load(StoredRuntimeManifest{}).manifest;
}

bool isLayerableBase(const WineRuntime& runtime) {
    const auto found = manifest(runtime);
    // An absent layer is not the same as "none". makeManagedRuntime for D3DMetal saves no layer
    // value, which compares unequal to none, so such a runtime is refused as a base, while a
    // runtime without a manifest is accepted.
    return !found || found->translationLayer == TranslationLayer::none;
}

bool isPlainManagedBuild(const WineRuntime& runtime) {
    const auto found = manifest(runtime);
    return found && found->translationLayer == TranslationLayer::none;
}

std::optional<D3DMetalRedistributable> locate(const fs::path& root, int maxDepth, FileManager& fileManager) {
    // Each entry pairs a folder with its distance from root. Taking from the front and adding at
    // the back visits folders level by level, so the match nearest to root wins.
    std::deque<std::pair<fs::path, int>> queue{{root, 0}};
    while (!queue.empty()) {
        auto [folder, depth] = std::move(queue.front());
        queue.pop_front();
        const fs::path external = folder / "external";
        // The folder must itself be called "lib"; root is tested too, so pointing the search
        // straight at a lib folder works even with maxDepth 0.
        if (folder.filename() == "lib" && fileManager.fileExists(external / "D3DMetal.framework") &&
            fileManager.fileExists(external / "libd3dshared.dylib")) {
            D3DMetalRedistributable found{.lib = folder, .version = std::nullopt};
            found.version = frameworkVersion(found.framework());
            return found;
        }
        // The depth limit comes after the match test, so a folder exactly maxDepth levels down can
        // still be found but is not opened.
        if (depth >= maxDepth)
            continue;
        std::vector<FileManager::Entry> entries;
        try {
            entries = fileManager.contentsOfDirectory(folder, true);
        } catch (const std::exception&) {
            // A folder that cannot be listed is passed over, and the search goes on with the rest
            // of the queue.
            continue;
        }
        for (auto& entry : entries) {
            const auto extension = entry.path.extension();
            if (!entry.isDirectory || extension == ".framework" || extension == ".app")
                continue;
            queue.emplace_back(std::move(entry.path), depth + 1);
        }
    }
    return std::nullopt;
}

std::optional<int> majorVersion(const std::optional<std::string>& version) {
    if (!version)
        return std::nullopt;
    const std::string& text = *version;
    // The leading run of numeric characters; it must then read as a decimal number, so a run with
    // digits of another script gives nothing.
    int32_t offset = 0;
    // Byte offset just past the last accepted character. offset cannot serve for this, because
    // U8_NEXT has already moved it past the character that ends the run.
    std::size_t end = 0;
    bool asciiOnly = true;
    while (offset < static_cast<int32_t>(text.size())) {
        UChar32 c;
        U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), c);
        // U8_NEXT gives a negative value for malformed UTF-8, which ends the run like any other
        // non-numeric character.
        if (c < 0 || !UnicodeText::isNumeric(static_cast<char32_t>(c)))
            break;
        asciiOnly = asciiOnly && c >= '0' && c <= '9';
        end = static_cast<std::size_t>(offset);
    }
    // For "7.7 (Staging)" the first 7 sets end to 1 and the dot stops the loop, leaving "7" to
    // parse. For "beta" end stays 0.
    if (end == 0 || !asciiOnly)
        return std::nullopt;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + end, value);
    // A run of digits too large for an int fails here and counts as no version, not as a truncated
    // number.
    if (ec != std::errc() || ptr != text.data() + end)
        return std::nullopt;
    return value;
}

bool bundleVersion(std::string_view propertyList, std::optional<std::string>& version) {
    // Cleared first, so a false return cannot leave the caller holding a version from an earlier
    // file.
    version.reset();
    const auto list = PropertyList::parseDictionary(propertyList);
    if (!list)
        return false;
    version = list->string("CFBundleShortVersionString");
    if (!version)
        version = list->string("CFBundleVersion");
    return true;
}

std::optional<std::string> frameworkVersion(const fs::path& framework) {
    for (const char* candidate : {"Resources/Info.plist", "Versions/A/Resources/Info.plist", "Info.plist"}) {
        const auto bytes = readWholeFile(framework / candidate);
        std::optional<std::string> version;
        // A dictionary without either version key still ends the search, with nothing as the
        // result; later candidates are tried only when a file is unreadable or is not a
        // dictionary.
        if (bytes && bundleVersion(*bytes, version))
            return version;
    }
    return std::nullopt;
}

std::optional<std::string> incompatibility(const WineRuntime& base, const D3DMetalRedistributable& redist) {
    const auto d3dMetal = majorVersion(redist.version);
    const auto wine = majorVersion(base.version);
    // An unknown version on either side is no ground for refusal, so the build goes ahead.
    if (!d3dMetal || !wine)
        return std::nullopt;
    // Version 4.1 on Wine 7.7 is refused, while 3.0 on 7.7 and 4.1 on 8.0 pass. Both texts can be
    // dereferenced below, since majorVersion gives a number only for a version that is present.
    if (*d3dMetal >= 4 && *wine < 8) {
        return "D3DMetal " + *redist.version + " needs a newer Wine than " + *base.version +
               " (it fails to load in Wine 7.7). Use the D3DMetal bundled with this Toolkit build instead.";
    }
    return std::nullopt;
}

// Goes from the outermost component inwards, because a link higher up would make the deeper paths
// lie in its target. For "lib/wine", lib is made real before lib/wine is looked at. root itself is
// not checked.
void makeRealFolders(const fs::path& root, const fs::path& relative, bool create, FileManager& fileManager) {
    fs::path folder = root;
    for (const auto& component : relative) {
        folder /= component;
        if (isSymbolicLink(folder))
            replaceLinkWithFolder(folder, fileManager);
        else if (create)
            fileManager.createDirectory(folder, true);
        else if (!fileManager.fileExists(folder))
            return;
    }
}

// Recurses folder by folder, and every level repeats the link check on its own destination. The
// parents of the first destination are not checked; a caller that cannot vouch for them calls
// makeRealFolders first.
void mergeDirectory(const fs::path& source, const fs::path& destination, FileManager& fileManager) {
    if (isSymbolicLink(destination))
        replaceLinkWithFolder(destination, fileManager);
    fileManager.createDirectory(destination, true);
    for (const auto& entry : fileManager.contentsOfDirectory(source, false)) {
        const fs::path target = destination / entry.path.filename();
        // A framework bundle is not descended into but replaced whole below, so files of an old
        // and a new version do not mix inside it.
        if (entry.isDirectory && !entry.isSymbolicLink && entry.path.extension() != ".framework") {
            mergeDirectory(entry.path, target, fileManager);
            continue;
        }
        // Removing a link removes the link alone, never what it points to.
        if (fileManager.fileExists(target) || isSymbolicLink(target))
            fileManager.removeItem(target);
        // The name is free by now: the test above also asks for a link, because fileExists alone
        // does not report a dangling one.
        fileManager.copyItem(entry.path, target);
    }
}

// Wraps any std::exception from the steps below, a NuvikError from fill included, as
// persistenceFailed. Importers therefore make their runtimeUnavailable checks before calling this,
// so that those errors keep their kind.
fs::path buildRuntimeFolder(const std::string& name, const fs::path& runtimesDirectory, std::string_view failurePrefix,
                            FileManager& fileManager, const std::function<void(const fs::path&)>& fill,
                            ManagedRuntimeManifest manifest) {
    // The random suffix lets two runtimes with the same name have separate folders, which also
    // matters for cleanup, as a failure removes the whole folder.
    const fs::path folder =
        runtimesDirectory / (PrefixManager::slug(name) + "-" + Uuid::random().uuidString().substr(0, 8));
    try {
        fileManager.createDirectory(folder, true);
        // "wine" is only named here, not created; the importers' fill functions create it by
        // copying a whole installation to that path.
        fill(folder / "wine");
        manifest.createdAt = Date::now();
        // Saved after fill has succeeded, so a manifest is not written beside a half-copied Wine.
        JSONFileStore<ManagedRuntimeManifest>(folder / std::string(manifestName)).save(manifest);
    } catch (const std::exception& e) {
        try {
            // A failed cleanup is swallowed, so the error thrown below still gives the reason the
            // build failed.
            fileManager.removeItem(folder);
        } catch (const std::exception&) {
        }
        throw NuvikError::persistenceFailed(std::string(failurePrefix) + reasonOf(e));
    }
    return folder;
}

fs::path makeManagedRuntime(const std::string& name, const WineRuntime& base, const D3DMetalRedistributable& redist,
                            const fs::path& runtimesDirectory, FileManager& fileManager) {
    // Decided before any folder is created, so a refusal leaves nothing to clean up.
    if (auto refusal = incompatibility(base, redist))
        throw NuvikError::runtimeUnavailable(std::move(*refusal));
    // createdAt is a placeholder that buildRuntimeFolder overwrites. The layer is left absent, not
    // "none", which keeps isLayerableBase and isPlainManagedBuild false for the result.
    ManagedRuntimeManifest manifest{.name = name,
                                    .baseRuntimePath = base.wineBinary.string(),
                                    .baseRuntimeVersion = base.version,
                                    .d3dMetalVersion = redist.version,
                                    .d3dMetalSource = redist.lib.string(),
                                    .createdAt = {},
                                    .translationLayer = std::nullopt};
    return buildRuntimeFolder(
        name, runtimesDirectory, "Could not build the D3DMetal runtime: ", fileManager,
        [&](const fs::path& wineRoot) {
            // canonical resolves base.root if it is a link, so that the installation itself is
            // copied and not the link to it.
            fileManager.copyItem(fs::canonical(base.root), wineRoot);
            mergeDirectory(redist.lib, wineRoot / "lib", fileManager);
            // The shim is copied beside its source, so those folders must be the copy's own too, and a
            // dangling link where the loader goes would make the copy land wherever it points.
            for (const auto& [folder, loader] :
                 {std::pair{"lib/wine/x86_64-windows", "nvngx.dll"}, std::pair{"lib/wine/x86_64-unix", "nvngx.so"}}) {
                // With create false, a Wine that lacks one of these folders does not gain an empty
                // one; the walk stops at the first missing component.
                makeRealFolders(wineRoot, folder, false, fileManager);
                const fs::path target = wineRoot / folder / loader;
                // Only a dangling link is removed; a loader that exists, or a link that resolves,
                // is left for the shim step.
                if (isSymbolicLink(target) && !fileManager.fileExists(target))
                    fileManager.removeItem(target);
            }
            // Comes last because it works on the merged tree and writes into the folders made real
            // above.
            MetalFXDLSS::provideD3DMetalShim(wineRoot);
        },
        std::move(manifest));
}

} // namespace nuvik::D3DMetalImporter

namespace nuvik::WineBuildImporter {

namespace fs = std::filesystem;

fs::path importBuild(const fs::path& root, const std::string& name, const std::string& source,
                     const fs::path& runtimesDirectory, FileManager& fileManager) {
    const fs::path wine = root / "bin" / "wine";
    // Checked before the copy starts, so a wrong folder gives runtimeUnavailable and no runtime
    // folder is made.
    if (!fileManager.isExecutableFile(wine))
        throw NuvikError::runtimeUnavailable(root.string() + " has no executable bin/wine.");
    // The explicit "none" makes isPlainManagedBuild true and lets the import serve as a base for a
    // layer. d3dMetalSource records the given source even though no D3DMetal is involved.
    ManagedRuntimeManifest manifest{.name = name,
                                    .baseRuntimePath = wine.string(),
                                    .baseRuntimeVersion = std::nullopt,
                                    .d3dMetalVersion = std::nullopt,
                                    .d3dMetalSource = source,
                                    .createdAt = {},
                                    .translationLayer = TranslationLayer::none};
    return D3DMetalImporter::buildRuntimeFolder(
        name, runtimesDirectory, "Could not import the Wine build: ", fileManager,
        [&](const fs::path& wineRoot) { fileManager.copyItem(fs::canonical(root), wineRoot); }, std::move(manifest));
}

} // namespace nuvik::WineBuildImporter

namespace nuvik::DXMTImporter {

namespace fs = std::filesystem;

// Works level by level like the D3DMetal search, but sorts each listing, so the same tree gives
// the same release whatever order the file system lists it in.
std::optional<DXMTRelease> locate(const fs::path& root, int maxDepth, FileManager& fileManager) {
    std::deque<std::pair<fs::path, int>> queue{{root, 0}};
    while (!queue.empty()) {
        auto [folder, depth] = std::move(queue.front());
        queue.pop_front();
        if (fileManager.fileExists(folder / "x86_64-unix/winemetal.so") &&
            fileManager.fileExists(folder / "x86_64-windows/d3d11.dll")) {
            const std::string name = folder.filename().string();
            std::optional<std::string> version;
            // The version stays absent when the name does not begin with "v"; a folder called
            // "build" still matches, without a version.
            if (!name.empty() && name.front() == 'v')
                version = name.substr(1);
            return DXMTRelease{.root = folder, .version = std::move(version)};
        }
        if (depth >= maxDepth)
            continue;
        std::vector<FileManager::Entry> entries;
        try {
            entries = fileManager.contentsOfDirectory(folder, true);
        } catch (const std::exception&) {
            continue;
        }
        // The order is by characters, not by version number: of v0.10 and v0.9 side by side, v0.10
        // is tried first because '1' sorts before '9'.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path.native() < b.path.native(); });
        for (auto& entry : entries) {
            if (entry.isDirectory)
                queue.emplace_back(std::move(entry.path), depth + 1);
        }
    }
    return std::nullopt;
}

fs::path makeManagedRuntime(const std::string& name, const WineRuntime& base, const DXMTRelease& release,
                            const std::string& source, const fs::path& runtimesDirectory, FileManager& fileManager) {
    // Wine 7.7 is refused and 8.0 passes; a base whose version gives no number passes too.
    if (const auto major = D3DMetalImporter::majorVersion(base.version); major && *major < 8) {
        throw NuvikError::runtimeUnavailable("DXMT needs a modern Wine (8 or newer); " + base.displayName() +
                                             " is too old.");
    }
    // The dxmt layer marks the result as no longer layerable. d3dMetalSource holds where the DXMT
    // release came from, while d3dMetalVersion stays empty.
    ManagedRuntimeManifest manifest{.name = name,
                                    .baseRuntimePath = base.wineBinary.string(),
                                    .baseRuntimeVersion = base.version,
                                    .d3dMetalVersion = std::nullopt,
                                    .d3dMetalSource = source,
                                    .createdAt = {},
                                    .translationLayer = TranslationLayer::dxmt};
    return D3DMetalImporter::buildRuntimeFolder(
        name, runtimesDirectory, "Could not build the DXMT runtime: ", fileManager,
        [&](const fs::path& wineRoot) {
            fileManager.copyItem(fs::canonical(base.root), wineRoot);
            for (const std::string_view architecture : architectures) {
                const fs::path from = release.root / architecture;
                // A release may lack an architecture: locate asks for files in the two x86_64
                // folders but not for i386-windows, which is then skipped.
                if (!fileManager.fileExists(from))
                    continue;
                // lib and lib/wine of the copy may still be links into the base installation.
                D3DMetalImporter::makeRealFolders(wineRoot, "lib/wine", true, fileManager);
                // mergeDirectory handles a link at the architecture folder itself but not above
                // it, which is why lib and lib/wine are made real first. Files of the base that
                // the release does not replace stay.
                D3DMetalImporter::mergeDirectory(from, wineRoot / "lib" / "wine" / architecture, fileManager);
            }
        },
        std::move(manifest));
}

} // namespace nuvik::DXMTImporter
