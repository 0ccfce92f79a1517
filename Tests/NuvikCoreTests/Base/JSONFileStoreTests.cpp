/*
 * Exercises a store that keeps one value as JSON in one file, with the weight on never losing what
 * a user's file held. The tests put bytes on disk by hand, load through the store, and then
 * compare the returned value, the original file and any copies beside it whose names start with
 * the file name plus ".corrupt-". Refused saves are checked through the same store object that did
 * the load, since a load's outcome can decide whether a later save may replace the file. Each test
 * works in its own temporary folder, so counts of directory entries are exact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "NuvikCore/Base/JSONFileStore.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Names = std::vector<std::string>;

// A small record with a number, so an unencodable value can be saved.
struct Sample {
    std::string title;
    double score = 0;
    // The score goes through the codec and not straight into the Json, so a value the codec or the
    // writer refuses surfaces during save.
    Json encode() const { return Json{{"title", title}, {"score", JSONCodec<double>::encode(score)}}; }
    static Sample decode(const JSONValue& j) {
        JSONObjectReader r(j);
        return {r.required<std::string>("title"), r.required<double>("score")};
    }
    bool operator==(const Sample&) const = default;
};

// Finds copies by a case-sensitive name prefix, whatever follows it. The result is sorted because
// directory iteration has no defined order and tests compare whole lists.
std::vector<fs::path> corruptCopies(const fs::path& dir, const std::string& fileName) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with(fileName + ".corrupt-"))
            out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

long long unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(JSONFileStore, MissingFileGivesTheDefaultAndCreatesNothing) {
    TempDir dir;
    JSONFileStore<Names> store(dir / "sub" / "names.json");
    // The default is passed as a callable, so the count shows whether the store asked for it: once
    // here, and not at all when the file decodes.
    int evaluated = 0;
    EXPECT_EQ(store.load([&] {
        ++evaluated;
        return Names{"fallback"};
    }),
              Names{"fallback"});
    EXPECT_EQ(evaluated, 1);
    // Loading must not create the parent folder either; that is left to save.
    EXPECT_FALSE(fs::exists(dir / "sub"));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(JSONFileStore, DefaultIsNotEvaluatedWhenTheFileDecodes) {
    TempDir dir;
    test::writeFile(dir / "names.json", R"(["a", "b"])");
    JSONFileStore<Names> store(dir / "names.json");
    int evaluated = 0;
    EXPECT_EQ(store.load([&] {
        ++evaluated;
        return Names{};
    }),
              (Names{"a", "b"}));
    EXPECT_EQ(evaluated, 0);
}

TEST(JSONFileStore, DamagedFilesOfEveryKindAreCopiedAsideUnchanged) {
    // In order: an empty file, no JSON at all, an object where an array is expected, an array with
    // elements of the wrong type, a cut-off array, and bytes that are not UTF-8. Valid JSON of the
    // wrong shape counts as damage just as broken syntax does.
    const std::string damaged[] = {"", "not json", R"({"a" : 1})", R"([1, 2])", "[\"a\"", "\xFF\xFE"};
    for (const auto& bytes : damaged) {
        TempDir dir;
        test::writeFile(dir / "names.json", bytes);
        JSONFileStore<Names> store(dir / "names.json");
        EXPECT_EQ(store.load(Names{"default"}), Names{"default"});
        auto copies = corruptCopies(dir.path(), "names.json");
        // This has to be an ASSERT, because copies[0] is read on the next line.
        ASSERT_EQ(copies.size(), 1u) << bytes;
        EXPECT_EQ(test::readFile(copies[0]), bytes);
        EXPECT_EQ(test::readFile(dir / "names.json"), bytes);
    }
}

// Hostile nesting: unclosed, or closed at the end only (which passes the parser's first look).
TEST(JSONFileStore, FilesNestedTooDeeplyAreCopiedAsideUnchanged) {
    std::string objects;
    for (int i = 0; i < 400'000; ++i)
        objects += "{\"a\":";
    const std::pair<const char*, std::string> damaged[] = {
        {"unclosed", std::string(2'000'000, '[')},
        {"closed at the end", std::string(2'000'000, '[') + "]"},
        {"objects closed at the end", objects + "1}"},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        TempDir dir;
        test::writeFile(dir / "names.json", bytes);
        // The element type is itself an array, so the opening brackets fit the expected type at
        // first and the refusal has to come from the depth or the missing ends.
        JSONFileStore<std::vector<Names>> store(dir / "names.json");
        EXPECT_EQ(store.load(std::vector<Names>{{"default"}}), std::vector<Names>{{"default"}});
        auto copies = corruptCopies(dir.path(), "names.json");
        ASSERT_EQ(copies.size(), 1u);
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of brackets.
        EXPECT_TRUE(test::readFile(copies[0]) == bytes);
        EXPECT_TRUE(test::readFile(dir / "names.json") == bytes);
    }
}

TEST(JSONFileStore, SameDamagedBytesAreCopiedOnceAndChangedBytesAgain) {
    TempDir dir;
    test::writeFile(dir / "names.json", "broken one");
    JSONFileStore<Names> store(dir / "names.json");
    store.load(Names{});
    // The second load meets the same bytes and must recognise the copy already made, or every
    // start of a program with a damaged file would add another one.
    store.load(Names{});
    ASSERT_EQ(corruptCopies(dir.path(), "names.json").size(), 1u);

    test::writeFile(dir / "names.json", "broken two");
    store.load(Names{});
    auto copies = corruptCopies(dir.path(), "names.json");
    ASSERT_EQ(copies.size(), 2u);
    std::vector<std::string> contents;
    for (const auto& c : copies)
        contents.push_back(test::readFile(c));
    // Sorted by content, because the order of the copies' names need not be the order in which
    // they were made.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"broken one", "broken two"}));
}

TEST(JSONFileStore, AnyIdenticalCopyWithThePrefixSuppressesANewOne) {
    TempDir dir;
    test::writeFile(dir / "names.json", "broken");
    test::writeFile(dir / "names.json.corrupt-whatever", "broken");
    JSONFileStore<Names> store(dir / "names.json");
    store.load(Names{});
    // Comparing the whole list shows both that the existing copy was kept and that no second one
    // appeared.
    EXPECT_EQ(corruptCopies(dir.path(), "names.json"), std::vector<fs::path>{dir / "names.json.corrupt-whatever"});
}

TEST(JSONFileStore, EntryWithOtherLetterCaseDoesNotCount) {
    TempDir dir;
    test::writeFile(dir / "names.json", "broken");
    test::writeFile(dir / "Names.json.corrupt-1", "broken");
    JSONFileStore<Names> store(dir / "names.json");
    store.load(Names{});
    auto copies = corruptCopies(dir.path(), "names.json");
    // The helper's prefix match skips "Names.json.corrupt-1", so the one entry found is the new
    // copy made for "names.json".
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(test::readFile(copies[0]), "broken");
    EXPECT_EQ(test::readFile(dir / "Names.json.corrupt-1"), "broken");
}

TEST(JSONFileStore, TakenCopyNameGetsAFreeNameAndNothingIsOverwritten) {
    TempDir dir;
    test::writeFile(dir / "names.json", "broken");
    // Occupy the plain names for the seconds this test can run in.
    const long long start = unixNow();
    // Takes six names, start to start + 5 inclusive, each with contents that repeat its own
    // number, so an overwritten one can be recognised below.
    for (long long s = start; s <= start + 5; ++s) {
        test::writeFile(dir / ("names.json.corrupt-" + std::to_string(s)), "older " + std::to_string(s));
    }
    JSONFileStore<Names> store(dir / "names.json");
    store.load(Names{});
    // Past this window the plain name for the current second would have been free, and the test
    // would prove nothing.
    ASSERT_LE(unixNow(), start + 5);
    int fresh = 0;
    for (const auto& c : corruptCopies(dir.path(), "names.json")) {
        const std::string bytes = test::readFile(c);
        if (bytes == "broken") {
            ++fresh;
            // Looks for a further hyphen after the prefix: the new copy's name must carry
            // something beyond the bare seconds.
            EXPECT_TRUE(c.filename().string().find('-', std::string("names.json.corrupt-").size()) != std::string::npos)
                << c;
        } else {
            EXPECT_EQ(bytes, "older " + c.filename().string().substr(std::string("names.json.corrupt-").size()));
        }
    }
    EXPECT_EQ(fresh, 1);
    // Six occupied names plus the one fresh copy.
    EXPECT_EQ(corruptCopies(dir.path(), "names.json").size(), 7u);
}

TEST(JSONFileStore, DamagedFileThatCannotBeCopiedAsideIsNotReplaced) {
    TempDir dir;
    // A name so long that only the copy's name (".corrupt-" and ten digits more) exceeds the file-name
    // limit: the file itself can be written, its copy cannot, whoever runs the test.
    const std::string name = std::string(237 - 5, 'n') + ".json";
    const fs::path file = dir / name;
    test::writeFile(file, "broken");
    JSONFileStore<Names> store(file);
    store.save(Names{"writable"}); // the long name itself is fine
    test::writeFile(file, "broken");

    EXPECT_EQ(store.load(Names{"default"}), Names{"default"});
    EXPECT_TRUE(corruptCopies(dir.path(), name).empty());
    // With no copy to fall back on, the damaged file is the sole holder of the user's data, so
    // save has to throw and leave it in place.
    try {
        store.save(Names{"new"});
        ADD_FAILURE() << "save replaced a damaged file that has no copy";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
    }
    EXPECT_EQ(test::readFile(file), "broken");
}

TEST(JSONFileStore, DamagedFileCopyIsReportedToTheCaller) {
    TempDir dir;
    test::writeFile(dir / "names.json", "broken");
    JSONFileStore<Names> store(dir / "names.json");
    auto first = store.loadReporting([] { return Names{"default"}; });
    EXPECT_EQ(first.value, Names{"default"});
    auto copies = corruptCopies(dir.path(), "names.json");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(first.report.damagedFileCopy, copies[0]);
    EXPECT_EQ(first.report.saveRefusal, std::nullopt);

    // The identical copy made before is the one named again.
    EXPECT_EQ(store.loadReporting([] { return Names{}; }).report.damagedFileCopy, copies[0]);

    test::writeFile(dir / "names.json", R"(["fine"])");
    // A file that decodes gives a report equal to a default-constructed one, so nothing from the
    // earlier damaged loads may linger in the store's answer.
    EXPECT_EQ(store.loadReporting([] { return Names{}; }).report, StoreLoadReport{});
}

// A file that exists but cannot be read must not be taken for a missing one: the next save would
// replace it with the defaults.
TEST(JSONFileStore, FileThatExistsButCannotBeReadIsNeverSavedOver) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    // Opening a FIFO for reading normally blocks until a writer appears, and a link that points to
    // its own name can never be resolved. Both entries exist, yet neither yields bytes.
    const Case cases[] = {
        {"FIFO", [](const fs::path& p) { test::makeFifo(p); }},
        {"link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path file = dir / "names.json";
        c.make(file);
        JSONFileStore<Names> store(file);
        std::optional<JSONFileStore<Names>::Loaded> loaded;
        // The load runs under a guard against hanging, since a plain read of the FIFO would wait
        // for ever. The result is passed out through the optional, which is filled only if the
        // load returned.
        ASSERT_TRUE(test::finishesPromptly(file, [&] {
            loaded = store.loadReporting([] { return Names{"default"}; });
        })) << c.name;
        EXPECT_EQ(loaded->value, Names{"default"}) << c.name;
        ASSERT_TRUE(loaded->report.saveRefusal) << c.name;
        EXPECT_EQ(loaded->report.saveRefusal->errorCase(), NuvikError::Case::persistenceFailed);
        EXPECT_NE(loaded->report.saveRefusal->errorDescription().find(file.string()), std::string::npos);
        EXPECT_TRUE(corruptCopies(dir.path(), "names.json").empty()) << c.name;

        try {
            store.save(Names{"replacement"});
            ADD_FAILURE() << c.name << ": saved over a file it could not read";
        } catch (const NuvikError& e) {
            // Save throws the very error the load reported, so a caller can announce it before the
            // user tries to save.
            EXPECT_EQ(e, *loaded->report.saveRefusal) << c.name;
        }
        // symlink_status looks at the entry itself; following the looping link would fail.
        const auto status = fs::symlink_status(file);
        EXPECT_TRUE(fs::is_fifo(status) || fs::is_symlink(status)) << c.name;

        // Once the entry has gone there is nothing left to lose.
        fs::remove(file);
        // The same store object must accept the save now: the refusal depends on the entry still
        // being there, not on a flag set for good by the load.
        store.save(Names{"replacement"});
        EXPECT_EQ(store.load(Names{}), Names{"replacement"}) << c.name;
    }
}

TEST(JSONFileStore, SaveCreatesTheFolderChainAndRoundTrips) {
    TempDir dir;
    JSONFileStore<Sample> store(dir / "a" / "b" / "c" / "sample.json");
    // 0.1 + 0.2 is 0.30000000000000004 as a double, so the file must hold all 17 digits for the
    // exact comparison after loading to succeed. The title tests the escaped slash and a letter
    // kept as UTF-8.
    const Sample s{"Tomb/Raider \u00E9", 0.1 + 0.2};
    store.save(s);
    EXPECT_EQ(test::readFile(store.fileURL()),
              "{\n  \"score\" : 0.30000000000000004,\n  \"title\" : \"Tomb\\/Raider \u00E9\"\n}");
    EXPECT_EQ(store.load(Sample{}), s);
}

TEST(JSONFileStore, NonFiniteNumberFailsAndLeavesThePreviousFile) {
    TempDir dir;
    JSONFileStore<Sample> store(dir / "sample.json");
    store.save(Sample{"kept", 1});
    // The bytes of the good file are the yardstick: encoding has to fail before anything on disk
    // is touched.
    const std::string before = test::readFile(store.fileURL());
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        try {
            store.save(Sample{"lost", bad});
            ADD_FAILURE() << "saved a non-finite number";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
            EXPECT_TRUE(e.errorDescription().starts_with("Could not save data: "));
        }
        EXPECT_EQ(test::readFile(store.fileURL()), before);
    }
    // One entry in the folder means that the failed saves left neither a temporary file nor a copy
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(JSONFileStore, SaveIntoAPathBlockedByAFileFails) {
    TempDir dir;
    test::writeFile(dir / "blocker", "x");
    // The parent of the target is a regular file, so the folder cannot be created and the error
    // must reach the caller.
    JSONFileStore<Names> store(dir / "blocker" / "names.json");
    EXPECT_THROW(store.save(Names{"a"}), NuvikError);
    EXPECT_EQ(test::readFile(dir / "blocker"), "x");
}

} // namespace
} // namespace nuvik
