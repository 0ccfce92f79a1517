/*
 * Pins down how a WinePrefix is stored as JSON and which small rules the type itself keeps. Two
 * sample prefixes, one with a runtime and one without, are saved and loaded through JSONFileStore
 * and compared with a fixed text. Other tests change single keys of an encoded prefix and decode
 * it again to show what is accepted and what throws DecodingError. The rest cover the folder
 * helpers, the check for an initialized prefix, and equality.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "NuvikCore/Base/JSONFileStore.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

using test::TempDir;

// fromString returns an optional, and the dereference is sound because both literals are
// well-formed UUIDs. The second is written in lower case but expected in upper case on disk, so
// saving has to normalize it.
const Uuid steamID = *Uuid::fromString("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
const Uuid bottleID = *Uuid::fromString("9a8b7c6d-5e4f-4321-8fed-cba987654321");

// The half second in the date checks that fractions survive a round trip. The path has no trailing
// slash here, though the stored URL ends in one.
WinePrefix steamPrefix() {
    return WinePrefix(steamID, "Steam", "/home/u/.local/share/Nuvik/Prefixes/steam-0f1e2d3c",
                      std::string("/opt/wine-stable/bin/wine"), "win64", Date::fromReferenceSeconds(757382400.5),
                      PrefixOrigin::nuvik);
}

// Uses the constructor without a runtime. The space in the folder and the slash in the name
// exercise URL and JSON escaping.
WinePrefix bottlePrefix() {
    return WinePrefix(bottleID, "Games & Co/Old", "/home/u/.cxoffice/My Bottle", "win32",
                      Date::fromReferenceSeconds(700000000), PrefixOrigin::crossover);
}

// The stored list as it must appear on disk: sorted keys, "\/", folders as file URLs, upper-case ids,
// dates as seconds since 2001, no null for the bottle's missing runtime.
const char* const storedPrefixes = R"([
  {
    "architecture" : "win64",
    "createdAt" : 757382400.5,
    "id" : "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
    "name" : "Steam",
    "origin" : "nuvik",
    "path" : "file:\/\/\/home\/u\/.local\/share\/Nuvik\/Prefixes\/steam-0f1e2d3c\/",
    "runtimeID" : "\/opt\/wine-stable\/bin\/wine"
  },
  {
    "architecture" : "win32",
    "createdAt" : 700000000,
    "id" : "9A8B7C6D-5E4F-4321-8FED-CBA987654321",
    "name" : "Games & Co\/Old",
    "origin" : "crossover",
    "path" : "file:\/\/\/home\/u\/.cxoffice\/My%20Bottle\/"
  }
])";

TEST(WinePrefix, SavedListMatchesTheStoredFormByteForByte) {
    TempDir dir;
    JSONFileStore<std::vector<WinePrefix>> store(dir / "prefixes.json");
    const std::vector<WinePrefix> prefixes{steamPrefix(), bottlePrefix()};
    store.save(prefixes);
    // Compares raw bytes, so a change in indentation, key order or escaping fails even when the
    // JSON means the same.
    EXPECT_EQ(test::readFile(dir / "prefixes.json"), storedPrefixes);
    EXPECT_EQ(store.load(std::vector<WinePrefix>{}), prefixes);
}

TEST(WinePrefix, StoredListDecodesWithLowerCaseIdsAndUnknownKeys) {
    TempDir dir;
    // Differs from the saved form in key order, spacing, plain slashes and the letter case of the
    // id, and adds a key the type doesn't know. Reading has to be more lenient than writing.
    test::writeFile(dir / "prefixes.json", R"([{"id":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9","name":"Steam",
        "path":"file:///home/u/.local/share/Nuvik/Prefixes/steam-0f1e2d3c/","runtimeID":"/opt/wine-stable/bin/wine",
        "architecture":"win64","createdAt":757382400.5,"origin":"nuvik","extra":[1,2]}])");
    JSONFileStore<std::vector<WinePrefix>> store(dir / "prefixes.json");
    EXPECT_EQ(store.load(std::vector<WinePrefix>{}), std::vector<WinePrefix>{steamPrefix()});
}

TEST(WinePrefix, FormerProductNamesReadAsOwnOriginAndAreWrittenBackAsNuvik) {
    struct Case {
        std::string stored;
        std::optional<PrefixOrigin> origin; // nothing: the record fails
    };
    // Names are matched exactly and in lower case: "nuvik" is read, "Nuvik" is not. An unknown
    // name must fail instead of turning into a default origin.
    const Case cases[] = {
        {"nuvik", PrefixOrigin::nuvik},
        {"vandrel", PrefixOrigin::nuvik},
        {"harlune", PrefixOrigin::nuvik},
        {"crossover", PrefixOrigin::crossover},
        {"Nuvik", std::nullopt},
        {"Vandrel", std::nullopt},
        {"CrossOver", std::nullopt},
        {"wine", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        Json j = steamPrefix().encode();
        j["origin"] = c.stored;
        if (!c.origin) {
            try {
                WinePrefix::decode(j);
                ADD_FAILURE() << c.stored << " decoded";
            } catch (const DecodingError& e) {
                // The message has to quote the stored value, so that a damaged record can be
                // traced.
                EXPECT_NE(std::string(e.what()).find("Unknown origin " + c.stored), std::string::npos) << e.what();
            }
            continue;
        }
        WinePrefix p = WinePrefix::decode(j);
        EXPECT_EQ(p.origin, *c.origin) << c.stored;
        EXPECT_EQ(p.isReadOnly(), *c.origin == PrefixOrigin::crossover) << c.stored;
        // A former name is read but not kept: it comes back out as "nuvik", so saving moves old
        // records to the current name.
        EXPECT_EQ(p.encode()["origin"], std::string(rawValue(*c.origin)));
    }
    Json numeric = steamPrefix().encode();
    numeric["origin"] = 1;
    EXPECT_THROW(WinePrefix::decode(numeric), DecodingError);
}

TEST(WinePrefix, DecodingRequiresEveryKeyButRuntimeID) {
    const Json full = steamPrefix().encode();
    for (const char* key : {"id", "name", "path", "architecture", "createdAt", "origin"}) {
        // Starts from a full record for each key, so that a failure can only come from the key
        // under test.
        Json j = full;
        j.erase(key);
        EXPECT_THROW(WinePrefix::decode(j), DecodingError) << key;
        // Indexing adds the erased key again with a null value. For these six keys null is as bad
        // as missing; for runtimeID below both mean no runtime.
        j[key] = nullptr;
        EXPECT_THROW(WinePrefix::decode(j), DecodingError) << key;
    }
    Json absent = full;
    absent.erase("runtimeID");
    EXPECT_EQ(WinePrefix::decode(absent).runtimeID, std::nullopt);
    Json null = full;
    null["runtimeID"] = nullptr;
    EXPECT_EQ(WinePrefix::decode(null).runtimeID, std::nullopt);
    struct Case {
        const char* key;
        Json value;
    };
    // Nothing is converted or guessed: a UUID without its hyphens, a number given as text and a
    // path that isn't a file URL all fail. An optional runtimeID of the wrong type fails too,
    // instead of counting as absent.
    const Case bad[] = {
        {"id", "not-a-uuid"},
        {"id", "0F1E2D3C4B5A49788695A4B3C2D1E0F9"},
        {"path", "relative/folder"},
        {"path", 5},
        {"createdAt", "757382400"},
        {"name", false},
        {"runtimeID", 3},
    };
    for (const auto& c : bad) {
        Json j = full;
        j[c.key] = c.value;
        EXPECT_THROW(WinePrefix::decode(j), DecodingError) << c.key;
    }
}

TEST(WinePrefix, UndecodableListIsSetAsideAndEmptyListUsed) {
    TempDir dir;
    Json j = Json::array({steamPrefix().encode()});
    // One missing key in one record is enough to make the whole list undecodable.
    j[0].erase("architecture");
    const std::string bytes = j.dump();
    test::writeFile(dir / "prefixes.json", bytes);
    JSONFileStore<std::vector<WinePrefix>> store(dir / "prefixes.json");
    EXPECT_TRUE(store.load(std::vector<WinePrefix>{}).empty());
    int copies = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        if (e.path().filename().string().starts_with("prefixes.json.corrupt-")) {
            ++copies;
            EXPECT_EQ(test::readFile(e.path()), bytes);
        }
    }
    // One copy with the same bytes is made, and the original also stays in place, so nothing the
    // user had is lost by loading.
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(test::readFile(dir / "prefixes.json"), bytes);
}

TEST(WinePrefix, IsInitializedOnlyOnceSystemRegExists) {
    TempDir dir;
    WinePrefix p = steamPrefix();
    // The folder doesn't exist yet, and the first check must answer false rather than throw.
    p.path = dir / "env";
    EXPECT_FALSE(p.isInitialized());
    std::filesystem::create_directories(p.path / "drive_c");
    EXPECT_FALSE(p.isInitialized());
    // An empty file will do: its presence counts, not its contents. A drive_c folder alone is not
    // enough.
    test::writeFile(p.path / "system.reg", "");
    EXPECT_TRUE(p.isInitialized());
}

TEST(WinePrefix, FolderHelpersAppendPlainPaths) {
    WinePrefix p = steamPrefix();
    // The space must stay as it is, since driveCURL returns a file system path and not a
    // percent-encoded URL. The folder needn't exist.
    p.path = "/p/My Env";
    EXPECT_EQ(p.system32(), std::filesystem::path("/p/My Env/drive_c/windows/system32"));
    EXPECT_EQ(p.driveCURL("Program Files/Steam/steam.exe"),
              std::filesystem::path("/p/My Env/drive_c/Program Files/Steam/steam.exe"));
    // A leading slash must not escape the prefix folder.
    EXPECT_EQ(p.driveCURL("/Program Files (x86)/Steam"),
              std::filesystem::path("/p/My Env/drive_c/Program Files (x86)/Steam"));
}

TEST(WinePrefix, EqualityCoversEveryFieldWhileIdStaysTheIdentity) {
    const WinePrefix base = steamPrefix();
    WinePrefix renamed = base;
    renamed.name = "Other";
    EXPECT_NE(renamed, base);
    EXPECT_EQ(renamed.id, base.id);

    // One change for each field. A field added to WinePrefix needs an entry here, or equality
    // could ignore it unnoticed.
    std::vector<std::function<void(WinePrefix&)>> changes = {
        [](WinePrefix& p) { p.id = bottleID; },
        [](WinePrefix& p) { p.name = "x"; },
        [](WinePrefix& p) { p.path = "/x"; },
        [](WinePrefix& p) { p.runtimeID.reset(); },
        [](WinePrefix& p) { p.architecture = "win32"; },
        [](WinePrefix& p) { p.createdAt = p.createdAt.addingSeconds(0.25); },
        [](WinePrefix& p) { p.origin = PrefixOrigin::crossover; },
    };
    std::unordered_set<WinePrefix> set{base};
    for (const auto& change : changes) {
        WinePrefix p = base;
        change(p);
        EXPECT_NE(p, base);
        set.insert(p);
    }
    // The base and its seven variants make eight entries. Six of the variants share the base's id,
    // so the set must tell them apart by full equality and not by id.
    EXPECT_EQ(set.size(), changes.size() + 1);
}

} // namespace
} // namespace nuvik
