/*
 * Follows a log line from the Metal HUD through its handling: the process number is read out of
 * the text, and a Hider turns it into one delayed post per process. The other tests ask which
 * overlay a host gets and what the toggle sends. HostInfoScope simulates the host, and callbacks
 * stand in for the real notification, so the tests count or collect posts. The poster in
 * DarwinNotifications is shared static state, so tests that install one clear it again before they
 * end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "NuvikCore/Platform/DarwinNotifications.h"
#include "NuvikCore/Wine/MetricsHUD.h"
#include "Support/HostInfoScope.h"

namespace nuvik {
namespace {

using namespace std::chrono_literals;

TEST(MetricsHUD, FindsTheLoadingProcess) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> pid;
    };
    // The number comes from the bracket before the first tag and stops at a colon:
    // "MyGame[4711:1]" gives 4711, and "[::42:7]" skips the leading colons to give 42. One sign is
    // accepted, two are not, and neither blanks nor trailing letters are tolerated. 2147483647 is
    // the largest value that fits the 32-bit result, so 99999999999 gives none. The tag itself is
    // case-sensitive.
    const Case cases[] = {
        {"2024 MyGame[4711:1] [libMTLHud] loaded", 4711},
        {"[4711] [libMTLHud]", 4711},
        {"[::42:7] [libMTLHud]", 42},
        {"[+12] [libMTLHud]", 12},
        {"[-3] [libMTLHud]", -3},
        {"[1] [libMTLHud] then [2] [libMTLHud]", 1},
        {"[abc] [libMTLHud]", std::nullopt},
        {"[] [libMTLHud]", std::nullopt},
        {"[ 12] [libMTLHud]", std::nullopt},
        {"[12x] [libMTLHud]", std::nullopt},
        {"[+-1] [libMTLHud]", std::nullopt},
        {"] [libMTLHud] no opening bracket", std::nullopt},
        {"[99999999999] [libMTLHud]", std::nullopt},
        {"[2147483647] [libMTLHud]", 2147483647},
        {"[4711] [libmtlhud]", std::nullopt},
        {"plain line", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MetricsHUD::loadingProcess(c.text), c.pid) << c.text;
}

TEST(MetricsHUD, HiderPostsOncePerProcessAfterAMoment) {
    // Atomic because the test polls the count while the callback may run on another thread.
    std::atomic<int> posts{0};
    MetricsHUD::Hider hider([&] { ++posts; });
    // Taken before the first line is observed, so the measured time cannot come out shorter than
    // the delay.
    const auto started = std::chrono::steady_clock::now();
    LogLine line{.stream = LogLine::Stream::stderr, .text = "Game[1234] [libMTLHud] loaded"};
    hider.observe(line);
    EXPECT_EQ(posts, 0) << "the post waits";
    // The same process again, then two lines without a process number: none of them may add a
    // post.
    hider.observe(line);
    hider.observe({.text = "[abc] [libMTLHud]"});
    hider.observe({.text = "nothing here"});
    // Polling for up to 5 seconds tolerates a slow machine; the lower bound below is what proves
    // the delay.
    while (posts == 0 && std::chrono::steady_clock::now() - started < 5s)
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 190ms);
    // Gives a wrong second post time to arrive before the count is checked.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(posts, 1);

    // Two reader threads at once with a second process: exactly one more post.
    std::vector<std::thread> readers;
    // 100 calls for process 5678 in total; the final count of 2 is one post for 1234 and one for
    // 5678.
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            for (int n = 0; n < 50; ++n)
                hider.observe({.text = "[5678] [libMTLHud]"});
        });
    for (auto& reader : readers)
        reader.join();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(posts, 2);
}

TEST(MetricsHUD, OverlayOfEachKindOfHost) {
    struct Case {
        const char* host;
        std::function<void(test::HostInfoScope&)> simulate;
        bool mangoHud;
        MetricsHUD::Overlay expected;
    };
    using O = MetricsHUD::Overlay;
    const auto thisHost = [](test::HostInfoScope&) {};
    const auto appleSilicon = [](test::HostInfoScope& h) { h.appleSilicon(true); };
    // A Mac without Apple silicon still has Apple's Metal HUD.
    const auto intelMac = [](test::HostInfoScope& h) { h.appleSilicon(false).system("macOS", 14, 6, 0); };
    // On a Mac the installed MangoHud makes no difference. Elsewhere it decides between MangoHud
    // and no overlay.
    const Case cases[] = {
        {"Apple silicon", appleSilicon, false, O::metalHUD}, {"Apple silicon", appleSilicon, true, O::metalHUD},
        {"Intel Mac", intelMac, false, O::metalHUD},         {"Intel Mac", intelMac, true, O::metalHUD},
        {"this host", thisHost, true, O::mangoHud},          {"this host", thisHost, false, O::none}};
    for (const auto& c : cases) {
        test::HostInfoScope host;
        c.simulate(host);
        host.mangoHud(c.mangoHud ? std::optional<std::filesystem::path>("/opt/mangohud") : std::nullopt);
        EXPECT_EQ(MetricsHUD::overlay(), c.expected) << c.host << ", MangoHud " << c.mangoHud;
    }
}

TEST(MetricsHUD, OffAMacTheToggleNeverPosts) {
    test::HostInfoScope host;
    host.appleSilicon(false);
    int posts = 0;
    // The poster holds a reference to the local counter, so it has to be removed before the test
    // returns.
    DarwinNotifications::setPoster([&](std::string_view) { ++posts; });
    for (bool installed : {true, false}) {
        host.mangoHud(installed ? std::optional<std::filesystem::path>("/opt/mangohud") : std::nullopt);
        MetricsHUD::toggle();
    }
    DarwinNotifications::setPoster({});
    EXPECT_EQ(posts, 0);
}

TEST(MetricsHUD, ToggleGoesThroughThePosterOnAMac) {
    for (bool appleSilicon : {true, false}) {
        test::HostInfoScope host;
        host.appleSilicon(appleSilicon).system("macOS", 14, 6, 0);
        std::vector<std::string> posted;
        DarwinNotifications::setPoster([&](std::string_view name) { posted.emplace_back(name); });
        MetricsHUD::toggle();
        MetricsHUD::toggle();
        DarwinNotifications::setPoster({});
        MetricsHUD::toggle(); // the platform's: nothing here, and no crash
        // Two toggles give two equal names; the third call came after the poster was removed and
        // adds nothing.
        EXPECT_EQ(posted, (std::vector<std::string>(2, "com.apple.metal.hud.notify.ToggleEnabled")))
            << "Apple silicon: " << appleSilicon;
    }
}

} // namespace
} // namespace nuvik
