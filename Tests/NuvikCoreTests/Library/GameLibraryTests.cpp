/*
 * Exercises the library's saved JSON file: its exact bytes, what decoding accepts, what each
 * change writes, and what happens when the file is damaged, unreadable or caught in the middle of
 * a save. A typical test opens a GameLibrary on library.json in a temporary folder, changes it,
 * and compares the file with a fresh encoding or with a second library opened on the same path.
 * JSONFileStore puts prepared files in place without going through add. Construction reads the
 * file and leaves problems in loadReport, while add, update and remove save at once and throw when
 * that fails.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <type_traits>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NuvikCore/Library/GameLibrary.h"
#include "Support/NumberedID.h"
#include "Support/TestSupport.h"

using namespace nuvik;
using nuvik::test::numberedID;
using nuvik::test::readFile;
using nuvik::test::TempDir;
using nuvik::test::writeFile;
namespace fs = std::filesystem;

namespace {

// Gives an equal game for the same n, so tests can rebuild a game instead of keeping it. Optional
// fields depend on n: game 1 has artwork and a last-played date, game 3 only artwork, game 4 only
// the date, game 6 neither. The quotes and the dash in the name exercise escaping and non-ASCII
// text. The dates use quarter and half seconds, which a double holds exactly.
Game sampleGame(unsigned n) {
    Game g(numberedID(n), "Game " + std::to_string(n) + " \u2014 \"Edition\"", "/Games/Game " + std::to_string(n),
           "Bin/x64/Game" + std::to_string(n) + ".exe", numberedID(1000000 + n % 7),
           "/opt/wine-" + std::to_string(n % 3) + "/bin/wine", {"-windowed", "-nosplash"},
           {{"DXVK_HUD", "fps"}, {"WINEDEBUG", "-all"}},
           GraphicsConfiguration(GraphicsBackendKind::dxvk, QualityPreset::highFPS, 120), std::nullopt,
           "Notes for game " + std::to_string(n), Date::fromReferenceSeconds(700000000.0 + n * 0.25));
    if (n % 2)
        g.artwork = "/Games/Game " + std::to_string(n) + "/cover.png";
    if (n % 3)
        g.lastPlayed = Date::fromReferenceSeconds(710000000.5 + n);
    g.customDLLs = {CustomDLL{"d3dx9_43.dll", PEMachine::x64}};
    return g;
}

std::vector<Game> sampleGames(unsigned count) {
    std::vector<Game> out;
    for (unsigned i = 0; i < count; ++i)
        out.push_back(sampleGame(i));
    return out;
}

// Reads the file without a GameLibrary, so a decoding error reaches the test instead of being
// handled by setting a copy aside.
GameLibrary::Document decodeFile(const fs::path& file) {
    return GameLibrary::Document::decode(parseJSON(readFile(file)));
}

// Directory iteration has no defined order, so the names are sorted and tests can pick one by
// index.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Matches names such as ".library.json.nuvik-tmp-Ab12Cd": hidden by the leading dot and carrying
// the store's marker.
bool isStoreTemporary(const std::string& name) {
    return name.starts_with(".") && name.find(".nuvik-tmp-") != std::string::npos;
}

// The exact bytes a save must produce. Keys are sorted, slashes are escaped, non-ASCII letters
// stay as they are, and there is no line break at the end. Optional values that are not set have
// no key at all, as the second game shows. Folder URLs end in a slash, while the artwork URL does
// not.
const char* const goldenLibrary = R"json({
  "games" : [
    {
      "arguments" : [
        "-windowed"
      ],
      "artwork" : "file:\/\/\/Games\/My%20Game\/cover.png",
      "confirmedExecutableFingerprint" : "abc123",
      "customDLLs" : [
        {
          "machine" : "x86 (32-bit)",
          "name" : "d3dx9_43.dll"
        }
      ],
      "dateAdded" : 700000000.5,
      "declinedFrameGeneration" : true,
      "environment" : {
        "DXVK_HUD" : "fps"
      },
      "executableRelativePath" : "Bin\/Game.exe",
      "folder" : "file:\/\/\/Games\/My%20Game\/",
      "graphics" : {
        "advertiseAVX" : true,
        "backend" : "dxmt",
        "dlss" : false,
        "forceDX11" : false,
        "frameRateCap" : {
          "fixed" : {
            "_0" : 90
          }
        },
        "metalFXSpatialFactor" : 1.5,
        "metalHUD" : false,
        "preset" : "custom",
        "shaderCachePath" : "\/tmp\/cache",
        "syncMode" : "default",
        "targetFPS" : 90
      },
      "id" : "0A1B2C3D-0000-4000-8000-00000000000A",
      "isApp" : false,
      "lastPlayed" : 700003600.25,
      "name" : "Fancy \"Game\" \/ Über",
      "notes" : "a\nb",
      "prefixID" : "11111111-2222-4333-8444-555555555555",
      "runtimeID" : "\/opt\/wine\/bin\/wine"
    },
    {
      "arguments" : [],
      "customDLLs" : [],
      "dateAdded" : 12345,
      "declinedFrameGeneration" : false,
      "environment" : {},
      "executableRelativePath" : "tool.exe",
      "folder" : "file:\/\/\/Apps\/Tool\/",
      "graphics" : {
        "advertiseAVX" : true,
        "backend" : "wined3dOpenGL",
        "dlss" : false,
        "forceDX11" : false,
        "frameRateCap" : {
          "displayMaximum" : {}
        },
        "metalHUD" : false,
        "preset" : "balanced",
        "syncMode" : "default",
        "targetFPS" : 60
      },
      "id" : "00000000-0000-4000-8000-000000000002",
      "isApp" : true,
      "name" : "Tool",
      "notes" : ""
    }
  ],
  "version" : 1
})json";

} // namespace

TEST(GameLibrary, SavedFileMatchesTheStoredFormByteForByte) {
    TempDir dir;
    const fs::path file = dir / "library.json";
    // The id is given in lower case here and must appear in upper case in the file.
    Game full(*Uuid::fromString("0a1b2c3d-0000-4000-8000-00000000000a"), "Fancy \"Game\" / \u00DCber", "/Games/My Game",
              "Bin/Game.exe", Uuid::fromString("11111111-2222-4333-8444-555555555555"), "/opt/wine/bin/wine",
              {"-windowed"}, {{"DXVK_HUD", "fps"}},
              GraphicsConfiguration(GraphicsBackendKind::dxmt, QualityPreset::custom, 90), "/Games/My Game/cover.png",
              "a\nb", Date::fromReferenceSeconds(700000000.5));
    // Written as an object with the value under "_0"; the second game keeps the default cap, which
    // is written as "displayMaximum" with an empty object.
    full.graphics.frameRateCap = FrameRateCap::fixed(90);
    full.graphics.shaderCachePath = "/tmp/cache";
    full.graphics.metalFXSpatialFactor = 1.5;
    full.lastPlayed = Date::fromReferenceSeconds(700003600.25);
    full.confirmedExecutableFingerprint = "abc123";
    full.declinedFrameGeneration = true;
    full.customDLLs = {CustomDLL{"d3dx9_43.dll", PEMachine::x86}};
    Game tool(*Uuid::fromString("00000000-0000-4000-8000-000000000002"), "Tool", "/Apps/Tool", "tool.exe");
    tool.dateAdded = Date::fromReferenceSeconds(12345);
    tool.isApp = true;

    GameLibrary library(file);
    library.add(full);
    library.add(tool);
    EXPECT_EQ(readFile(file), goldenLibrary);

    // Checks the reading direction too: the same bytes must give back equal games in the same
    // order.
    GameLibrary reopened(file);
    ASSERT_EQ(reopened.games().size(), 2u);
    EXPECT_EQ(reopened.games()[0], full);
    EXPECT_EQ(reopened.games()[1], tool);
}

TEST(GameLibrary, ManyRecordsRoundTripExactly) {
    TempDir dir;
    // The varying fields of a sample game repeat after 42 games (2 × 3 × 7), so 300 games cover
    // each mix several times.
    const auto games = sampleGames(300);
    JSONFileStore<GameLibrary::Document>(dir / "library.json").save({1, games});
    GameLibrary library(dir / "library.json");
    EXPECT_EQ(library.games(), games);
}

TEST(GameLibrary, ALargeFileReadGameByGameGivesWhatTheWholeDocumentGives) {
    TempDir dir;
    auto games = sampleGames(1500);
    // Line breaks within a text are escaped in JSON, so they must not be mistaken for the line
    // breaks between games.
    games[700].notes = "Line one\nline two, then \"a quote\" and a tab\t";
    // This value imitates the text that stands between two games in the file: a comma, a line
    // break, four spaces and a brace.
    games[701].environment["WINEDLLOVERRIDES"] = ",\n    {";
    // Sample games have one DLL each, so this is the first place where two DLLs follow one
    // another. The first case below finds that spot and indents it like a boundary between games.
    games[800].customDLLs.push_back(CustomDLL{"xinput1_3.dll", PEMachine::x86});
    // Longer than a part of the file is read ahead at first.
    games[1100].notes = std::string(300000, 'n');
    const fs::path file = dir / "library.json";
    JSONFileStore<GameLibrary::Document>(file).save({1, games});
    const std::string written = readFile(file);
    const bool severalCores = std::thread::hardware_concurrency() > 1;

    // The whole document's decode, and what the store gives for the file: the same games, or for
    // a file that cannot be decoded, none and a copy set aside.
    auto wholeDocument = [](const std::string& text) -> std::optional<std::vector<Game>> {
        // Only a DecodingError counts as undecodable; any other exception escapes and fails the
        // test.
        try {
            return GameLibrary::Document::decode(JSONDocument(text).root()).games;
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    };
    // A damaged file yields the fallback document, whose list is empty just like that of a library
    // without games. The reported copy tells the two apart, and the empty optional makes the
    // result comparable with the whole document's decode.
    auto stored = [](const fs::path& path) -> std::optional<std::vector<Game>> {
        auto loaded = JSONFileStore<GameLibrary::Document>(path).loadReporting([] { return GameLibrary::Document{}; });
        if (loaded.report.damagedFileCopy)
            return std::nullopt;
        return loaded.value.games;
    };

    // Reading game by game is expected to give a result only with more than one hardware thread; a
    // count of 0, meaning unknown, is treated like one. Without a result the store must still
    // deliver the same games, which the two checks after this one confirm.
    const auto byGames = GameLibrary::Document::decodeWrittenFile(file);
    EXPECT_EQ(byGames.has_value(), severalCores);
    if (byGames) {
        EXPECT_EQ(byGames->games, games);
    }
    EXPECT_EQ(stored(file), games);
    EXPECT_EQ(GameLibrary(file).games(), games);

    // Files not as the library writes them, or damaged: the whole document decides.
    auto replaced = [&](const std::string& from, const std::string& to, bool last = false) {
        // Starts from a fresh copy of the written text, so the changes of one case do not reach
        // the next.
        std::string text = written;
        const std::size_t at = last ? text.rfind(from) : text.find(from);
        // If the pattern is not there, its text is reported, and replace then throws for the
        // invalid position. A case can therefore not quietly test the unchanged file.
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Games are indented by four spaces, their keys by six and the DLL objects in a game's list by
    // eight.
    const std::string indent = "\n" + std::string(8, ' ');
    struct Case {
        const char* what;
        std::string text;
        bool decodes;
    };
    // The cases marked true are valid documents in a layout other than the library's own and must
    // still give all the games. The others must fail in the whole decode as well. Strings with a
    // NUL byte are built with an explicit length, 17 and 9 bytes, because otherwise they would end
    // at the NUL.
    const Case cases[] = {
        // Two of a game's DLLs indented as games are: a split there leaves no whole game.
        {"inner line indented as a game", replaced("}," + indent + "{", "},\n    {"), true},
        {"another version", replaced("\"version\" : 1", "\"version\" : 4"), true},
        {"a key beside the games", replaced("\"version\" : 1", "\"extra\" : 0,\n  \"version\" : 1"), true},
        {"a line ending after the text", written + "\n", true},
        // A piece holding two games is not one whole object.
        {"two games on one line", replaced("},\n    {", "}, {"), true},
        {"a game of the wrong kind", replaced("\"name\" : \"Game 900 ", "\"name\" : 3, \"x\" : \" "), false},
        {"a game missing a key", replaced("\"executableRelativePath\" : \"Bin\\/x64\\/Game1499.exe\",", "", true),
         false},
        {"broken text in the last game", replaced("\"Notes for game 1499\"", "\"Notes for game 1499", true), false},
        {"a NUL byte in the first game", replaced("Notes for game 0", std::string("Notes\0 for game 0", 17)), false},
        // Where a text holds a NUL byte, it ends: here in the middle of the list.
        {"a NUL byte after the first game", replaced("},\n    {", std::string("}\0,\n    {", 9)), false},
        {"a game cut short", written.substr(0, written.size() / 2) + "\n  ],\n  \"version\" : 1\n}", false},
    };
    for (const auto& c : cases) {
        // The label doubles as the file name, so labels must differ from each other and be valid
        // in a path.
        const fs::path path = dir / (std::string(c.what) + ".json");
        writeFile(path, c.text);
        // The game-by-game reader declines with an empty result for damaged files and odd layouts
        // alike; it does not judge which of the two it met.
        EXPECT_FALSE(GameLibrary::Document::decodeWrittenFile(path)) << c.what;
        const auto whole = wholeDocument(c.text);
        EXPECT_EQ(whole.has_value(), c.decodes) << c.what;
        EXPECT_EQ(stored(path), whole) << c.what;
        if (c.decodes) {
            EXPECT_EQ(whole, games) << c.what;
        }
    }
}

TEST(GameLibrary, DocumentNeedsBothKeysWithTheRightKinds) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // The version must be a whole number, but its value is not checked, so 7 and -3 decode while
    // 1.5 and "1" do not. Unknown keys are ignored. A null is refused just like a missing key, and
    // one wrong field in one game fails the document.
    const Case cases[] = {
        {R"({"version": 1, "games": []})", true},
        {R"({"version": 7, "games": [], "extra": {"x": 1}})", true},
        {R"({"version": -3, "games": []})", true},
        {R"({"games": []})", false},
        {R"({"version": 1})", false},
        {R"({"version": null, "games": []})", false},
        {R"({"version": 1, "games": null})", false},
        {R"({"version": "1", "games": []})", false},
        {R"({"version": 1.5, "games": []})", false},
        {R"({"version": 1, "games": {}})", false},
        {R"({"version": 1, "games": [{"id": "6F1C2A9E-3B7D-4C1E-9A2B-0C4D5E6F7A8B", "name": "x",
             "folder": "file:///G/", "isApp": "yes", "executableRelativePath": "a.exe"}]})",
         false},
        {R"([])", false},
    };
    for (const auto& c : cases) {
        if (c.decodes) {
            EXPECT_NO_THROW(GameLibrary::Document::decode(parseJSON(c.json))) << c.json;
        } else {
            EXPECT_THROW(GameLibrary::Document::decode(parseJSON(c.json)), DecodingError) << c.json;
        }
    }
}

TEST(GameLibrary, MissingFileGivesAnEmptyLibraryWithoutWriting) {
    TempDir dir;
    GameLibrary library(dir / "library.json");
    EXPECT_TRUE(library.games().empty());
    // Opening must not create the file; it first appears with a save.
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(GameLibrary, UndecodableFileIsSetAsideAndTheNextSaveWritesVersionOne) {
    // The three bodies lack the version, lack a game's executable path, and stop in the middle of
    // the list.
    const std::string bodies[] = {
        R"({"games": []})",
        // One bad record makes the whole file undecodable.
        R"({"version": 1, "games": [{"id": "6F1C2A9E-3B7D-4C1E-9A2B-0C4D5E6F7A8B", "name": "x",
            "folder": "file:///G/"}]})",
        "{\"version\": 1, \"games\": [",
    };
    for (const auto& body : bodies) {
        TempDir dir;
        const fs::path file = dir / "library.json";
        writeFile(file, body);
        GameLibrary library(file);
        EXPECT_TRUE(library.games().empty()) << body;
        // The sorted list puts "library.json" before "library.json.corrupt-...", because a name
        // comes before any longer name that begins with it. The copy is therefore at index 1.
        auto names = namesIn(dir.path());
        ASSERT_EQ(names.size(), 2u) << body;
        EXPECT_TRUE(names[1].starts_with("library.json.corrupt-")) << names[1];
        EXPECT_EQ(readFile(dir / names[1]), body);
        EXPECT_EQ(library.loadReport().damagedFileCopy, dir / names[1]);

        // With the damaged text kept in the copy, saving is allowed again, and the file then holds
        // just the new game.
        library.add(sampleGame(1));
        auto doc = decodeFile(file);
        EXPECT_EQ(doc.version, 1);
        EXPECT_EQ(doc.games, std::vector<Game>{sampleGame(1)});
    }
}

TEST(GameLibrary, AnyVersionLoadsAndIsWrittenBackAsOne) {
    TempDir dir;
    const fs::path file = dir / "library.json";
    // The library itself writes version 1, so the 7 is put into the encoded JSON by hand.
    Json stored = GameLibrary::Document{1, {sampleGame(4)}}.encode();
    stored["version"] = 7;
    const std::string text = writeJSON(stored);
    writeFile(file, text);

    GameLibrary library(file);
    ASSERT_EQ(library.games().size(), 1u);
    EXPECT_EQ(library.games()[0], sampleGame(4));

    // An unknown id neither changes the list nor touches the file.
    Game stranger = sampleGame(99);
    library.update(stranger);
    EXPECT_EQ(library.games().size(), 1u);
    // Identical text proves that nothing was saved, since a save would have turned the 7 into a 1.
    EXPECT_EQ(readFile(file), text);

    // Removing an unknown id still rewrites the file: now as version 1 with the same games.
    library.remove(stranger.id);
    auto doc = decodeFile(file);
    EXPECT_EQ(doc.version, 1);
    EXPECT_EQ(doc.games, library.games());
}

TEST(GameLibrary, SharedIdsUpdateTheFirstAndRemoveAll) {
    TempDir dir;
    const fs::path file = dir / "library.json";
    GameLibrary library(file);
    // The twin has the same id as the first game and differs only in its notes, so the notes show
    // which of the two was used.
    Game a = sampleGame(1), b = sampleGame(2), twin = sampleGame(1);
    twin.notes = "twin";
    library.add(a);
    library.add(b);
    library.add(twin);
    // A lookup returns the first match in list order.
    EXPECT_EQ(library.game(a.id)->notes, a.notes);

    Game edited = a;
    edited.notes = "edited";
    library.update(edited);
    ASSERT_EQ(library.games().size(), 3u);
    EXPECT_EQ(library.games()[0].notes, "edited");
    EXPECT_EQ(library.games()[2].notes, "twin");
    EXPECT_EQ(decodeFile(file).games, library.games());

    // The list goes from edited, b, twin to b alone: remove takes each game with the id, where
    // update changed just the first.
    library.remove(a.id);
    EXPECT_EQ(library.games(), std::vector<Game>{b});
    EXPECT_EQ(decodeFile(file).games, std::vector<Game>{b});
    EXPECT_FALSE(library.game(a.id).has_value());
    EXPECT_EQ(library.game(b.id), b);
}

// A change writes only its own game again; the file must still be the whole library's write.
TEST(GameLibrary, EveryChangeLeavesTheWholeLibrarysWrite) {
    TempDir dir;
    const fs::path file = dir / "library.json";
    // Encodes the complete list from memory anew, independent of how the library put its file
    // together.
    const auto expected = [&](const GameLibrary& library) {
        return writeJSON(GameLibrary::Document{1, library.games()}.encode());
    };
    // Held by pointer so that one step can replace the library with a newly opened one.
    auto library = std::make_unique<GameLibrary>(file);
    Game edited = sampleGame(2);
    edited.notes = "edited \u00FC";
    Game twin = sampleGame(1);
    twin.name = "twin";
    // The steps build on each other and must stay in this order. The ids go from 1, to 1 2 3 4 5
    // 1, to 2 3 4 5 once both ones are removed, to 2 3 4, to none, and finally to 9.
    const struct {
        const char* step;
        std::function<void(GameLibrary&)> change;
    } steps[] = {
        {"first add", [](GameLibrary& l) { l.add(sampleGame(1)); }},
        {"more adds",
         [&](GameLibrary& l) {
             for (unsigned i = 2; i < 6; ++i)
                 l.add(sampleGame(i));
             l.add(twin);
         }},
        {"update in the middle", [&](GameLibrary& l) { l.update(edited); }},
        {"remove both of an id", [](GameLibrary& l) { l.remove(sampleGame(1).id); }},
        {"reopened, then updated",
         [&](GameLibrary& l) {
             edited.notes = "after reopening";
             l.update(edited);
         }},
        {"remove the last", [](GameLibrary& l) { l.remove(sampleGame(5).id); }},
        {"remove all",
         [](GameLibrary& l) {
             for (unsigned i = 2; i < 5; ++i)
                 l.remove(sampleGame(i).id);
         }},
        {"add to the emptied library", [](GameLibrary& l) { l.add(sampleGame(9)); }},
    };
    for (const auto& s : steps) {
        // A library that was just opened has saved nothing itself, so its first change has to work
        // from what it read out of the file.
        if (std::string(s.step) == "reopened, then updated")
            library = std::make_unique<GameLibrary>(file);
        s.change(*library);
        // Compared after each step, so a mismatch is reported at the change that caused it.
        EXPECT_EQ(readFile(file), expected(*library)) << s.step;
    }
    EXPECT_EQ(library->games(), std::vector<Game>{sampleGame(9)});
}

// A library that has saved one game, and the text it saved: refused changes must leave that text.
struct OneSavedGame {
    TempDir dir;
    // Members are initialized in the order they are declared: the file path needs the folder, and
    // the library needs the path.
    const fs::path file = dir / "library.json";
    GameLibrary library{file};
    std::string saved;
    OneSavedGame() {
        library.add(sampleGame(1));
        saved = readFile(file);
    }
};

// A game that cannot be written fails every save while it is in the library, as it always did.
TEST(GameLibrary, AGameThatCannotBeWrittenFailsEachSaveUntilItIsMended) {
    OneSavedGame f;
    GameLibrary& library = f.library;
    Game broken = sampleGame(2);
    // JSON has no way to write infinity, so encoding this game fails.
    broken.dateAdded = Date::fromReferenceSeconds(std::numeric_limits<double>::infinity());
    // The first attempt adds the broken game, which stays in memory although the save fails. The
    // second updates a healthy game with unchanged content and must fail too, because the broken
    // one is still in the list.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0)
                library.add(broken);
            else
                library.update(sampleGame(1));
            FAIL() << "a save with an infinite date succeeded";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
        }
        EXPECT_EQ(readFile(f.file), f.saved);
    }
    EXPECT_EQ(library.games().size(), 2u);
    // Replaces the broken game by a writable one with the same id. This save succeeds and brings
    // in the game that the failed add could not write.
    library.update(sampleGame(2));
    EXPECT_EQ(readFile(f.file), writeJSON(GameLibrary::Document{1, {sampleGame(1), sampleGame(2)}}.encode()));
}

TEST(GameLibrary, FailedSaveThrowsAndKeepsTheChangeInMemory) {
    TempDir dir;
    // A regular file takes the place of the parent folder, so nothing can be created below it.
    // Opening the library there does not throw; the first save does.
    writeFile(dir / "not-a-folder", "x");
    GameLibrary library(dir / "not-a-folder" / "library.json");
    try {
        library.add(sampleGame(5));
        FAIL() << "saving into a file as if it were a folder succeeded";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
    }
    // Memory runs ahead of the disk after a failed save: the added game stays, and the removal
    // below takes effect in the list although it throws as well.
    EXPECT_EQ(library.games(), std::vector<Game>{sampleGame(5)});
    EXPECT_THROW(library.remove(sampleGame(5).id), NuvikError);
    EXPECT_TRUE(library.games().empty());
}

// With every file descriptor in use at start the file cannot be opened; taking that for a missing
// file made the next save write a one-game library over five games.
TEST(GameLibrary, FileUnreadableAtStartIsNotReplacedByTheNextSave) {
#ifdef NUVIK_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizer runtime itself needs file descriptors while they are all taken";
#endif
    TempDir dir;
    const fs::path file = dir / "library.json";
    const auto five = sampleGames(5);
    JSONFileStore<GameLibrary::Document>(file).save({1, five});
    const std::string saved = readFile(file);

    // Empty at first, so that the library can be constructed inside the block where no descriptor
    // is free and used after it.
    std::optional<GameLibrary> library;
    {
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
        struct rlimit low = old;
        // Only the soft limit is lowered, which keeps the loop short and lets the process raise it
        // again without special rights.
        low.rlim_cur = 256;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> held;
        // Duplicates standard input until no descriptor is left, which is when dup returns a
        // negative number.
        for (int fd; (fd = ::dup(0)) >= 0;)
            held.push_back(fd);
        library.emplace(file);
        // The descriptors are given back before the checks, so the later reads and the attempted
        // save fail for no other reason than the recorded refusal.
        for (int fd : held)
            ::close(fd);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    }
    // The list is empty because the file could not be read, not because there are no games;
    // saveRefusal is what tells the two apart.
    EXPECT_TRUE(library->games().empty());
    ASSERT_TRUE(library->loadReport().saveRefusal);
    EXPECT_EQ(library->loadReport().saveRefusal->errorCase(), NuvikError::Case::persistenceFailed);

    try {
        library->add(sampleGame(6));
        ADD_FAILURE() << "saved over a library it could not read";
    } catch (const NuvikError& e) {
        // The save is refused with the very error recorded at load, even though the file could be
        // opened by now.
        EXPECT_EQ(e, *library->loadReport().saveRefusal);
    }
    EXPECT_EQ(readFile(file), saved);
    // A library opened under normal conditions finds the five games again.
    EXPECT_EQ(GameLibrary(file).games(), five);
}

TEST(GameLibrary, FIFONamedLibraryDoesNotBlockStartUp) {
    TempDir dir;
    const fs::path file = dir / "library.json";
    test::makeFifo(file);
    std::optional<GameLibrary> library;
    // Opening a FIFO normally waits for the other end, so a plain open in the constructor would
    // hang the start.
    EXPECT_TRUE(test::finishesPromptly(file, [&] { library.emplace(file); }));
    EXPECT_TRUE(library->games().empty());
    EXPECT_TRUE(library->loadReport().saveRefusal);
    EXPECT_THROW(library->add(sampleGame(1)), NuvikError);
    // Neither loading nor the refused save replaced the FIFO with a regular file.
    EXPECT_TRUE(fs::is_fifo(file));
}

// A file name that is not UTF-8 would be stored with U+FFFD in its place, and the game's
// executable would never be found again.
TEST(GameLibrary, TextThatCannotBeStoredExactlyIsRefusedBeforeAnyChange) {
    OneSavedGame f;
    GameLibrary& library = f.library;

    Game badPath = sampleGame(2);
    // The byte E9 announces a longer UTF-8 sequence, but a dot follows, so the text is not valid.
    badPath.executableRelativePath = "Bin/Caf\xE9.exe";
    Game badArgument = sampleGame(3);
    // These two bytes are an overlong form of the slash, which UTF-8 forbids. Here the bad text
    // sits in an argument, so the check must cover more than the path.
    badArgument.arguments = {"-map", "\xC0\xAF"};
    for (const Game& game : {badPath, badArgument}) {
        try {
            library.add(game);
            ADD_FAILURE() << "stored a name that would read back changed";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
            EXPECT_NE(e.errorDescription().find("UTF-8"), std::string::npos) << e.errorDescription();
        }
    }
    Game edited = sampleGame(1);
    edited.executableRelativePath = badPath.executableRelativePath;
    // An update is checked in the same way. Unlike a save that fails on disk, this refusal leaves
    // the list in memory unchanged, as the next check shows.
    EXPECT_THROW(library.update(edited), NuvikError);
    EXPECT_EQ(library.games(), std::vector<Game>{sampleGame(1)});
    EXPECT_EQ(readFile(f.file), f.saved);

    // A folder with such a name is stored as a file URL, which keeps every byte.
    Game oddFolder = sampleGame(4);
    oddFolder.folder = "/Games/Caf\xE9";
    library.add(oddFolder);
    // Reads the folder through a second library, so the value comes from the file and not from
    // memory.
    EXPECT_EQ(GameLibrary(f.file).games().back().folder, oddFolder.folder);
}

// The list is handed out by value: a change made after the call cannot leave the caller holding
// a list that has moved.
static_assert(!std::is_reference_v<decltype(std::declval<const GameLibrary&>().games())>);

TEST(GameLibrary, LoadingIgnoresLeftoverTemporaryFiles) {
    TempDir dir;
    const fs::path file = dir / "library.json";
    const std::string other = writeJSON(GameLibrary::Document{1, {sampleGame(9)}}.encode());
    // This leftover is a complete, valid library and the next is cut short. If loading took up
    // either of them, a game would appear or a damaged copy would be set aside.
    writeFile(dir / ".library.json.nuvik-tmp-Ab12Cd", other);
    writeFile(dir / ".library.json.nuvik-tmp-Zz99Yy", "{\"version\": 1, \"ga");

    // There is no library.json yet, so the valid leftover is the only source a game could have
    // come from.
    EXPECT_TRUE(GameLibrary(file).games().empty());

    JSONFileStore<GameLibrary::Document>(file).save({1, {sampleGame(3)}});
    EXPECT_EQ(GameLibrary(file).games(), std::vector<Game>{sampleGame(3)});
    // Neither leftover was read as data nor treated as damage.
    for (const auto& name : namesIn(dir.path())) {
        EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << name;
    }
}

// A child process saves again and again while the parent kills it at random moments: the file must
// always hold the last completed save or the one in progress, and nothing else may look like data.
TEST(GameLibraryCrashSafety, KilledSavesLeaveTheOldOrTheNewLibrary) {
    TempDir dir;
    const fs::path file = dir / "library.json";
    // Enough games to make a save take a noticeable time, so that a kill can land inside it.
    const unsigned gameCount = 600;
    const auto base = sampleGames(gameCount);
    JSONFileStore<GameLibrary::Document>(file).save({1, base});

    // Time one save so the kills spread over whole saves.
    auto t0 = std::chrono::steady_clock::now();
    // Times a save over an existing file, which is also what the child does. The result is raised
    // to at least 1000 microseconds so that the range of delays never shrinks to almost nothing.
    JSONFileStore<GameLibrary::Document>(file).save({1, base});
    const auto saveMicros = std::max<long long>(
        1000, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());

    // Both ends are the same program, so the struct goes through the pipe as raw bytes. A kind of
    // 0 is sent once, when the child has loaded the library and is about to begin saving.
    struct Message {
        std::int32_t kind; // 1: about to save `counter`, 2: saved it
        std::int64_t counter;
    };
    // Reads 12 from "saved #12". Callers first check that the notes contain a '#', because the
    // original notes have no number at their start and stoll would throw.
    auto counterOf = [](const Game& g) { return std::stoll(g.notes.substr(g.notes.find('#') + 1)); };

    std::mt19937 rng(20240501);
    // Up to three times the length of a save: at 2 ms per save, a kill comes 0 to 6 ms after the
    // child is ready.
    std::uniform_int_distribution<long long> delay(0, saveMicros * 3);
    // The value -1 stands for the original list, before any counter was saved.
    long long lastCounter = -1;
    int rounds = 0, killedMidSave = 0;
    std::set<std::string> leftoverTemporaries;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Runs for about two seconds, and for at least four rounds on a slow machine.
    while (rounds < 4 || std::chrono::steady_clock::now() < deadline) {
        ++rounds;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            // Opens whatever the previous kill left behind. The child leaves through _exit on
            // failure, so the test framework's clean-up does not run a second time in the copied
            // process.
            GameLibrary library(file);
            if (library.games().size() != gameCount)
                _exit(4);
            Game first = library.games()[0];
            // Continues after the counter in the file: with "saved #41" found, the first save is
            // 42. Counters keep growing over the rounds, so each names one state of the file.
            long long counter = first.notes.find('#') == std::string::npos ? 0 : counterOf(first) + 1;
            Message ready{0, counter};
            if (write(fds[1], &ready, sizeof ready) != sizeof ready)
                _exit(5);
            for (;; ++counter) {
                first.notes = "saved #" + std::to_string(counter);
                Message m{1, counter};
                // Announced before the save and confirmed after it, so the parent can tell which
                // states the file may hold at the moment of the kill.
                if (write(fds[1], &m, sizeof m) != sizeof m)
                    _exit(5);
                try {
                    library.update(first);
                } catch (...) {
                    _exit(3);
                }
                m.kind = 2;
                if (write(fds[1], &m, sizeof m) != sizeof m)
                    _exit(5);
            }
        }
        // Must come before the reads: while the parent held its own write end, the loop below
        // would wait forever instead of seeing the end of the pipe.
        close(fds[1]);
        Message m{};
        // Waits for the ready message, so the random delay starts after loading. If the child
        // ended early, the read returns 0 and the round fails here.
        ASSERT_EQ(read(fds[0], &m, sizeof m), static_cast<ssize_t>(sizeof m)) << "child did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended by itself: " << status;

        long long completed = -1, started = -1;
        // Messages stay in the pipe after the child is dead. The loop keeps the last counter of
        // each kind and stops when the pipe is empty.
        while (read(fds[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m)) {
            (m.kind == 1 ? started : completed) = m.counter;
        }
        close(fds[0]);
        // The last save was announced but not confirmed, for example started 8 and completed 7.
        if (started > completed)
            ++killedMidSave;

        // The file decodes, and to exactly the old or the new library.
        GameLibrary::Document doc;
        ASSERT_NO_THROW(doc = decodeFile(file)) << "round " << rounds;
        ASSERT_EQ(doc.games.size(), gameCount);
        const long long found = doc.games[0].notes.find('#') == std::string::npos ? -1 : counterOf(doc.games[0]);
        // If the child was killed before its first confirmed save, the older of the two allowed
        // states is the one found in the previous round.
        const long long previous = completed >= 0 ? completed : lastCounter;
        // With started 8 and completed 7, the file may hold 7 or 8. Finding 8 is right when the
        // kill came after the save had finished but before its confirmation was sent.
        EXPECT_TRUE(found == previous || (started > completed && found == started))
            << "round " << rounds << ": file holds " << found << ", last completed " << completed << ", started "
            << started;
        // The child changes only the first game, so a sample of the others, 1, 98, 195 and so on,
        // must equal the original list.
        for (unsigned i = 1; i < gameCount; i += 97)
            ASSERT_EQ(doc.games[i], base[i]);
        lastCounter = found;

        // Anything beside the file is a store temporary, which loading must not take for data.
        for (const auto& name : namesIn(dir.path())) {
            if (name == "library.json")
                continue;
            ASSERT_TRUE(isStoreTemporary(name)) << name;
            // Leftovers stay in the folder from round to round; the set counts each name once.
            leftoverTemporaries.insert(name);
        }
        // Loads with the leftovers lying beside the file and must still give exactly what the file
        // holds.
        ASSERT_EQ(GameLibrary(file).games(), doc.games);
    }
    // Without one interrupted save the checks above would pass and prove nothing about crashes.
    EXPECT_GT(killedMidSave, 0) << "no kill landed during a save in " << rounds << " rounds";
    std::cout << rounds << " rounds, " << killedMidSave << " killed mid-save, save takes about " << saveMicros
              << " us, " << leftoverTemporaries.size() << " temporary files left behind\n";
}
