#include <gtest/gtest.h>

#include <set>

#include "NuvikCore/Guides/OpenSourceNotices.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

TEST(OpenSourceNotices, MarkdownMatchesTheGoldenText) {
    EXPECT_EQ(OpenSourceNotices::markdown(), test::readFile(test::fixturesDir() / "golden" / "open-source-notices.md"));
}

TEST(OpenSourceNotices, MarkdownHasThreeSectionsWithTheirRows) {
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
    EXPECT_EQ(rows, (std::vector<int>{11, 4, 1}));
    EXPECT_NE(md.find("\n| Game store apps | Each store's own terms | "), std::string::npos);
}

TEST(OpenSourceNotices, EveryComponentButTheStoresLinksAnHTTPSPage) {
    const auto& groups = OpenSourceNotices::groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].title, "The game engine");
    EXPECT_EQ(groups[1].title, "Downloaded when needed");
    EXPECT_EQ(groups[2].title, "Never included");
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

} // namespace
} // namespace nuvik
