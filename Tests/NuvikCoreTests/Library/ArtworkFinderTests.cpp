/*
 * Fills temporary folders with files of chosen names and checks which one ArtworkFinder::find
 * picks as the cover. The table covers the choice by name, extension and depth; the other tests
 * add entries that are not regular files and a folder that does not exist. The files hold only the
 * text "img", so no case depends on a readable image.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NuvikCore/Library/ArtworkFinder.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;

struct ArtworkCase {
    const char* label;
    std::vector<std::string> files;
    // No value means that nothing may be chosen.
    std::optional<std::string> expected;
};

TEST(ArtworkFinder, ChoosesTheBestNamedImageNearTheTop) {
    const ArtworkCase cases[] = {
        {"one folder below is found", {"Art/Cover.PNG"}, "Art/Cover.PNG"},
        {"two folders below is not", {"Art/More/Cover.png"}, std::nullopt},
        {"earlier word wins though met later", {"a_logo.png", "b_hero.jpg"}, "b_hero.jpg"},
        {"equal rank keeps the first met", {"1header.png", "2header.jpg"}, "1header.png"},
        {"screenshot is never chosen", {"screenshot.png"}, std::nullopt},
        {"icon when nothing better", {"icon.ico", "screenshot.png"}, "icon.ico"},
        {"extension must be an image", {"cover.txt", "cover.gif", "banner.webp"}, "banner.webp"},
        {"name without extension is matched", {"png.cover"}, std::nullopt},
        {"case of the extension does not matter", {"LIBRARY.JPEG", "logo.bmp"}, "LIBRARY.JPEG"},
        {"hidden files are skipped", {".cover.png", "capsule.png"}, "capsule.png"},
        {"package contents are skipped", {"Game.app/cover.png", "logo.png"}, "logo.png"},
        {"contains, not equals", {"big_capsule_616x353.jpg", "header_image.png"}, "big_capsule_616x353.jpg"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        for (const auto& f : c.files)
            test::writeFile(dir / f, "img");
        const auto found = ArtworkFinder::find(dir.path());
        if (c.expected) {
            // find returns a path below the folder it was given, so the expected relative name is
            // joined to that folder first.
            EXPECT_EQ(found, std::optional<fs::path>(dir / *c.expected)) << c.label;
        } else {
            EXPECT_EQ(found, std::nullopt) << c.label;
        }
    }
}

TEST(ArtworkFinder, OnlyRegularFilesAreCovers) {
    test::TempDir dir;
    test::writeFile(dir / "icon.png", "img");
    test::writeFile(dir / "elsewhere" / "secret.png", "img");
    // Better names than "icon", each of a kind that is no picture of the game.
    test::makeFifo(dir / "cover.png");
    fs::create_directories(dir / "capsule.png");
    // The link leads to a regular file, so a check that followed links would accept it; the entry
    // itself has to be judged.
    fs::create_symlink(dir / "elsewhere" / "secret.png", dir / "header.png");
    std::optional<fs::path> found;
    // Opening a named pipe for reading can block until a writer appears, so the search runs under
    // a time guard.
    EXPECT_TRUE(test::finishesPromptly(dir / "cover.png", [&] { found = ArtworkFinder::find(dir.path()); }));
    EXPECT_EQ(found, std::optional<fs::path>(dir / "icon.png"));
}

TEST(ArtworkFinder, MissingFolderGivesNone) {
    test::TempDir dir;
    // A missing folder gives an empty result, not an exception.
    EXPECT_EQ(ArtworkFinder::find(dir / "missing"), std::nullopt);
}

} // namespace
} // namespace nuvik
