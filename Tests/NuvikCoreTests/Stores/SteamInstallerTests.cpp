/*
 * Checks that the Steam-specific SteamInstaller gives the same answers as the general store
 * functions when they are asked about GameStore::steam. A temporary folder plays the part of a
 * Wine prefix, and the test fills it step by step to move from "not installed" to "installed". The
 * library entry is compared with the one StoreInstaller builds, after the values that differ per
 * call are evened out.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Stores/SteamInstaller.h"
#include "Support/TestSupport.h"

using namespace nuvik;
using namespace nuvik::test;

TEST(SteamInstaller, AnswersWhatTheStoreCodeAnswersForSteam) {
    TempDir folder;
    const WinePrefix prefix(Uuid::random(), "Steam", folder.path(), "win64", Date::now(), PrefixOrigin::nuvik);
    EXPECT_EQ(SteamInstaller::installerURL(), installerURL(GameStore::steam));
    // Must run before the file is written: an empty prefix yields no executable rather than an
    // error.
    EXPECT_EQ(SteamInstaller::steamExecutable(prefix), std::nullopt);
    std::filesystem::create_directories(folder / "drive_c/Program Files/Steam");
    // Two bytes are enough, as the lookup accepts this file without a complete program in it. The
    // "(x86)" folder is absent, so this also covers the second of Steam's two paths.
    writeFile(folder / "drive_c/Program Files/Steam/steam.exe", "MZ");
    EXPECT_EQ(SteamInstaller::steamExecutable(prefix), folder / "drive_c/Program Files/Steam/steam.exe");

    WineRuntime runtime;
    EXPECT_EQ(SteamInstaller::missingRequirements(runtime), missingRequirements(GameStore::steam, runtime));
    // A default-constructed runtime lacks both features, hence two sentences. This keeps the
    // comparison above from passing with two empty lists.
    EXPECT_EQ(SteamInstaller::missingRequirements(runtime).size(), 2u);

    const Game setup = SteamInstaller::installerGame("/d/SteamSetup.exe", prefix, GraphicsConfiguration{});
    EXPECT_EQ(setup.name, "Steam Setup");
    EXPECT_EQ(setup.arguments, std::vector<std::string>{"/S"});

    // Equal to the general entry but for the new id and date.
    const std::filesystem::path steam = folder / "drive_c/Program Files/Steam/steam.exe";
    Game entry = SteamInstaller::libraryEntry(steam, prefix, GraphicsConfiguration{});
    const Game general = StoreInstaller::libraryEntry(GameStore::steam, steam, prefix, GraphicsConfiguration{});
    EXPECT_NE(entry.id, general.id);
    // Copying the id and the date lets the single equality check cover all the remaining fields.
    entry.id = general.id;
    entry.dateAdded = general.dateAdded;
    EXPECT_EQ(entry, general);
    EXPECT_EQ(entry.notes, "Installed by Nuvik. Games you install in Steam run in the \u201cSteam\u201d environment.");
}

TEST(SteamInstaller, TheSteamClientIsKnownByItsFileNameAlone) {
    const std::pair<const char*, bool> cases[] = {{"steam.exe", true},
                                                  {"STEAM.EXE", true},
                                                  {"bin/../Steam.exe", true},
                                                  {"steamapps/game.exe", false},
                                                  {"steam.exe.old", false}};
    for (const auto& [executable, expected] : cases) {
        // The entry carries arguments that start a game through Steam, yet it still counts as the
        // client, because neither they nor the folder "/p/Steam" are considered.
        Game game(Uuid::random(), "Entry", "/p/Steam", executable, std::nullopt, std::nullopt, {"-applaunch", "440"});
        EXPECT_EQ(SteamInstaller::isSteamClient(game), expected) << executable;
    }
}
