/*
 * Checks the open-source notices: the Markdown rendering for this host and for a Mac, and the
 * groups of components behind it. The list depends on the host in force, so each Mac check runs
 * inside a HostInfoScope and the others describe the machine the tests run on. Some tests also
 * look for licence files under /usr/share/doc, so they pass only where the packages named in the
 * notices have installed theirs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "NuvikCore/Guides/OpenSourceNotices.h"
#include "Support/HostInfoScope.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

std::string golden(const char* name) { return test::readFile(test::fixturesDir() / "golden" / name); }

// The table rows under each "## " heading.
std::vector<int> rowsPerSection(const std::string& md) {
    std::vector<int> rows;
    std::size_t pos = 0;
    while (pos < md.size()) {
        std::size_t end = md.find('\n', pos);
        const std::string line = md.substr(pos, end - pos);
        if (line.starts_with("## "))
            rows.push_back(0);
        // The column headings start like a component's row and are left out by their exact text. A
        // row counts towards the latest "## " heading, so one has to come before the first row:
        // back() needs an element.
        if (line.starts_with("| ") && line != "| Component | Licence | Use |")
            ++rows.back();
        pos = end + 1;
    }
    return rows;
}

// This host names what it uses: the app's own libraries first, the system's Wine with the Vulkan
// loader and GStreamer, and neither DXMT nor Rosetta; a Mac reads the three groups of its own.
TEST(OpenSourceNotices, MarkdownMatchesTheGoldenTextOfEachHost) {
    // Rendered before the Mac scope below exists, so this is the text for the host itself.
    const std::string here = OpenSourceNotices::markdown();
    EXPECT_EQ(here, golden("open-source-notices.md"));
    EXPECT_EQ(rowsPerSection(here), (std::vector<int>{11, 10, 3}));
    // The leading newline shows that the entry starts a table row and is not a mention inside one.
    EXPECT_NE(here.find("\n| Game store apps | Each store's own terms | "), std::string::npos);
    for (const char* macOnly : {"MoltenVK", "macOS", "Rosetta", "DXMT", "licences/ folder", "CrossOver"})
        EXPECT_EQ(here.find(macOnly), std::string::npos) << macOnly;

    test::HostInfoScope mac;
    mac.system("macOS", 14, 6, 0);
    const std::string macMarkdown = OpenSourceNotices::markdown();
    EXPECT_EQ(macMarkdown, golden("open-source-notices-mac.md"));
    EXPECT_EQ(rowsPerSection(macMarkdown), (std::vector<int>{11, 4, 1}));
    EXPECT_EQ(OpenSourceNotices::intro(),
              "Nuvik's own app uses only Apple's system frameworks. It runs the game engine "
              "as a separate program and links none of its code.");
}

// The system's Wine keeps its licence texts where its package's documentation says.
TEST(OpenSourceNotices, TheEngineGroupNamesTheSystemWinesLicenceFile) {
    // On this host "Nuvik itself" comes first, which puts the engine at index 1; the Mac's list
    // starts with the engine.
    const auto& engine = OpenSourceNotices::groups()[1];
    EXPECT_EQ(engine.title, "The game engine");
    const std::string mark = "(/usr/share/doc/";
    const auto at = engine.note.find(mark);
    ASSERT_NE(at, std::string::npos) << engine.note;
    // The match starts at the opening bracket, so at + 1 is the path's first character, and the
    // length leaves out both brackets. With the bracket at 0 and the closing one at 30, the 29
    // characters between them are taken.
    const std::string path = engine.note.substr(at + 1, engine.note.find(')', at) - at - 1);
    EXPECT_EQ(path, "/usr/share/doc/wine/copyright");
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
}

void expectLinkedComponents(const std::vector<OpenSourceNotices::Group>& groups) {
    std::set<std::string> names;
    for (const auto& g : groups) {
        for (const auto& c : g.components) {
            // One set serves all groups, so an id must be unique across the whole list and not
            // just within its group; insert() reports false for a repeat.
            EXPECT_TRUE(names.insert(c.id()).second) << c.name;
            // A bar in a name would end its cell early in the Markdown table.
            EXPECT_EQ(c.name.find('|'), std::string::npos);
            if (c.name == "Game store apps") {
                EXPECT_TRUE(c.url.empty());
            } else {
                EXPECT_TRUE(c.url.starts_with("https://")) << c.name;
            }
        }
    }
}

TEST(OpenSourceNotices, EveryComponentButTheStoresLinksAnHTTPSPage) {
    for (const bool mac : {false, true}) {
        SCOPED_TRACE(mac ? "a Mac" : "this host");
        // Made anew in each round. In the first round nothing is set on it, so the groups are
        // those of this host.
        test::HostInfoScope host;
        if (mac)
            host.system("macOS", 14, 6, 0);
        const auto& groups = OpenSourceNotices::groups();
        std::vector<std::string> titles;
        for (const auto& g : groups)
            titles.push_back(g.title);
        std::vector<std::string> expected{"The game engine", "Downloaded when needed", "Never included"};
        if (!mac)
            expected = {"Nuvik itself", "The game engine", "Downloaded when needed"};
        EXPECT_EQ(titles, expected);
        expectLinkedComponents(groups);
        // Under an unchanged host a second call returns the same object, not a fresh copy.
        EXPECT_EQ(&OpenSourceNotices::groups(), &groups);
    }
}

TEST(OpenSourceNotices, WhatTheAppLinksAndShipsWithIsNamedWithItsLicenceText) {
    const auto& own = OpenSourceNotices::groups().front();
    std::set<std::string> names;
    for (const auto& c : own.components) {
        // Keeps the first word only, so that the rest of a name may change without touching this
        // test. For a name without a space find() gives npos, and substr() keeps it whole.
        names.insert(c.name.substr(0, c.name.find(' ')));
        EXPECT_FALSE(c.licence.empty()) << c.name;
        // The licence text's place, as the distribution's package installs it on this machine.
        const std::string mark = "Licence text: ";
        // The search leaves out the first letter, so it finds both "Licence text: " and "licence
        // text: ". The mark has that letter and is 14 characters long, so the path starts 13 after
        // the match.
        const auto at = c.use.find("icence text: ");
        ASSERT_NE(at, std::string::npos) << c.name;
        std::string path = c.use.substr(at + mark.size() - 1);
        // The full stop ends the sentence and is not part of the path, so it has to be there and
        // is then removed.
        ASSERT_TRUE(path.ends_with(".")) << c.name;
        path.pop_back();
        EXPECT_TRUE(path.starts_with("/usr/share/doc/") && path.ends_with("/copyright")) << path;
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    }
    for (const char* needed : {"Qt", "ICU", "libcurl", "OpenSSL", "libarchive", "libplist", "simdjson", "nlohmann-json",
                               "Inter", "JetBrains"})
        EXPECT_TRUE(names.contains(needed)) << needed;
    // The Mac's introduction speaks of Apple's frameworks; the one for this host must not.
    EXPECT_EQ(OpenSourceNotices::intro().find("Apple"), std::string_view::npos);
}

} // namespace
} // namespace nuvik
