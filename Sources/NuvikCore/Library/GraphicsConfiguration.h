// One game's graphics settings and the small value types they are made of; this is also the one
// place that fixes their JSON form (inside library.json and benchmarks.json).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Base/Hashing.h"
#include "NuvikCore/Wine/GraphicsBackend.h"

namespace nuvik {

enum class QualityPreset { highQuality, balanced, highFPS, custom };

template <> struct EnumTraits<QualityPreset> {
    static constexpr std::pair<QualityPreset, std::string_view> raw[] = {
        {QualityPreset::highQuality, "highQuality"},
        {QualityPreset::balanced, "balanced"},
        {QualityPreset::highFPS, "highFPS"},
        {QualityPreset::custom, "custom"},
    };
};

std::string_view displayName(QualityPreset preset);
std::string_view summary(QualityPreset preset);

// Stored as an object with one key named after the case: {"displayMaximum":{}}, {"off":{}} or
// {"fixed":{"_0":n}}.
class FrameRateCap {
public:
    enum class Kind { displayMaximum, off, fixed };

    constexpr FrameRateCap() = default;
    static constexpr FrameRateCap displayMaximum() { return FrameRateCap(Kind::displayMaximum, 0); }
    static constexpr FrameRateCap off() { return FrameRateCap(Kind::off, 0); }
    static constexpr FrameRateCap fixed(std::int64_t fps) { return FrameRateCap(Kind::fixed, fps); }

    constexpr Kind kind() const { return kind_; }
    // The payload of `fixed`; 0 for the other cases.
    constexpr std::int64_t fixedValue() const { return value_; }

    // The frame rate to cap at, or nothing for no cap.
    std::optional<std::int64_t> limit(std::int64_t displayRefreshRate) const;
    // Only these backends honour a cap.
    static bool isSupported(GraphicsBackendKind backend);

    Json encode() const;
    static FrameRateCap decode(const JSONValue& json);

    constexpr bool operator==(const FrameRateCap&) const = default;

private:
    constexpr FrameRateCap(Kind kind, std::int64_t value) : kind_(kind), value_(value) {}
    Kind kind_ = Kind::displayMaximum;
    std::int64_t value_ = 0;
};

// The rules for a MetalFX spatial upscaling factor.
namespace MetalFXSpatialUpscaling {
// The factors the pages offer, in order.
inline constexpr std::array<double, 3> factors = {1.5, 2.0, 3.0};

struct ClosedRange {
    double lowerBound;
    double upperBound;
    constexpr bool contains(double v) const { return v >= lowerBound && v <= upperBound; }
};
// A factor outside this range is never passed to a game.
inline constexpr ClosedRange validFactors = {1.0, 4.0};

// The factor as C's "%g" writes it (independent of the process locale): 1.5 → "1.5", 2.0 → "2".
std::string configValue(double factor);
// configValue followed by "×": "1.5×", "2×", "3×".
std::string displayName(double factor);
} // namespace MetalFXSpatialUpscaling

struct GraphicsConfiguration {
    GraphicsBackendKind backend = GraphicsBackendKind::wined3dOpenGL;
    QualityPreset preset = QualityPreset::balanced;
    std::int64_t targetFPS = 60;
    bool metalHUD = false;
    SyncMode syncMode = SyncMode::default_;
    bool advertiseAVX = true;
    FrameRateCap frameRateCap = FrameRateCap::displayMaximum();
    // None means the launch chooses the folder.
    std::optional<std::string> shaderCachePath;
    bool forceDX11 = false;
    bool dlss = false;
    // None means off.
    std::optional<double> metalFXSpatialFactor;

    GraphicsConfiguration() = default;
    explicit GraphicsConfiguration(GraphicsBackendKind backend, QualityPreset preset = QualityPreset::balanced,
                                   std::int64_t targetFPS = 60, bool metalHUD = false,
                                   SyncMode syncMode = SyncMode::default_, bool advertiseAVX = true,
                                   FrameRateCap frameRateCap = FrameRateCap::displayMaximum(),
                                   std::optional<std::string> shaderCachePath = std::nullopt, bool forceDX11 = false,
                                   bool dlss = false, std::optional<double> metalFXSpatialFactor = std::nullopt)
        : backend(backend), preset(preset), targetFPS(targetFPS), metalHUD(metalHUD), syncMode(syncMode),
          advertiseAVX(advertiseAVX), frameRateCap(frameRateCap), shaderCachePath(std::move(shaderCachePath)),
          forceDX11(forceDX11), dlss(dlss), metalFXSpatialFactor(metalFXSpatialFactor) {}

    // 1000 / targetFPS, with a targetFPS below 1 counting as 1.
    double frameBudgetMilliseconds() const;

    Json encode() const;
    // Lenient: absent or null keys take their defaults; a present key of the wrong kind or with an
    // unknown raw value throws DecodingError.
    static GraphicsConfiguration decode(const JSONValue& json);

    bool operator==(const GraphicsConfiguration&) const = default;
};

} // namespace nuvik

template <> struct std::hash<nuvik::FrameRateCap> {
    std::size_t operator()(const nuvik::FrameRateCap& cap) const noexcept {
        nuvik::Hasher h;
        h.combine(static_cast<int>(cap.kind()));
        if (cap.kind() == nuvik::FrameRateCap::Kind::fixed)
            h.combine(cap.fixedValue());
        return h.finalize();
    }
};

template <> struct std::hash<nuvik::GraphicsConfiguration> {
    std::size_t operator()(const nuvik::GraphicsConfiguration& c) const noexcept {
        nuvik::Hasher h;
        h.combine(c.backend);
        h.combine(c.preset);
        h.combine(c.targetFPS);
        h.combine(c.metalHUD);
        h.combine(c.syncMode);
        h.combine(c.advertiseAVX);
        h.combine(c.frameRateCap);
        h.combine(c.shaderCachePath);
        h.combine(c.forceDX11);
        h.combine(c.dlss);
        h.combine(c.metalFXSpatialFactor);
        return h.finalize();
    }
};
