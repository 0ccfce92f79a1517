/*
 * Graphics settings and their frame-rate cap are decoded from JSON text, encoded back, compared,
 * hashed and asked for derived values. Most decoding cases run through decodeText and are judged
 * by whole-object equality, so a field that changed by accident fails them too. Leniency has a
 * fixed border here: a missing or null key takes its default, while a present key of the wrong
 * type or an unknown name rejects the whole configuration. Numbers are stored without range
 * checks, so the code that later uses them has to cope with zero and negative values.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "NuvikCore/Library/GraphicsConfiguration.h"

using namespace nuvik;

namespace {
// Parsing comes before decoding, so a case's text must be well-formed JSON to reach the rules
// under test.
GraphicsConfiguration decodeText(const std::string& text) { return GraphicsConfiguration::decode(parseJSON(text)); }

// Returns a marker text when nothing is thrown, so that a comparison with the expected message
// fails and prints what happened. Exceptions other than DecodingError pass through to the test.
std::string decodeFailure(const std::string& text) {
    try {
        decodeText(text);
    } catch (const DecodingError& e) {
        return e.what();
    }
    return "(decoded)";
}
} // namespace

TEST(GraphicsConfiguration, EmptyObjectDecodesToDefaultAndEncodesEveryNonOptionalKey) {
    auto c = decodeText("{}");
    EXPECT_EQ(c, GraphicsConfiguration());
    // The equality above would still hold if the decoder and the constructor changed a default
    // together, so the values are also pinned one by one.
    EXPECT_EQ(c.backend, GraphicsBackendKind::wined3dOpenGL);
    EXPECT_EQ(c.preset, QualityPreset::balanced);
    EXPECT_EQ(c.targetFPS, 60);
    EXPECT_TRUE(c.advertiseAVX);
    EXPECT_EQ(c.syncMode, SyncMode::default_);
    // The comparison is with the exact text, so key order and spacing count as well. The two unset
    // optional values, shaderCachePath and metalFXSpatialFactor, leave no key behind, not even a
    // null.
    EXPECT_EQ(writeJSON(c.encode()), R"({
  "advertiseAVX" : true,
  "backend" : "wined3dOpenGL",
  "dlss" : false,
  "forceDX11" : false,
  "frameRateCap" : {
    "displayMaximum" : {}
  },
  "metalHUD" : false,
  "preset" : "balanced",
  "syncMode" : "default",
  "targetFPS" : 60
})");
}

TEST(GraphicsConfiguration, EveryFieldRoundTrips) {
    // Backend, preset, target, sync mode and cap all differ from their defaults, and both
    // optionals are set. If encode or decode dropped one of them, it would come back as its
    // default and break the equality.
    GraphicsConfiguration c(GraphicsBackendKind::dxmt, QualityPreset::highFPS, 144, true, SyncMode::msync, false,
                            FrameRateCap::fixed(90), "/Users/a/Shader Cache", true, true, 1.5);
    Json j = c.encode();
    // A cap is an object whose single key names the case. The number of a fixed cap sits one level
    // deeper, under "_0".
    EXPECT_EQ(j["frameRateCap"], parseJSON(R"({"fixed":{"_0":90}})"));
    EXPECT_EQ(j["shaderCachePath"], "/Users/a/Shader Cache");
    // The trip goes through written text, so the space in the path and the fraction 1.5 must
    // survive the writer and the parser too.
    EXPECT_EQ(GraphicsConfiguration::decode(parseJSON(writeJSON(j))), c);
    // An empty path is a value of its own: written, and unequal to none.
    GraphicsConfiguration empty;
    empty.shaderCachePath = "";
    EXPECT_NE(empty, GraphicsConfiguration());
    EXPECT_EQ(empty.encode()["shaderCachePath"], "");
    EXPECT_FALSE(GraphicsConfiguration().encode().contains("shaderCachePath"));
}

TEST(GraphicsConfiguration, LenientDecodingTable) {
    struct Case {
        const char* name;
        std::string json;
        GraphicsConfiguration expected;
    };
    // Starts from the defaults and lets f change what the case is about; a bare {} in the table
    // stands for the untouched defaults.
    auto with = [](auto f) {
        GraphicsConfiguration c;
        f(c);
        return c;
    };
    // The older key dxvkFrameRateLimit is used when frameRateCap is missing, and then just for
    // positive numbers: 45 becomes fixed(45), while 0 and -5 leave the display maximum. A zero or
    // negative number written inside frameRateCap itself is kept as it is.
    const Case cases[] = {
        {"explicit false", R"({"advertiseAVX": false})", with([](auto& c) { c.advertiseAVX = false; })},
        {"null takes default", R"({"advertiseAVX": null, "backend": null, "targetFPS": null})", {}},
        {"exact raw value", R"({"backend": "dxmt"})", with([](auto& c) { c.backend = GraphicsBackendKind::dxmt; })},
        {"legacy limit", R"({"dxvkFrameRateLimit": 45})",
         with([](auto& c) { c.frameRateCap = FrameRateCap::fixed(45); })},
        {"legacy zero", R"({"dxvkFrameRateLimit": 0})", {}},
        {"legacy negative", R"({"dxvkFrameRateLimit": -5})", {}},
        {"legacy null", R"({"dxvkFrameRateLimit": null, "frameRateCap": null})", {}},
        {"cap wins over legacy", R"({"frameRateCap": {"off": {}}, "dxvkFrameRateLimit": 45})",
         with([](auto& c) { c.frameRateCap = FrameRateCap::off(); })},
        {"cap ignores other keys", R"({"frameRateCap": {"fixed": {"_0": 30}, "other": 1}})",
         with([](auto& c) { c.frameRateCap = FrameRateCap::fixed(30); })},
        {"fixed zero kept", R"({"frameRateCap": {"fixed": {"_0": 0}}})",
         with([](auto& c) { c.frameRateCap = FrameRateCap::fixed(0); })},
        {"fixed negative kept", R"({"frameRateCap": {"fixed": {"_0": -3}}})",
         with([](auto& c) { c.frameRateCap = FrameRateCap::fixed(-3); })},
        {"display maximum contents unread", R"({"frameRateCap": {"displayMaximum": {"x": "y"}}})", {}},
        {"no range checks", R"({"metalFXSpatialFactor": 10, "targetFPS": 0})", with([](auto& c) {
             // 10 lies above the upper bound of 4 in validFactors, and decoding still keeps it.
             c.metalFXSpatialFactor = 10.0;
             c.targetFPS = 0;
         })},
        {"unknown keys ignored", R"({"somethingNew": [1, 2], "preset": "highQuality"})",
         with([](auto& c) { c.preset = QualityPreset::highQuality; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeText(c.json), c.expected);
    }
}

TEST(GraphicsConfiguration, InvalidPresentKeysFailTheWholeConfiguration) {
    // Names match by exact case, so "DXMT" fails where "dxmt" decodes, and 59.5 is no whole
    // number. Null is lenient at the top level but not inside a cap: {"off": null} is refused.
    const char* invalid[] = {
        R"({"backend": "DXMT"})",
        R"({"backend": 3})",
        R"({"syncMode": "fsync"})",
        R"({"preset": "Balanced"})",
        R"({"targetFPS": "60"})",
        R"({"targetFPS": 59.5})",
        R"({"metalHUD": 1})",
        R"({"advertiseAVX": "true"})",
        R"({"shaderCachePath": 5})",
        R"({"metalFXSpatialFactor": "2"})",
        R"({"dxvkFrameRateLimit": "45"})",
        R"({"frameRateCap": "off"})",
        R"({"frameRateCap": {"fixed": {}}})",
        R"({"frameRateCap": {"fixed": {"_0": "30"}}})",
        R"({"frameRateCap": {"fixed": 30}})",
        R"({"frameRateCap": {"off": null}})",
        R"([])",
    };
    for (const char* text : invalid) {
        EXPECT_THROW(decodeText(text), DecodingError) << text;
    }
    // Just the known case names are counted: "Off" counts as none and off with fixed as two, and
    // both give the same message. That is also why "other" beside "fixed" did no harm in the table
    // above.
    for (const char* text : {R"({"frameRateCap": {}})", R"({"frameRateCap": {"off": {}, "fixed": {"_0": 30}}})",
                             R"({"frameRateCap": {"Off": {}}})"}) {
        EXPECT_EQ(decodeFailure(text), "Invalid number of keys found, expected one.") << text;
    }
}

TEST(FrameRateCap, LimitFollowsTheCase) {
    // The argument is the display's rate, and zero gives no limit to follow. A fixed cap ignores
    // the argument, and one below 1 means no limit, which is where the unchecked decoded values
    // are caught.
    EXPECT_EQ(FrameRateCap::displayMaximum().limit(120), 120);
    EXPECT_EQ(FrameRateCap::displayMaximum().limit(0), std::nullopt);
    EXPECT_EQ(FrameRateCap::off().limit(120), std::nullopt);
    EXPECT_EQ(FrameRateCap::off().limit(0), std::nullopt);
    EXPECT_EQ(FrameRateCap::fixed(60).limit(144), 60);
    EXPECT_EQ(FrameRateCap::fixed(60).limit(0), 60);
    EXPECT_EQ(FrameRateCap::fixed(0).limit(60), std::nullopt);
    EXPECT_EQ(FrameRateCap::fixed(-1).limit(60), std::nullopt);
}

TEST(FrameRateCap, OnlyMetalAndDXVKPathsHonourIt) {
    // Walking all cases forces a decision on a newly added backend: it is expected to be
    // unsupported until it is named here.
    for (auto kind : allCases<GraphicsBackendKind>()) {
        bool expected = kind == GraphicsBackendKind::dxmt || kind == GraphicsBackendKind::dxvk ||
                        kind == GraphicsBackendKind::d3dMetal;
        EXPECT_EQ(FrameRateCap::isSupported(kind), expected) << rawValue(kind);
    }
}

TEST(FrameRateCap, CasesAreDistinctValuesAndHashes) {
    std::hash<FrameRateCap> h;
    EXPECT_NE(FrameRateCap::fixed(0), FrameRateCap::displayMaximum());
    // The hash contract allows unequal values to collide, so this asks for more: the case has to
    // count in the hash, not just the number.
    EXPECT_NE(h(FrameRateCap::fixed(0)), h(FrameRateCap::displayMaximum()));
    EXPECT_NE(FrameRateCap::off(), FrameRateCap::displayMaximum());
    EXPECT_NE(FrameRateCap::fixed(30), FrameRateCap::fixed(31));
    // Four values go in and three stay, because the second fixed(0) equals the first.
    std::unordered_set<FrameRateCap> set = {FrameRateCap::off(), FrameRateCap::displayMaximum(), FrameRateCap::fixed(0),
                                            FrameRateCap::fixed(0)};
    EXPECT_EQ(set.size(), 3u);
    for (auto cap : set) {
        EXPECT_EQ(FrameRateCap::decode(parseJSON(writeJSON(cap.encode()))), cap);
    }
}

TEST(GraphicsConfiguration, EqualConfigurationsHashAlikeIncludingSignedZero) {
    GraphicsConfiguration a, b;
    a.metalFXSpatialFactor = 0.0;
    // 0.0 and -0.0 compare equal but differ in their sign bit. A hash over the raw bytes would put
    // equal configurations in different buckets.
    b.metalFXSpatialFactor = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<GraphicsConfiguration>{}(a), std::hash<GraphicsConfiguration>{}(b));
    // The default has no factor at all, which is unequal to a factor of zero; a and b merge, so
    // two remain.
    std::unordered_set<GraphicsConfiguration> set = {GraphicsConfiguration(), a, b};
    EXPECT_EQ(set.size(), 2u);
}

TEST(GraphicsConfiguration, FrameBudgetTreatsTargetsBelowOneAsOne) {
    GraphicsConfiguration c;
    EXPECT_NEAR(c.frameBudgetMilliseconds(), 16.6667, 0.001);
    // The target is raised to at least 1 before dividing: 1000 / 60 gives about 16.67 ms, while 0
    // and -30 both give 1000 / 1 instead of a division by zero or a negative budget.
    for (std::int64_t fps : {0, -30, 1}) {
        c.targetFPS = fps;
        EXPECT_DOUBLE_EQ(c.frameBudgetMilliseconds(), 1000.0) << fps;
    }
}

TEST(QualityPreset, CasesTextsAndOrder) {
    auto all = allCases<QualityPreset>();
    // An assertion that stops the test, since the indexing below would run past a shorter list.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(rawValue(all[0]), "highQuality");
    EXPECT_EQ(rawValue(all[1]), "balanced");
    EXPECT_EQ(rawValue(all[2]), "highFPS");
    EXPECT_EQ(rawValue(all[3]), "custom");
    EXPECT_EQ(displayName(QualityPreset::balanced), "Quality + Performance");
    EXPECT_EQ(summary(QualityPreset::highFPS),
              "Prioritise responsiveness and 1% lows. Lowers expensive effects first, textures last.");
    EXPECT_EQ(displayName(QualityPreset::highQuality), "High Quality");
    EXPECT_EQ(summary(QualityPreset::custom), "Configure individual settings yourself.");
}

TEST(MetalFXSpatialUpscaling, FormatsLikePercentGWithoutTheLocale) {
    using namespace MetalFXSpatialUpscaling;
    // Six significant digits, no trailing zeros, and an exponent for very small numbers, with a
    // point as the decimal mark.
    EXPECT_EQ(configValue(1.5), "1.5");
    EXPECT_EQ(configValue(2.0), "2");
    EXPECT_EQ(configValue(1.0 / 3.0), "0.333333");
    EXPECT_EQ(configValue(1e-5), "1e-05");
    EXPECT_EQ(MetalFXSpatialUpscaling::displayName(2.0), "2\u00D7");
    std::vector<std::string> names;
    for (double f : factors) {
        EXPECT_TRUE(validFactors.contains(f)) << f;
        names.push_back(MetalFXSpatialUpscaling::displayName(f));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"1.5\u00D7", "2\u00D7", "3\u00D7"}));
    // The valid range includes both ends, 1 and 4, and is wider than the three factors offered.
    EXPECT_TRUE(validFactors.contains(4.0));
    EXPECT_TRUE(validFactors.contains(1.0));
    EXPECT_FALSE(validFactors.contains(4.01));
    EXPECT_FALSE(validFactors.contains(0.99));
}
