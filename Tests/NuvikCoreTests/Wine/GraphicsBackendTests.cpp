/*
 * Pins the spelling, order and equality rules of the backend and sync-mode enums, then of the
 * capability record that refers to them. The two enum tables are walked in step with allCases, so
 * a renamed, added or reordered case fails at its row. Raw strings are followed both ways, out
 * through rawValue or encodeJSON and back through fromRaw or decodeJSON. The last tests build
 * BackendCapabilities values in memory and check how status() answers and what counts as equal.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Wine/GraphicsBackend.h"
#include "Support/HostInfoScope.h"

using namespace nuvik;

TEST(GraphicsBackendKind, CasesRawValuesAndTextsInPickerOrder) {
    nuvik::test::HostInfoScope host;
    // The host is fixed before any text is read, because the expected names and licences below are
    // those given for macOS.
    host.system("macOS", 14, 6, 0); // the Mac's words
    struct Row {
        GraphicsBackendKind kind;
        std::string_view raw, name, versions, licence;
    };
    const Row rows[] = {
        {GraphicsBackendKind::wined3dOpenGL, "wined3dOpenGL", "WineD3D (OpenGL)", "DirectX 1\u201311",
         "LGPL-2.1+ (Wine)"},
        {GraphicsBackendKind::wined3dVulkan, "wined3dVulkan", "WineD3D (Vulkan via MoltenVK)", "DirectX 1\u201311",
         "LGPL-2.1+ (Wine)"},
        {GraphicsBackendKind::vkd3d, "vkd3d", "Wine vkd3d (D3D12 via MoltenVK)", "DirectX 12", "LGPL-2.1+ (Wine)"},
        {GraphicsBackendKind::dxvk, "dxvk", "DXVK-macOS (D3D10/11 via MoltenVK)", "DirectX 10\u201311",
         "zlib (DXVK) + Apache-2.0 (MoltenVK)"},
        {GraphicsBackendKind::d3dMetal, "d3dMetal", "D3DMetal (Apple GPTK)", "DirectX 11\u201312",
         "Proprietary Apple licence \u2014 user-supplied, never bundled"},
        {GraphicsBackendKind::dxmt, "dxmt", "DXMT (D3D10/11 \u2192 Metal)", "DirectX 10\u201311",
         "zlib (DXMT, Orvell/dxmt)"},
    };
    auto all = allCases<GraphicsBackendKind>();
    // A fatal assertion, since the loop indexes rows by the size of all: with a seventh enum case,
    // rows[6] would lie past the end of the table.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(std::string(r.raw));
        EXPECT_EQ(all[i], r.kind);
        EXPECT_EQ(rawValue(r.kind), r.raw);
        EXPECT_EQ(fromRaw<GraphicsBackendKind>(r.raw), r.kind);
        EXPECT_EQ(displayName(r.kind), r.name);
        EXPECT_EQ(directXVersions(r.kind), r.versions);
        EXPECT_EQ(licence(r.kind), r.licence);
    }
}

TEST(GraphicsBackendKind, RawValuesMatchExactlyAndCaseSensitively) {
    EXPECT_EQ(fromRaw<GraphicsBackendKind>("dxmt"), GraphicsBackendKind::dxmt);
    // Near misses of real raw values: other capitals, a leading space, an empty string and an
    // unknown word. Input is neither trimmed nor case-folded.
    for (std::string_view text : {"DXMT", "Dxvk", "d3dmetal", " dxvk", "", "metal"}) {
        EXPECT_FALSE(fromRaw<GraphicsBackendKind>(text).has_value()) << text;
    }
}

TEST(GraphicsBackendKind, JSONFormIsTheRawValueString) {
    EXPECT_EQ(encodeJSON(GraphicsBackendKind::wined3dVulkan), Json("wined3dVulkan"));
    EXPECT_EQ(decodeJSON<GraphicsBackendKind>(Json("d3dMetal")), GraphicsBackendKind::d3dMetal);
    // "D3DMetal" differs from the raw value "d3dMetal" by one capital, and 3 is not taken as a
    // case index. Where fromRaw returns an empty optional, decodeJSON throws.
    EXPECT_THROW(decodeJSON<GraphicsBackendKind>(Json("D3DMetal")), DecodingError);
    EXPECT_THROW(decodeJSON<GraphicsBackendKind>(Json(3)), DecodingError);
}

TEST(SyncMode, CasesRawValuesAndNames) {
    struct Row {
        SyncMode mode;
        std::string_view raw, name;
    };
    // The enumerator carries an underscore because default is a C++ keyword; the raw value has
    // none.
    const Row rows[] = {
        {SyncMode::default_, "default", "Automatic (MSync when available)"},
        {SyncMode::off, "off", "Off (Wine default)"},
        {SyncMode::esync, "esync", "ESync"},
        {SyncMode::msync, "msync", "MSync"},
    };
    auto all = allCases<SyncMode>();
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], rows[i].mode);
        EXPECT_EQ(rawValue(rows[i].mode), rows[i].raw);
        EXPECT_EQ(displayName(rows[i].mode), rows[i].name);
        EXPECT_EQ(decodeJSON<SyncMode>(Json(std::string(rows[i].raw))), rows[i].mode);
    }
    // "MSync" is the display name; the raw value is "msync", so a shown name cannot be read back
    // as a mode.
    EXPECT_FALSE(fromRaw<SyncMode>("MSync").has_value());
}

TEST(CapabilityStatus, EqualityNeedsSameCaseAndSameReason) {
    EXPECT_EQ(CapabilityStatus::experimental("slow"), CapabilityStatus::experimental("slow"));
    // First the reason is shared and the case differs, then the case is shared and the reason
    // differs; either difference is enough for inequality.
    EXPECT_NE(CapabilityStatus::experimental("slow"), CapabilityStatus::unavailable("slow"));
    EXPECT_NE(CapabilityStatus::unavailable("a"), CapabilityStatus::unavailable("b"));
    EXPECT_EQ(CapabilityStatus::available(), CapabilityStatus::available());
    EXPECT_TRUE(CapabilityStatus::available().isUsable());
    EXPECT_TRUE(CapabilityStatus::experimental("x").isUsable());
    EXPECT_FALSE(CapabilityStatus::unavailable("x").isUsable());
}

TEST(BackendCapabilities, MissingEntryIsUnavailableWithTheFixedReason) {
    // The graphics map is empty, so the loop below gets the fallback for each kind. The three
    // MetalFX sets are not passed here and must start empty.
    BackendCapabilities caps({}, {SyncMode::default_}, true, true, {"note"});
    EXPECT_TRUE(caps.metalFXUpscaling.empty());
    EXPECT_TRUE(caps.metalFXFrameGeneration.empty());
    EXPECT_TRUE(caps.metalFXSpatialUpscaling.empty());
    for (auto kind : allCases<GraphicsBackendKind>()) {
        auto s = caps.status(kind);
        EXPECT_EQ(s, CapabilityStatus::unavailable("Not supported by this runtime."));
        EXPECT_FALSE(s.isUsable());
    }
    // Once the map holds an entry, status() returns it with its own reason instead of the
    // fallback.
    caps.graphics[GraphicsBackendKind::dxmt] = CapabilityStatus::experimental("needs macOS 14");
    EXPECT_EQ(caps.status(GraphicsBackendKind::dxmt), CapabilityStatus::experimental("needs macOS 14"));
    EXPECT_TRUE(caps.status(GraphicsBackendKind::dxmt).isUsable());
}

TEST(BackendCapabilities, EqualityKeepsNoteOrderButNotSetInsertionOrder) {
    BackendCapabilities a;
    a.notes = {"one", "two"};
    a.metalFXUpscaling.insert(GraphicsBackendKind::dxmt);
    a.metalFXUpscaling.insert(GraphicsBackendKind::d3dMetal);
    BackendCapabilities b = a;
    // The copy is emptied and refilled in the opposite order, as an untouched copy would match
    // even if insertion order counted.
    b.metalFXUpscaling.clear();
    b.metalFXUpscaling.insert(GraphicsBackendKind::d3dMetal);
    b.metalFXUpscaling.insert(GraphicsBackendKind::dxmt);
    EXPECT_EQ(a, b);
    b.notes = {"two", "one"};
    EXPECT_NE(a, b);
}
