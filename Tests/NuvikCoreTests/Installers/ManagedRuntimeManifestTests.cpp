#include <gtest/gtest.h>

#include "NuvikCore/Base/JSONFileStore.h"
#include "NuvikCore/Installers/ManagedRuntimeManifest.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

using test::TempDir;

TEST(ManagedRuntimeManifest, StoredFormMatchesAndRoundTripsThroughTheStore) {
    TempDir dir;
    ManagedRuntimeManifest m;
    m.name = "Nuvik Engine (D3DMetal 2.0)";
    m.baseRuntimePath = "/opt/wine-stable";
    m.d3dMetalVersion = "2.0";
    m.createdAt = Date::fromReferenceSeconds(786000000.25);
    m.translationLayer = TranslationLayer::d3dMetal;
    JSONFileStore<ManagedRuntimeManifest> store(dir / "Runtimes" / "engine" / ManagedRuntimeManifest::fileName);
    store.save(m);
    EXPECT_EQ(test::readFile(store.fileURL()), R"json({
  "baseRuntimePath" : "\/opt\/wine-stable",
  "createdAt" : 786000000.25,
  "d3dMetalVersion" : "2.0",
  "name" : "Nuvik Engine (D3DMetal 2.0)",
  "translationLayer" : "d3dMetal"
})json");
    ManagedRuntimeManifest fallback;
    fallback.name = "fallback";
    EXPECT_EQ(store.load(fallback), m);
}

TEST(ManagedRuntimeManifest, RequiredFieldsAndTranslationLayerValuesAreChecked) {
    const Json full = {{"name", "E"}, {"createdAt", 1.5}, {"translationLayer", "dxmt"}, {"d3dMetalSource", "x"}};
    EXPECT_EQ(ManagedRuntimeManifest::decode(full).translationLayer, TranslationLayer::dxmt);
    for (const char* key : {"name", "createdAt"}) {
        Json j = full;
        j.erase(key);
        EXPECT_THROW(ManagedRuntimeManifest::decode(j), DecodingError) << key;
    }
    for (const char* layer : {"d3dMetal", "dxmt", "none"}) {
        Json j = full;
        j["translationLayer"] = layer;
        EXPECT_EQ(rawValue(*ManagedRuntimeManifest::decode(j).translationLayer), layer);
    }
    Json unknown = full;
    unknown["translationLayer"] = "DXMT";
    EXPECT_THROW(ManagedRuntimeManifest::decode(unknown), DecodingError);
    Json absent = full;
    absent.erase("translationLayer");
    EXPECT_EQ(ManagedRuntimeManifest::decode(absent).translationLayer, std::nullopt);
}

TEST(RuntimeInstallerMarker, WritesISO8601DatesAndReadsThemBack) {
    TempDir dir;
    RuntimeInstaller::Marker marker{"engine", "26.3-1", "ab12", Date::fromUnixSeconds(1767225600)}; // 2026-01-01
    const auto file = dir / RuntimeInstaller::Marker::fileName;
    marker.write(file);
    EXPECT_EQ(test::readFile(file), R"({
  "id" : "engine",
  "installedAt" : "2026-01-01T00:00:00Z",
  "sha256" : "ab12",
  "version" : "26.3-1"
})");
    EXPECT_EQ(RuntimeInstaller::Marker::read(file), marker);
    test::writeFile(file, R"({"id":"e","version":"1","sha256":"s","installedAt":757382400})");
    EXPECT_EQ(RuntimeInstaller::Marker::read(file), std::nullopt);
    EXPECT_EQ(RuntimeInstaller::Marker::read(dir / "missing.json"), std::nullopt);
}

TEST(RuntimeInstallerMarker, ParsesInternetDateTimes) {
    struct Case {
        const char* text;
        std::optional<double> unix;
    };
    const Case cases[] = {
        {"2026-01-01T00:00:00Z", 1767225600},
        {"2026-01-01T01:30:00+01:30", 1767225600},
        {"2025-12-31T23:00:00-01:00", 1767225600},
        {"2024-02-29T12:00:00Z", 1709208000},
        {"2026-01-01T00:00:00.5Z", 1767225600.5},
        {"2023-02-29T12:00:00Z", std::nullopt},
        {"2026-01-01 00:00:00Z", std::nullopt},
        {"2026-01-01T00:00:00", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-01-01T00:00:00Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto d = RuntimeInstaller::parseISO8601(c.text);
        if (!c.unix) {
            EXPECT_EQ(d, std::nullopt) << c.text;
            continue;
        }
        ASSERT_TRUE(d) << c.text;
        EXPECT_DOUBLE_EQ(d->timeIntervalSince1970(), *c.unix) << c.text;
    }
}

} // namespace
} // namespace nuvik
