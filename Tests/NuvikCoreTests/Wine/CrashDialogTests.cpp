/*
 * Checks how the crash dialog setting is read from a prefix's user.reg and switched off through a
 * wine command, and how heat, power and display readings become notices and numbers. The registry
 * tests build a fresh prefix folder for each case and pass it to isOff. The Mac and display tests
 * instead install reader functions that the queries call. Those readers stay in place until
 * replaced, so a test that sets one clears it with an empty function before it ends.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Platform/DisplayInfo.h"
#include "NuvikCore/Platform/PowerState.h"
#include "NuvikCore/Wine/CrashDialog.h"
#include "NuvikCore/Wine/MacConditions.h"
#include "Support/HostInfoScope.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

using test::TempDir;
using test::writeFile;

TEST(CrashDialog, ReadsTheSettingFromUserReg) {
    // Two levels of escaping meet here: four backslashes in the C++ literal are two in the file,
    // which is how user.reg writes one separator in a key name.
    const std::string header = "[Software\\\\Wine\\\\WineDbg] 1700000000\n#time=1d9\n";
    const std::string off = "\"ShowCrashDialog\"=dword:00000000\n";
    struct Case {
        const char* name;
        std::optional<std::string> content;
        bool isOff;
    };
    // A dword of 0 counts when its line starts with the quote and stands inside the WineDbg
    // section. With header + off, the section line opens it, the #time line is passed over, and
    // the next line gives true. A value above the header or below a later header belongs to no
    // matching section, so the answer is false.
    const Case cases[] = {
        {"off", header + off, true},
        {"any letter case and time stamp", "[SOFTWARE\\\\WINE\\\\WINEDBG] 12\n\"showcrashdialog\"=DWORD:00000000\n",
         true},
        {"CRLF lines", "[Software\\\\Wine\\\\WineDbg] 1\r\n\r\n" + off, true},
        {"value 1", header + "\"ShowCrashDialog\"=dword:00000001\n", false},
        {"under another key", "[Software\\\\Wine\\\\Other] 1\n" + off, false},
        {"before the header", off + header, false},
        {"a later header ends the section", header + "[Software\\\\Wine\\\\X] 1\n" + off, false},
        {"leading blanks", header + "  " + off, false},
        {"single backslashes", "[Software\\Wine\\WineDbg] 1\n" + off, false},
        {"no user.reg", std::nullopt, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Without content the folder exists but holds no user.reg, and the dialog then counts as
        // not turned off.
        if (c.content)
            writeFile(dir / "user.reg", *c.content);
        const WinePrefix prefix(Uuid::random(), "P", dir.path(), std::nullopt, "win64", Date::now(),
                                PrefixOrigin::nuvik);
        EXPECT_EQ(CrashDialog::isOff(prefix), c.isOff) << c.name;
    }
}

TEST(CrashDialog, TurnOffCommandKeepsExecutableAndVariables) {
    LaunchCommand game("/opt/wine/bin/wine", {"Game.exe"}, {{"WINEPREFIX", "/p"}}, "/games", true);
    game.notes = {"note"};
    const LaunchCommand command = CrashDialog::turnOffCommand(game);
    // The new command must run with the same wine binary and WINEPREFIX, or reg would write to
    // another prefix's registry. The game's own arguments, its "/games" folder and the true flag
    // are not carried over.
    EXPECT_EQ(command, LaunchCommand("/opt/wine/bin/wine",
                                     {"reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t",
                                      "REG_DWORD", "/d", "0", "/f"},
                                     {{"WINEPREFIX", "/p"}}, std::nullopt, false));
}

TEST(MacConditions, HeatComesBeforeLowPowerMode) {
    nuvik::test::HostInfoScope host;
    host.system("macOS", 14, 6, 0); // the Mac's words
    using T = PowerState::ThermalState;
    struct Case {
        T thermal;
        bool lowPower;
        std::optional<std::string_view> text;
    };
    // Only serious and critical count as heat. Fair and nominal fall through to the low power
    // check, so fair with low power off gives no notice.
    const Case cases[] = {
        {T::critical, true, MacConditions::criticalText},
        {T::serious, true, MacConditions::seriousText},
        {T::serious, false, MacConditions::seriousText},
        {T::fair, true, MacConditions::lowPowerModeText},
        {T::nominal, true, MacConditions::lowPowerModeText},
        {T::nominal, false, std::nullopt},
        {T::fair, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto notice = MacConditions::notice(c.thermal, c.lowPower);
        // Both sides become optional string_views so that they compare by text. The view points
        // into notice, which lives until the end of the loop body.
        EXPECT_EQ(notice ? std::optional<std::string_view>(*notice) : std::nullopt, c.text)
            << static_cast<int>(c.thermal) << c.lowPower;
    }
    EXPECT_NE(std::string(MacConditions::lowPowerModeText).find("Settings \u203a Battery"), std::string::npos);

    // Without readings the Mac counts as cool and on full power; injected readings are read anew.
    EXPECT_EQ(MacConditions::current(), std::nullopt);
    T thermal = T::nominal;
    // The lambda holds a reference to the local variable, so assigning thermal below changes the
    // next reading without installing the reader again.
    PowerState::setThermalStateReader([&] { return thermal; });
    PowerState::setLowPowerModeReader([] { return true; });
    EXPECT_EQ(MacConditions::current(), std::string(MacConditions::lowPowerModeText));
    thermal = T::critical;
    EXPECT_EQ(MacConditions::current(), std::string(MacConditions::criticalText));
    // The thermal reader must go before the local it refers to leaves scope.
    PowerState::setThermalStateReader({});
    PowerState::setLowPowerModeReader({});
    EXPECT_EQ(MacConditions::current(), std::nullopt);
}

TEST(DisplayInfo, RefreshRateSizeAndScale) {
    using DisplayInfo::DisplayMode;
    using DisplayInfo::SizeAndScale;
    // With no mode source installed the rate falls back to 60 and there is no size.
    EXPECT_EQ(DisplayInfo::refreshRate(), 60);
    EXPECT_EQ(DisplayInfo::pointSizeAndScale(), std::nullopt);
    struct Case {
        DisplayMode mode;
        int hz;
        std::optional<SizeAndScale> size;
    };
    // Rates are rounded, so 59.94 gives 60 and 120.5 gives 121, and a rate of 0 or -5 falls back
    // to 60. The scale is the fourth number divided by the width, rounded and at least 1: 2500 /
    // 1000 = 2.5 gives 3, and 100 / 1000 = 0.1 gives 1. A width of 0 or 0.5 gives no size.
    const Case cases[] = {
        {{0, 1280, 800, 2560}, 60, SizeAndScale{1280, 800, 2}},
        {{59.94, 1440, 900, 1440}, 60, SizeAndScale{1440, 900, 1}},
        {{119.88, 1512, 982, 3024}, 120, SizeAndScale{1512, 982, 2}},
        {{120.5, 1000, 500, 2500}, 121, SizeAndScale{1000, 500, 3}},
        {{-5, 0, 0, 0}, 60, std::nullopt},
        {{60, 0.5, 10, 10}, 60, std::nullopt},
        {{60, 1000, 500, 100}, 60, SizeAndScale{1000, 500, 1}},
    };
    for (const auto& c : cases) {
        // The lambda captures its own copy of the mode, so the source does not depend on the loop
        // variable.
        DisplayInfo::setModeSource([mode = c.mode] { return std::optional<DisplayMode>(mode); });
        EXPECT_EQ(DisplayInfo::refreshRate(), c.hz) << c.mode.refreshRate;
        EXPECT_EQ(DisplayInfo::pointSizeAndScale(), c.size) << c.mode.width;
    }
    DisplayInfo::setModeSource({});
    EXPECT_EQ(DisplayInfo::refreshRate(), 60);
}

} // namespace
} // namespace nuvik
