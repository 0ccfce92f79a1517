/*
 * Names a Wine runtime, finds out which processors its loader is built for, and stores it as JSON.
 * The architectures come from the file headers of the binary, or of the loaders behind it when it
 * is a script, and requiresRosetta later reads the stored list without touching the files. The
 * runtime's flags pass through one table of keys and one of members, which encode and decode walk
 * in step. The hash lists the flags separately, so a new flag belongs in all three places.
 */
#include "NuvikCore/Wine/WineRuntime.h"

#include <algorithm>
#include <array>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/Process.h"
#include "NuvikCore/Wine/MachOInspector.h"

#include <cerrno>
#include <unistd.h>

namespace nuvik {

std::string_view displayName(RuntimeKind kind) {
    switch (kind) {
    case RuntimeKind::wineStable:
        return "Wine Stable";
    case RuntimeKind::wineDevel:
        return "Wine Devel";
    case RuntimeKind::wineStaging:
        return "Wine Staging";
    case RuntimeKind::gamePortingToolkit:
        return "Game Porting Toolkit";
    case RuntimeKind::homebrew:
        return "Wine (Homebrew)";
    case RuntimeKind::custom:
        return "Custom Wine";
    }
    // Reached only by a value outside the enumeration, for example from a cast; the name is then
    // empty.
    return {};
}

namespace {

// Installed by the system's packages: under /usr, but not in /usr/local, where a user's own builds go.
bool fromSystemPackages(const std::filesystem::path& wineBinary) {
    // Compares whole path components, so "/usrlocal/wine" does not match. "/usr/bin/wine" passes;
    // "/usr/local/bin/wine", the relative "usr/bin/wine" and a bare "/usr" do not. The caller
    // normalises the path first, since ".." would otherwise hide the real folder.
    auto part = wineBinary.begin();
    if (part == wineBinary.end() || *part != "/" || ++part == wineBinary.end() || *part != "usr")
        return false;
    return ++part != wineBinary.end() && *part != "local";
}

} // namespace

std::string WineRuntime::displayName() const {
    // An empty custom name still counts as a name.
    if (customName) {
        // A custom name "Games" with version "9.0" reads "Games · Wine 9.0". The kind does not
        // appear once there is a custom name.
        if (version)
            return *customName + " \u00B7 Wine " + *version;
        return *customName;
    }
    // The system's Wine is named as the system's, with the version its package gives.
    if (kind == RuntimeKind::custom && version && !HostInfo::isMac() &&
        fromSystemPackages(wineBinary.lexically_normal()))
        return "Wine " + *version;
    std::string kindName(nuvik::displayName(kind));
    if (version)
        return kindName + " " + *version;
    return kindName;
}

// True only on Apple silicon and for a build without an arm64 part. An empty list gives false, so
// a loader that could not be identified is not reported as needing Rosetta.
bool WineRuntime::requiresRosetta() const {
    if (!HostInfo::hasAppleSilicon())
        return false;
    auto has = [&](HostArchitecture a) {
        return std::find(architectures.begin(), architectures.end(), a) != architectures.end();
    };
    return has(HostArchitecture::x86_64) && !has(HostArchitecture::arm64);
}

// Taken from the folder of the Wine binary, so that client and server come from the same build;
// Wine refuses to work with a server of another protocol version. Its existence is not checked.
std::filesystem::path WineRuntime::wineserver() const { return wineBinary.parent_path() / "wineserver"; }

namespace {

// The machine of an ELF executable, from its identification and e_machine field.
std::optional<HostArchitecture> elfArchitecture(const std::filesystem::path& file) {
    std::error_code error;
    const FileDescriptor fd(openRegularFile(file, error));
    if (!fd)
        return std::nullopt;
    // Twenty bytes are just enough: e_machine takes up bytes 18 and 19 in both 32-bit and 64-bit
    // ELF files.
    unsigned char header[20];
    std::size_t length = 0;
    // read may return less than asked for or be interrupted by a signal, so it repeats until the
    // header is full. End of file or an error leaves it short, and the check below then gives no
    // result.
    while (length < sizeof header) {
        const ssize_t n = ::read(fd.get(), header + length, sizeof header - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    if (length < sizeof header || header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
        return std::nullopt;
    // EI_DATA: 1 little-endian, 2 big-endian.
    const unsigned machine =
        header[5] == 2 ? (unsigned(header[18]) << 8 | header[19]) : (unsigned(header[19]) << 8 | header[18]);
    // In a little-endian file the bytes 3E 00 give 0 << 8 | 62, which is x86_64; B7 00 gives 183,
    // arm64. Any other machine yields nothing.
    constexpr unsigned emX86_64 = 62;
    constexpr unsigned emAArch64 = 183;
    if (machine == emX86_64)
        return HostArchitecture::x86_64;
    if (machine == emAArch64)
        return HostArchitecture::arm64;
    return std::nullopt;
}

} // namespace

std::vector<HostArchitecture> WineRuntime::loaderArchitectures(const std::filesystem::path& wineBinary,
                                                               const std::filesystem::path& root) {
    // Goes from the surest source to the weakest: a Mach-O file lists its own architectures, an
    // ELF file has exactly one, and only a script leads on to the loaders below the root. The
    // order saves the search whenever the binary answers for itself.
    const auto inspected = MachOInspector::inspect(wineBinary);
    if (inspected.kind == MachOInspector::Result::Kind::machO)
        return inspected.architectures;
    if (auto own = elfArchitecture(wineBinary))
        return {*own};
    // A file that is neither a binary nor a script gives an empty list, even if loaders lie below
    // the root.
    if (inspected.kind != MachOInspector::Result::Kind::script)
        return {};
    // The loaders a wrapper script starts: Debian's wine64 and wine, and the per-architecture ones of
    // newer Wine builds.
    std::vector<HostArchitecture> found;
    for (const char* folder : {"lib/wine", "lib/x86_64-linux-gnu/wine", "lib/aarch64-linux-gnu/wine"}) {
        for (const char* loader : {"wine64", "wine", "x86_64-unix/wine", "aarch64-unix/wine"}) {
            // Each of the twelve combinations is tried, and one without a readable ELF header is
            // passed over. An architecture is added once, so a folder with both wine64 and wine
            // for x86_64 contributes a single entry.
            const auto architecture = elfArchitecture(root / folder / loader);
            if (architecture && std::find(found.begin(), found.end(), *architecture) == found.end())
                found.push_back(*architecture);
        }
    }
    return found;
}

namespace {
// Paired with flagMembers by position alone. An entry added or moved in only one of the two would
// store flags under the wrong keys, and no type would catch it since all of them are bool.
constexpr const char* flagKeys[] = {
    "hasMoltenVK",           "hasD3DMetal",          "hasDXMT",   "hasMSync",    "hasESync", "hasNVNGX",
    "hasFrameInterpolation", "hasSteamWebHelperFix", "hasGnuTLS", "hasGStreamer"};

// A template so that encode, being const, gets pointers to const members while decode gets ones it
// can write through. The pointers lead into r and must not outlive it.
template <class Runtime> auto flagMembers(Runtime& r) {
    return std::array{
        &r.hasMoltenVK,           &r.hasD3DMetal,          &r.hasDXMT,   &r.hasMSync,    &r.hasESync, &r.hasNVNGX,
        &r.hasFrameInterpolation, &r.hasSteamWebHelperFix, &r.hasGnuTLS, &r.hasGStreamer};
}
} // namespace

Json WineRuntime::encode() const {
    Json o = Json::object();
    o["kind"] = encodeJSON(kind);
    o["wineBinary"] = FileURLCodec::encode(wineBinary);
    o["root"] = FileURLCodec::encode(root, true);
    encodeIfPresent(o, "version", version);
    o["architectures"] = encodeJSON(architectures);
    auto flags = flagMembers(*this);
    for (std::size_t i = 0; i < flags.size(); ++i)
        o[flagKeys[i]] = *flags[i];
    encodeIfPresent(o, "customName", customName);
    return o;
}

WineRuntime WineRuntime::decode(const JSONValue& json) {
    JSONObjectReader r(json);
    WineRuntime runtime;
    runtime.kind = r.required<RuntimeKind>("kind");
    runtime.wineBinary = r.requiredURL("wineBinary");
    runtime.root = r.requiredURL("root");
    runtime.version = r.optional<std::string>("version");
    runtime.architectures = r.required<std::vector<HostArchitecture>>("architectures");
    auto flags = flagMembers(runtime);
    // Every flag is a required key, unlike version and customName. A new flag therefore makes
    // files written without it unreadable unless it is read as optional.
    for (std::size_t i = 0; i < flags.size(); ++i)
        *flags[i] = r.required<bool>(flagKeys[i]);
    runtime.customName = r.optional<std::string>("customName");
    return runtime;
}

} // namespace nuvik

// Mixes the fields in a fixed order, each step depending on the one before. Equal runtimes give
// equal hashes only as long as no field goes in here that comparison ignores.
std::size_t std::hash<nuvik::WineRuntime>::operator()(const nuvik::WineRuntime& r) const noexcept {
    std::size_t h = 1469598103934665603ull;
    auto mix = [&](std::size_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(static_cast<std::size_t>(r.kind));
    mix(std::hash<std::string>{}(r.wineBinary.string()));
    mix(std::hash<std::string>{}(r.root.string()));
    mix(r.version ? std::hash<std::string>{}(*r.version) : 0x9e37);
    for (auto a : r.architectures)
        mix(static_cast<std::size_t>(a) + 1);
    // The length goes in after the elements to mark where this list of varying size ends and the
    // flags begin.
    mix(r.architectures.size());
    for (bool f : {r.hasMoltenVK, r.hasD3DMetal, r.hasDXMT, r.hasMSync, r.hasESync, r.hasNVNGX, r.hasFrameInterpolation,
                   r.hasSteamWebHelperFix, r.hasGnuTLS, r.hasGStreamer}) {
        mix(f ? 1 : 2);
    }
    mix(r.customName ? std::hash<std::string>{}(*r.customName) : 0x9e37);
    return h;
}
