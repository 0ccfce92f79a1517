/*
 * Builds small folder trees and checks which anti-cheat names AntiCheat::detect reports for them.
 * The table test covers how names match, how deep the walk goes and in what order results come
 * back; the later tests cover the item limit and roots that cannot be walked. Every tree gets a
 * TempDir of its own, so no case sees what another one left behind.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "NuvikCore/Library/AntiCheat.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

struct MarkerCase {
    const char* label;
    std::vector<std::string> files;   // files to create
    std::vector<std::string> folders; // empty folders to create
    // Compared as a whole vector, so the order of the names and the lack of repeats are checked
    // too.
    Names expected;
};

TEST(AntiCheat, RecognisesMarkersByWholeLowerCasedName) {
    const MarkerCase cases[] = {
        {"folder name in capitals", {}, {"EasyAntiCheat"}, {"Easy Anti-Cheat"}},
        {"marker as file", {"Binaries/Win64/BEService_x64.exe"}, {}, {"BattlEye"}},
        {"name merely containing a marker", {"EasyAntiCheat_x64.dll", "battleye.dll", "vgc.exe.bak"}, {}, {}},
        {"level three is looked at", {"a/b/vgk.sys"}, {}, {"Riot Vanguard"}},
        {"level four is not", {"a/b/c/start_protected_game.exe"}, {}, {}},
        {"marker folder at level three, its contents unseen", {"a/b/EasyAntiCheat/x/vgc.exe"}, {}, {"Easy Anti-Cheat"}},
        {"hidden folder is skipped", {".cache/battleye/x.dat"}, {}, {}},
        {"application bundle is skipped", {"Launcher.app/Contents/vgc.exe"}, {}, {}},
        {"table order whatever the walk order",
         {"A/BEService.exe", "Z/EasyAntiCheat_EOS_Setup.exe", "Z/EasyAntiCheat/Settings.json"},
         {"B/BattlEye"},
         {"Easy Anti-Cheat", "BattlEye"}},
        {"all three, each once",
         {"vgc.exe", "vgk.sys", "battleye/BEService.exe", "start_protected_game.exe"},
         {},
         {"Easy Anti-Cheat", "BattlEye", "Riot Vanguard"}},
        {"nothing", {"Game.exe", "readme.txt"}, {}, {}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        for (const auto& f : c.files)
            test::writeFile(dir / f, "x");
        for (const auto& f : c.folders)
            fs::create_directories(dir / f);
        EXPECT_EQ(AntiCheat::detect(dir.path()), c.expected) << c.label;
    }
}

// The walk meets entries in name order, so fillers named "a..." come before a marker named "e...".
void makeFillers(const test::TempDir& dir, int count) {
    for (int i = 0; i < count; ++i) {
        char name[16];
        // Padding to five digits keeps the names at six characters, "a00000" to "a03999" for 4,000
        // fillers, which fits the buffer and sorts before "easyanticheat".
        std::snprintf(name, sizeof name, "a%05d", i);
        test::writeFile(dir / name, "");
    }
}

TEST(AntiCheat, StopsAfterFourThousandItems) {
    {
        test::TempDir dir;
        // One filler fewer than the limit makes the marker the last item still looked at: the
        // limit itself is included.
        makeFillers(dir, AntiCheat::itemLimit - 1);
        fs::create_directory(dir / "easyanticheat"); // the 4,000th item
        EXPECT_EQ(AntiCheat::detect(dir.path()), (Names{"Easy Anti-Cheat"}));
    }
    {
        test::TempDir dir;
        // One more filler pushes the same marker out of reach, and the answer is an empty list
        // rather than an error.
        makeFillers(dir, AntiCheat::itemLimit);
        fs::create_directory(dir / "easyanticheat"); // the 4,001st
        EXPECT_EQ(AntiCheat::detect(dir.path()), Names{});
    }
}

TEST(AntiCheat, FolderThatCannotBeWalkedGivesNothing) {
    test::TempDir dir;
    EXPECT_EQ(AntiCheat::detect(dir / "missing"), Names{});
    // The root is a file here, and its own name is a marker: only entries below the root count,
    // not the root itself.
    test::writeFile(dir / "vgc.exe", "x");
    EXPECT_EQ(AntiCheat::detect(dir / "vgc.exe"), Names{});
}

} // namespace
} // namespace nuvik
