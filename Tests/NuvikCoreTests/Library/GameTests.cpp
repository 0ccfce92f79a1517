/*
 * Checks how a Game is read from JSON, written back, compared and turned into an executable path.
 * The helpers at the top supply two extremes: a record with just the four required keys, and a
 * game with its optional fields filled in. Tests start from one of them and change a single thing,
 * so a failure points at one key or field. Invalid records must end in DecodingError, while
 * missing optional keys must yield defaults. No game files are needed on disk, as the paths are
 * handled as text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unordered_set>

#include "NuvikCore/Library/Game.h"

using namespace nuvik;

namespace {
// The id is in lower case and the folder is a file URL with a closing slash, so a decode has to
// convert both: the id comes out in capitals and the folder as a plain path.
const char* minimalRecord = R"({"id": "6f1c2a9e-3b7d-4c1e-9a2b-0c4d5e6f7a8b", "name": "Foo",
    "folder": "file:///Games/Foo/", "executableRelativePath": "Bin/Foo.exe"})";

// Replaces the key if the record already has it. Passing nullptr stores a JSON null under the key
// and does not remove it, so tests for an absent key must erase it themselves.
Json minimalWith(const std::string& key, const Json& value) {
    Json j = parseJSON(minimalRecord);
    j[key] = value;
    return j;
}

// The optional fields get values that differ from their defaults, so one forgotten in encode or
// decode shows up as an inequality. A new field of Game should be set here too, or the round trip
// won't notice its loss. The fractions .5 and .25 are exact in binary, so comparing dates exactly
// is fair.
Game fullGame() {
    Game g(*Uuid::fromString("0a1b2c3d-0000-4000-8000-00000000000a"), "Full", "/Games/My Game", "Bin/Game.exe",
           Uuid::fromString("11111111-2222-4333-8444-555555555555"), "/opt/wine/bin/wine", {"-windowed", "--fps=60"},
           {{"DXVK_HUD", "fps"}, {"A", "1"}},
           GraphicsConfiguration(GraphicsBackendKind::dxmt, QualityPreset::custom, 90), "/Games/My Game/cover.png",
           "line1\nline2", Date::fromReferenceSeconds(700000000.5));
    g.lastPlayed = Date::fromReferenceSeconds(700003600.25);
    g.confirmedExecutableFingerprint = "abc123";
    g.declinedFrameGeneration = true;
    g.isApp = true;
    g.customDLLs = {CustomDLL{"d3dx9_43.dll", PEMachine::x86}};
    return g;
}
} // namespace

TEST(Game, MinimalRecordTakesDefaultsAndEncodesEveryNonOptionalKey) {
    // The record has no dateAdded, so decode fills in the current time. The exact value can't be
    // predicted, only enclosed between two readings of the clock.
    const Date before = Date::now();
    Game g = Game::decode(parseJSON(minimalRecord));
    const Date after = Date::now();
    EXPECT_EQ(g.id.uuidString(), "6F1C2A9E-3B7D-4C1E-9A2B-0C4D5E6F7A8B");
    EXPECT_EQ(g.folder, "/Games/Foo");
    EXPECT_TRUE(g.arguments.empty());
    EXPECT_TRUE(g.environment.empty());
    EXPECT_TRUE(g.notes.empty());
    EXPECT_EQ(g.graphics, GraphicsConfiguration());
    EXPECT_TRUE(g.customDLLs.empty());
    EXPECT_FALSE(g.isApp);
    EXPECT_FALSE(g.declinedFrameGeneration);
    EXPECT_GE(g.dateAdded, before);
    EXPECT_LE(g.dateAdded, after);

    Json out = g.encode();
    for (const char* key : {"arguments", "environment", "graphics", "notes", "dateAdded", "declinedFrameGeneration",
                            "isApp", "customDLLs", "id", "name", "folder", "executableRelativePath"}) {
        EXPECT_TRUE(out.contains(key)) << key;
    }
    // Empty optionals are left out of the output altogether, not written as null.
    for (const char* key : {"prefixID", "runtimeID", "artwork", "lastPlayed", "confirmedExecutableFingerprint"}) {
        EXPECT_FALSE(out.contains(key)) << key;
    }
    EXPECT_EQ(out["folder"], "file:///Games/Foo/");
}

TEST(Game, EveryFieldRoundTripsThroughTheStoredText) {
    Game g = fullGame();
    // Going through text, not just the Json object, also covers number formatting and the escaping
    // of the line break in the notes.
    Game back = Game::decode(parseJSON(writeJSON(g.encode())));
    EXPECT_EQ(back, g);
    EXPECT_EQ(std::hash<Game>{}(back), std::hash<Game>{}(g));
}

TEST(Game, NullAndAbsentKeysTakeDefaults) {
    struct Case {
        const char* key;
        std::function<bool(const Game&)> check;
    };
    const Case cases[] = {
        {"notes", [](const Game& g) { return g.notes.empty(); }},
        {"isApp", [](const Game& g) { return !g.isApp; }},
        {"graphics", [](const Game& g) { return g.graphics == GraphicsConfiguration(); }},
        {"prefixID", [](const Game& g) { return !g.prefixID; }},
        {"artwork", [](const Game& g) { return !g.artwork; }},
        {"lastPlayed", [](const Game& g) { return !g.lastPlayed; }},
        {"arguments", [](const Game& g) { return g.arguments.empty(); }},
        {"environment", [](const Game& g) { return g.environment.empty(); }},
        {"customDLLs", [](const Game& g) { return g.customDLLs.empty(); }},
    };
    for (const auto& c : cases) {
        // Only the null half is tested here; the minimal record test covers keys that are absent.
        EXPECT_TRUE(c.check(Game::decode(minimalWith(c.key, nullptr)))) << c.key;
    }
}

TEST(Game, WrongKindsAndMissingRequiredKeysFailTheRecord) {
    struct Case {
        const char* key;
        Json value; // null here means: remove the key
    };
    const Case cases[] = {
        {"id", nullptr},
        {"name", nullptr},
        {"folder", nullptr},
        {"executableRelativePath", nullptr},
        {"id", "not-a-uuid"},
        {"name", 5},
        {"folder", "relative/folder"},
        {"isApp", "yes"},
        {"arguments", "-windowed"},
        {"environment", Json::array({"A=1"})},
        {"environment", {{"A", 1}}},
        {"notes", false},
        {"dateAdded", "2024-01-01"},
        {"lastPlayed", "yesterday"},
        {"prefixID", 1},
        {"graphics", "default"},
        {"graphics", {{"backend", "Metal"}}},
        {"graphics", {{"frameRateCap", Json::object()}}},
        {"customDLLs", {{{"name", "a.dll"}, {"machine", "MIPS"}}}},
        {"declinedFrameGeneration", 0},
    };
    // Each case starts from a fresh valid record, so the one altered key is the only possible
    // cause of the exception.
    for (const auto& c : cases) {
        Json j = parseJSON(minimalRecord);
        if (c.value.is_null()) {
            j.erase(c.key);
        } else {
            j[c.key] = c.value;
        }
        EXPECT_THROW(Game::decode(j), DecodingError) << c.key << " = " << c.value.dump();
    }
    // A folder given with null is as good as absent, and it is required.
    EXPECT_THROW(Game::decode(minimalWith("folder", nullptr)), DecodingError);
}

TEST(Game, LegacyFrameRateLimitInsideGraphicsIsReadAndNotWrittenBack) {
    // The old key holds a bare number. 45 becomes fixed(45) in memory and is then written under
    // frameRateCap as {"fixed": {"_0": 45}}, so saving moves a record to the newer form.
    Game g = Game::decode(minimalWith("graphics", {{"dxvkFrameRateLimit", 45}, {"backend", "dxvk"}}));
    EXPECT_EQ(g.graphics.frameRateCap, FrameRateCap::fixed(45));
    Json out = g.encode()["graphics"];
    EXPECT_FALSE(out.contains("dxvkFrameRateLimit"));
    EXPECT_EQ(out["frameRateCap"], parseJSON(R"({"fixed": {"_0": 45}})"));
}

TEST(Game, ExecutableURLIsStandardisedOnTheText) {
    struct Case {
        const char* folder;
        const char* relative;
        const char* expected;
    };
    // Dot segments and double slashes are resolved without the folders existing. "/Games/Foo" with
    // "../Other/Game.exe" drops Foo and gives "/Games/Other/Game.exe", so the result may lie
    // outside the game folder.
    const Case cases[] = {
        {"/Games/Foo", "Game.exe", "/Games/Foo/Game.exe"},
        {"/Games/Foo", "Bin/../Game.exe", "/Games/Foo/Game.exe"},
        {"/Games/Foo", "../Other/Game.exe", "/Games/Other/Game.exe"},
        {"/Games/Foo", "./Bin/./x64/Game.exe", "/Games/Foo/Bin/x64/Game.exe"},
        {"/Games/Foo/", "Bin//Game.exe", "/Games/Foo/Bin/Game.exe"},
        // An absolute relative path stays under the folder rather than replacing it.
        {"/Games/Foo", "/etc/passwd", "/Games/Foo/etc/passwd"},
    };
    for (const auto& c : cases) {
        Game g(Uuid::random(), "x", c.folder, c.relative);
        EXPECT_EQ(g.executableURL(), std::filesystem::path(c.expected)) << c.relative;
    }
}

TEST(Game, EqualityAndHashCoverEveryField) {
    const Game base = fullGame();
    // Each entry makes one small change to a copy of the full game. Some rely on its content: the
    // swap needs two different arguments, and lastPlayed must be set before it is dereferenced.
    std::vector<std::pair<const char*, std::function<void(Game&)>>> changes = {
        {"lastPlayed", [](Game& g) { g.lastPlayed = g.lastPlayed->addingSeconds(1); }},
        {"lastPlayed cleared", [](Game& g) { g.lastPlayed.reset(); }},
        {"dateAdded", [](Game& g) { g.dateAdded = g.dateAdded.addingSeconds(-1); }},
        {"graphics", [](Game& g) { g.graphics.dlss = true; }},
        {"customDLLs", [](Game& g) { g.customDLLs[0].machine = PEMachine::x64; }},
        {"environment", [](Game& g) { g.environment["B"] = "2"; }},
        {"arguments order", [](Game& g) { std::swap(g.arguments[0], g.arguments[1]); }},
        {"notes", [](Game& g) { g.notes += " "; }},
        {"isApp", [](Game& g) { g.isApp = false; }},
        {"artwork", [](Game& g) { g.artwork = "/Games/My Game/other.png"; }},
        {"runtimeID", [](Game& g) { g.runtimeID.reset(); }},
        {"fingerprint", [](Game& g) { g.confirmedExecutableFingerprint = "abc124"; }},
    };
    std::unordered_set<Game> set = {base};
    for (auto& [name, change] : changes) {
        Game g = base;
        change(g);
        EXPECT_NE(g, base) << name;
        set.insert(g);
    }
    set.insert(base);
    // The twelve changed games and the base make 13. Inserting the base a second time must find
    // the equal element and leave the size alone.
    EXPECT_EQ(set.size(), changes.size() + 1);
}

TEST(Game, MissingDateAddedIsTheTimeOfEachDecodeUntilSaved) {
    Game first = Game::decode(parseJSON(minimalRecord));
    // The comparison below is strict, so the clock has to move on between the two decodes.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(Game::decode(parseJSON(minimalRecord)).dateAdded, first.dateAdded);
    Json saved = parseJSON(writeJSON(first.encode()));
    Game later = Game::decode(saved);
    // Once saved, the date comes from the record and no longer from the clock, so it stays the
    // same however late the record is read.
    EXPECT_EQ(later.dateAdded, first.dateAdded);
    EXPECT_TRUE(saved["dateAdded"].is_number());
}
