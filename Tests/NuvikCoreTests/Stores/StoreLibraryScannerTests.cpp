/*
 * Follows the stores' record files from text to library entries. The first tests hold keyValues,
 * the reader of Steam's quoted pairs, against an ICU regular expression on fixed, random and very
 * long texts. The next ones write manifests and .item files into a temporary environment and check
 * which games installedGames returns and which files it notes as skipped. The last ones give such
 * Found values, together with the launcher's own Game, to newEntries, and check that startsAGame
 * tells the resulting entries from the launcher. A name is therefore cleaned and sorted before it
 * becomes an entry, and the launch address travels along as the last argument.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include <unicode/regex.h>

#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Stores/StoreLibraryScanner.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using StoreLibraryScanner::Found;
using Pairs = std::map<std::string, std::string>;

// The reader's definition: the pattern the records were written for, searched with ICU's regular
// expressions, with "^" at every line start and the first value of a key kept.
Pairs keyValuesByPattern(std::string_view text) {
    // The white space and the quoted parts may run over line ends, so a key and its value can
    // stand on two lines and a key can contain a line break. Only the start of a match is tied to
    // a line start. A key needs at least one character, a value none. Being static, the pattern is
    // compiled once for the thousands of generated texts.
    static const auto pattern = UnicodeText::constantPattern(R"re(^\s*"([^"]+)"\s+"([^"]*)")re", UREGEX_MULTILINE);
    // The matcher refers to this string without copying it, so the string has to live as long as
    // the matcher.
    const icu::UnicodeString wide = UnicodeText::icuString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(wide, status));
    Pairs pairs;
    // Each search goes on from the end of the last match. A second pair on the same line is
    // therefore no longer at a line start and is passed over.
    while (U_SUCCESS(status) && matcher->find(status)) {
        // emplace leaves an existing key alone, which is what keeps the first value.
        pairs.emplace(UnicodeText::utf8(matcher->group(1, status)), UnicodeText::utf8(matcher->group(2, status)));
    }
    return pairs;
}

TEST(StoreKeyValues, ReadsTheQuotedPairsOfSteamText) {
    struct Case {
        const char* label;
        std::string text;
        Pairs expected;
    };
    // A block's name yields no pair because a brace, not a quote, follows it. In the escaped case
    // the value stops at the first inner quote, giving Say and a backslash, and the rest does not
    // begin a line. Doubled backslashes in Windows paths are returned doubled, so undoing them is
    // not the reader's work.
    const std::vector<Case> cases = {
        {"an app manifest",
         "\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"name\"\t\t\"Portal 2\"\n\t\"StateFlags\"\t\t\"4\"\n"
         "\t\"InstalledDepots\"\n\t{\n\t\t\"621\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"123\"\n\t\t}\n\t}\n}\n",
         {{"appid", "620"}, {"name", "Portal 2"}, {"StateFlags", "4"}, {"manifest", "123"}}},
        {"the first value of a repeated key wins, also over a nested one",
         "\"name\" \"First\"\n\"Block\"\n{\n  \"name\" \"Nested\"\n}\n\"name\" \"Last\"\n",
         {{"name", "First"}}},
        {"key and value on consecutive lines", "\"name\"\n\"Portal\"\n", {{"name", "Portal"}}},
        {"an escaped quote ends the value, the backslash kept",
         R"("name" "Say \"Hi\"")"
         "\n",
         {{"name", "Say \\"}}},
        {"an empty value counts, an empty key does not", "\"a\" \"\"\n\"\" \"b\"\n", {{"a", ""}}},
        {"letter case tells keys apart", "\"AppID\" \"1\"\n\"appid\" \"2\"\n", {{"AppID", "1"}, {"appid", "2"}}},
        {"a pair must begin its line", "x \"a\" \"1\"\n \"b\" \"2\"\n", {{"b", "2"}}},
        {"a second pair on the same line is not read", "\"a\" \"1\" \"b\" \"2\"\n", {{"a", "1"}}},
        {"a truncated value gives nothing", "\"appid\" \"620\"\n\"name\" \"Port", {{"appid", "620"}}},
        {"CR LF lines", "\"a\"\t\"1\"\r\n\"b\"\t\"2\"\r\n", {{"a", "1"}, {"b", "2"}}},
        {"lines broken by NEL and LINE SEPARATOR",
         "\"a\" \"1\"\u0085\"b\" \"2\"\u2028\"c\" \"3\"",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"a no-break space separates", "\"a\"\u00a0\"1\"\n", {{"a", "1"}}},
        {"a byte order mark is not white space", "\ufeff\"a\" \"1\"\n\"b\" \"2\"\n", {{"b", "2"}}},
        {"an empty apps block", "\"AppState\"\n{\n\"appid\" \"7\"\n\"apps\"\n{\n}\n}\n", {{"appid", "7"}}},
        {"libraryfolders.vdf, old form",
         "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1\"\n\t\"1\"\t\t\"D:\\\\Games\"\n}\n",
         {{"TimeNextStatsReport", "1"}, {"1", "D:\\\\Games"}}},
        {"libraryfolders.vdf, new form",
         "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files "
         "(x86)\\\\Steam\"\n\t\t\"apps\"\n\t\t{\n"
         "\t\t\t\"228980\"\t\t\"1\"\n\t\t}\n\t}\n}\n",
         {{"path", "C:\\\\Program Files (x86)\\\\Steam"}, {"228980", "1"}}},
        {"a key may span lines", "\"a\nb\" \"1\"\n", {{"a\nb", "1"}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoreLibraryScanner::keyValues(c.text), c.expected) << c.label;
        // The reference runs against the same expected pairs, so an error in the pattern would
        // show here before the generated texts rely on it.
        EXPECT_EQ(keyValuesByPattern(c.text), c.expected) << c.label << " (pattern)";
    }
}

TEST(StoreKeyValues, AgreesWithThePatternOnGeneratedTexts) {
    // The quote is listed three times among 22 pieces, so about one piece in seven is a quote and
    // complete pairs do come up. The others mix real white space with characters that only look
    // blank, such as the byte order mark and the zero-width space.
    const std::vector<std::string> pieces = {"\"",     "\"",     "\"",     " ",    "\t", "\n",    "\r",     "\v",
                                             "\f",     "a",      "B",      "\\",   "{",  "}",     "\u0085", "\u2028",
                                             "\u00a0", "\u3000", "\ufeff", "\xff", "é",  "\u200b"};
    // A fixed seed gives the same texts on each run, so a mismatch can be reproduced.
    std::mt19937 random(20261217);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % pieces.size()];
        // Ill-formed bytes are compared once repaired, as the pattern sees them.
        const std::string repaired = UnicodeText::withReplacementCharacters(text);
        // The raw text, which may hold the ill-formed byte, is read once more after this
        // comparison without an expectation: that call only has to return.
        ASSERT_EQ(StoreLibraryScanner::keyValues(repaired), keyValuesByPattern(repaired)) << text;
        (void)StoreLibraryScanner::keyValues(text);
    }
}

TEST(StoreKeyValues, LongTextsThatFailOnEveryLineReadWithoutRecursion) {
    // Each of these would cost the whole rest of the text at every line if the reader went back.
    std::string unclosedKeys;
    std::string unclosedValues;
    std::string blankLines(4'000'000, '\n');
    for (int i = 0; i < 400'000; ++i) {
        // The key opened on one line closes at the quote that opens the next. A letter follows
        // where white space is needed, so the match fails, and this repeats down the text.
        unclosedKeys += "\"key without end\n";
        unclosedValues += "\"key\" \"\n";
    }
    EXPECT_TRUE(StoreLibraryScanner::keyValues(unclosedKeys).empty());
    // The value opened on the first line closes at the quote that begins the second, so it is a
    // lone line break. The next match starts on the third line with the same key, and so on, which
    // leaves one pair.
    EXPECT_EQ(StoreLibraryScanner::keyValues(unclosedValues).size(), 1u);
    EXPECT_TRUE(StoreLibraryScanner::keyValues(blankLines).empty());
    blankLines += "\"a\" \"1\"";
    // Leading white space may span lines, so a pair behind four million blank lines must still be
    // found.
    EXPECT_EQ(StoreLibraryScanner::keyValues(blankLines), (Pairs{{"a", "1"}}));
}

TEST(StoreKeyValues, DecimalIntegersAsTheStateFlagsAreWritten) {
    // The whole text must be the number: one optional sign, then ASCII digits, with no blanks
    // trimmed. One more than INT64_MAX gives nothing instead of wrapping round, while INT64_MIN,
    // whose positive counterpart does not fit, is read. The Arabic-Indic four is refused here
    // although app ids accept such digits, as a manifest further down shows.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"4", 4},
        {"+1030", 1030},
        {"-2", -2},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 4", std::nullopt},
        {"4 ", std::nullopt},
        {"0x4", std::nullopt},
        {"٤", std::nullopt},
        {"+-4", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StoreLibraryScanner::decimalInteger(text), value) << text;
}

// An environment folder with the launchers' record folders in it.
struct StoreEnvironment {
    // Must be declared before prefix, whose initialiser takes its path from this folder.
    test::TempDir dir;
    WinePrefix prefix{Uuid::random(), "Steam", dir / "prefix", "win64", Date::now(), PrefixOrigin::nuvik};

    // Returns the steamapps folder, which is what manifest expects as its first argument. The
    // steam.exe is written too, so that the folder looks like a real installation and not just a
    // set of records.
    fs::path installSteam(const std::string& programFiles = "Program Files (x86)") {
        const fs::path steam = prefix.path / "drive_c" / programFiles / "Steam";
        test::writeFile(steam / "steam.exe", "MZ");
        fs::create_directories(steam / "steamapps");
        return steam / "steamapps";
    }
    // The strings are inserted as they are, without escaping, so a quote in a name would end the
    // value early.
    void manifest(const fs::path& apps, const std::string& file, const std::string& appID, const std::string& name,
                  const std::string& flags) const {
        test::writeFile(apps / file, "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appID + "\"\n\t\"name\"\t\t\"" + name +
                                         "\"\n\t\"StateFlags\"\t\t\"" + flags + "\"\n}\n");
    }
    // The folder does not exist until item writes its first file, which lets a test begin with an
    // environment that has no Epic records.
    fs::path epicFolder() const { return prefix.path / StoreLibraryScanner::epicManifestsFolder; }
    void item(const std::string& file, const std::string& json) const { test::writeFile(epicFolder() / file, json); }
};

// The flag is inserted as bare JSON, so a caller can pass a quoted text in place of a boolean.
std::string epicItem(const std::string& name, const std::string& appName, const std::string& incomplete = "false") {
    return "{\n\t\"FormatVersion\": 0,\n\t\"bIsIncompleteInstall\": " + incomplete + ",\n\t\"DisplayName\": \"" + name +
           "\",\n\t\"CatalogNamespace\": \"fn\",\n\t\"CatalogItemId\": \"4fe75bbc5a674f4f9b356b5c90567da5\",\n"
           "\t\"AppName\": \"" +
           appName + "\",\n\t\"OwnershipToken\": \"\"\n}\n";
}

TEST(StoreLibraryImport, SteamManifestsGiveTheFullyInstalledGames) {
    StoreEnvironment env;
    const fs::path apps = env.installSteam();
    // A game counts when the bit of value 4 is set in its flags: 6 is 4 + 2 and 1030 is 1024 + 4 +
    // 2, so both are listed, while 2, 1026 (1024 + 2) and 512 lack it. Those three are left out
    // without a note, being unfinished and not damaged. Flags that are no number are noted.
    const std::vector<std::tuple<std::string, std::string, std::string>> manifests = {
        {"620", "b", "4"},
        {"700", "A", "6"},
        {"701", "Tweaked", "1030"},
        {"702", "Downloading", "2"},
        {"703", "Update", "1026"},
        {"704", "Paused", "512"},
        {"705", "Words", "four"},
        {"706", "Empty flags", ""},
        {"228980", "Steamworks Common", "4"},
        {"٧٠٧", "Other digits", "4"},
        {"70a", "Letter id", "4"},
        {"709", "", "4"},
    };
    for (const auto& [id, name, flags] : manifests)
        env.manifest(apps, "appmanifest_" + id + ".acf", id, name, flags);
    // Prefix and extension of a manifest's name are matched with their case, and subfolders are
    // not searched. These three files appear neither among the games nor among the notes.
    env.manifest(apps, "appmanifest_800.ACF", "800", "Capital extension", "4");
    env.manifest(apps, "Appmanifest_801.acf", "801", "Capital name", "4");
    env.manifest(apps, "sub/appmanifest_803.acf", "803", "In a subfolder", "4");
    test::writeFile(apps / "appmanifest_804.acf", "\"AppState\"\n{\n\"appid\" \"804\"\n\"name\" \"First\"\n"
                                                  "\"StateFlags\" \"4\"\n\"name\" \"Second\"\n}\n");
    // A single byte E9 is not UTF-8, so the file is refused as a whole. steamGame, given the same
    // name directly, repairs it instead, as the test of names shows.
    test::writeFile(apps / "appmanifest_805.acf", "\"appid\" \"805\"\n\"name\" \"Caf\xe9\"\n\"StateFlags\" \"4\"\n");
    // The text breaks off inside the second key. Name and state are both missing, and the note
    // speaks of the name, so the name is checked first.
    test::writeFile(apps / "appmanifest_806.acf", "\"AppState\"\n{\n\"appid\" \"806\"\n\"na");
    test::writeFile(apps / "appmanifest_807.acf", "\"AppState\"\n{\n\"appid\" \"807\"\n\"name\" \" Spaced \"\n"
                                                  "\"StateFlags\" \"4\"\n\"apps\"\n{\n}\n}\n");
    fs::create_directories(apps / "appmanifest_808.acf");
    // Opening a FIFO for reading normally blocks until a writer appears, so the scan has to look
    // at the file's type before it reads.
    test::makeFifo(apps / "appmanifest_809.acf");

    std::vector<std::string> skipped;
    const auto found = StoreLibraryScanner::installedGames(GameStore::steam, env.prefix, &skipped);
    // Sorted by code point: the space comes before the capitals and the capitals before the small
    // b. Blanks around a name are kept.
    const std::vector<Found> expected = {
        {GameStore::steam, " Spaced ", "steam://rungameid/807"},
        {GameStore::steam, "A", "steam://rungameid/700"},
        {GameStore::steam, "First", "steam://rungameid/804"},
        {GameStore::steam, "Other digits", "steam://rungameid/٧٠٧"},
        {GameStore::steam, "Tweaked", "steam://rungameid/701"},
        {GameStore::steam, "b", "steam://rungameid/620"},
    };
    EXPECT_EQ(found, expected);
    // Damaged files are named with what is wrong; finished downloads and Steam's own tool are not damage.
    const std::vector<std::string> damaged = {"appmanifest_705.acf: no state",       "appmanifest_706.acf: no state",
                                              "appmanifest_709.acf: no name",        "appmanifest_70a.acf: no app id",
                                              "appmanifest_805.acf: not UTF-8 text", "appmanifest_806.acf: no name"};
    std::vector<std::string> shown;
    // The notes for the folder and the FIFO are left out of the comparison, so their wording is
    // not fixed here; the total below still counts them, 6 + 2.
    for (const std::string& line : skipped) {
        if (!line.starts_with("appmanifest_808") && !line.starts_with("appmanifest_809"))
            shown.push_back(line);
    }
    // Comparing the lists in order also fixes the order of the notes, by file name: 709 comes
    // before 70a because digits sort before letters.
    EXPECT_EQ(shown, damaged);
    EXPECT_EQ(skipped.size(), damaged.size() + 2) << "the folder and the FIFO are passed over with a note";
}

// Names in store files are outside text: escape codes and line breaks are dropped, and a huge name is
// cut, for Steam and Epic alike.
TEST(StoreLibraryImport, NamesLoseControlCharactersAndAreCutToASaneLength) {
    const std::string accent = "e\xCC\x81"; // e and a combining acute: one character
    struct Case {
        const char* label;
        std::string raw;
        std::string name; // empty: the game is passed over as nameless
    };
    // Only the control character itself is dropped, so the printable rest of an escape code, such
    // as [31m, stays. The C1 case is split into several literals because a hex escape takes in all
    // hex digits that follow, and B and C are such digits.
    const Case cases[] = {
        {"escape codes", "\x1b[31mRed\x1b[0m Game", "[31mRed[0m Game"},
        {"line breaks and tabs", "Line\nBreak\r\tGame", "LineBreakGame"},
        {"C1 controls and DEL",
         "A\xC2\x85"
         "B\x7f"
         "C",
         "ABC"},
        {"only controls", "\n\r\x1b", ""},
        {"not UTF-8", "Caf\xe9", "Caf\xEF\xBF\xBD"},
        {"10 MB", std::string(10'000'000, 'x'), std::string(StoreLibraryScanner::maxNameCharacters, 'x')},
        {"cut between characters, never inside one",
         [&] {
             // 300 characters, each of two code points and three bytes. The limit counts whole
             // characters, so the expected text keeps an accent with each e. The 300 must not fall
             // below maxNameCharacters, or the expected text would be longer than the input.
             std::string text;
             for (std::size_t i = 0; i < 300; ++i)
                 text += accent;
             return text;
         }(),
         [&] {
             std::string text;
             for (std::size_t i = 0; i < StoreLibraryScanner::maxNameCharacters; ++i)
                 text += accent;
             return text;
         }()},
        {"ordinary", "Half-Life 2: Episode One \xE2\x84\xA2", "Half-Life 2: Episode One \xE2\x84\xA2"},
    };
    for (const auto& c : cases) {
        // Both converters are called directly, without files, so a name can hold bytes that a
        // record file would be refused for.
        const auto steam = StoreLibraryScanner::steamGame({{"appid", "70"}, {"name", c.raw}, {"StateFlags", "4"}});
        StoreLibraryScanner::EpicItem item;
        item.displayName = c.raw;
        item.catalogNamespace = "ns";
        item.catalogItemID = "item";
        item.appName = "App";
        const auto epic = StoreLibraryScanner::epicGame(item);
        // A name with nothing left after cleaning makes both converters return no game. The loop
        // must go on here, as there is no value to read below.
        if (c.name.empty()) {
            EXPECT_EQ(steam, std::nullopt) << c.label;
            EXPECT_EQ(epic, std::nullopt) << c.label;
            continue;
        }
        ASSERT_TRUE(steam && epic) << c.label;
        EXPECT_EQ(steam->name, c.name) << c.label;
        EXPECT_EQ(epic->name, c.name) << c.label;
    }
}

TEST(StoreLibraryImport, SteamUnderProgramFilesAloneAndNoSteamAtAll) {
    StoreEnvironment env;
    EXPECT_TRUE(StoreLibraryScanner::installedGames(GameStore::steam, env.prefix).empty());
    const fs::path apps = env.installSteam("Program Files");
    env.manifest(apps, "appmanifest_10.acf", "10", "Counter", "4");
    EXPECT_EQ(StoreLibraryScanner::installedGames(GameStore::steam, env.prefix),
              (std::vector<Found>{{GameStore::steam, "Counter", "steam://rungameid/10"}}));
    // With both installs the x86 folder is the one read.
    const fs::path x86 = env.installSteam();
    env.manifest(x86, "appmanifest_20.acf", "20", "Other", "4");
    // The game under Program Files is no longer listed, so the two folders are not merged.
    EXPECT_EQ(StoreLibraryScanner::installedGames(GameStore::steam, env.prefix),
              (std::vector<Found>{{GameStore::steam, "Other", "steam://rungameid/20"}}));
    // The other stores give an empty list even though this environment holds a working Steam
    // folder.
    for (GameStore store : {GameStore::ea, GameStore::ubisoft, GameStore::gog, GameStore::battlenet})
        EXPECT_TRUE(StoreLibraryScanner::installedGames(store, env.prefix).empty());
}

TEST(StoreLibraryImport, EpicItemsGiveTheFinishedInstalls) {
    StoreEnvironment env;
    EXPECT_TRUE(StoreLibraryScanner::installedGames(GameStore::epic, env.prefix).empty());
    env.item("A1.item", epicItem("Fortnite", "Fortnite"));
    // Unlike Steam's manifests, Epic's items are accepted with the extension in capitals.
    env.item("A2.ITEM", epicItem("Capital Extension", "Capital"));
    // An unfinished install is left out without a note. An item with no flag at all, like the next
    // one, counts as finished.
    env.item("A3.item", epicItem("Still Installing", "Busy", "true"));
    env.item("A4.item", "{\"DisplayName\": \"No Flag\", \"CatalogNamespace\": \"ns\", \"CatalogItemId\": "
                        "\"id\", \"AppName\": \"Ünïcode_App.v2-1\"}");
    // A blank, a slash or a colon in the app name makes the item unusable. The launch address
    // joins namespace, item id and app name with encoded colons, so a colon inside a part would
    // blur where it ends.
    env.item("A5.item", epicItem("Spaced", "Has Space"));
    env.item("A6.item", epicItem("Slashed", "a/b"));
    env.item("A7.item", epicItem("Coloned", "a:b"));
    env.item("A8.item", epicItem("", "Empty"));
    env.item("A9.item",
             R"({"DisplayName": "Bad \q escape", "CatalogNamespace": "n", "CatalogItemId": "i", "AppName": "a"})");
    env.item("B1.item", "{\"DisplayName\": \"Caf\xe9\", \"CatalogNamespace\": \"n\", \"CatalogItemId\": \"i\", "
                        "\"AppName\": \"a\"}");
    env.item("B2.item", "[1, 2]");
    // The first 60 characters end inside the key DisplayName, just after its first three letters,
    // so the object is never closed.
    env.item("B3.item", epicItem("Truncated", "Cut").substr(0, 60));
    env.item("B4.item",
             "{\"DisplayName\": 7, \"CatalogNamespace\": \"n\", \"CatalogItemId\": \"i\", \"AppName\": \"a\"}");
    // The text "true" is not the boolean true, so the item is treated as finished and is listed.
    env.item("B5.item", epicItem("Flag Is Text", "Text", "\"true\""));
    env.item("B6.item", "{\"DisplayName\": \"No Namespace\", \"CatalogItemId\": \"i\", \"AppName\": \"a\"}");
    env.item("notes.txt", epicItem("Not An Item", "Not"));

    std::vector<std::string> skipped;
    const auto found = StoreLibraryScanner::installedGames(GameStore::epic, env.prefix, &skipped);
    const std::string suffix = "?action=launch&silent=true";
    // The three parts are joined by %3A: ns, id and the app name give ns%3Aid%3A followed by that
    // name. Letters outside ASCII are left as they are, not percent-encoded.
    const std::vector<Found> expected = {
        {GameStore::epic, "Capital Extension",
         "com.epicgames.launcher://apps/fn%3A4fe75bbc5a674f4f9b356b5c90567da5%3ACapital" + suffix},
        {GameStore::epic, "Flag Is Text",
         "com.epicgames.launcher://apps/fn%3A4fe75bbc5a674f4f9b356b5c90567da5%3AText" + suffix},
        {GameStore::epic, "Fortnite",
         "com.epicgames.launcher://apps/fn%3A4fe75bbc5a674f4f9b356b5c90567da5%3AFortnite" + suffix},
        {GameStore::epic, "No Flag", "com.epicgames.launcher://apps/ns%3Aid%3AÜnïcode_App.v2-1" + suffix},
    };
    EXPECT_EQ(found, expected);
    // A3 is missing because an unfinished install is no damage, and notes.txt because its
    // extension is not looked at.
    const std::vector<std::string> damaged = {
        "A5.item: no usable catalogue namespace, item id and app name",
        "A6.item: no usable catalogue namespace, item id and app name",
        "A7.item: no usable catalogue namespace, item id and app name",
        "A8.item: no display name",
        "A9.item: not a JSON object",
        "B1.item: not a JSON object",
        "B2.item: not a JSON object",
        "B3.item: not a JSON object",
        "B4.item: no display name",
        "B6.item: no usable catalogue namespace, item id and app name",
    };
    EXPECT_EQ(skipped, damaged);
}

TEST(StoreLibraryImport, NamesSortByScalarValuesAfterComposition) {
    // The third field only numbers the inputs, so the order after sorting can be read off as
    // digits.
    std::vector<Found> found = {{GameStore::steam, "b", "1"},
                                {GameStore::steam, "a", "2"},
                                {GameStore::steam, "B", "3"},
                                {GameStore::steam, "A", "4"},
                                {GameStore::steam, "e\u0301clair", "5"},
                                {GameStore::steam, "\u00e9a", "6"},
                                {GameStore::steam, "z", "7"}};
    // Without composition, entry 5 would begin with a plain e and land between b and z. Composed,
    // both accented names begin with the same character, and the next letter decides: a before c
    // puts 6 ahead of 5.
    StoreLibraryScanner::sortByName(found);
    std::vector<std::string> order;
    for (const auto& f : found)
        order.push_back(f.launchArgument);
    // "é" composed (U+00E9) sorts after "z"; the decomposed spelling sorts as the composed one.
    EXPECT_EQ(order, (std::vector<std::string>{"4", "3", "2", "1", "7", "6", "5"}));
}

// Sets graphics, arguments and runtime to values of its own, so a test can tell which of them a
// new entry takes over and which it leaves empty.
Game storeEntry(const WinePrefix& prefix) {
    Game steam(Uuid::random(), "Steam", prefix.path / "drive_c/Program Files (x86)/Steam", "steam.exe", prefix.id);
    steam.graphics.backend = GraphicsBackendKind::dxvk;
    steam.arguments = {"-noreactlogin"};
    steam.runtimeID = "/usr/bin/wine";
    return steam;
}

TEST(StoreLibraryImport, NewEntriesStartTheGamesThroughTheLauncher) {
    StoreEnvironment env;
    const Game steam = storeEntry(env.prefix);
    // Same environment and same address as the first found game, so Portal 2 counts as already in
    // the library.
    Game imported = steam;
    imported.id = Uuid::random();
    imported.arguments.push_back("steam://rungameid/620");
    // Holds the address of Half-Life but in another environment, so it must not keep Half-Life
    // out.
    Game otherEnvironment = imported;
    otherEnvironment.id = Uuid::random();
    otherEnvironment.prefixID = Uuid::random();
    otherEnvironment.arguments.back() = "steam://rungameid/700";

    // The last two share an address and both become entries: found games are compared with the
    // library, not with each other.
    const std::vector<Found> found = {{GameStore::steam, "Portal 2", "steam://rungameid/620"},
                                      {GameStore::steam, "Half-Life", "steam://rungameid/700"},
                                      {GameStore::steam, "Half-Life Again", "steam://rungameid/700"}};
    const Date before = Date::now();
    const auto entries = StoreLibraryScanner::newEntries(found, steam, {steam, imported, otherEnvironment});
    ASSERT_EQ(entries.size(), 2u);
    for (const Game& entry : entries) {
        EXPECT_EQ(entry.folder, steam.folder);
        EXPECT_EQ(entry.executableRelativePath, "steam.exe");
        EXPECT_EQ(entry.prefixID, env.prefix.id);
        EXPECT_EQ(entry.graphics, steam.graphics);
        // The launcher's own runtime is not copied, although its graphics settings and arguments
        // are.
        EXPECT_FALSE(entry.runtimeID);
        EXPECT_TRUE(entry.environment.empty());
        EXPECT_FALSE(entry.artwork);
        EXPECT_EQ(entry.notes, "Installed in Steam. Starts through Steam.");
        EXPECT_GE(entry.dateAdded, before);
        EXPECT_NE(entry.id, steam.id);
        EXPECT_TRUE(StoreLibraryScanner::startsAGame(entry));
    }
    EXPECT_EQ(entries[0].name, "Half-Life");
    // The launcher's arguments come first and the address last. startsAGame looks for the address
    // in that last place.
    EXPECT_EQ(entries[0].arguments, (std::vector<std::string>{"-noreactlogin", "steam://rungameid/700"}));
    EXPECT_EQ(entries[1].name, "Half-Life Again");
    EXPECT_NE(entries[0].id, entries[1].id);
    EXPECT_TRUE(StoreLibraryScanner::newEntries({}, steam, {steam}).empty());

    // Two entries without an environment are in the same one.
    Game loose = steam;
    loose.prefixID.reset();
    Game looseImported = imported;
    looseImported.prefixID.reset();
    EXPECT_TRUE(StoreLibraryScanner::newEntries({found[0]}, loose, {looseImported}).empty());
    // Here one side has an environment and the other has none. That counts as different, so the
    // game is added.
    EXPECT_EQ(StoreLibraryScanner::newEntries({found[0]}, steam, {looseImported}).size(), 1u);

    Game epic(Uuid::random(), "Epic Games",
              env.prefix.path / "drive_c/Program Files (x86)/Epic Games/Launcher/Portal/Binaries/Win64",
              "EpicGamesLauncher.exe", env.prefix.id);
    epic.arguments = {"-SkipBuildPatchPrereq"};
    const auto epicEntries =
        StoreLibraryScanner::newEntries({{GameStore::epic, "Fortnite", "com.epicgames.launcher://apps/x"}}, epic, {});
    ASSERT_EQ(epicEntries.size(), 1u);
    EXPECT_EQ(epicEntries[0].notes, "Installed in Epic Games Launcher. Starts through Epic Games Launcher.");
    EXPECT_EQ(epicEntries[0].arguments,
              (std::vector<std::string>{"-SkipBuildPatchPrereq", "com.epicgames.launcher://apps/x"}));
}

TEST(StoreLibraryImport, StartsAGameTellsImportedGamesFromTheLauncher) {
    StoreEnvironment env;
    const Game steam = storeEntry(env.prefix);
    Game imported = steam;
    imported.arguments.push_back("steam://rungameid/620");
    // The address is there but not last, so this still counts as the launcher itself.
    Game urlFirst = steam;
    urlFirst.arguments = {"steam://rungameid/620", "-silent"};
    Game otherProgram(Uuid::random(), "Tool", env.dir / "Tool", "tool.exe");
    otherProgram.arguments = {"steam://rungameid/620"};
    Game upperCase = imported;
    // The program is recognised by its file name without regard to case; the folders in front of
    // it do not matter.
    upperCase.executableRelativePath = "bin/../STEAM.EXE";
    Game bare = steam;
    // With no arguments there is no last one to look at, and the answer must be no.
    bare.arguments.clear();

    EXPECT_FALSE(StoreLibraryScanner::startsAGame(steam));
    EXPECT_TRUE(StoreLibraryScanner::startsAGame(imported));
    EXPECT_FALSE(StoreLibraryScanner::startsAGame(urlFirst));
    EXPECT_FALSE(StoreLibraryScanner::startsAGame(otherProgram));
    EXPECT_TRUE(StoreLibraryScanner::startsAGame(upperCase));
    EXPECT_FALSE(StoreLibraryScanner::startsAGame(bare));
}

} // namespace
} // namespace nuvik
