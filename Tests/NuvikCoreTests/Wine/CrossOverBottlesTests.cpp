/*
 * Checks how bottle folders become read-only prefixes. parseConfiguration turns the text of a
 * cxbottle.conf into a key and value table, or into nothing when the text is not UTF-8. list reads
 * that file in each folder under a root, takes the id and architecture from the table, and falls
 * back to derivedID of the folder's path when BottleID is missing or is not a UUID.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "NuvikCore/Wine/CrossOverBottles.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;
using Table = std::map<std::string, std::string>;

TEST(CrossOverBottlesConfiguration, ReadsKeyValueLinesAsTheBottleFileWritesThem) {
    struct Case {
        const char* label;
        std::string text;
        Table expected;
    };
    // A line is split at the first = that follows the key, then blanks are trimmed, then quotes.
    // So the part \" v \" loses its outer blanks first and its quotes second, which leaves the
    // blanks around v. "key=" has no second part and gives no entry, but "key= \t" has a blank one
    // and gives an empty value. Some literals are broken after a hex escape because C++ would read
    // a following f or b as another hex digit.
    const Case cases[] = {
        {"quotes and blanks around =",
         "[Bottle]\n\"BottleID\" = \"0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b\"\n\"WineArch\" = \"win64\"\n",
         {{"BottleID", "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b"}, {"WineArch", "win64"}}},
        {"first occurrence wins", "BottleID=first\n[Other]\nBottleID=second\n", {{"BottleID", "first"}}},
        {"value keeps later = signs", "a = b = c\n", {{"a", "b = c"}}},
        {"leading = signs are skipped", "==a=b\n", {{"a", "b"}}},
        {"nothing after = is one part", "key=\nother =\n", {}},
        {"blank value is empty", "key= \t\nq=\"\"\n", {{"key", ""}, {"q", ""}}},
        {"empty key is dropped", " = value\n\"\"=x\n", {}},
        {"headers and comments ignored", "[Bottle]\n;; a comment\n# another\nk=v\n", {{"k", "v"}}},
        {"every line break splits",
         "a=1\r\nb=2\rc=3\vd=4\fe=5\xC2\x85"
         "f=6\xE2\x80\xA8g=7\xE2\x80\xA9h=8",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}, {"g", "7"}, {"h", "8"}}},
        {"Unicode space separators are trimmed", "\xC2\xA0\tk\xE2\x80\x83=\xE3\x80\x80v\xC2\xA0\n", {{"k", "v"}}},
        {"quotes go after blanks, inner blanks stay", " \" spaced \" = \" v \" \n", {{" spaced ", " v "}}},
        {"keys are case-sensitive", "bottleid=x\nBottleID=y\n", {{"bottleid", "x"}, {"BottleID", "y"}}},
        {"= with a combining mark is one character",
         "a=\xCC\xB8"
         "b=c\n",
         {{"a=\xCC\xB8"
           "b",
           "c"}}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        const auto table = CrossOverBottles::parseConfiguration(c.text);
        // An empty table is a valid result and differs from no table. The check must stop the test
        // here, since the next line dereferences the optional.
        ASSERT_TRUE(table.has_value()) << c.label;
        EXPECT_EQ(*table, c.expected) << c.label;
    }
}

TEST(CrossOverBottlesConfiguration, TextThatIsNotUtf8IsNotABottle) {
    // 0xFF cannot occur in UTF-8, and 0xC3 in the next case starts a two-byte sequence that the
    // text cuts short.
    EXPECT_FALSE(CrossOverBottles::parseConfiguration("BottleID=\xFF\xFE\n").has_value());
    EXPECT_FALSE(CrossOverBottles::parseConfiguration("a=\xC3").has_value());
}

TEST(CrossOverBottlesID, DerivedFromThePathBytes) {
    // Path bytes go into sixteen slots in turn, each slot becoming slot * 31 + byte, cut to eight
    // bits. "/x" fills two slots with 0x2F and 0x78 and leaves the rest zero. In the 17-byte path
    // the last byte, 'f' (0x66), comes back to the first slot: 47 * 31 + 102 = 1559 = 0x617, which
    // is kept as 0x17.
    EXPECT_EQ(CrossOverBottles::derivedID("/x").uuidString(), "2F780000-0000-0000-0000-000000000000");
    // The 17th byte folds into the first: 0x2F * 31 + '0' = 0x1717 -> 0x17.
    EXPECT_EQ(CrossOverBottles::derivedID("/0123456789abcdef").uuidString(), "17303132-3334-3536-3738-396162636465");
    EXPECT_EQ(CrossOverBottles::derivedID("").uuidString(), "00000000-0000-0000-0000-000000000000");
}

TEST(CrossOverBottlesList, ListsBottleFoldersSortedByNameAndSkipsTheRest) {
    TempDir dir;
    const fs::path root = dir / "Bottles";
    writeFile(root / "b" / "cxbottle.conf",
              "[Bottle]\nBottleID = \"0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B\"\nWineArch = win32\n");
    writeFile(root / "A" / "cxbottle.conf", "WineArch=win64\n");
    // A and a must be two folders, so this test needs a case-sensitive file system for its
    // temporary folder.
    writeFile(root / "a" / "cxbottle.conf", "BottleID = not-a-uuid\n");
    writeFile(root / ".hidden" / "cxbottle.conf", "BottleID=\n");
    // The entries from here on must be skipped: a folder without cxbottle.conf, a plain file
    // beside the bottles, a configuration that is not UTF-8, and one that is itself a folder.
    writeFile(root / "no-conf" / "drive_c" / "file", "x");
    writeFile(root / "plain-file", "BottleID=0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B\n");
    writeFile(root / "not-utf8" / "cxbottle.conf", "WineArch=\xFF\n");
    fs::create_directories(root / "conf-is-folder" / "cxbottle.conf");

    const auto before = Date::now().addingSeconds(-5);
    const auto bottles = CrossOverBottles::list(root);
    const auto after = Date::now().addingSeconds(5);

    // The indexing below needs four entries. The order is by byte value: '.' is 0x2E, 'A' 0x41,
    // 'a' 0x61 and 'b' 0x62.
    ASSERT_EQ(bottles.size(), 4u);
    EXPECT_EQ(bottles[0].name, ".hidden");
    EXPECT_EQ(bottles[1].name, "A");
    EXPECT_EQ(bottles[2].name, "a");
    EXPECT_EQ(bottles[3].name, "b");
    for (const auto& bottle : bottles) {
        EXPECT_EQ(bottle.origin, PrefixOrigin::crossover) << bottle.name;
        EXPECT_TRUE(bottle.isReadOnly()) << bottle.name;
        EXPECT_FALSE(bottle.runtimeID.has_value()) << bottle.name;
        EXPECT_EQ(bottle.path, root / bottle.name) << bottle.name;
        EXPECT_GE(bottle.createdAt, before) << bottle.name;
        EXPECT_LE(bottle.createdAt, after) << bottle.name;
    }
    EXPECT_EQ(bottles[3].id.uuidString(), "0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(bottles[3].architecture, "win32");
    EXPECT_EQ(bottles[1].architecture, "win64");
    // This bottle's file has no WineArch line.
    EXPECT_EQ(bottles[2].architecture, "unknown");
    // Without a usable BottleID the id comes from the path, the same on every listing.
    EXPECT_EQ(bottles[1].id, CrossOverBottles::derivedID((root / "A").string()));
    EXPECT_EQ(bottles[2].id, CrossOverBottles::derivedID((root / "a").string()));
    // "BottleID=" has nothing after the sign, so the table holds no such key and the path decides
    // the id.
    EXPECT_EQ(bottles[0].id, CrossOverBottles::derivedID((root / ".hidden").string()));
    EXPECT_EQ(CrossOverBottles::list(root), bottles);
}

TEST(CrossOverBottlesList, NoFolderGivesNoBottles) {
    TempDir dir;
    // No root, a missing root and a root that is a plain file each give an empty list instead of
    // an exception.
    EXPECT_TRUE(CrossOverBottles::list(std::nullopt).empty());
    EXPECT_TRUE(CrossOverBottles::list(dir / "missing").empty());
    writeFile(dir / "file", "x");
    EXPECT_TRUE(CrossOverBottles::list(dir / "file").empty());
}

} // namespace
} // namespace nuvik
