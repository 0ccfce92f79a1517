/*
 * Checks which Windows components a game needs and which of them a Wine environment still lacks.
 * Game traits go into WindowsComponents::needed, and missing leaves out what isInstalled finds on
 * disk. Small synthetic DLLs stand in for real runtime files, with or without Wine's marker. The
 * environment test builds up one temporary folder step by step, so its checks depend on their
 * order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "NuvikCore/Installers/WindowsComponent.h"
#include "Support/SyntheticPE.h"
#include "Support/TestSupport.h"

namespace fs = std::filesystem;
using namespace nuvik;
using namespace nuvik::test;

namespace {

using Components = std::vector<WindowsComponent>;
constexpr auto visualCpp = WindowsComponent::visualCpp;
constexpr auto dotNet = WindowsComponent::dotNet;

GameTraits traits(bool ships, bool imports, bool dotNetGame) {
    GameTraits t;
    t.shipsVisualCppInstaller = ships;
    t.importsVisualCpp = imports;
    t.isDotNet = dotNetGame;
    return t;
}

// Builds a DLL image that differs only in whether it carries Wine's marker. With the PE signature
// at 128, the 16 marker bytes fill offsets 64 to 79 and leave the signature alone. Replacing 16
// bytes with 16 also keeps every later offset unchanged.
std::string dll(bool wines) {
    SyntheticPE pe;
    pe.signatureOffset = 128;
    pe.characteristics |= SyntheticPE::dllFlag;
    pe.extra = 64;
    std::string bytes = pe.bytes();
    if (wines)
        bytes.replace(64, 16, "Wine builtin DLL");
    return bytes;
}

TEST(WindowsComponent, NamesAndStoredForm) {
    EXPECT_EQ(allCases<WindowsComponent>(), (Components{visualCpp, dotNet}));
    EXPECT_EQ(displayName(visualCpp), "Microsoft Visual C++ runtime");
    EXPECT_EQ(displayName(dotNet), ".NET support (Wine Mono)");
    EXPECT_EQ(summary(visualCpp),
              "Needed by most recent games. Downloaded from Microsoft and checked against Microsoft's checksum.");
    EXPECT_EQ(summary(dotNet), "For games and launchers written in C# or XNA. Downloaded from WineHQ and checked "
                               "against the checksum built into Wine.");
    EXPECT_EQ(JSONCodec<WindowsComponent>::encode(dotNet), Json("dotNet"));
    EXPECT_EQ(JSONCodec<WindowsComponent>::decode(Json("dotNet")), dotNet);
    EXPECT_EQ(JSONCodec<WindowsComponent>::decode(Json("visualCpp")), visualCpp);
    // Stored names match exactly, including case, and an empty string is an error instead of a
    // default.
    for (const char* other : {"DotNet", "dotnet", "VISUALCPP", ""})
        EXPECT_THROW(JSONCodec<WindowsComponent>::decode(Json(other)), DecodingError) << other;
}

TEST(WindowsComponent, NeededByTheTraits) {
    struct Case {
        bool ships, imports, dotNetGame;
        Components needed;
    };
    // Either Visual C++ trait is enough, and having both still lists the component once. The
    // vectors compare in order, so visualCpp has to come before dotNet.
    const Case cases[] = {
        {false, false, false, {}},        {true, false, false, {visualCpp}}, {false, true, false, {visualCpp}},
        {true, true, false, {visualCpp}}, {false, false, true, {dotNet}},    {true, true, true, {visualCpp, dotNet}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ships << c.imports << c.dotNetGame);
        EXPECT_EQ(WindowsComponents::needed(traits(c.ships, c.imports, c.dotNetGame)), c.needed);
    }
}

TEST(WindowsComponent, MissingFollowsWhatTheEnvironmentHolds) {
    TempDir dir;
    const WinePrefix prefix(Uuid::random(), "Games", dir.path(), std::nullopt, "win64", Date::now(),
                            PrefixOrigin::nuvik);
    const fs::path system32 = dir / "drive_c/windows/system32";
    const GameTraits all = traits(true, true, true);
    EXPECT_EQ(WindowsComponents::missing(traits(false, false, false), prefix), Components{});
    EXPECT_EQ(WindowsComponents::missing(all, prefix), (Components{visualCpp, dotNet}));

    // All three files exist here, so a check for names alone would wrongly report the runtime as
    // installed.
    for (const char* name : {"msvcp140.dll", "vcruntime140.dll", "vcruntime140_1.dll"})
        writeFile(system32 / name, dll(true));
    EXPECT_FALSE(isInstalled(visualCpp, prefix)) << "Wine's own copies";
    for (const char* name : {"msvcp140.dll", "vcruntime140.dll"})
        writeFile(system32 / name, dll(false));
    // One marked file among the three is enough to make the whole component count as absent.
    EXPECT_FALSE(isInstalled(visualCpp, prefix)) << "vcruntime140_1 is still Wine's";
    writeFile(system32 / "vcruntime140_1.dll", dll(false));
    EXPECT_TRUE(isInstalled(visualCpp, prefix)) << "without any 32-bit copies";
    // An empty file has no marker either, so the absence of the marker cannot by itself prove an
    // installed DLL.
    writeFile(system32 / "msvcp140.dll", "");
    EXPECT_FALSE(isInstalled(visualCpp, prefix)) << "an empty file is nobody's DLL";
    // Restores the DLL emptied above, so that only dotNet is left to report.
    writeFile(system32 / "msvcp140.dll", dll(false));
    EXPECT_EQ(WindowsComponents::missing(all, prefix), (Components{dotNet}));

    fs::create_directories(dir / "drive_c/windows/mono/mono-2.0");
    EXPECT_TRUE(isInstalled(dotNet, prefix)) << "an empty folder counts";
    EXPECT_EQ(WindowsComponents::missing(all, prefix), Components{});
}

} // namespace
