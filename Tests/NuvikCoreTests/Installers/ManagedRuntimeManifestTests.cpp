/*
 * Pins the stored JSON of a runtime manifest to its exact text and checks which inputs decoding
 * accepts. One test saves a value through the store and loads it back; the other changes one key
 * of a valid object at a time.
 */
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
    // A quarter is exact in binary, so neither the text nor the reload can be off by rounding.
    m.createdAt = Date::fromReferenceSeconds(786000000.25);
    m.translationLayer = TranslationLayer::d3dMetal;
    // The two folders do not exist yet, so saving has to create them.
    JSONFileStore<ManagedRuntimeManifest> store(dir / "Runtimes" / "engine" / ManagedRuntimeManifest::fileName);
    store.save(m);
    EXPECT_EQ(test::readFile(store.fileURL()), R"json({
  "baseRuntimePath" : "\/opt\/wine-stable",
  "createdAt" : 786000000.25,
  "d3dMetalVersion" : "2.0",
  "name" : "Nuvik Engine (D3DMetal 2.0)",
  "translationLayer" : "d3dMetal"
})json");
    // Its different name makes a silent return of the fallback visible.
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
    // Values are matched by letter case: "dxmt" decodes, "DXMT" throws, and a missing key gives an
    // empty optional.
    unknown["translationLayer"] = "DXMT";
    EXPECT_THROW(ManagedRuntimeManifest::decode(unknown), DecodingError);
    Json absent = full;
    absent.erase("translationLayer");
    EXPECT_EQ(ManagedRuntimeManifest::decode(absent).translationLayer, std::nullopt);
}

} // namespace
} // namespace nuvik
