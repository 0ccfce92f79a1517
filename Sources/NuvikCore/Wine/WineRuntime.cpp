#include "NuvikCore/Wine/WineRuntime.h"

#include <algorithm>
#include <array>

#include "NuvikCore/Platform/HostInfo.h"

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
    return {};
}

std::string WineRuntime::displayName() const {
    // An empty custom name still counts as a name.
    if (customName) {
        if (version)
            return *customName + " \u00B7 Wine " + *version;
        return *customName;
    }
    std::string kindName(nuvik::displayName(kind));
    if (version)
        return kindName + " " + *version;
    return kindName;
}

bool WineRuntime::requiresRosetta() const {
    if (!HostInfo::hasAppleSilicon())
        return false;
    auto has = [&](HostArchitecture a) {
        return std::find(architectures.begin(), architectures.end(), a) != architectures.end();
    };
    return has(HostArchitecture::x86_64) && !has(HostArchitecture::arm64);
}

std::filesystem::path WineRuntime::wineserver() const { return wineBinary.parent_path() / "wineserver"; }

namespace {
constexpr const char* flagKeys[] = {
    "hasMoltenVK",           "hasD3DMetal",          "hasDXMT",   "hasMSync",    "hasESync", "hasNVNGX",
    "hasFrameInterpolation", "hasSteamWebHelperFix", "hasGnuTLS", "hasGStreamer"};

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

WineRuntime WineRuntime::decode(const Json& json) {
    JSONObjectReader r(json);
    WineRuntime runtime;
    runtime.kind = r.required<RuntimeKind>("kind");
    runtime.wineBinary = r.requiredURL("wineBinary");
    runtime.root = r.requiredURL("root");
    runtime.version = r.optional<std::string>("version");
    runtime.architectures = r.required<std::vector<HostArchitecture>>("architectures");
    auto flags = flagMembers(runtime);
    for (std::size_t i = 0; i < flags.size(); ++i)
        *flags[i] = r.required<bool>(flagKeys[i]);
    runtime.customName = r.optional<std::string>("customName");
    return runtime;
}

} // namespace nuvik

std::size_t std::hash<nuvik::WineRuntime>::operator()(const nuvik::WineRuntime& r) const noexcept {
    std::size_t h = 1469598103934665603ull;
    auto mix = [&](std::size_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(static_cast<std::size_t>(r.kind));
    mix(std::hash<std::string>{}(r.wineBinary.string()));
    mix(std::hash<std::string>{}(r.root.string()));
    mix(r.version ? std::hash<std::string>{}(*r.version) : 0x9e37);
    for (auto a : r.architectures)
        mix(static_cast<std::size_t>(a) + 1);
    mix(r.architectures.size());
    for (bool f : {r.hasMoltenVK, r.hasD3DMetal, r.hasDXMT, r.hasMSync, r.hasESync, r.hasNVNGX, r.hasFrameInterpolation,
                   r.hasSteamWebHelperFix, r.hasGnuTLS, r.hasGStreamer}) {
        mix(f ? 1 : 2);
    }
    mix(r.customName ? std::hash<std::string>{}(*r.customName) : 0x9e37);
    return h;
}
