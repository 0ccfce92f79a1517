/*
 * Checks how a game's pictures are found, from its own artwork and from the cache of a Steam
 * installed inside its Wine prefix. The tests follow the lookup in stages: the app ID is read from
 * the launch arguments, the cache folder is located in the prefix, files are matched to portrait,
 * hero and logo, and a last call joins these steps. Each test that needs files builds them in a
 * temporary folder and makes the expected paths from that same folder. The lookups read the disk
 * when called, so files must be written before the call that should see them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "NuvikCore/Library/CoverArt.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using CoverArt::Images;

Game gameWith(std::vector<std::string> arguments, std::optional<fs::path> artwork = std::nullopt) {
    Game game;
    game.name = "Game";
    game.arguments = std::move(arguments);
    game.artwork = std::move(artwork);
    return game;
}

// The ID and date are fresh at every call, so only the path ties a prefix to the files a test has
// written. The folder need not exist when the object is built.
WinePrefix prefixAt(const fs::path& path) {
    return WinePrefix(Uuid::random(), "Env", path, "win64", Date::now(), PrefixOrigin::nuvik);
}

TEST(CoverArt, SteamAppIDComesFromTheFirstArgumentThatNamesOne) {
    const struct {
        const char* label;
        std::vector<std::string> arguments;
        // The ID stays text, so digits outside ASCII come back as the same UTF-8 bytes and not as
        // converted numbers.
        std::optional<std::string> expected;
    } cases[] = {
        {"no arguments", {}, std::nullopt},
        {"plain", {"-silent", "steam://rungameid/1245620"}, "1245620"},
        {"capital prefix", {"STEAM://RunGameID/570"}, "570"},
        {"digits then other characters", {"steam://rungameid/440//-novid"}, "440"},
        {"first without digits is passed over", {"steam://rungameid/abc", "steam://rungameid/730"}, "730"},
        {"nothing after the prefix", {"steam://rungameid/"}, std::nullopt},
        {"prefix not at the start", {"-url=steam://rungameid/10"}, std::nullopt},
        {"other numeric characters count", {"steam://rungameid/\xD9\xA1\xD9\xA2x"}, "\xD9\xA1\xD9\xA2"},
        {"another scheme", {"steam://run/10"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CoverArt::steamAppID(gameWith(c.arguments)), c.expected) << c.label;
    }
}

// A Steam folder is recognised by its steam.exe alone: librarycache is never created here, yet its
// path is returned. One prefix object serves all three calls, so the changing answers show that
// the disk is looked at anew each time.
TEST(CoverArt, SteamCachePrefersProgramFilesX86) {
    test::TempDir dir;
    const WinePrefix prefix = prefixAt(dir / "env");
    EXPECT_EQ(CoverArt::steamCache(prefix), std::nullopt);

    test::writeFile(dir / "env/drive_c/Program Files/Steam/steam.exe", "x");
    EXPECT_EQ(CoverArt::steamCache(prefix),
              std::optional<fs::path>(dir / "env/drive_c/Program Files/Steam/appcache/librarycache"));

    // Both installs exist from here on, so the next check tests the order of choice and not mere
    // presence.
    test::writeFile(dir / "env/drive_c/Program Files (x86)/Steam/steam.exe", "x");
    EXPECT_EQ(CoverArt::steamCache(prefix),
              std::optional<fs::path>(dir / "env/drive_c/Program Files (x86)/Steam/appcache/librarycache"));
}

struct ImagesCase {
    const char* label;
    std::vector<std::string> files; // relative to the cache
    // An empty optional means that no picture of that kind may be reported, which is checked as
    // strictly as a found one.
    std::optional<std::string> portrait, hero, logo;
};

// For app 440 a file qualifies inside the folder "440" or at the top level with the start "440_";
// "4400_library_600x900.jpg" shares the digits but lacks the underscore. A file fills one slot
// only, and portrait goes before logo, so "library_600x900_logo.png" leaves the logo empty.
TEST(CoverArt, SteamImagesFollowTheFileNameRules) {
    const ImagesCase cases[] = {
        {"app folder pictures",
         {"440/library_600x900.jpg", "440/library_hero.jpg", "440/logo.png"},
         "440/library_600x900.jpg",
         "440/library_hero.jpg",
         "440/logo.png"},
        {"blurred hero never chosen", {"440/library_hero_blur.jpg"}, std::nullopt, std::nullopt, std::nullopt},
        {"top-level file of the app preferred",
         {"440_library_600x900.jpg", "440/library_600x900.jpg"},
         "440_library_600x900.jpg",
         std::nullopt,
         std::nullopt},
        {"other apps' files ignored",
         {"4400_library_600x900.jpg", "730_library_hero.jpg", "library_hero.jpg"},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"names compared in lower case, logo at the end only",
         {"440/Library_Hero.JPG", "440/LOGO.PNG", "440/logo.png.bak"},
         std::nullopt,
         "440/Library_Hero.JPG",
         "440/LOGO.PNG"},
        {"hidden and nested entries looked at",
         {"440/.cache/x/library_600x900.png"},
         "440/.cache/x/library_600x900.png",
         std::nullopt,
         std::nullopt},
        {"one file gives one picture",
         {"440/library_600x900_logo.png"},
         "440/library_600x900_logo.png",
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case keeps one case's files from filling slots that another
        // expects to be empty.
        test::TempDir dir;
        for (const auto& f : c.files)
            test::writeFile(dir / f, "img");
        auto at = [&](const std::optional<std::string>& rel) {
            return rel ? std::optional<fs::path>(dir / *rel) : std::nullopt;
        };
        EXPECT_EQ(CoverArt::steamImages("440", dir.path()), (Images{at(c.portrait), at(c.hero), at(c.logo)}))
            << c.label;
    }
}

// The walk meets names in order, so fillers named "a..." come before "library_hero.jpg".
void fillAppFolder(const fs::path& folder, int count) {
    // Four padded digits keep the names in numeric order up to a9999. Even the largest int fits
    // the buffer: one letter, ten digits, ".jpg" and the ending null make 16 bytes.
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "a%04d.jpg", i);
        test::writeFile(folder / name, "");
    }
}

TEST(CoverArt, LooksAtTwoHundredEntriesOfTheAppFolderAtMost) {
    {
        test::TempDir dir;
        // With 199 fillers the hero is the last entry inside the limit, so a limit applied one
        // entry too early would lose it.
        fillAppFolder(dir / "440", CoverArt::subfolderEntryLimit - 1);
        test::writeFile(dir / "440/library_hero.jpg", "img"); // the 200th entry
        EXPECT_EQ(CoverArt::steamImages("440", dir.path()).hero, std::optional<fs::path>(dir / "440/library_hero.jpg"));
    }
    {
        test::TempDir dir;
        fillAppFolder(dir / "440", 250);
        test::writeFile(dir / "440/library_hero.jpg", "img"); // the 251st entry
        test::writeFile(dir / "440_logo.png", "img");         // top level: not counted
        // Reaching the limit ends the look into the app's folder only; what was found there or at
        // the top level is still returned.
        const Images found = CoverArt::steamImages("440", dir.path());
        EXPECT_EQ(found.hero, std::nullopt);
        EXPECT_EQ(found.logo, std::optional<fs::path>(dir / "440_logo.png"));
    }
}

TEST(CoverArt, GameImagesCombineOwnArtworkWithSteamPictures) {
    test::TempDir dir;
    const fs::path cache = dir / "env/drive_c/Program Files (x86)/Steam/appcache/librarycache";
    test::writeFile(dir / "env/drive_c/Program Files (x86)/Steam/steam.exe", "x");
    test::writeFile(cache / "440/library_600x900.jpg", "img");
    test::writeFile(cache / "440/library_hero.jpg", "img");
    test::writeFile(cache / "440/logo.png", "img");
    const WinePrefix prefix = prefixAt(dir / "env");
    const WinePrefix noSteam = prefixAt(dir / "other");
    // This file is never written, so the artwork path is passed on without a check that it exists.
    const fs::path own = dir / "cover.png";
    const std::vector<std::string> steamArgs = {"steam://rungameid/440"};

    const Images steamOnly{cache / "440/library_600x900.jpg", cache / "440/library_hero.jpg", cache / "440/logo.png"};
    const Images ownAndSteam{own, cache / "440/library_hero.jpg", cache / "440/logo.png"};

    EXPECT_EQ(CoverArt::images(gameWith(steamArgs), &prefix), steamOnly);
    // Own artwork replaces the portrait alone, while hero and logo still come from Steam.
    EXPECT_EQ(CoverArt::images(gameWith(steamArgs, own), &prefix), ownAndSteam);
    // With no prefix, no Steam in the prefix or no app ID in the arguments, the Steam side gives
    // nothing and just the own artwork remains.
    EXPECT_EQ(CoverArt::images(gameWith(steamArgs, own), nullptr), (Images{own, std::nullopt, std::nullopt}));
    EXPECT_EQ(CoverArt::images(gameWith(steamArgs, own), &noSteam), (Images{own, std::nullopt, std::nullopt}));
    EXPECT_EQ(CoverArt::images(gameWith({}, own), &prefix), (Images{own, std::nullopt, std::nullopt}));

    EXPECT_FALSE(CoverArt::images(gameWith({}, own), nullptr).isEmpty());
    EXPECT_TRUE(CoverArt::images(gameWith({}), nullptr).isEmpty());
    // A Steam argument is not enough by itself to make the result count as filled.
    EXPECT_TRUE(CoverArt::images(gameWith(steamArgs), &noSteam).isEmpty());
}

} // namespace
} // namespace nuvik
