// One Wine installation found on this machine: where it lives, its version, architectures and
// what it can do. Discovery makes these afresh; they are never stored.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Base/EnumTable.h"

namespace nuvik {

enum class HostArchitecture { arm64, x86_64 };

template <> struct EnumTraits<HostArchitecture> {
    static constexpr std::pair<HostArchitecture, std::string_view> raw[] = {{HostArchitecture::arm64, "arm64"},
                                                                            {HostArchitecture::x86_64, "x86_64"}};
};

enum class RuntimeKind { wineStable, wineDevel, wineStaging, gamePortingToolkit, homebrew, custom };

template <> struct EnumTraits<RuntimeKind> {
    static constexpr std::pair<RuntimeKind, std::string_view> raw[] = {
        {RuntimeKind::wineStable, "wineStable"},   {RuntimeKind::wineDevel, "wineDevel"},
        {RuntimeKind::wineStaging, "wineStaging"}, {RuntimeKind::gamePortingToolkit, "gamePortingToolkit"},
        {RuntimeKind::homebrew, "homebrew"},       {RuntimeKind::custom, "custom"},
    };
};

std::string_view displayName(RuntimeKind kind);

// An aggregate: build it with designated initialisers, naming each flag.
struct WineRuntime {
    RuntimeKind kind = RuntimeKind::custom;
    std::filesystem::path wineBinary;
    std::filesystem::path root;
    // What `wine --version` reported, without "wine-"; nothing when the probe gave no answer.
    std::optional<std::string> version;
    std::vector<HostArchitecture> architectures;
    bool hasMoltenVK = false;
    bool hasD3DMetal = false;
    bool hasDXMT = false;
    bool hasMSync = false;
    bool hasESync = false;
    bool hasNVNGX = false;
    bool hasFrameInterpolation = false;
    bool hasSteamWebHelperFix = false;
    bool hasGnuTLS = false;
    bool hasGStreamer = false;
    // Set by discovery for some runtimes.
    std::optional<std::string> customName;

    // The path of the wine executable as found (links not resolved); games and environments refer to it.
    std::string id() const { return wineBinary.string(); }
    std::string displayName() const;
    // Apple silicon host with an Intel-only runtime; read afresh on each call.
    bool requiresRosetta() const;
    // "wineserver" beside the wine executable.
    std::filesystem::path wineserver() const;

    // The host architectures the runtime's loader is built for: those of the executable itself (a
    // Mach-O or ELF file, links followed) or, when it is a shell wrapper as Debian's is, those of the
    // ELF loaders it runs from Wine's library folders under `root`. Empty when none can be read.
    static std::vector<HostArchitecture> loaderArchitectures(const std::filesystem::path& wineBinary,
                                                             const std::filesystem::path& root);

    Json encode() const;
    // Strict: every key but "version" and "customName" is required.
    static WineRuntime decode(const JSONValue& json);

    bool operator==(const WineRuntime&) const = default;
};

} // namespace nuvik

template <> struct std::hash<nuvik::WineRuntime> {
    std::size_t operator()(const nuvik::WineRuntime& runtime) const noexcept;
};
