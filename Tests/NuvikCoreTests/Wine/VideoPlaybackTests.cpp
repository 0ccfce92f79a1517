/*
 * Exercises how VideoPlayback gives a Wine environment its GStreamer bridge: it names a plugin
 * registry file per runtime, decides whether setup is needed, copies winegstreamer.dll from the
 * runtime into the prefix and has Wine register it with regsvr32. The tests build a runtime root
 * and a prefix from tiny text files in a temporary folder, so file contents such as gst64 and
 * gst32 show which copy landed where. Where a process must run, a shell script takes Wine's place
 * and records its calls. Failures are expected as NuvikError.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Wine/VideoPlayback.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Only fills in values and touches no disk, so tests about names and variables can pass roots that
// do not exist.
WineRuntime runtimeAt(const fs::path& root, bool hasGStreamer = true) {
    WineRuntime runtime;
    runtime.root = root;
    runtime.wineBinary = root / "bin" / "wine";
    runtime.hasGStreamer = hasGStreamer;
    return runtime;
}

// The name Games turns up again in the error messages checked below. The origin matters because an
// environment of another origin is not set up.
WinePrefix prefixAt(const fs::path& path, PrefixOrigin origin = PrefixOrigin::nuvik) {
    return WinePrefix(Uuid::random(), "Games", path, std::nullopt, "win64", Date::now(), origin);
}

// In a 64-bit prefix system32 holds the 64-bit DLLs and syswow64 the 32-bit ones, which is why
// gst64 is expected here and gst32 in the other.
fs::path system32(const fs::path& prefix) { return prefix / "drive_c/windows/system32"; }
fs::path syswow64(const fs::path& prefix) { return prefix / "drive_c/windows/syswow64"; }

// A runtime root with both DLLs and an initialised environment without the bridge.
struct Fixture {
    test::TempDir dir;
    fs::path root = dir / "Wine 9.0 (x64)/wine";
    fs::path prefix = dir / "prefix";
    Fixture() {
        writeFile(root / "lib/wine/x86_64-windows/winegstreamer.dll", "gst64");
        writeFile(root / "lib/wine/i386-windows/winegstreamer.dll", "gst32");
        writeFile(prefix / "system.reg", "WINE REGISTRY Version 2\n");
        // Only system32 is made. A test that wants the 32-bit side has to create syswow64 itself.
        fs::create_directories(system32(prefix));
    }
};

TEST(VideoPlayback, RegistryFileIsNamedAfterTheFolderHoldingTheRoot) {
    // The last folder of the root is skipped and its parent gives the name. In "Wine 9.0 (x64)"
    // the spaces, the dot and the parentheses each become an underscore, giving Wine_9_0__x64_,
    // with two in a row for the space and the opening parenthesis. Hyphens and non-ASCII letters
    // stay, a trailing slash changes nothing, and a root directly under / falls back to "runtime".
    const struct {
        const char* root;
        const char* file;
    } cases[] = {
        {"/x/Wine 9.0 (x64)/wine", "registry-Wine_9_0__x64_.x86_64.bin"},
        {"/x/a b/wine/", "registry-a_b.x86_64.bin"},
        {"/x/wine-stable-9/wine", "registry-wine-stable-9.x86_64.bin"},
        {"/x/Wein\xC3\xA9 \xE2\x85\xA7/wine", "registry-Wein\xC3\xA9_\xE2\x85\xA7.x86_64.bin"}, // é and Ⅷ stay
        {"/wine", "registry-runtime.x86_64.bin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoPlayback::registryFile(runtimeAt(c.root), "/cache"), fs::path("/cache") / c.file) << c.root;
    }
}

TEST(VideoPlayback, LaunchVariablesPointAtTheRuntimesOwnPlugins) {
    // The runtime is marked as having no GStreamer, yet the variables are still expected: the flag
    // decides about setup, not about the environment.
    const auto env = VideoPlayback::environment(runtimeAt("/r/Wine/wine", false), "/cache");
    const std::map<std::string, std::string> expected{
        {"GST_PLUGIN_SYSTEM_PATH_1_0", "/r/Wine/wine/lib/gstreamer-1.0"},
        {"GST_PLUGIN_PATH_1_0", ""},
        {"GST_REGISTRY_1_0", "/cache/registry-Wine.x86_64.bin"},
        {"GST_REGISTRY_FORK", "no"},
    };
    // The whole map is compared, so an additional variable fails the test just as a missing one
    // does.
    EXPECT_EQ(env, expected);
}

TEST(VideoPlayback, DefaultCacheFolderIsUnderTheUsersCaches) {
    const char* old = std::getenv("XDG_CACHE_HOME");
    // The value is copied before setenv runs, since changing the variable may invalidate the
    // pointer getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CACHE_HOME", "/some/cache", 1);
    EXPECT_EQ(VideoPlayback::defaultCacheDirectory(), fs::path("/some/cache/Nuvik/gstreamer"));
    if (old)
        ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

TEST(VideoPlayback, NeedsSetupOnlyForAnInitialisedOwnEnvironmentWithoutTheBridge) {
    struct Case {
        const char* label;
        bool hasGStreamer;
        PrefixOrigin origin;
        bool systemReg;
        bool dll;
        const char* registry;
        bool needs;
    };
    // The first two rows have system.reg and lack the DLL, so only the missing GStreamer or the
    // foreign origin can explain the false. The fourth is registered but has no file, the fifth
    // has the file but no registration, and either gap alone calls for setup. The last has both,
    // with the name in capitals, so the search in the registry must ignore case.
    const Case cases[] = {
        {"runtime without GStreamer", false, PrefixOrigin::nuvik, true, false, "", false},
        {"CrossOver bottle", true, PrefixOrigin::crossover, true, false, "", false},
        {"not initialised", true, PrefixOrigin::nuvik, false, false, "", false},
        {"no DLL in system32", true, PrefixOrigin::nuvik, true, false, "winegstreamer.dll", true},
        {"DLL but not registered", true, PrefixOrigin::nuvik, true, true, "quartz.dll", true},
        {"registered in capitals", true, PrefixOrigin::nuvik, true, true, "@=\"C:\\\\WINEGSTREAMER.DLL\"", false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // The folder exists in every case, so the rows differ by the DLL file and not by a missing
        // system32.
        fs::create_directories(system32(dir.path()));
        if (c.systemReg)
            writeFile(dir / "system.reg", std::string("WINE REGISTRY Version 2\n") + c.registry + "\n");
        if (c.dll)
            writeFile(system32(dir.path()) / "winegstreamer.dll", "x");
        EXPECT_EQ(VideoPlayback::needsSetup(prefixAt(dir.path(), c.origin), runtimeAt(dir / "r", c.hasGStreamer)),
                  c.needs)
            << c.label;
    }
}

TEST(VideoPlayback, InstallsTheDLLsOnceAndReplacesLeftovers) {
    // Without a syswow64 folder only the 64-bit DLL may be installed. With one, the 32-bit DLL has
    // to follow.
    for (const bool wow64 : {false, true}) {
        Fixture f;
        if (wow64)
            writeFile(syswow64(f.prefix) / "kernel32.dll", "k");
        // A leftover from an interrupted run.
        writeFile(system32(f.prefix) / "winegstreamer.dll.nuvik-new", "partial");
        const auto prefix = prefixAt(f.prefix);
        const auto runtime = runtimeAt(f.root);

        VideoPlayback::installDLLs(runtime, prefix);
        EXPECT_EQ(readFile(system32(f.prefix) / "winegstreamer.dll"), "gst64");
        EXPECT_FALSE(fs::exists(system32(f.prefix) / "winegstreamer.dll.nuvik-new"));
        // This also checks the negative case: no 32-bit copy may appear in a prefix that has no
        // syswow64.
        EXPECT_EQ(fs::exists(syswow64(f.prefix) / "winegstreamer.dll"), wow64);
        if (wow64) {
            EXPECT_EQ(readFile(syswow64(f.prefix) / "winegstreamer.dll"), "gst32");
        }

        // The second run leaves identical files alone.
        struct stat before {};
        ASSERT_EQ(::stat((system32(f.prefix) / "winegstreamer.dll").c_str(), &before), 0);
        VideoPlayback::installDLLs(runtime, prefix);
        struct stat after {};
        ASSERT_EQ(::stat((system32(f.prefix) / "winegstreamer.dll").c_str(), &after), 0);
        // The contents would be equal after a needless copy too. The inode number tells the
        // difference, as putting a new file in its place would normally change it.
        EXPECT_EQ(before.st_ino, after.st_ino);

        // A changed runtime DLL replaces the environment's copy.
        writeFile(f.root / "lib/wine/x86_64-windows/winegstreamer.dll", "gst64 v2");
        VideoPlayback::installDLLs(runtime, prefix);
        EXPECT_EQ(readFile(system32(f.prefix) / "winegstreamer.dll"), "gst64 v2");
    }
}

TEST(VideoPlayback, MissingRuntimeDLLsAreSkippedAndFailedCopiesReported) {
    Fixture f;
    // A runtime that lacks the DLL is no error: nothing is thrown and nothing appears in system32.
    fs::remove(f.root / "lib/wine/x86_64-windows/winegstreamer.dll");
    EXPECT_NO_THROW(VideoPlayback::installDLLs(runtimeAt(f.root), prefixAt(f.prefix)));
    EXPECT_FALSE(fs::exists(system32(f.prefix) / "winegstreamer.dll"));

    writeFile(f.root / "lib/wine/x86_64-windows/winegstreamer.dll", "gst64");
    // Without write permission the folder can still be entered and read, but no file can be
    // created in it, so the copy has to fail.
    fs::permissions(system32(f.prefix), fs::perms::owner_read | fs::perms::owner_exec);
    // Root ignores the permission bits, so the copy would succeed and there would be no failure to
    // observe.
    if (::access(system32(f.prefix).c_str(), W_OK) == 0)
        GTEST_SKIP() << "running as a user that writes anywhere";
    try {
        VideoPlayback::installDLLs(runtimeAt(f.root), prefixAt(f.prefix));
        ADD_FAILURE() << "no error";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
        // Only the start is compared, because what follows the environment's name is the reason
        // for the failure, which may vary with the system.
        EXPECT_TRUE(std::string(e.what()).starts_with("Could not save data: Could not add video playback to Games: "))
            << e.what();
    }
}

// The environment is the user's (or a game's) to change: a link inside it never leads a write out.
TEST(VideoPlayback, LinksInsideTheEnvironmentAreNeverWrittenThrough) {
    // A link in the folder path makes the installation fail, while a link standing in for the DLL
    // itself is replaced by a real file. In both situations the outside file must keep its
    // contents.
    struct Case {
        const char* label;
        std::function<void(const Fixture&, const fs::path& outside)> arrange;
        bool fails;
    };
    const Case cases[] = {
        {"system32 a link to an outside folder",
         [](const Fixture& f, const fs::path& outside) {
             // A plain remove is enough because the fixture leaves system32 empty. It would fail
             // on a folder with contents.
             fs::remove(system32(f.prefix));
             fs::create_directory_symlink(outside, system32(f.prefix));
         },
         true},
        {"windows a link to an outside folder",
         [](const Fixture& f, const fs::path& outside) {
             fs::remove_all(f.prefix / "drive_c/windows");
             // The outside folder gets its own system32, so the path through the link resolves.
             // Otherwise a missing folder could cause the error instead of the link.
             fs::create_directories(outside / "system32");
             fs::create_directory_symlink(outside, f.prefix / "drive_c/windows");
             test::writeFile(outside / "system32/winegstreamer.dll", "outside");
         },
         true},
        {"syswow64 a link to an outside folder",
         [](const Fixture& f, const fs::path& outside) {
             // The outside folder is made to look like a filled syswow64, while system32 stays a
             // real folder, so the error must come from the 32-bit side.
             test::writeFile(outside / "kernel32.dll", "k");
             fs::create_directory_symlink(outside, syswow64(f.prefix));
         },
         true},
        {"the DLL itself a link to an outside file",
         [](const Fixture& f, const fs::path& outside) {
             fs::create_symlink(outside / "winegstreamer.dll", system32(f.prefix) / "winegstreamer.dll");
         },
         false},
    };
    for (const auto& c : cases) {
        Fixture f;
        const fs::path outside = f.dir / "outside";
        // Any write through a link to this file would turn its text into gst64 or gst32, which the
        // comparison after the installation would show.
        test::writeFile(outside / "winegstreamer.dll", "outside");
        c.arrange(f, outside);
        std::string error;
        try {
            VideoPlayback::installDLLs(runtimeAt(f.root), prefixAt(f.prefix));
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed) << c.label;
            error = e.what();
        }
        // The string stays empty unless the installation threw, so this one comparison covers both
        // the expected failures and the expected success.
        EXPECT_EQ(!error.empty(), c.fails) << c.label << ": " << error;
        EXPECT_EQ(readFile(outside / "winegstreamer.dll"), "outside") << c.label;
        // Only the case that links the windows folder creates this second outside copy.
        if (fs::exists(outside / "system32")) {
            EXPECT_EQ(readFile(outside / "system32/winegstreamer.dll"), "outside") << c.label;
        }
        if (!c.fails) {
            EXPECT_FALSE(fs::is_symlink(system32(f.prefix) / "winegstreamer.dll")) << c.label;
            EXPECT_EQ(readFile(system32(f.prefix) / "winegstreamer.dll"), "gst64") << c.label;
        }
    }
}

TEST(VideoPlayback, RegistrationCommandsAreBuiltLikeTheGamesCommand) {
    Fixture f;
    LaunchCommand game("/r/bin/wine", {"/games/x.exe"}, {{"WINEPREFIX", f.prefix.string()}, {"A", "1"}}, "/games",
                       true);
    game.notes = {"a note"};
    auto commands = VideoPlayback::registrationCommands(prefixAt(f.prefix), game);
    ASSERT_EQ(commands.size(), 1u);
    // The executable and the environment are taken from the game's command, so registration
    // reaches the same prefix with the same Wine. The game's arguments are replaced, its working
    // folder is dropped and the last flag becomes false although the game's is true.
    EXPECT_EQ(commands[0], LaunchCommand(game.executable, {"regsvr32", "/s", "winegstreamer.dll"}, game.environment,
                                         std::nullopt, false));

    writeFile(syswow64(f.prefix) / "regsvr32.exe", "x");
    // The 32-bit regsvr32 alone adds no command. The second one appears only once the 32-bit DLL
    // lies beside it.
    EXPECT_EQ(VideoPlayback::registrationCommands(prefixAt(f.prefix), game).size(), 1u);
    writeFile(syswow64(f.prefix) / "winegstreamer.dll", "x");
    commands = VideoPlayback::registrationCommands(prefixAt(f.prefix), game);
    ASSERT_EQ(commands.size(), 2u);
    // The full Windows path selects the 32-bit regsvr32 for the 32-bit DLL, whereas the first
    // command uses the bare name.
    EXPECT_EQ(commands[1].arguments,
              (std::vector<std::string>{"C:\\windows\\syswow64\\regsvr32.exe", "/s", "winegstreamer.dll"}));
}

// A stand-in for wine: records its arguments, then behaves as the script says.
fs::path fakeWine(const fs::path& dir, const std::string& behaviour) {
    const fs::path script = dir / "bin/wine";
    // Calls are appended, one line per run, so the file shows how often and with which arguments
    // the script ran. The process id is overwritten and belongs to the latest run.
    writeFile(script, "#!/bin/sh\necho \"$@\" >> \"" + (dir / "calls.txt").string() + "\"\necho $$ > \"" +
                          (dir / "pid.txt").string() + "\"\n" + behaviour + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

TEST(VideoPlayback, PrepareRunsEachRegistrationAndRefusesAFailedOne) {
    const struct {
        const char* label;
        std::string behaviour;
        bool succeeds;
    } cases[] = {
        {"exits 0", "exit 0", true},
        {"exits 3", "exit 3", false},
        {"killed by a signal", "kill -9 $$", false},
    };
    for (const auto& c : cases) {
        Fixture f;
        const fs::path wine = fakeWine(f.dir.path(), c.behaviour);
        const LaunchCommand game(wine, {}, {{"WINEPREFIX", f.prefix.string()}}, std::nullopt, true);
        const auto prefix = prefixAt(f.prefix);
        const auto runtime = runtimeAt(f.root);
        if (c.succeeds) {
            EXPECT_NO_THROW(VideoPlayback::prepare(prefix, runtime, game)) << c.label;
        } else {
            try {
                VideoPlayback::prepare(prefix, runtime, game);
                ADD_FAILURE() << c.label;
            } catch (const NuvikError& e) {
                // An exit code of 3 and death by a signal lead to the same message, so callers see
                // one kind of failure.
                EXPECT_EQ(e.errorDescription(), "Launch failed: Wine could not register its video decoders in Games.")
                    << c.label;
            }
        }
        // Exactly one line is expected: this prefix has no syswow64, and a failed registration is
        // not tried again.
        EXPECT_EQ(readFile(f.dir / "calls.txt"), "regsvr32 /s winegstreamer.dll\n") << c.label;
        // The copied DLL stays in place even when registration fails.
        EXPECT_EQ(readFile(system32(f.prefix) / "winegstreamer.dll"), "gst64") << c.label;
    }

    // Nothing to do: nothing runs.
    Fixture f;
    // This script would succeed and leave calls.txt behind, so the absence of that file proves
    // that nothing was started for a runtime without GStreamer.
    const fs::path wine = fakeWine(f.dir.path(), "exit 0");
    VideoPlayback::prepare(prefixAt(f.prefix), runtimeAt(f.root, false),
                           LaunchCommand(wine, {}, {}, std::nullopt, true));
    EXPECT_FALSE(fs::exists(f.dir / "calls.txt"));
}

TEST(VideoPlayback, ARegistrationThatOutlivesItsWaitIsStoppedNeverLeftRunning) {
    Fixture f;
    // Ignores SIGTERM, so only the kill after the grace ends it.
    const fs::path wine = fakeWine(f.dir.path(), "trap '' TERM\nwhile :; do sleep 0.1; done");
    const LaunchCommand game(wine, {}, {{"WINEPREFIX", f.prefix.string()}}, std::nullopt, true);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(VideoPlayback::prepare(prefixAt(f.prefix), runtimeAt(f.root), game, 0.5), NuvikError);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The wait of 0.5 s and then the stop grace must both have passed, with 0.2 s of tolerance. A
    // shorter time would mean the process was killed without its grace.
    EXPECT_GE(seconds, 0.5 + VideoPlayback::registrationStopGrace - 0.2);
    const pid_t pid = std::stoi(readFile(f.dir / "pid.txt"));
    // Signal 0 still succeeds on a zombie, so this demands that the process was ended and also
    // collected by its parent.
    EXPECT_NE(::kill(pid, 0), 0) << "the registration still runs";
}

} // namespace
} // namespace nuvik
