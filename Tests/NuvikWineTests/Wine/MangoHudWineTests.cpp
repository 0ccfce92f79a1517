// The metrics overlay for real: an OpenGL program run through Wine under a private X server with the
// overlay loaded for the toggle only answers on its control socket and writes a frame-time log
// that the benchmarks' capture import reads as frame times in milliseconds.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "NuvikCore/Benchmarks/FrameTimeStatistics.h"
#include "NuvikCore/Launch/GameLauncher.h"
#include "NuvikCore/Platform/MangoHud.h"
#include "NuvikCore/Platform/Process.h"
#include "NuvikCore/Wine/MetricsHUD.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/EnvironmentScope.h"
#include "Support/HostInfoScope.h"
#include "Support/TestSupport.h"
#include "Support/WineTestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* xvfb = "/usr/bin/Xvfb";

// A private X server on a free display, stopped on destruction.
class PrivateDisplay {
public:
    PrivateDisplay() {
        Pipe pipe = Pipe::make();
        Process::Options options;
        options.executable = xvfb;
        // -displayfd picks a free display and writes its number to our pipe.
        options.arguments = {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"};
        options.environment = Process::environment({}, {});
        options.standardOutput = pipe.writeEnd.get();
        server_ = Process::spawn(options);
        pipe.writeEnd.reset();
        std::string number;
        pollfd wait{pipe.readEnd.get(), POLLIN, 0};
        char c = 0;
        while (::poll(&wait, 1, 20000) == 1 && ::read(pipe.readEnd.get(), &c, 1) == 1 && c != '\n')
            number += c;
        if (!number.empty())
            name_ = ":" + number;
    }
    ~PrivateDisplay() {
        if (server_ && server_->signal(SIGTERM))
            server_->waitForTermination();
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Empty when the server did not come up.
    const std::string& name() const { return name_; }

private:
    std::shared_ptr<Process> server_;
    std::string name_;
};

TEST(MangoHudWine, HiddenOverlayAnswersItsToggleAndItsLogImportsAsFrameTimes) {
    if (!MangoHud::isInstalled())
        GTEST_SKIP() << "MangoHud is not installed (Debian's mangohud package), so there is no overlay to test";
    if (::access(xvfb, X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed (Debian's xvfb package), so there is no display to draw on";

    test::HostInfoScope host;
    host.appleSilicon(false);
    test::WineSandbox sandbox;
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not report its display";
    auto variables = sandbox.environment();
    variables["DISPLAY"] = display.name();
    // Mesa's software renderer: the same pictures on any machine, with or without a graphics card.
    variables["LIBGL_ALWAYS_SOFTWARE"] = "1";
    test::EnvironmentScope scope(variables);
    ::unsetenv("WAYLAND_DISPLAY");

    const WineBackend backend(WineBackend::Places{{}, {}, std::nullopt, {}});
    const WineRuntime runtime = backend.makeRuntime(RuntimeKind::custom, "/usr/bin/wine", "/usr");
    ASSERT_TRUE(backend.capabilities(runtime).supportsMetalHUD);
    const WinePrefix prefix(Uuid::random(), "Frames", sandbox.prefix(), runtime.id(), "win64", Date::now(),
                            PrefixOrigin::nuvik);

    const fs::path folder = sandbox.root() / "games" / "Frames";
    const fs::path logs = sandbox.root() / "overlay-logs";
    fs::create_directories(folder);
    fs::create_directories(logs);
    fs::copy_file(test::winFixture("gl-frames.exe"), folder / "Frames.exe");
    // The overlay starts logging a second in and writes its log after five seconds of it. The
    // program draws until it is stopped, so a slow machine gets a shorter log, never none.
    Game game(
        Uuid::random(), "Frames", folder, "Frames.exe", prefix.id, runtime.id(), {"1000000"},
        {{"MANGOHUD_CONFIG", "output_folder=" + logs.string() + ",autostart_log=1,log_duration=5,log_interval=0"}});
    LaunchOptions options;
    options.loadMetricsHUD = true;
    const LaunchCommand command = backend.launchCommand(game, prefix, runtime, options);
    const std::string config = command.environment.at("MANGOHUD_CONFIG");
    EXPECT_NE(config.find("no_display"), std::string::npos) << config;
    EXPECT_NE(config.find("toggle_hud=Control_L+Alt_L+m"), std::string::npos) << config;

    GameLauncher launcher(sandbox.root() / "launch-logs");
    const auto session = launcher.launch(game.id, game.name, command);

    // The log and its summary are written when its time is up: wait for both, and for the log to
    // stop growing.
    std::vector<fs::path> captures;
    bool summarised = false;
    std::uintmax_t lastSize = 0;
    for (auto until = std::chrono::steady_clock::now() + 180s;
         std::chrono::steady_clock::now() < until && !session->state().isFinal(); std::this_thread::sleep_for(300ms)) {
        captures.clear();
        summarised = false;
        for (const auto& entry : fs::directory_iterator(logs)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with("_summary.csv"))
                summarised = true;
            else if (name.ends_with(".csv"))
                captures.push_back(entry.path());
        }
        if (!summarised || captures.size() != 1)
            continue;
        const std::uintmax_t size = fs::file_size(captures.front());
        if (size > 0 && size == lastSize)
            break;
        lastSize = size;
    }
    // The control socket opened with the first frame; the toggle reaches it once the log is
    // written, since the first frame that draws the overlay can take seconds on a busy machine and
    // would leave the log too few frames. It is toggled back at once.
    for (const char* toggle : {"show", "hide"}) {
        int answered = 0;
        for (auto until = std::chrono::steady_clock::now() + 60s;
             answered == 0 && std::chrono::steady_clock::now() < until && !session->state().isFinal();
             std::this_thread::sleep_for(100ms))
            answered = MangoHud::toggle();
        // Other tests' stand-in overlays may answer as well.
        EXPECT_GE(answered, 1) << toggle << "\n" << session->fullLog();
    }

    EXPECT_FALSE(session->state().isFinal()) << session->fullLog();
    EXPECT_TRUE(session->stop(5));
    ASSERT_EQ(captures.size(), 1u) << session->fullLog();
    const auto frameTimes = FrameTimeCSV::parseFile(captures.front());
    ASSERT_TRUE(frameTimes);
    const auto statistics = FrameTimeStatistics::make(*frameTimes, 1000.0 / 60);
    ASSERT_TRUE(statistics) << test::readFile(captures.front());
    // Paced at 10 ms a frame: a median in milliseconds, not in microseconds.
    EXPECT_GE(statistics->medianFrameTimeMs, 9.0) << test::readFile(captures.front());
    EXPECT_LE(statistics->medianFrameTimeMs, 200.0) << test::readFile(captures.front());
}

} // namespace
} // namespace nuvik
