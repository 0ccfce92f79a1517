/*
 * Runs PrefixManager against real folders in a temporary home, from naming an environment to
 * moving it to the Trash. The manager keeps its own records in prefixes.json under the storage
 * root, with one folder for each in Prefixes, and reads CrossOver bottles from a separate folder
 * it does not change. Tests often open a second manager on the same storage to see what was really
 * saved. Much of the code covers refusals: a record's path is plain data, so trashPrefix has to
 * check it before it moves a folder, and a refusal has to leave record and folder in place.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <type_traits>
#include <unistd.h>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Library/AppSettings.h"
#include "NuvikCore/Wine/PrefixManager.h"
#include "Support/EnvironmentScope.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// The label appears in the failure message, since several names are hard to read there.
struct SlugCase {
    const char* label;
    std::string name;
    std::string expected;
};

TEST(PrefixManagerSlug, FollowsTheFolderNameRule) {
    const std::string sixty(60, 'A');
    // A run of blanks, punctuation, emoji or invalid bytes becomes one "-": the colon and blank in
    // "Café: Noir" give a single one. None is left at either end, so "!!!" gives an empty slug.
    // Letters and digits of other scripts stay, as do "½" and combining marks. The invalid bytes
    // are written as two literals because "cd" would otherwise be read as more digits of the hex
    // escape.
    const SlugCase cases[] = {
        {"blanks and case", "  My Game  ", "my-game"},
        {"non-ASCII letters stay", "Ärger   im   Büro", "ärger-im-büro"},
        {"punctuation between words", "Café: Noir", "café-noir"},
        {"doubled separator", "a--b", "a-b"},
        {"single blank", "a b", "a-b"},
        {"only punctuation", "!!!", ""},
        {"empty", "", ""},
        {"digits and other scripts", "Final Fantasy VII – 東京 ½", "final-fantasy-vii-東京-½"},
        {"Cyrillic is lower-cased", "ПРИВЕТ мир", "привет-мир"},
        {"combining marks are kept", "e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"},
        {"emoji is a separator", "Game\xF0\x9F\x8E\xAEZone", "game-zone"},
        {"invalid UTF-8 is a separator",
         "ab\xFF\xFE"
         "cd",
         "ab-cd"},
        {"sixty letters keep forty", sixty, std::string(40, 'a')},
        {"locale-independent lower case", "ISTANBUL", "istanbul"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrefixManager::slug(c.name), c.expected) << c.label;
    }
}

TEST(PrefixManagerSlug, CutsByCharactersNeverInsideAUtf8Sequence) {
    // 45 two-byte letters: a byte cut at 40 would split one; a character cut keeps 40 whole ones.
    std::string name;
    for (int i = 0; i < 45; ++i)
        name += "\xC3\x84"; // Ä
    std::string expected;
    for (int i = 0; i < 40; ++i)
        expected += "\xC3\xA4"; // ä
    EXPECT_EQ(PrefixManager::slug(name), expected);

    // A letter with a combining accent counts as one character, so the cut keeps its mark.
    std::string decomposed;
    for (int i = 0; i < 41; ++i)
        decomposed += "e\xCC\x81";
    const std::string slug = PrefixManager::slug(decomposed);
    // Each character is 3 bytes, one for "e" and two for the accent, so 40 characters make 120
    // bytes. The last three bytes show that the final mark was not cut off.
    EXPECT_EQ(slug.size(), 40u * 3u);
    EXPECT_EQ(slug.substr(slug.size() - 3), "e\xCC\x81");
}

TEST(PrefixManagerSlug, CutBeforeLowerCasingCanLeaveTrailingSeparator) {
    // 39 letters, a separator, more letters: the 40th character is the "-" and stays.
    const std::string name = std::string(39, 'B') + " " + "CDEF";
    // Separators at the ends are dropped before the cut and not again after it. The 44 characters
    // are cut to 40, and the "-" at place 40 becomes the last one.
    EXPECT_EQ(PrefixManager::slug(name), std::string(39, 'b') + "-");
}

// A home, a data folder (for the support folder and the Trash) and a bottles folder, all temporary.
struct PrefixManagerFixture : ::testing::Test {
    // Declared first because the members below build their paths from it. They are also destroyed
    // before it, so the changed environment ends while the folder still exists.
    TempDir dir;
    // The Trash is found through the data folder, so this keeps trashed folders inside the
    // temporary directory and out of the real user's Trash.
    test::EnvironmentScope scope{
        {{"HOME", (dir / "home").string()}, {"XDG_DATA_HOME", (dir / "home" / "data").string()}}};
    fs::path storage = dir / "home" / "data" / "Nuvik";
    fs::path bottles = dir / "bottles";

    // Creates the data folder but not the storage root, so that a test can tell whether the
    // manager created it.
    PrefixManagerFixture() { fs::create_directories(dir / "home" / "data"); }

    // A folder with a cxbottle.conf in it is what the manager lists as a bottle.
    void makeBottle(const std::string& name, const std::string& conf) {
        writeFile(bottles / name / "cxbottle.conf", conf);
    }
    // Follows the desktop Trash layout: the moved folder goes to files, and a .trashinfo file of
    // the same name goes to info.
    fs::path trashFiles() const { return dir / "home" / "data" / "Trash" / "files"; }
    fs::path trashInfo() const { return dir / "home" / "data" / "Trash" / "info"; }
};

// Accepts exactly eight digits and refuses lower case, matching the way the start of an id is
// written into a folder name.
bool isUpperHex8(const std::string& text) {
    if (text.size() != 8)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

TEST_F(PrefixManagerFixture, CreateTrimsTheNameAndNamesTheFolderBySlugAndId) {
    struct Case {
        const char* given;
        const char* storedName;
        const char* folderStart;
    };
    // The stored name is only trimmed, while the folder uses the slug, a "-" and the id. A blank
    // name becomes "Prefix" in both. "!!!" stays as a name but has an empty slug, so its folder
    // starts with "-".
    const Case cases[] = {
        {"  My Game \n", "My Game", "my-game-"},
        {"", "Prefix", "prefix-"},
        {" \t\n ", "Prefix", "prefix-"},
        {"!!!", "!!!", "-"},
        {"Caf\xC3\xA9: Noir", "Caf\xC3\xA9: Noir", "caf\xC3\xA9-noir-"},
    };
    // Without a bottles folder the manager works with its own environments alone.
    PrefixManager manager(storage, std::nullopt);
    for (const auto& c : cases) {
        const WinePrefix created = manager.createPrefix(c.given, std::string("/usr/bin/wine"));
        const std::string folder = created.path.filename().string();
        const std::string start = c.folderStart;
        EXPECT_EQ(created.name, c.storedName) << c.given;
        EXPECT_EQ(created.path, storage / "Prefixes" / folder) << c.given;
        // Has to stop the test on a mismatch: if the folder name were shorter than the expected
        // start, the substr calls below would throw.
        ASSERT_EQ(folder.substr(0, start.size()), start) << folder;
        EXPECT_EQ(folder.substr(start.size()), created.id.uuidString().substr(0, 8)) << folder;
        EXPECT_TRUE(isUpperHex8(folder.substr(start.size()))) << folder;
        EXPECT_TRUE(fs::is_directory(created.path)) << folder;
        EXPECT_EQ(created.architecture, "win64");
        EXPECT_EQ(created.origin, PrefixOrigin::nuvik);
        EXPECT_EQ(created.runtimeID, std::optional<std::string>("/usr/bin/wine"));
    }

    // The file holds the records in creation order, and a new manager reads them back unchanged.
    const std::string text = readFile(storage / "prefixes.json");
    // The blanks around the colon are part of the check, so a change in how the file is laid out
    // shows up here too.
    EXPECT_NE(text.find("\"architecture\" : \"win64\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"origin\" : \"nuvik\""), std::string::npos) << text;
    PrefixManager reopened(storage, std::nullopt);
    EXPECT_EQ(reopened.ownPrefixes(), manager.ownPrefixes());
    // Stops the test before front() and back() could be called on an empty list.
    ASSERT_EQ(reopened.ownPrefixes().size(), std::size(cases));
    EXPECT_EQ(reopened.ownPrefixes().front().name, "My Game");
    EXPECT_EQ(reopened.ownPrefixes().back().name, "Caf\xC3\xA9: Noir");
}

TEST_F(PrefixManagerFixture, SameNameTwiceGetsTwoFolders) {
    PrefixManager manager(storage, std::nullopt);
    // Both names give the slug "steam", so only the id part keeps the two folders apart.
    const WinePrefix a = manager.createPrefix("Steam", std::nullopt);
    const WinePrefix b = manager.createPrefix("Steam", std::nullopt);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.path, b.path);
    EXPECT_TRUE(fs::is_directory(a.path));
    EXPECT_TRUE(fs::is_directory(b.path));
}

TEST_F(PrefixManagerFixture, MissingListFileGivesNoEnvironmentsAndCreatesNothing) {
    PrefixManager manager(storage, std::nullopt);
    EXPECT_TRUE(manager.ownPrefixes().empty());
    // Reading a missing list must not create the storage root as a side effect.
    EXPECT_FALSE(fs::exists(storage));
}

TEST_F(PrefixManagerFixture, FolderThatCannotBeMadeFailsAndLeavesTheListUnchanged) {
    // A plain file at the storage root makes it impossible to create a folder below it.
    writeFile(dir / "blocked", "a file where the storage root should be");
    PrefixManager manager(dir / "blocked", std::nullopt);
    try {
        manager.createPrefix("Game", std::nullopt);
        FAIL() << "no error";
    } catch (const NuvikError& e) {
        // Only NuvikError is caught, so a raw file system error escaping from the manager would
        // fail the test as well.
        EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
    }
    EXPECT_TRUE(manager.ownPrefixes().empty());
}

TEST_F(PrefixManagerFixture, ListThatCannotBeSavedFailsButKeepsTheChangeInMemory) {
    // A folder with something in it at the list's own path can neither be opened for writing nor
    // be replaced by renaming a file over it.
    fs::create_directories(storage / "prefixes.json" / "in-the-way");
    PrefixManager manager(storage, std::nullopt);
    try {
        manager.createPrefix("Game", std::nullopt);
        FAIL() << "no error";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
    }
    // The folder is made and the record added before the list is saved, so both are still there
    // when saving fails. In the test above the folder itself failed, and no record was added.
    ASSERT_EQ(manager.ownPrefixes().size(), 1u);
    EXPECT_TRUE(fs::is_directory(manager.ownPrefixes()[0].path));
}

TEST_F(PrefixManagerFixture, ListsOwnEnvironmentsThenBottlesAndFindsBottlesById) {
    // This file has a section and quoted keys; other tests use bare key=value lines, and both
    // forms are read.
    makeBottle("Office", "[Bottle]\n\"BottleID\" = \"0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b\"\n");
    PrefixManager manager(storage, bottles);
    const WinePrefix first = manager.createPrefix("First", std::nullopt);
    const WinePrefix second = manager.createPrefix("Second", std::nullopt);

    const auto all = manager.allPrefixes();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], first);
    EXPECT_EQ(all[1], second);
    EXPECT_EQ(all[2].name, "Office");
    EXPECT_EQ(all[2].origin, PrefixOrigin::crossover);

    // Upper case here and lower case in the file: ids are compared by value, not by their text.
    const auto bottleID = *Uuid::fromString("0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B");
    ASSERT_TRUE(manager.prefix(bottleID).has_value());
    EXPECT_EQ(manager.prefix(bottleID)->name, "Office");
    EXPECT_EQ(manager.prefix(second.id), second);
    EXPECT_FALSE(manager.prefix(Uuid::random()).has_value());
    // The bottles folder is read afresh on every call.
    makeBottle("Games", "WineArch=win64\n");
    EXPECT_EQ(manager.allPrefixes().size(), 4u);
}

TEST_F(PrefixManagerFixture, UpdateReplacesOwnRecordsOnly) {
    makeBottle("Office", "BottleID=0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b\n");
    PrefixManager manager(storage, bottles);
    const WinePrefix first = manager.createPrefix("First", std::nullopt);
    manager.createPrefix("Second", std::nullopt);

    // The copy keeps its id, which is how update finds the record to replace.
    WinePrefix renamed = first;
    renamed.name = "Renamed";
    renamed.runtimeID = "/opt/wine-9/bin/wine";
    manager.update(renamed);
    // The record keeps its place in the list, ahead of "Second".
    EXPECT_EQ(manager.ownPrefixes()[0], renamed);
    // A new manager sees the change, so update has saved the list and not only changed it in
    // memory.
    EXPECT_EQ(PrefixManager(storage, std::nullopt).ownPrefixes()[0], renamed);

    // An unknown id and a bottle change nothing, not even the file.
    const std::string before = readFile(storage / "prefixes.json");
    WinePrefix stranger = renamed;
    stranger.id = Uuid::random();
    manager.update(stranger);
    WinePrefix bottle = manager.crossOverBottles().at(0);
    bottle.name = "Changed";
    manager.update(bottle);
    // Comparing the whole text shows that neither call altered the saved list.
    EXPECT_EQ(readFile(storage / "prefixes.json"), before);
    EXPECT_EQ(manager.ownPrefixes().size(), 2u);
    EXPECT_EQ(manager.crossOverBottles().at(0).name, "Office");
}

TEST_F(PrefixManagerFixture, TrashMovesTheFolderToTheTrashAndDropsTheRecord) {
    PrefixManager manager(storage, std::nullopt);
    const WinePrefix keep = manager.createPrefix("Keep", std::nullopt);
    const WinePrefix gone = manager.createPrefix("Gone Game", std::nullopt);
    // Gives the folder some content, so the test can see that it was moved and not just deleted.
    writeFile(gone.path / "drive_c" / "save.dat", "progress");

    manager.trashPrefix(gone.id);

    const std::string folder = gone.path.filename().string();
    EXPECT_FALSE(fs::exists(gone.path));
    EXPECT_EQ(readFile(trashFiles() / folder / "drive_c" / "save.dat"), "progress");
    const std::string info = readFile(trashInfo() / (folder + ".trashinfo"));
    // rfind with position 0 checks that the text starts this way. The date differs from run to
    // run, so the comparison stops just before it.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + gone.path.string() + "\nDeletionDate=", 0), 0u) << info;
    ASSERT_EQ(manager.ownPrefixes().size(), 1u);
    EXPECT_EQ(manager.ownPrefixes()[0], keep);
    EXPECT_EQ(PrefixManager(storage, std::nullopt).ownPrefixes(), manager.ownPrefixes());
    EXPECT_TRUE(fs::is_directory(keep.path));
}

TEST_F(PrefixManagerFixture, TrashOfAFolderDeletedByHandStillDropsTheRecord) {
    PrefixManager manager(storage, std::nullopt);
    const WinePrefix gone = manager.createPrefix("Gone", std::nullopt);
    // With the folder already gone there is nothing to move. If that counted as a failure, the
    // record could not be removed through trashPrefix.
    fs::remove_all(gone.path);
    manager.trashPrefix(gone.id);
    EXPECT_TRUE(manager.ownPrefixes().empty());
    EXPECT_TRUE(PrefixManager(storage, std::nullopt).ownPrefixes().empty());
}

TEST_F(PrefixManagerFixture, TrashOfABottleOrAnUnknownIdFails) {
    makeBottle("Office", "BottleID=0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b\n");
    PrefixManager manager(storage, bottles);
    // ADD_FAILURE does not leave the test, so the checks for the untouched bottle and the unknown
    // id still run.
    try {
        manager.trashPrefix(*Uuid::fromString("0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b"));
        ADD_FAILURE() << "no error for the bottle";
    } catch (const NuvikError& e) {
        // Compares the whole error, including the bottle's name, and so shows that the id was
        // looked up among the bottles too.
        EXPECT_EQ(e, NuvikError::prefixReadOnly("Office"));
    }
    EXPECT_TRUE(fs::exists(bottles / "Office" / "cxbottle.conf"));
    try {
        manager.trashPrefix(Uuid::random());
        ADD_FAILURE() << "no error for an unknown id";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.errorCase(), NuvikError::Case::prefixNotFound);
    }
}

TEST_F(PrefixManagerFixture, TrashRefusesFoldersThatHoldTheHomeTheDataOrOtherEnvironments) {
    // prefixes.json is editable text: a record's path can point anywhere.
    PrefixManager setup(storage, std::nullopt);
    const WinePrefix other = setup.createPrefix("Other", std::nullopt);
    const WinePrefix victim = setup.createPrefix("Victim", std::nullopt);
    fs::create_directory_symlink(dir / "home", dir / "home-link");

    struct Case {
        const char* label;
        fs::path path;
    };
    // Several rows are the home folder in other spellings: with a trailing slash, through dot-dot
    // and through a link. They are refused like the plain one. The rest hold the home, the data or
    // the storage folder, or belong to another record.
    const Case cases[] = {
        {"file system root", "/"},
        {"home folder", dir / "home"},
        {"home folder with a trailing slash", fs::path((dir / "home").string() + "/")},
        {"home folder through dot-dot", dir / "home" / "data" / ".."},
        {"link to the home folder", dir / "home-link"},
        {"folder above the home", dir.path()},
        {"data folder holding the support folder", dir / "home" / "data"},
        {"support folder (storage root)", storage},
        {"folder of all environments", storage / "Prefixes"},
        {"another environment", other.path},
    };
    for (const auto& c : cases) {
        WinePrefix edited = victim;
        edited.path = c.path;
        // Each case opens the saved list again, and update replaces the path left by the case
        // before it. That works because a refused trashPrefix keeps the record.
        PrefixManager manager(storage, std::nullopt);
        manager.update(edited);
        try {
            manager.trashPrefix(victim.id);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed) << c.label;
        }
        EXPECT_EQ(manager.ownPrefixes().size(), 2u) << c.label;
        EXPECT_TRUE(fs::is_directory(dir / "home" / "data" / "Nuvik" / "Prefixes")) << c.label;
        // Nothing may have been moved before the refusal. The Trash folder may not even exist, and
        // that counts as empty.
        EXPECT_TRUE(!fs::exists(trashFiles()) || fs::is_empty(trashFiles())) << c.label;
    }
    EXPECT_TRUE(fs::is_directory(other.path));
}

// With one environment only, "Prefixes/<it>/.." named the folder of all environments and nothing
// protected it. Paths not in plain form are refused, and so is any folder holding an environment,
// whether or not a record names it.
TEST_F(PrefixManagerFixture, OddPathsAndFoldersHoldingEnvironmentsAreRefused) {
    PrefixManager setup(storage, std::nullopt);
    const WinePrefix victim = setup.createPrefix("Victim", std::nullopt);
    const fs::path unrecorded = storage / "Prefixes" / "old-1234ABCD";
    // A system.reg is enough to make a folder count as an environment, although no record names
    // this one.
    writeFile(unrecorded / "system.reg", "registry");
    // The environment sits two levels below Games, so a look at the direct children of Games alone
    // would not find it.
    writeFile(dir / "Games" / "Bottles" / "env" / "system.reg", "registry");
    writeFile(dir / "Games" / "readme.txt", "x");

    struct Case {
        const char* label;
        fs::path path;
    };
    // The dot segment leads to the victim's own folder and is refused only for the way it is
    // written. The last two rows are plain paths, refused for what lies below them.
    const Case cases[] = {
        {"its own folder through dot-dot", victim.path / ".."},
        {"dot segment", storage / "Prefixes" / "." / victim.path.filename()},
        {"folder holding an environment without a record", dir / "Games"},
        {"unrecorded environment's parent", unrecorded.parent_path()},
    };
    for (const auto& c : cases) {
        WinePrefix edited = victim;
        edited.path = c.path;
        PrefixManager manager(storage, std::nullopt);
        manager.update(edited);
        try {
            manager.trashPrefix(victim.id);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed) << c.label;
        }
        EXPECT_EQ(manager.ownPrefixes().size(), 1u) << c.label;
        EXPECT_TRUE(fs::is_directory(victim.path)) << c.label;
        EXPECT_TRUE(fs::exists(unrecorded / "system.reg")) << c.label;
        EXPECT_TRUE(fs::exists(dir / "Games" / "Bottles" / "env" / "system.reg")) << c.label;
        EXPECT_TRUE(!fs::exists(trashFiles()) || fs::is_empty(trashFiles())) << c.label;
    }

    // The environment's own folder, written plainly, still goes.
    PrefixManager manager(storage, std::nullopt);
    // The saved record still holds the path from the last case above, so the plain one has to be
    // put back first.
    manager.update(victim);
    manager.trashPrefix(victim.id);
    EXPECT_FALSE(fs::exists(victim.path));
    EXPECT_TRUE(manager.ownPrefixes().empty());
}

// Only an environment goes to the Trash: the manager's own folder in Prefixes, holding what Wine
// puts there (or nothing yet). Any other folder a record may name stays.
TEST_F(PrefixManagerFixture, OnlyAnEnvironmentFolderInPrefixesGoesToTheTrash) {
    PrefixManager setup(storage, std::nullopt);
    const WinePrefix victim = setup.createPrefix("Victim", std::nullopt);
    writeFile(dir / "home" / "Documents" / "thesis.odt", "years of work");
    // With a drive_c inside, Documents looks like an environment, so its content alone must not be
    // enough to let it go.
    writeFile(dir / "home" / "Documents" / "drive_c" / "x", "looks like an environment");
    // The opposite case: the right place, but nothing in it that Wine would have put there.
    writeFile(storage / "Prefixes" / "notes" / "todo.txt", "not an environment");
    // Has the content of an environment but is not a direct child of Prefixes.
    writeFile(storage / "Prefixes" / "Deep" / "inner" / "system.reg", "registry");
    // Sits directly in Prefixes and leads to a folder with a drive_c, so place and content both
    // seem right until the link itself is noticed.
    fs::create_directory_symlink(dir / "home" / "Documents", storage / "Prefixes" / "linked");

    struct Case {
        const char* label;
        fs::path path;
    };
    const Case cases[] = {
        {"the Documents folder", dir / "home" / "Documents"},
        {"a folder in Prefixes holding other things", storage / "Prefixes" / "notes"},
        {"a folder two levels into Prefixes", storage / "Prefixes" / "Deep" / "inner"},
        {"a link in Prefixes", storage / "Prefixes" / "linked"},
    };
    for (const auto& c : cases) {
        WinePrefix edited = victim;
        edited.path = c.path;
        PrefixManager manager(storage, std::nullopt);
        manager.update(edited);
        try {
            manager.trashPrefix(victim.id);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed) << c.label;
        }
        EXPECT_EQ(manager.ownPrefixes().size(), 1u) << c.label;
        // The thesis is checked in each case, because the link leads to the same folder as the
        // first row.
        EXPECT_EQ(readFile(dir / "home" / "Documents" / "thesis.odt"), "years of work") << c.label;
        EXPECT_TRUE(fs::exists(storage / "Prefixes" / "notes" / "todo.txt")) << c.label;
        EXPECT_TRUE(fs::exists(storage / "Prefixes" / "Deep" / "inner" / "system.reg")) << c.label;
        EXPECT_TRUE(!fs::exists(trashFiles()) || fs::is_empty(trashFiles())) << c.label;
    }

    // An environment Wine has set up goes.
    writeFile(victim.path / "system.reg", "registry");
    writeFile(victim.path / "drive_c" / "windows" / "win.ini", "x");
    PrefixManager manager(storage, std::nullopt);
    // Puts the real path back in place of the one saved by the last case.
    manager.update(victim);
    manager.trashPrefix(victim.id);
    EXPECT_FALSE(fs::exists(victim.path));
    // The folder keeps its name and its content in the Trash.
    EXPECT_TRUE(fs::exists(trashFiles() / victim.path.filename() / "system.reg"));
}

// The list is handed out by value: a change made after the call cannot leave the caller holding
// a list that has moved.
static_assert(!std::is_reference_v<decltype(std::declval<const PrefixManager&>().ownPrefixes())>);

TEST_F(PrefixManagerFixture, TrashThatFailsKeepsTheRecordAndTheFolder) {
    struct stat shm {};
    struct stat data {};
    // The device numbers are compared only after both stat calls have succeeded. Equal numbers
    // mean one file system, and then the folder below would not be on a different one from the
    // data folder.
    if (::stat("/dev/shm", &shm) != 0 || ::stat((dir / "home" / "data").c_str(), &data) != 0 ||
        shm.st_dev == data.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    }
    // The process id keeps test runs at the same time from sharing a folder.
    const fs::path elsewhere = fs::path("/dev/shm") / ("nuvik-prefix-test-" + std::to_string(::getpid()));
    writeFile(elsewhere / "system.reg", "registry");
    PrefixManager manager(storage, std::nullopt);
    // Created the normal way to get a valid record; only its path is then pointed at the other
    // file system.
    WinePrefix moved = manager.createPrefix("Moved", std::nullopt);
    moved.path = elsewhere;
    manager.update(moved);
    try {
        manager.trashPrefix(moved.id);
        ADD_FAILURE() << "no error";
    } catch (const NuvikError& e) {
        // Not one of the manager's own folders: refused in the store's words, not as a raw error.
        EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
        // Other refusals use the same error case, so the text is what shows that the folder's
        // location was the reason.
        EXPECT_NE(e.errorDescription().find("is not an environment in"), std::string::npos) << e.errorDescription();
    }
    EXPECT_EQ(manager.ownPrefixes().size(), 1u);
    EXPECT_EQ(readFile(elsewhere / "system.reg"), "registry");
    // This folder lies outside the temporary directory, so the test has to remove it itself.
    fs::remove_all(elsewhere);
}

TEST(PrefixManagerPaths, BottlesFolderIsUnderTheHomeFolder) {
    TempDir dir;
    // The default is worked out from HOME, so the expected path can be built from the temporary
    // folder on both platforms.
    test::EnvironmentScope scope{{{"HOME", dir.path().string()}}};
#ifdef __APPLE__
    EXPECT_EQ(PrefixManager::defaultCrossOverBottles(), dir / "Library/Application Support/CrossOver/Bottles");
#else
    EXPECT_EQ(PrefixManager::defaultCrossOverBottles(), dir / ".cxoffice");
#endif
}

} // namespace
} // namespace nuvik
