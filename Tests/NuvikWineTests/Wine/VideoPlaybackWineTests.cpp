/*
 * Takes winegstreamer out of a sandboxed prefix, both its DLL in system32 and its lines in
 * system.reg, and lets the video playback setup put it back with the real Wine. The setup check
 * has to ask for work before the preparation and for none after it. The second answer is read only
 * after the server has stopped, since the registration reaches the file with its flush.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "NuvikCore/Wine/VideoPlayback.h"
#include "Support/TestSupport.h"
#include "Support/WineTestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;

const fs::path debianWineLib = "/usr/lib/x86_64-linux-gnu/wine";

// Drops every registry line that mentions the bridge, as in an environment that never had it.
void forgetRegistration(const fs::path& systemReg) {
    // The kept lines are collected in memory first, because the same file is truncated and
    // rewritten below.
    std::ifstream in(systemReg);
    std::ostringstream kept;
    for (std::string line; std::getline(in, line);) {
        // Only this copy is lowercased for the match, so a line that is kept goes back with its
        // original case.
        std::string lower = line;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("winegstreamer") == std::string::npos)
            kept << line << '\n';
    }
    in.close();
    std::ofstream(systemReg, std::ios::trunc) << kept.str();
}

TEST(VideoPlaybackWine, PreparedInARealEnvironmentThroughAFixtureRuntimeRoot) {
    test::WineSandbox sandbox;
    // A runtime root laid out as the program's own runtimes are, its parts linked to Debian's Wine.
    const fs::path root = sandbox.root() / "runtimes" / "Debian Wine" / "wine";
    fs::create_directories(root / "bin");
    fs::create_directories(root / "lib" / "wine" / "x86_64-windows");
    fs::create_symlink("/usr/bin/wine", root / "bin" / "wine");
    fs::create_symlink(debianWineLib / "x86_64-windows" / "winegstreamer.dll",
                       root / "lib" / "wine" / "x86_64-windows" / "winegstreamer.dll");
    WineRuntime runtime;
    runtime.root = root;
    runtime.wineBinary = root / "bin" / "wine";
    runtime.hasGStreamer = true;
    const WinePrefix prefix(Uuid::random(), "Video", sandbox.prefix(), runtime.id(), "win64", Date::now(),
                            PrefixOrigin::nuvik);

    const fs::path dll = sandbox.prefix() / "drive_c/windows/system32/winegstreamer.dll";
    fs::remove(dll);
    forgetRegistration(sandbox.prefix() / "system.reg");
    ASSERT_TRUE(VideoPlayback::needsSetup(prefix, runtime));

    auto env = sandbox.environment();
    // Playback variables are laid over the sandbox's own and win where both set the same name.
    for (const auto& [k, v] : VideoPlayback::environment(runtime, sandbox.root() / "xdg/cache/Nuvik/gstreamer"))
        env[k] = v;
    const LaunchCommand game(runtime.wineBinary, {}, env, std::nullopt, true);
    VideoPlayback::prepare(prefix, runtime, game);

    EXPECT_TRUE(fs::exists(dll));
    // No file under the temporary name may be left beside the finished DLL.
    EXPECT_FALSE(fs::exists(dll.parent_path() / "winegstreamer.dll.nuvik-new"));
    // Wine writes the registration into system.reg when its server flushes.
    sandbox.stopServer();
    EXPECT_FALSE(VideoPlayback::needsSetup(prefix, runtime));
}

} // namespace
} // namespace nuvik
