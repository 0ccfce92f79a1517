/*
 * Turns a game's graphics settings into JSON and back, and supplies the label texts and small
 * calculations that go with them. GraphicsConfiguration::encode leaves the cap to
 * FrameRateCap::encode, and decode mirrors that path, starting from a default record so that
 * settings absent from the JSON keep their defaults. Enum values serve as indexes into two tables
 * here, so reordering the enumerators means reordering the rows or keys with them.
 */
#include "NuvikCore/Library/GraphicsConfiguration.h"

#include <algorithm>
#include <charconv>

namespace nuvik {

namespace {
struct PresetRow {
    std::string_view displayName;
    std::string_view summary;
};
// Indexed by case, in declaration order.
constexpr PresetRow presetTable[] = {
    {"High Quality", "Prioritise visual fidelity. Accept lower frame rates as long as gameplay stays playable."},
    {"Quality + Performance",
     "Keep high graphics and hit the frame-rate target with consistent frame pacing. Default."},
    {"High FPS", "Prioritise responsiveness and 1% lows. Lowers expensive effects first, textures last."},
    {"Custom", "Configure individual settings yourself."},
};

// Same order as FrameRateCap::Kind: encode indexes this by kind, and decode casts the index back,
// so index 2 has to be both "fixed" and Kind::fixed.
constexpr std::string_view capKeys[] = {"displayMaximum", "off", "fixed"};
} // namespace

std::string_view displayName(QualityPreset preset) { return presetTable[static_cast<int>(preset)].displayName; }
std::string_view summary(QualityPreset preset) { return presetTable[static_cast<int>(preset)].summary; }

std::optional<std::int64_t> FrameRateCap::limit(std::int64_t displayRefreshRate) const {
    // A number below 1 becomes no cap in both numeric cases, so fixed(0) or an unknown refresh
    // rate of 0 never reaches the caller as a limit of zero frames.
    switch (kind_) {
    case Kind::fixed:
        return value_ >= 1 ? std::optional(value_) : std::nullopt;
    case Kind::displayMaximum:
        return displayRefreshRate >= 1 ? std::optional(displayRefreshRate) : std::nullopt;
    case Kind::off:
        return std::nullopt;
    }
    return std::nullopt;
}

bool FrameRateCap::isSupported(GraphicsBackendKind backend) {
    return backend == GraphicsBackendKind::dxmt || backend == GraphicsBackendKind::dxvk ||
           backend == GraphicsBackendKind::d3dMetal;
}

Json FrameRateCap::encode() const {
    Json payload = Json::object();
    if (kind_ == Kind::fixed)
        payload["_0"] = value_;
    Json out = Json::object();
    out[std::string(capKeys[static_cast<int>(kind_)])] = std::move(payload);
    return out;
}

FrameRateCap FrameRateCap::decode(const JSONValue& json) {
    JSONObjectReader reader(json);
    // Keys other than the three case names are ignored; exactly one case name must be there.
    std::optional<JSONValue> found;
    Kind kind = Kind::displayMaximum;
    int count = 0;
    // The loop goes on after a match so that an object holding both "off" and "fixed" reaches a
    // count of 2 and is refused below, instead of the first match winning.
    for (int i = 0; i < 3; ++i) {
        auto member = reader.find(capKeys[i]);
        if (!member)
            continue;
        ++count;
        found = std::move(member);
        kind = static_cast<Kind>(i);
    }
    if (count != 1)
        throw DecodingError("Invalid number of keys found, expected one.");
    JSONObjectReader payload(*found);
    if (kind == Kind::fixed)
        return fixed(payload.required<long long>("_0"));
    // A value of 0 matches what off() and displayMaximum() store, which the defaulted comparison
    // relies on.
    return FrameRateCap(kind, 0);
}

namespace MetalFXSpatialUpscaling {
std::string configValue(double factor) {
    // Shortest general form with six significant digits, as "%g" but without the locale's decimal mark.
    char buf[64];
    // Six significant digits keep the text far below 64 characters even with sign and exponent, so
    // the buffer cannot run out. No terminating zero is written, hence the string is built from
    // the end pointer.
    auto res = std::to_chars(buf, buf + sizeof buf, factor, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}
std::string displayName(double factor) { return configValue(factor) + "\u00D7"; }
} // namespace MetalFXSpatialUpscaling

double GraphicsConfiguration::frameBudgetMilliseconds() const {
    // A target of 60 gives about 16.67 ms; 0 or a negative target gives 1000 ms instead of a
    // division by zero or a negative budget.
    return 1000.0 / static_cast<double>(std::max<std::int64_t>(targetFPS, 1));
}

Json GraphicsConfiguration::encode() const {
    Json o = Json::object();
    o["backend"] = encodeJSON(backend);
    o["preset"] = encodeJSON(preset);
    o["targetFPS"] = targetFPS;
    o["metalHUD"] = metalHUD;
    o["syncMode"] = encodeJSON(syncMode);
    o["advertiseAVX"] = advertiseAVX;
    o["frameRateCap"] = frameRateCap.encode();
    encodeIfPresent(o, "shaderCachePath", shaderCachePath);
    o["forceDX11"] = forceDX11;
    o["dlss"] = dlss;
    encodeIfPresent(o, "metalFXSpatialFactor", metalFXSpatialFactor);
    return o;
}

GraphicsConfiguration GraphicsConfiguration::decode(const JSONValue& json) {
    JSONObjectReader r(json);
    GraphicsConfiguration c;
    c.backend = r.lenient("backend", c.backend);
    c.preset = r.lenient("preset", c.preset);
    c.targetFPS = r.lenient<long long>("targetFPS", c.targetFPS);
    c.metalHUD = r.lenient("metalHUD", c.metalHUD);
    c.syncMode = r.lenient("syncMode", c.syncMode);
    c.advertiseAVX = r.lenient("advertiseAVX", c.advertiseAVX);
    if (r.member("frameRateCap")) {
        c.frameRateCap = r.required<FrameRateCap>("frameRateCap");
    } else {
        // Older records carried the cap as a plain number; it is never written back.
        auto legacy = r.optional<long long>("dxvkFrameRateLimit");
        // An old limit of 120 becomes fixed(120). A missing limit or one of 0 becomes the display
        // maximum, not off.
        c.frameRateCap = legacy && *legacy >= 1 ? FrameRateCap::fixed(*legacy) : FrameRateCap::displayMaximum();
    }
    c.shaderCachePath = r.optional<std::string>("shaderCachePath");
    c.forceDX11 = r.lenient("forceDX11", c.forceDX11);
    c.dlss = r.lenient("dlss", c.dlss);
    c.metalFXSpatialFactor = r.optional<double>("metalFXSpatialFactor");
    return c;
}

} // namespace nuvik
