/*
 * Inspects a game's files by matching names, checking paths and searching bytes, and packs the
 * findings into one storable value. GameTraits::inspect drives the work: it picks the executables
 * to search, runs the marker search over them, then hands the Direct3D result to detectForGame,
 * which widens it with neighbouring DLLs and, if still nothing is found, with shipping
 * executables. The marker search reports positions in the list it was given, so the order of the
 * marker tables ties the steps together. Folder walks are cut short by fixed limits or as soon as
 * the answer is settled.
 */
#include "NuvikCore/Library/GameTraits.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Library/ByteMarkerScanner.h"
#include "NuvikCore/Library/Game.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

// One fixed list; the order of the markers is the order of the members.
constexpr std::array<std::pair<DirectXUsage, std::string_view>, 4> directXMarkers = {{
    {DirectXUsage::d3d9, "d3d9.dll"},
    {DirectXUsage::d3d10, "d3d10"},
    {DirectXUsage::d3d11, "d3d11.dll"},
    {DirectXUsage::d3d12, "d3d12.dll"},
}};

// Inspect puts these two at positions 0 and 1 of its marker list and the .NET marker at 2, and
// reads the results back by those numbers. Adding a name here means moving the numbers there too.
constexpr std::array<std::string_view, 2> visualCppDLLs = {"vcruntime140.dll", "msvcp140.dll"};
constexpr std::string_view dotNetMarker = "mscoree.dll";

// Graphics, runtime and middleware DLLs name Direct3D themselves; searching them would mislead.
constexpr std::array<std::string_view, 16> excludedDLLPrefixes = {
    "d3d", "dxgi", "dxcompiler", "dxil",      "msvc",   "vcruntime", "ucrtbase", "api-ms-",
    "qt5", "qt6",  "libegl",     "libglesv2", "openal", "steam_api", "nvapi",    "nvngx",
};

// Compared with lowercased file names, so entries must be written in lower case or they never
// match.
constexpr std::array<std::string_view, 3> fidelityFXPrefixes = {"amd_fidelityfx_", "ffx_fsr3",
                                                                "ffx_frameinterpolation"};

// Joined to each folder looked at and tested for existence only, so either a file or a folder of
// that name counts.
constexpr std::array<std::string_view, 2> visualCppInstallerPaths = {
    "_CommonRedist/vcredist", "Engine/Extras/Redist/en-us/UEPrereqSetup_x64.exe"};

// Counts entries of every kind, not just DLLs, because the list is cut before it is filtered.
constexpr std::size_t neighbourEntriesLooked = 200;
constexpr int shippingExecutablesSearched = 3;
constexpr int installerFoldersLooked = 3;
constexpr std::string_view shippingSuffix = "-shipping.exe";

const FolderWalker::Options visibleOnly{.skipsHiddenFiles = true, .skipsPackageDescendants = true};

bool startsWithAny(std::string_view text, std::span<const std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return text.starts_with(p); });
}

// The error_code overload keeps a failed lookup from throwing: a path that cannot be examined
// counts as absent.
bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The folder's entries, one level, hidden ones included, by full path; empty when it cannot be listed.
std::vector<std::string> sortedEntries(const fs::path& folder) {
    std::vector<std::string> names;
    // The walker lists each folder in name order, and every entry shares the folder's path.
    FolderWalker::walk(folder, {.skipsHiddenFiles = false, .skipsPackageDescendants = true},
                       [&](const FolderWalker::Item& item) {
                           // Skipping the descendants of each entry is what keeps the walk to one
                           // level.
                           names.emplace_back(item.name);
                           return FolderWalker::Step::skipDescendants;
                       });
    return names;
}

// Any one sign is enough: the engine folder under the game's folder, the same beside the
// executable, or the usual path in the executable's own location. The last test is on text alone,
// relying on "/" as the stored separator, and ignores case.
bool isUnrealGame(const Game& game, const fs::path& executableFolder) {
    if (pathExists(standardizedPath(game.folder) / "Engine" / "Binaries"))
        return true;
    if (pathExists(executableFolder / "Engine" / "Binaries"))
        return true;
    return UnicodeText::lowercased(game.executableRelativePath).find("binaries/win64") != std::string::npos;
}

bool hasShippingSuffix(std::string_view name) { return UnicodeText::lowercased(name).ends_with(shippingSuffix); }

