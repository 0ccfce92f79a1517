/*
 * Checks the texts NuvikCore builds for its terms of use, its graphics guide and its installer
 * pages. Whole renderings are held against golden files, while the other tests pin structure, the
 * parsing of the accepted-terms record and the escaping of HTML. The wording depends on the system
 * the host reports, so a test that wants the Mac's words puts a HostInfoScope around its calls and
 * gets this host's words again once that scope ends. The golden files hold the Mac's words, so a
 * change of wording there has to be made in the fixture too.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Guides/Guides.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/HostInfoScope.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

using test::TempDir;

std::string golden(const std::string& name) { return test::readFile(test::fixturesDir() / "golden" / name); }

TEST(Guides, RenderingsMatchTheGoldenTexts) {
    // The renderings pick their words from the host in force when they are called, so the scope
    // must be set before the first of them and stay alive until the last.
    nuvik::test::HostInfoScope host;
    host.system("macOS", 14, 6, 0); // the Mac's words
    EXPECT_EQ(Terms::markdown(), golden("terms.md"));
    EXPECT_EQ(GraphicsGuide::markdown(), golden("graphics-guide.md"));
    EXPECT_EQ(InstallerPages::welcome(), golden("installer-welcome.html"));
    EXPECT_EQ(InstallerPages::license(), golden("installer-license.html"));
    EXPECT_EQ(InstallerPages::conclusion(), golden("installer-conclusion.html"));
}

TEST(Terms, SectionsHaveTheirSymbolsTitlesAndParagraphCounts) {
    struct Expected {
        const char* symbol;
        const char* title;
        std::size_t paragraphs;
    };
    const Expected expected[] = {
        {"app.badge", "What Nuvik is", 2},
        {"doc.text", "Licences", 2},
        {"gamecontroller", "Your games", 2},
        {"bag", "Game stores and accounts", 2},
        {"hand.thumbsup", "Acceptable use", 1},
        {"network", "Online games and anti-cheat", 2},
        {"arrow.down.circle", "Downloads from other publishers", 2},
        {"hand.raised", "Privacy", 4},
        {"lock.shield", "Running Windows programs", 1},
        {"exclamationmark.triangle", "No warranty", 1},
        {"scalemass", "Limitation of liability", 2},
        {"envelope", "Contact", 1},
        {"arrow.triangle.2.circlepath", "Changes", 1},
    };
    // The sizes are compared with ASSERT because the loop counts over the sections and indexes the
    // table by the same number; a section more than the table holds would read past its end.
    const auto& sections = Terms::sections();
    ASSERT_EQ(sections.size(), std::size(expected));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].symbol, expected[i].symbol);
        EXPECT_EQ(sections[i].title, expected[i].title);
        // A section's id is its title, so a new title is a new identity as well.
        EXPECT_EQ(sections[i].id(), expected[i].title);
        EXPECT_EQ(sections[i].paragraphs.size(), expected[i].paragraphs) << expected[i].title;
    }
    // The addresses are compared, not the contents: a second call has to hand out the same list,
    // not build another.
    EXPECT_EQ(&Terms::sections(), &sections);
    EXPECT_EQ(Terms::version, 3);
    EXPECT_EQ(Terms::updated, "2 November 2026");
}

TEST(Terms, InstallerRecordIsThePlatformPathUnlessOverridden) {
    EXPECT_EQ(Terms::installerRecord(), std::filesystem::path("/etc/nuvik/AcceptedTerms"));
    // The override is global state that installerRecord() consults at each call. It is cleared
    // with nullopt before the last check, which also keeps it from reaching tests that run later
    // in the same process. EXPECT does not leave the test, so the reset runs even when a check
    // fails.
    SystemPaths::setAcceptedTermsRecordOverride("/tmp/elsewhere/AcceptedTerms");
    EXPECT_EQ(Terms::installerRecord(), std::filesystem::path("/tmp/elsewhere/AcceptedTerms"));
    SystemPaths::setAcceptedTermsRecordOverride(std::nullopt);
    EXPECT_EQ(Terms::installerRecord(), std::filesystem::path("/etc/nuvik/AcceptedTerms"));
}

TEST(Terms, AcceptedByInstallerReadsOnlyAWholeDecimalInteger) {
    struct Case {
        std::string bytes;
        std::optional<long long> expected;
    };
    const Case cases[] = {
        {"3\n", 3},
        {" +4 ", 4},
        {"\t\r\n-2\n", -2},
        {"\u00A0\u20283\u2029", 3}, // Unicode blanks and line breaks are trimmed too
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {" \n", std::nullopt},
        {"v3", std::nullopt},
        {"3 4", std::nullopt},
        {"3.0", std::nullopt},
        {"+", std::nullopt},
        {"+-4", std::nullopt},
        {"\u0663", std::nullopt}, // digits other than ASCII do not count
        {"3\xFF", std::nullopt},  // not UTF-8 text
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The same file is rewritten for each case, so a value remembered from an earlier read
        // would fail here.
        test::writeFile(dir / "AcceptedTerms", c.bytes);
        EXPECT_EQ(Terms::acceptedByInstaller(dir / "AcceptedTerms"), c.expected) << c.bytes;
    }
    // A missing file and a folder in its place both give no value; neither may throw.
    EXPECT_EQ(Terms::acceptedByInstaller(dir / "missing"), std::nullopt);
    EXPECT_EQ(Terms::acceptedByInstaller(dir.path()), std::nullopt);
}

TEST(InstallerPages, InlineHTMLEscapesAndBoldsMarkedPieces) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The input counts as plain text, so an entity already in it is escaped again: "&lt;" becomes
    // "&amp;lt;". Quotes stay as they are, which suits text between tags but not an attribute's
    // value. A ** without a partner is dropped: in "a **b** c **d" the first two make b bold, the
    // third disappears and d stays plain.
    const Case cases[] = {
        {"Tom & Jerry <3 \"quoted\" 'single'", "Tom &amp; Jerry &lt;3 \"quoted\" 'single'"},
        {"a **bold** word", "a <b>bold</b> word"},
        {"**x** and **y**", "<b>x</b> and <b>y</b>"},
        {"a **b** c **d", "a <b>b</b> c d"},
        {"**<tag>**", "<b>&lt;tag&gt;</b>"},
        {"&lt;", "&amp;lt;"},
        {"****", "<b></b>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallerPages::inlineHTML(c.in), c.out) << c.in;
}

TEST(InstallerPages, PageWrapsTheBodyAndEscapesTheTitle) {
    // Only the title is escaped. The body goes in unchanged, so a caller must pass finished HTML.
    // The checks stop at the closing title tag and resume at the end of the head, which leaves
    // what lies between them free to change.
    const std::string page = InstallerPages::page("A & <B>", "<p>x</p>");
    EXPECT_TRUE(
        page.starts_with("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>A &amp; &lt;B&gt;</title>"));
    EXPECT_TRUE(page.ends_with("</head><body>\n<p>x</p>\n</body></html>\n"));
}

TEST(GraphicsGuide, StepsFollowTheDisplayRefreshRate) {
    const std::string fast = "137 to 172 FPS";
    const std::string slow = "about 50% faster";
    struct Case {
        std::optional<int> rate;
        std::size_t steps;
        std::string rateText;
        std::string testSentence;
        std::size_t batteryParagraphs; // 0: no Battery Saver step
    };
    // The line runs between 60 and 61: above it there are six steps and the "137 to 172 FPS"
    // sentence, at 60 and below five steps and "about 50% faster". An unknown rate is treated like
    // a fast display, but its Battery Saver step has two paragraphs instead of one.
    const Case cases[] = {
        {std::nullopt, 6, "up to its refresh rate,", fast, 2}, {120, 6, "up to 120 FPS on your display,", fast, 1},
        {61, 6, "up to 61 FPS on your display,", fast, 1},     {60, 5, "up to 60 FPS on your display,", slow, 0},
        {30, 5, "up to 30 FPS on your display,", slow, 0},
    };
    for (const auto& c : cases) {
        const auto steps = GraphicsGuide::steps(c.rate);
        // ASSERT, because the checks below index the steps directly, up to steps[4].
        ASSERT_EQ(steps.size(), c.steps) << c.rateText;
        EXPECT_EQ(steps[0].title, "Start with Balanced");
        EXPECT_NE(steps[0].paragraphs[0].find(c.rateText), std::string::npos) << c.rateText;
        // Sharp and MetalFX are a Mac's: here the step says what a player can do instead.
        EXPECT_EQ(steps[3].title, "Still slow? Lower the resolution");
        for (const std::string& paragraph : steps[3].paragraphs) {
            for (const char* macOnly : {"Sharp", "MetalFX", "GPU test", "Apple"})
                EXPECT_EQ(paragraph.find(macOnly), std::string::npos) << paragraph;
        }
        EXPECT_NE(steps[3].paragraphs[1].find("FSR"), std::string::npos);
        {
            // The block ends the Mac scope before the next round, whose first call must see this
            // host again.
            nuvik::test::HostInfoScope mac;
            mac.system("macOS", 14, 6, 0);
            const auto macSteps = GraphicsGuide::steps(c.rate);
            EXPECT_EQ(macSteps[3].title, "Still slow? Lower the resolution and choose Sharp");
            EXPECT_TRUE(macSteps[3].paragraphs[1].starts_with("In Nuvik's GPU test,"));
            EXPECT_NE(macSteps[3].paragraphs[1].find(c.testSentence), std::string::npos) << c.rateText;
            EXPECT_TRUE(macSteps[3].paragraphs[1].ends_with(" Sharp on its own, at full resolution, costs about 2 "
                                                            "milliseconds per frame, so use it together with a "
                                                            "lower resolution."));
        }
        // Without a Battery Saver step, steps[4] is already the closing step that is checked
        // below.
        if (c.batteryParagraphs) {
            EXPECT_EQ(steps[4].symbol, "battery.75percent");
            EXPECT_EQ(steps[4].title, "On battery, choose Battery Saver");
            EXPECT_EQ(steps[4].paragraphs.size(), c.batteryParagraphs);
        }
        EXPECT_EQ(steps.back().title, "If the game won't start or looks wrong");
    }
}

} // namespace
} // namespace nuvik
