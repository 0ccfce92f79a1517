/*
 * Covers how unfinished downloads are read from the files that the Steam and Epic launchers keep
 * in a prefix. The first test feeds already parsed key-value pairs to the Steam rule, where the
 * state and byte counts decide whether there is a download and how far it is. The second writes
 * real manifest files into a temporary prefix and checks the whole path from folder to sorted
 * list. Unusable manifests are expected to be left out without spoiling the others.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NuvikCore/Stores/StoreDownloads.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using Pairs = std::map<std::string, std::string>;

TEST(StoreDownloads, SteamManifestsUnderWay) {
    struct Case {
        const char* label;
        Pairs pairs;
        // Empty when the manifest does not describe a download under way. Inside a StoreDownload,
        // an empty progress means that the download exists but its share is unknown.
        std::optional<StoreDownload> expected;
    };
    const Pairs base = {{"appid", "620"}, {"name", "Portal 2"}};
    // Copies the base pairs and lets the extra ones overwrite or extend them, so the cases cannot
    // affect each other.
    auto with = [&](Pairs extra) {
        Pairs pairs = base;
        for (auto& [k, v] : extra)
            pairs[k] = v;
        return pairs;
    };
    // StateFlags is read as bits: 1026 is 1024 + 2 and counts as under way, 1538 adds 512 and is
    // paused too, and 1030 contains 4, so it counts as installed. Progress is downloaded divided
    // by total: 250 / 1000 gives 0.25, and 30 / 10 is capped at 1.0. A negative count is not
    // raised to zero, so -250 of "1e3" gives -0.25. A total that is missing, zero or unreadable
    // gives no progress, which also avoids a division by zero.
    const std::vector<Case> cases = {
        {"a quarter downloaded",
         with({{"StateFlags", "1026"}, {"BytesToDownload", "1000"}, {"BytesDownloaded", "250"}}),
         StoreDownload{GameStore::steam, "620", "Portal 2", 0.25, false}},
        {"paused as well", with({{"StateFlags", "1538"}, {"BytesToDownload", "1000"}, {"BytesDownloaded", "250"}}),
         StoreDownload{GameStore::steam, "620", "Portal 2", 0.25, true}},
        {"more downloaded than the total",
         with({{"StateFlags", "2"}, {"BytesToDownload", "10"}, {"BytesDownloaded", "30"}}),
         StoreDownload{GameStore::steam, "620", "Portal 2", 1.0, false}},
        {"no total", with({{"StateFlags", "2"}, {"BytesDownloaded", "30"}}),
         StoreDownload{GameStore::steam, "620", "Portal 2", std::nullopt, false}},
        {"a zero total", with({{"StateFlags", "2"}, {"BytesToDownload", "0"}, {"BytesDownloaded", "30"}}),
         StoreDownload{GameStore::steam, "620", "Portal 2", std::nullopt, false}},
        {"an unreadable amount counts as zero",
         with({{"StateFlags", "2"}, {"BytesToDownload", "lots"}, {"BytesDownloaded", "30"}}),
         StoreDownload{GameStore::steam, "620", "Portal 2", std::nullopt, false}},
        {"no lower limit", with({{"StateFlags", "2"}, {"BytesToDownload", "1e3"}, {"BytesDownloaded", "-250"}}),
         StoreDownload{GameStore::steam, "620", "Portal 2", -0.25, false}},
        {"fully installed", with({{"StateFlags", "4"}}), std::nullopt},
        {"installed with an update pending", with({{"StateFlags", "1030"}}), std::nullopt},
        {"no state", base, std::nullopt},
        {"a state in words", with({{"StateFlags", "two"}}), std::nullopt},
        {"no name", Pairs{{"appid", "620"}, {"StateFlags", "2"}},
         StoreDownload{GameStore::steam, "620", "Steam app 620", std::nullopt, false}},
        {"an empty name", Pairs{{"appid", "620"}, {"name", ""}, {"StateFlags", "2"}},
         StoreDownload{GameStore::steam, "620", "Steam app 620", std::nullopt, false}},
        {"Steam's own tool", Pairs{{"appid", "228980"}, {"StateFlags", "2"}}, std::nullopt},
        {"no app id", Pairs{{"name", "x"}, {"StateFlags", "2"}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreDownloads::steamDownload(c.pairs), c.expected) << c.label;
}

TEST(StoreDownloads, CurrentListsBothStoresFromTheirFolders) {
    test::TempDir dir;
    const WinePrefix prefix(Uuid::random(), "Stores", dir / "prefix", "win64", Date::now(), PrefixOrigin::nuvik);
    // Nothing has been written yet, so this shows that absent launcher folders give an empty list
    // for each store instead of an error.
    for (GameStore store :
         {GameStore::steam, GameStore::epic, GameStore::ea, GameStore::ubisoft, GameStore::gog, GameStore::battlenet})
        EXPECT_TRUE(StoreDownloads::current(store, prefix).empty());

    // The manifests lie in the steamapps folder beside steam.exe, under the first of Steam's
    // executable paths.
    const fs::path apps = prefix.path / "drive_c/Program Files (x86)/Steam/steamapps";
    test::writeFile(apps.parent_path() / "steam.exe", "MZ");
    test::writeFile(apps / "appmanifest_1.acf", "\"appid\" \"1\"\n\"name\" \"zeta\"\n\"StateFlags\" \"2\"\n");
    test::writeFile(apps / "appmanifest_2.acf", "\"appid\" \"2\"\n\"name\" \"Alpha\"\n\"StateFlags\" \"4\"\n");
    // Has no name and only the 512 bit: it is still listed, as paused, under a name made from its
    // id.
    test::writeFile(apps / "appmanifest_3.acf", "\"appid\" \"3\"\n\"StateFlags\" \"512\"\n");
    // The \xff byte makes the text invalid UTF-8, and this manifest is missing from the expected
    // list although its state is under way.
    test::writeFile(apps / "appmanifest_4.acf", "\"appid\" \"4\"\n\"name\" \"Bad \xff\"\n\"StateFlags\" \"2\"\n");
    // Entry 2 is gone because its state is 4, which means installed. The rest is ordered by name,
    // not by id or file: "Steam app 3" comes before "zeta".
    EXPECT_EQ(StoreDownloads::current(GameStore::steam, prefix),
              (std::vector<StoreDownload>{{GameStore::steam, "3", "Steam app 3", std::nullopt, true},
                                          {GameStore::steam, "1", "zeta", std::nullopt, false}}));

    const fs::path items = prefix.path / "drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests";
    // Each .item file is a JSON object, and bIsIncompleteInstall must be present and true for it
    // to be listed. That drops d, whose flag is false, and e, which has none.
    test::writeFile(items / "a.item", R"({"bIsIncompleteInstall": true, "DisplayName": "Fortnite", "AppName": "Fn"})");
    test::writeFile(items / "b.item", R"({"bIsIncompleteInstall": true, "DisplayName": "No App Name"})");
    test::writeFile(items / "c.item", R"({"bIsIncompleteInstall": true, "DisplayName": "Empty", "AppName": ""})");
    test::writeFile(items / "d.item", R"({"bIsIncompleteInstall": false, "DisplayName": "Done", "AppName": "D"})");
    test::writeFile(items / "e.item", R"({"DisplayName": "No Flag", "AppName": "E"})");
    test::writeFile(items / "f.ITEM", R"({"bIsIncompleteInstall": true, "DisplayName": "", "AppName": "F"})");
    test::writeFile(items / "g.item",
                    R"({"bIsIncompleteInstall": true, "DisplayName": "App Is A Number", "AppName": 7})");
    // Cut off in the middle of a string, so it is not valid JSON; it must be skipped while its
    // neighbours are still read.
    test::writeFile(items / "h.item", "{\"bIsIncompleteInstall\": true, \"DisplayName\": \"Cut");
    // The id falls back to the display name when AppName is missing or not a string, as with the
    // number 7, but an empty AppName is kept as it is. Epic entries carry no progress and are
    // never paused here. The order is again by name.
    EXPECT_EQ(StoreDownloads::current(GameStore::epic, prefix),
              (std::vector<StoreDownload>{{GameStore::epic, "App Is A Number", "App Is A Number", std::nullopt, false},
                                          {GameStore::epic, "", "Empty", std::nullopt, false},
                                          {GameStore::epic, "Fn", "Fortnite", std::nullopt, false},
                                          {GameStore::epic, "No App Name", "No App Name", std::nullopt, false}}));
}

} // namespace
} // namespace nuvik