// Turns marker positions into members, where firstPosition is the place of the first Direct3D
// marker in the searched list. With firstPosition 3, positions 2, 5 and 6 give d3d11 and d3d12 (4
// | 8 = 12); position 2 lies before the range and is ignored.
DirectXUsage usageOf(const std::set<int>& positions, int firstPosition) {
    DirectXUsage usage;
    for (std::size_t i = 0; i < directXMarkers.size(); ++i) {
        if (positions.contains(firstPosition + static_cast<int>(i)))
            usage.formUnion(directXMarkers[i].first);
    }
    return usage;
}

// The game's usage once the executable's own is known.
DirectXUsage detectForGame(const Game& game, const fs::path& executable, DirectXUsage usage) {
    const fs::path folder = executable.parent_path();
    std::vector<std::string> entries = sortedEntries(folder);
    if (entries.size() > neighbourEntriesLooked)
        entries.resize(neighbourEntriesLooked);
    for (const auto& name : entries) {
        const std::string lower = UnicodeText::lowercased(name);
        const auto dot = lower.rfind('.');
        // A dot at the very start begins a hidden name, not an extension, so a file called just
        // ".dll" is passed over.
        if (dot == std::string::npos || dot == 0 || lower.substr(dot + 1) != "dll")
            continue;
        if (startsWithAny(lower, excludedDLLPrefixes))
            continue;
        usage.formUnion(DirectXUsage::detect(folder / name, DirectXUsage::maxBytesPerFile));
    }
    // The shipping executables are a fallback: one member found in the executable or a
    // neighbouring DLL is enough to skip the walk through the whole game folder.
    if (!usage.isEmpty())
        return usage;

    int searched = 0;
    DirectXUsage shipping;
    FolderWalker::walk(standardizedPath(game.folder), visibleOnly, [&](const FolderWalker::Item& item) {
        if (!hasShippingSuffix(item.name))
            return FolderWalker::Step::proceed;
        // Plain assignment loses nothing, since the walk goes on only while the previous result
        // was empty.
        shipping = DirectXUsage::detect(fs::path(item.path), DirectXUsage::maxBytesPerFile);
        ++searched;
        if (!shipping.isEmpty() || searched >= shippingExecutablesSearched)
            return FolderWalker::Step::stop;
        return FolderWalker::Step::proceed;
    });
    return shipping;
}

} // namespace

DirectXUsage DirectXUsage::detect(const fs::path& url, std::int64_t maxBytes) {
    std::array<std::string_view, directXMarkers.size()> markers;
    for (std::size_t i = 0; i < markers.size(); ++i)
        markers[i] = directXMarkers[i].second;
    return usageOf(byteMarkersFound(markers, url, maxBytes), 0);
}

DirectXUsage DirectXUsage::detect(const Game& game) {
    const fs::path executable = game.executableURL();
    return detectForGame(game, executable, detect(executable, maxBytesPerFile));
}

DLSSUsage DLSSUsage::detect(const fs::path& folder, int maxEntries) {
    const DLSSUsage all = upscaling | frameGeneration | amdFidelityFX;
    DLSSUsage found;
    int count = 0;
    FolderWalker::walk(folder, visibleOnly, [&](const FolderWalker::Item& item) {
        // Counted before the name is looked at, so with a limit of 100 the 101st entry ends the
        // walk unexamined, and what was found up to then is returned.
        if (++count > maxEntries)
            return FolderWalker::Step::stop;
        const std::string lower = UnicodeText::lowercased(item.name);
        if (lower == "nvngx_dlss.dll")
            found.formUnion(upscaling);
        else if (lower == "nvngx_dlssg.dll")
            found.formUnion(frameGeneration);
        else if (lower.ends_with(".dll") && startsWithAny(lower, fidelityFXPrefixes))
            found.formUnion(amdFidelityFX);
        return found == all ? FolderWalker::Step::stop : FolderWalker::Step::proceed;
    });
    return found;
}

bool VisualCppRuntime::gameShipsInstaller(const Game& game) {
    fs::path folder = standardizedPath(game.folder);
    std::string text = folder.string();
    // With a trailing slash, parent_path of "/Games/Foo/" is "/Games/Foo", and one of the three
    // steps would look at the same folder again. The size test keeps a bare "/" intact.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    folder = text;
    for (int looked = 0; looked < installerFoldersLooked; ++looked) {
        for (std::string_view relative : visualCppInstallerPaths) {
            if (pathExists(folder / relative))
                return true;
        }
        const fs::path parent = folder.parent_path();
        // The root is its own parent, so a shallow folder ends the climb here before the three
        // looks are used up.
        if (parent.empty() || parent == folder)
            return false;
        folder = parent;
    }
    return false;
}

