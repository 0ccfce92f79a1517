// Managed runtimes: copies of a Wine installation that Nuvik builds in its runtimes folder, plain or
// with a translation layer merged in (Apple's D3DMetal from the user's own Game Porting Toolkit, or a
// DXMT release), and the manifest reads that tell such runtimes apart.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "NuvikCore/Installers/ManagedRuntimeManifest.h"
#include "NuvikCore/Platform/FileManager.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik {

struct D3DMetalRedistributable {
    // The folder that holds external/D3DMetal.framework and external/libd3dshared.dylib.
    std::filesystem::path lib;
    std::optional<std::string> version;

    std::filesystem::path framework() const { return lib / "external" / "D3DMetal.framework"; }

    bool operator==(const D3DMetalRedistributable&) const = default;
};

namespace D3DMetalImporter {

inline constexpr std::string_view manifestName = ManagedRuntimeManifest::fileName;

// The manifest beside the runtime's root; nothing when it is missing, unreadable or undecodable. A
// translation layer this version does not know reads as absent.
std::optional<ManagedRuntimeManifest> manifest(const WineRuntime& runtime);
// A runtime Nuvik did not build, or a plain managed build: a translation layer may go on top.
bool isLayerableBase(const WineRuntime& runtime);
// A managed runtime whose manifest says "none".
bool isPlainManagedBuild(const WineRuntime& runtime);

// Breadth-first search for a redistributable's lib folder, at most `maxDepth` levels below `root`;
// hidden folders, links, frameworks and apps are not entered. Never throws.
std::optional<D3DMetalRedistributable> locate(const std::filesystem::path& root, int maxDepth,
                                              FileManager& fileManager = FileManager::defaultManager());

// The leading number of a version text: "4.1" gives 4, "7.7 (Staging)" 7, "beta" nothing.
std::optional<int> majorVersion(const std::optional<std::string>& version);

// The framework's version from the first of its Info.plist files that reads as a dictionary.
std::optional<std::string> frameworkVersion(const std::filesystem::path& framework);
// Reads one property list (XML or binary). False when it is not a dictionary; otherwise `version`
// is its CFBundleShortVersionString, else its CFBundleVersion, else nothing.
bool bundleVersion(std::string_view propertyList, std::optional<std::string>& version);

// Why this D3DMetal must not be put on this Wine, or nothing.
std::optional<std::string> incompatibility(const WineRuntime& base, const D3DMetalRedistributable& redist);

// Copies `base` into a new folder of `runtimesDirectory`, merges the redistributable into it and
// writes its manifest; returns the folder. Throws NuvikError (runtimeUnavailable, persistenceFailed);
// after a failure no folder is left.
std::filesystem::path makeManagedRuntime(const std::string& name, const WineRuntime& base,
                                         const D3DMetalRedistributable& redist,
                                         const std::filesystem::path& runtimesDirectory,
                                         FileManager& fileManager = FileManager::defaultManager());

// Merges `source` into `destination`: folders are merged, files, links and framework bundles replace
// what is there. A link met where a folder of the destination is wanted is replaced by a real copy
// of its target first, so nothing is written through it. Throws the first error; what was copied stays.
void mergeDirectory(const std::filesystem::path& source, const std::filesystem::path& destination,
                    FileManager& fileManager = FileManager::defaultManager());

// Makes every folder from `root` down to root / relative a real folder: a link on the way is
// replaced by a copy of its target (a dangling one by an empty folder), a missing one is created
// when `create` is set. Throws std::system_error.
void makeRealFolders(const std::filesystem::path& root, const std::filesystem::path& relative, bool create,
                     FileManager& fileManager = FileManager::defaultManager());

// What the three importers share: a fresh "<slug>-<8 of a UUID>" folder whose "wine" root `fill`
// builds, then `manifest` saved in it. On failure the folder is removed and persistenceFailed
// carries `failurePrefix` and the reason.
std::filesystem::path buildRuntimeFolder(const std::string& name, const std::filesystem::path& runtimesDirectory,
                                         std::string_view failurePrefix, FileManager& fileManager,
                                         const std::function<void(const std::filesystem::path& wineRoot)>& fill,
                                         ManagedRuntimeManifest manifest);

} // namespace D3DMetalImporter

namespace WineBuildImporter {

// Copies a Wine build (a folder whose bin/wine is executable) into a new managed runtime marked
// "none"; `source` says where it came from. Throws NuvikError (runtimeUnavailable, persistenceFailed).
std::filesystem::path importBuild(const std::filesystem::path& root, const std::string& name, const std::string& source,
                                  const std::filesystem::path& runtimesDirectory,
                                  FileManager& fileManager = FileManager::defaultManager());

} // namespace WineBuildImporter

struct DXMTRelease {
    // The folder that holds the architecture folders.
    std::filesystem::path root;
    // From the folder's name: "v1.2" gives "1.2".
    std::optional<std::string> version;

    bool operator==(const DXMTRelease&) const = default;
};

namespace DXMTImporter {

inline constexpr std::string_view architectures[] = {"x86_64-unix", "x86_64-windows", "i386-windows"};

// Breadth-first search, entries in path order, for a folder holding x86_64-unix/winemetal.so and
// x86_64-windows/d3d11.dll, at most `maxDepth` levels below `root`. Never throws.
std::optional<DXMTRelease> locate(const std::filesystem::path& root, int maxDepth,
                                  FileManager& fileManager = FileManager::defaultManager());

// Copies `base` into a new managed runtime and merges the release's architecture folders into its
// lib/wine. Throws NuvikError (runtimeUnavailable for a Wine older than 8, persistenceFailed).
std::filesystem::path makeManagedRuntime(const std::string& name, const WineRuntime& base, const DXMTRelease& release,
                                         const std::string& source, const std::filesystem::path& runtimesDirectory,
                                         FileManager& fileManager = FileManager::defaultManager());

} // namespace DXMTImporter

} // namespace nuvik
