#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "NuvikCore/Guides/OpenSourceNotices.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

TEST(OpenSourceNotices, MarkdownMatchesTheGoldenText) {
    EXPECT_EQ(OpenSourceNotices::markdown(), test::readFile(test::fixturesDir() / "golden" / "open-source-notices.md"));
}

TEST(OpenSourceNotices, MarkdownHasFourSectionsWithTheirRows) {
    const std::string md = OpenSourceNotices::markdown();
    std::vector<int> rows;
    std::size_t pos = 0;
    while (pos < md.size()) {
        std::size_t end = md.find('\n', pos);
        const std::string line = md.substr(pos, end - pos);
        if (line.starts_with("## "))
            rows.push_back(0);
        if (line.starts_with("| ") && line != "| Component | Licence | Use |")
            ++rows.back();
        pos = end + 1;
    }
    EXPECT_EQ(rows, (std::vector<int>{11, 11, 4, 1}));
    EXPECT_NE(md.find("\n| Game store apps | Each store's own terms | "), std::string::npos);
}

TEST(OpenSourceNotices, EveryComponentButTheStoresLinksAnHTTPSPage) {
    const auto& groups = OpenSourceNotices::groups();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].title, "Nuvik itself");
    EXPECT_EQ(groups[1].title, "The game engine");
    EXPECT_EQ(groups[2].title, "Downloaded when needed");
    EXPECT_EQ(groups[3].title, "Never included");
    std::set<std::string> names;
    for (const auto& g : groups) {
        for (const auto& c : g.components) {
            EXPECT_TRUE(names.insert(c.id()).second) << c.name;
            EXPECT_EQ(c.name.find('|'), std::string::npos);
            if (c.name == "Game store apps") {
                EXPECT_TRUE(c.url.empty());
            } else {
                EXPECT_TRUE(c.url.starts_with("https://")) << c.name;
            }
        }
    }
    EXPECT_EQ(&OpenSourceNotices::groups(), &groups);
}

TEST(OpenSourceNotices, WhatTheAppLinksAndShipsWithIsNamedWithItsLicenceText) {
    const auto& own = OpenSourceNotices::groups().front();
    std::set<std::string> names;
    for (const auto& c : own.components) {
        names.insert(c.name.substr(0, c.name.find(' ')));
        EXPECT_FALSE(c.licence.empty()) << c.name;
        // The licence text's place, as the distribution's package installs it on this machine.
        const std::string mark = "Licence text: ";
        const auto at = c.use.find("icence text: ");
        ASSERT_NE(at, std::string::npos) << c.name;
        std::string path = c.use.substr(at + mark.size() - 1);
        ASSERT_TRUE(path.ends_with(".")) << c.name;
        path.pop_back();
        EXPECT_TRUE(path.starts_with("/usr/share/doc/") && path.ends_with("/copyright")) << path;
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    }
    for (const char* needed : {"Qt", "ICU", "libcurl", "OpenSSL", "libarchive", "libplist", "simdjson", "nlohmann-json",
                               "Inter", "JetBrains"})
        EXPECT_TRUE(names.contains(needed)) << needed;
    EXPECT_EQ(OpenSourceNotices::intro.find("Apple"), std::string_view::npos);
}

} // namespace
} // namespace nuvik