GameTraits GameTraits::inspect(const Game& game) {
    GameTraits traits;
    const fs::path executable = game.executableURL();
    const fs::path executableFolder = executable.parent_path();

    traits.isUnreal = isUnrealGame(game, executableFolder);

    // The game's own executable must stay first: the loop below recognises it by index 0. An
    // Unreal game adds at most one more, the first shipping executable the walk meets.
    std::vector<fs::path> searched{executable};
    if (traits.isUnreal) {
        FolderWalker::walk(standardizedPath(game.folder), visibleOnly, [&](const FolderWalker::Item& item) {
            if (!hasShippingSuffix(item.name))
                return FolderWalker::Step::proceed;
            searched.emplace_back(item.path);
            return FolderWalker::Step::stop;
        });
    }

    // The executable's two searches (the runtime markers in its first 256 MiB, the Direct3D ones in
    // its first 512 MiB) share one pass over the file.
    constexpr int dotNet = 2;
    // Serves both as the position of the first Direct3D marker and as the number of runtime
    // markers before it.
    constexpr int firstDirectX = 3;
    std::vector<std::string_view> markers{visualCppDLLs[0], visualCppDLLs[1], dotNetMarker};
    std::vector<std::int64_t> limits(markers.size(), maxBytesPerExecutable);
    // Markers and limits grow in step, because each limit belongs to the marker at the same
    // position.
    for (const auto& [member, marker] : directXMarkers) {
        markers.push_back(marker);
        limits.push_back(DirectXUsage::maxBytesPerFile);
    }
    DirectXUsage executableUsage;
    for (std::size_t i = 0; i < searched.size(); ++i) {
        const bool isExecutable = i == 0;
        // A shipping executable is searched for the three runtime markers only; its Direct3D use
        // is left to the fallback in detectForGame.
        const std::size_t count = isExecutable ? markers.size() : firstDirectX;
        const std::set<int> found = byteMarkersFound(std::span(markers).first(count), searched[i],
                                                     std::span<const std::int64_t>(limits).first(count));
        const bool namesVisualCpp = found.contains(0) || found.contains(1);
        const fs::path folder = searched[i].parent_path();
        // Looked up beside the executable being searched, so a copy next to one does not excuse
        // the other. Either DLL is enough to count as carried.
        const bool carriesVisualCpp = pathExists(folder / visualCppDLLs[0]) || pathExists(folder / visualCppDLLs[1]);
        if (namesVisualCpp && !carriesVisualCpp)
            traits.importsVisualCpp = true;
        // Only the game's own executable speaks for .NET, also when a shipping executable names it.
        if (isExecutable) {
            traits.isDotNet = found.contains(dotNet);
            executableUsage = usageOf(found, firstDirectX);
        }
    }

    // Passing the usage already found spares a second search of the executable, which
    // DirectXUsage::detect would make.
    traits.usage = detectForGame(game, executable, executableUsage);
    try {
        traits.machine = PEInspector::inspect(executable).machine;
    } catch (const std::exception&) {
        // An executable whose header cannot be inspected is taken as x64, the same default the
        // struct starts with, and the rest of the inspection goes on.
        traits.machine = PEMachine::x64;
    }
    traits.dlss = DLSSUsage::detect(standardizedPath(game.folder), DLSSUsage::maxEntries);
    traits.shipsVisualCppInstaller = VisualCppRuntime::gameShipsInstaller(game);
    return traits;
}

Json GameTraits::encode() const {
    Json object = Json::object();
    object["usage"] = usage.rawValue;
    object["machine"] = std::string(rawValue(machine));
    object["dlss"] = dlss.rawValue;
    object["isUnreal"] = isUnreal;
    object["shipsVisualCppInstaller"] = shipsVisualCppInstaller;
    object["importsVisualCpp"] = importsVisualCpp;
    object["isDotNet"] = isDotNet;
    return object;
}

GameTraits GameTraits::decode(const JSONValue& json) {
    const JSONObjectReader reader(json);
    GameTraits traits;
    // The bits are taken as stored, so ones that match no known member survive a decode and
    // encode.
    traits.usage = DirectXUsage{reader.required<long long>("usage")};
    traits.machine = reader.required<PEMachine>("machine");
    traits.dlss = DLSSUsage{reader.required<long long>("dlss")};
    traits.isUnreal = reader.required<bool>("isUnreal");
    traits.shipsVisualCppInstaller = reader.required<bool>("shipsVisualCppInstaller");
    traits.importsVisualCpp = reader.required<bool>("importsVisualCpp");
    traits.isDotNet = reader.required<bool>("isDotNet");
    return traits;
}

} // namespace nuvik
