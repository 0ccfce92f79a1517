#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/EnvironmentScope.h"
#include "Support/HostInfoScope.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::writeFile;
using Vars = std::map<std::string, std::optional<std::string>>; // nothing: the variable must be absent

const std::string msyncOff = std::string(WineBackend::msyncOffNote);
const std::string msyncStaysOn = std::string(WineBackend::msyncStaysOnNote);

// A game folder with a real 64-bit (and 32-bit) Windows program, an initialised environment made with
// the runtime, and a runtime whose wine is an executable file.
struct Fixture {
    test::TempDir dir;
    fs::path root = dir / "runtime";
    WineRuntime runtime;
    WinePrefix prefix;
    Game game;
    LaunchOptions options;
    WineServer::State server = WineServer::State::stopped();
    WineBackend backend{WineBackend::Places{{}, {}, std::nullopt, [](const fs::path&) { return "9.0"; }}};

    Fixture() {
        writeFile(root / "bin/wine", "#!/bin/sh\n");
        fs::permissions(root / "bin/wine", fs::perms::owner_all);
        runtime.kind = RuntimeKind::custom;
        runtime.wineBinary = root / "bin/wine";
        runtime.root = root;
        runtime.version = "9.0";
        runtime.architectures = {HostArchitecture::x86_64};
        runtime.customName = "Test Wine";
        prefix = WinePrefix(Uuid::random(), "Games", dir / "prefix", runtime.id(), "win64", Date::now(),
                            PrefixOrigin::nuvik);
        writeFile(prefix.path / "system.reg", "WINE REGISTRY Version 2\n");
        fs::create_directories(dir / "Game/bin");
        fs::copy_file(test::winFixture("console.exe"), dir / "Game/bin/Game.exe");
        if (fs::exists(test::winFixture("console-i686.exe")))
            fs::copy_file(test::winFixture("console-i686.exe"), dir / "Game/bin/Game32.exe");
        game = Game(Uuid::random(), "Game", dir / "Game", "bin/Game.exe");
        backend.serverProbe = [this](const WinePrefix&) { return server; };
    }

    LaunchCommand launch() const { return backend.launchCommand(game, prefix, runtime, options); }
};

// One kind of host for one case, the real readings afterwards. Off a Mac the system gives Vulkan and
// MangoHud: here a Vulkan loader and MangoHud in /opt/mangohud.
using Host = test::HostKind;

struct HostScope {
    explicit HostScope(Host kind) { host.simulate(kind).vulkanLoader(true).mangoHud("/opt/mangohud"); }
    test::HostInfoScope host;
};

struct EnvironmentCase {
    const char* label;
    Host host;
    std::function<void(Fixture&)> setUp;
    Vars expected;
    std::vector<std::string> notes;
};

TEST(WineBackendLaunch, EnvironmentOfTheLaunchCommand) {
    using G = GraphicsBackendKind;
    auto backend = [](G kind) { return [kind](Fixture& f) { f.game.graphics.backend = kind; }; };
    auto dxmt = [](Fixture& f) {
        f.runtime.hasDXMT = true;
        f.game.graphics.backend = G::dxmt;
    };
    auto dxvk = [](Fixture& f) {
        f.runtime.hasMoltenVK = true;
        writeFile(f.prefix.path / ".nuvik-dxvk", "");
        f.game.graphics.backend = G::dxvk;
    };
    auto d3dMetal = [](Fixture& f) {
        f.runtime.hasD3DMetal = true;
        f.game.graphics.backend = G::d3dMetal;
    };
    const std::string longCache = "/" + std::string(247, 'c') + "\xC3\xA9"; // 249 UTF-16 units, 250 bytes
    const std::string tooLongCache = "/" + std::string(249, 'c');           // 250 units
    const EnvironmentCase cases[] = {
        {"OpenGL, standard log",
         Host::thisHost,
         [](Fixture&) {},
         {{"WINE_D3D_CONFIG", "renderer=gl"},
          {"WINEDEBUG", "fixme-all"},
          {"WINEMSYNC", {}},
          {"WINEDLLOVERRIDES", {}},
          {"MTL_HUD_ENABLED", {}},
          {"GST_REGISTRY_FORK", {}},
          {"ROSETTA_ADVERTISE_AVX", {}}},
         {}},
        {"Vulkan, errors only",
         Host::thisHost,
         [](Fixture& f) {
             f.runtime.hasMoltenVK = true;
             f.game.graphics.backend = G::wined3dVulkan;
             f.options.logLevel = LogLevel::errors;
         },
         {{"WINE_D3D_CONFIG", "renderer=vulkan"}, {"WINEDEBUG", "-all,err+all"}},
         {}},
        {"DXVK with its marker, cap from a 120 Hz display",
         Host::thisHost,
         [&](Fixture& f) {
             dxvk(f);
             f.options.displayRefreshRate = 120;
             f.game.graphics.shaderCachePath = "/caches/game";
         },
         {{"DXVK_LOG_LEVEL", "info"},
          {"WINEDLLOVERRIDES", "d3d11,d3d10core,dxgi=n,b"},
          {"DXVK_FRAME_RATE", "120"},
          {"DXVK_STATE_CACHE_PATH", "/caches/game"},
          {"WINE_D3D_CONFIG", {}}},
         {}},
        {"display cap with no refresh rate",
         Host::thisHost,
         [&](Fixture& f) {
             dxvk(f);
             f.options.displayRefreshRate = 0;
         },
         {{"DXVK_FRAME_RATE", {}}, {"DXVK_STATE_CACHE_PATH", {}}},
         {}},
        {"DXMT, display cap",
         Host::appleSilicon,
         [&](Fixture& f) {
             dxmt(f);
             f.options.displayRefreshRate = 120;
         },
         {{"DXMT_LOG_LEVEL", "info"}, {"DXMT_CONFIG", "d3d11.preferredMaxFrameRate=120"}},
         {}},
        {"DXMT, fixed cap and a spatial factor of 2",
         Host::appleSilicon,
         [&](Fixture& f) {
             dxmt(f);
             f.game.graphics.frameRateCap = FrameRateCap::fixed(60);
             f.game.graphics.metalFXSpatialFactor = 2.0;
         },
         {{"DXMT_METALFX_SPATIAL_SWAPCHAIN", "1"},
          {"DXMT_CONFIG", "d3d11.preferredMaxFrameRate=60;d3d11.metalSpatialUpscaleFactor=2"}},
         {}},
        {"DXMT, factor out of range",
         Host::appleSilicon,
         [&](Fixture& f) {
             dxmt(f);
             f.game.graphics.frameRateCap = FrameRateCap::off();
             f.game.graphics.metalFXSpatialFactor = 4.5;
         },
         {{"DXMT_METALFX_SPATIAL_SWAPCHAIN", {}}, {"DXMT_CONFIG", {}}},
         {}},
        {"DXMT, prepared cache folder of 249 units",
         Host::appleSilicon,
         [&](Fixture& f) {
             dxmt(f);
             f.game.graphics.shaderCachePath = "";
             f.options.shaderCacheDirectory = longCache;
         },
         {{"DXMT_SHADER_CACHE_PATH", longCache}},
         {}},
        {"DXMT, cache folder of 250 units",
         Host::appleSilicon,
         [&](Fixture& f) {
             dxmt(f);
             f.options.shaderCacheDirectory = tooLongCache;
         },
         {{"DXMT_SHADER_CACHE_PATH", {}}},
         {}},
        {"DXMT, relative cache folder",
         Host::appleSilicon,
         [&](Fixture& f) {
             dxmt(f);
             f.options.shaderCacheDirectory = "caches/dxmt";
         },
         {{"DXMT_SHADER_CACHE_PATH", {}}},
         {}},
        {"D3DMetal, display cap sets nothing",
         Host::appleSilicon,
         [&](Fixture& f) {
             d3dMetal(f);
             f.options.displayRefreshRate = 120;
         },
         {{"D3DM_MAX_FPS", {}}},
         {}},
        {"D3DMetal, fixed cap; DLSS without NVNGX",
         Host::appleSilicon,
         [&](Fixture& f) {
             d3dMetal(f);
             f.game.graphics.frameRateCap = FrameRateCap::fixed(60);
             f.game.graphics.dlss = true;
         },
         {{"D3DM_MAX_FPS", "60"}, {"D3DM_ENABLE_METALFX", {}}},
         {}},
        {"D3DMetal, DLSS with NVNGX",
         Host::appleSilicon,
         [&](Fixture& f) {
             d3dMetal(f);
             f.runtime.hasNVNGX = true;
             f.game.graphics.dlss = true;
         },
         {{"D3DM_ENABLE_METALFX", "1"}},
         {}},
        {"metrics HUD asked for by the launch only, on a Mac",
         Host::appleSilicon,
         [](Fixture& f) { f.options.loadMetricsHUD = true; },
         {{"MTL_HUD_ENABLED", "1"}, {"MANGOHUD", {}}, {"LD_PRELOAD", {}}},
         {}},
        {"an Intel Mac loads the Metal HUD, never MangoHud",
         Host::intelMac,
         [](Fixture& f) {
             f.options.loadMetricsHUD = true;
             f.game.graphics.metalHUD = true;
         },
         {{"MTL_HUD_ENABLED", "1"},
          {"MANGOHUD", {}},
          {"MANGOHUD_CONFIG", {}},
          {"LD_PRELOAD", {}},
          {"LD_LIBRARY_PATH", {}}},
         {}},
        {"an Intel Mac runs Vulkan through the runtime's MoltenVK",
         Host::intelMac,
         [](Fixture& f) {
             f.runtime.hasMoltenVK = true;
             f.game.graphics.backend = G::wined3dVulkan;
         },
         {{"WINE_D3D_CONFIG", "renderer=vulkan"}},
         {}},
        {"this host runs Vulkan through the system's loader, without MoltenVK",
         Host::thisHost,
         [](Fixture& f) { f.game.graphics.backend = G::wined3dVulkan; },
         {{"WINE_D3D_CONFIG", "renderer=vulkan"}},
         {}},
        {"MangoHud loaded for the toggle only starts hidden",
         Host::thisHost,
         [](Fixture& f) { f.options.loadMetricsHUD = true; },
         {{"MTL_HUD_ENABLED", {}},
          {"MANGOHUD", "1"},
          {"MANGOHUD_CONFIG", "toggle_hud=Control_L+Alt_L+m,control=nuvik-hud-%p,no_display"},
          {"LD_PRELOAD", "libMangoHud_dlsym.so:libMangoHud.so"},
          {"LD_LIBRARY_PATH", "/usr/$LIB/mangohud:/opt/mangohud"}},
         {}},
        {"MangoHud the game asks for shows at once; the game's settings come last",
         Host::thisHost,
         [](Fixture& f) {
             f.game.graphics.metalHUD = true;
             f.game.environment = {{"MANGOHUD_CONFIG", "fps_limit=30"}};
         },
         {{"MANGOHUD", "1"}, {"MANGOHUD_CONFIG", "toggle_hud=Control_L+Alt_L+m,control=nuvik-hud-%p,fps_limit=30"}},
         {}},
        {"the game's MangoHud settings alone when the overlay is not loaded",
         Host::thisHost,
         [](Fixture& f) {
             f.game.environment = {{"MANGOHUD_CONFIG", "fps_limit=30"}};
         },
         {{"MANGOHUD", {}}, {"LD_PRELOAD", {}}, {"MANGOHUD_CONFIG", "fps_limit=30"}},
         {}},
        {"AVX advertised under Rosetta", Host::appleSilicon, [](Fixture&) {}, {{"ROSETTA_ADVERTISE_AVX", "1"}}, {}},
        {"no Rosetta on an Intel Mac", Host::intelMac, [](Fixture&) {}, {{"ROSETTA_ADVERTISE_AVX", {}}}, {}},
        {"video playback variables",
         Host::thisHost,
         [](Fixture& f) { f.runtime.hasGStreamer = true; },
         {{"GST_PLUGIN_SYSTEM_PATH_1_0", "@root/lib/gstreamer-1.0"},
          {"GST_PLUGIN_PATH_1_0", ""},
          {"GST_REGISTRY_1_0", "/cache/Nuvik/gstreamer/registry-@parent.x86_64.bin"},
          {"GST_REGISTRY_FORK", "no"}},
         {}},
        {"default sync on an MSync runtime",
         Host::thisHost,
         [](Fixture& f) { f.runtime.hasMSync = true; },
         {{"WINEMSYNC", "1"}, {"WINEESYNC", {}}},
         {}},
        {"server runs without MSync",
         Host::thisHost,
         [](Fixture& f) {
             f.runtime.hasMSync = true;
             f.server = WineServer::State::running(false);
         },
         {{"WINEMSYNC", {}}},
         {msyncOff}},
        {"sync off while a server runs with MSync",
         Host::thisHost,
         [](Fixture& f) {
             f.runtime.hasMSync = true;
             f.game.graphics.syncMode = SyncMode::off;
             f.server = WineServer::State::running(true);
         },
         {{"WINEMSYNC", "1"}},
         {msyncStaysOn}},
        {"ESync the runtime does not offer",
         Host::thisHost,
         [](Fixture& f) { f.game.graphics.syncMode = SyncMode::esync; },
         {{"WINEESYNC", {}}, {"WINEMSYNC", {}}},
         {}},
        {"ESync offered",
         Host::thisHost,
         [](Fixture& f) {
             f.runtime.hasESync = true;
             f.game.graphics.syncMode = SyncMode::esync;
         },
         {{"WINEESYNC", "1"}},
         {}},
        {"the game's own variables: override order and replacement",
         Host::thisHost,
         [&](Fixture& f) {
             dxvk(f);
             f.game.customDLLs = {CustomDLL{"xinput1_3.dll", PEMachine::x64}};
             f.game.environment = {{"DXVK_LOG_LEVEL", "none"}, {"WINEDLLOVERRIDES", "winemenubuilder.exe=d"}};
         },
         {{"DXVK_LOG_LEVEL", "none"},
          {"WINEDLLOVERRIDES", "d3d11,d3d10core,dxgi=n,b;xinput1_3=n,b;winemenubuilder.exe=d"}},
         {}},
        {"OpenGL picked explicitly",
         Host::thisHost,
         backend(G::wined3dOpenGL),
         {{"WINE_D3D_CONFIG", "renderer=gl"}},
         {}},
    };
    test::EnvironmentScope cache(std::map<std::string, std::string>{{"XDG_CACHE_HOME", "/cache"}});
    for (const auto& c : cases) {
        HostScope host(c.host);
        Fixture f;
        c.setUp(f);
        LaunchCommand command;
        try {
            command = f.launch();
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.label << ": " << e.what();
            continue;
        }
        EXPECT_EQ(command.environment.at("WINEPREFIX"), f.prefix.path.string()) << c.label;
        for (const auto& [name, value] : c.expected) {
            const auto it = command.environment.find(name);
            if (!value) {
                EXPECT_EQ(it, command.environment.end()) << c.label << ": " << name << " is set";
                continue;
            }
            std::string wanted = *value;
            if (const auto at = wanted.find("@root"); at != std::string::npos)
                wanted.replace(at, 5, f.root.string());
            if (const auto at = wanted.find("@parent"); at != std::string::npos)
                wanted.replace(at, 7, f.root.parent_path().filename().string());
            ASSERT_NE(it, command.environment.end()) << c.label << ": " << name << " is missing";
            EXPECT_EQ(it->second, wanted) << c.label << ": " << name;
        }
        EXPECT_EQ(command.notes, c.notes) << c.label;
    }
}

TEST(WineBackendLaunch, WithoutMangoHudNoOverlayIsLoaded) {
    test::HostInfoScope host;
    host.appleSilicon(false).mangoHud(std::nullopt);
    Fixture f;
    f.options.loadMetricsHUD = true;
    f.game.graphics.metalHUD = true;
    const LaunchCommand command = f.launch();
    for (const char* name : {"MANGOHUD", "MANGOHUD_CONFIG", "LD_PRELOAD", "LD_LIBRARY_PATH", "MTL_HUD_ENABLED"})
        EXPECT_FALSE(command.environment.contains(name)) << name;
}

TEST(WineBackendLaunch, ArgumentsWorkingFolderAndTheCheckedExecutable) {
    HostScope host(Host::thisHost);
    Fixture f;
    f.game.arguments = {"-windowed", "--lang", "en"};
    LaunchCommand command = f.launch();
    const fs::path executable = fs::canonical(f.dir / "Game/bin/Game.exe");
    EXPECT_EQ(command.executable, f.runtime.wineBinary);
    EXPECT_EQ(command.arguments, (std::vector<std::string>{executable.string(), "-windowed", "--lang", "en"}));
    EXPECT_EQ(command.workingDirectory, f.dir / "Game/bin");
    EXPECT_TRUE(command.waitsForChildProcesses);

    f.game.graphics.forceDX11 = true;
    EXPECT_EQ(f.launch().arguments.back(), "-dx11");
    f.game.arguments = {"-DX11", "-windowed"};
    EXPECT_EQ(f.launch().arguments, (std::vector<std::string>{executable.string(), "-DX11", "-windowed"}));

    // The program run is the one the check resolved, not whatever a link names later.
    fs::create_symlink("Game.exe", f.dir / "Game/bin/Link.exe");
    f.game.executableRelativePath = "bin/Link.exe";
    f.game.arguments = {};
    f.game.graphics.forceDX11 = false;
    EXPECT_EQ(f.launch().arguments, (std::vector<std::string>{executable.string()}));
}

TEST(WineBackendLaunch, RefusalsInCheckOrder) {
    struct Case {
        const char* label;
        Host host;
        std::function<void(Fixture&)> setUp;
        std::function<NuvikError(const Fixture&)> expected;
    };
    const bool has32Bit = fs::exists(test::winFixture("console-i686.exe"));
    const Case cases[] = {
        {"wine missing, before anything else", Host::thisHost,
         [](Fixture& f) {
             fs::remove(f.runtime.wineBinary);
             fs::remove(f.prefix.path / "system.reg");
         },
         [](const Fixture& f) {
             return NuvikError::runtimeUnavailable(f.runtime.wineBinary.string() + " is missing or not executable.");
         }},
        {"wine not executable", Host::thisHost,
         [](Fixture& f) { fs::permissions(f.runtime.wineBinary, fs::perms::owner_read | fs::perms::owner_write); },
         [](const Fixture& f) {
             return NuvikError::runtimeUnavailable(f.runtime.wineBinary.string() + " is missing or not executable.");
         }},
        {"environment not initialised", Host::thisHost, [](Fixture& f) { fs::remove(f.prefix.path / "system.reg"); },
         [](const Fixture&) { return NuvikError::prefixNotInitialized("Games"); }},
        {"environment of another runtime", Host::thisHost,
         [](Fixture& f) { f.prefix.runtimeID = "/opt/other/bin/wine"; },
         [](const Fixture& f) {
             return NuvikError::prefixRuntimeMismatch("Games", "/opt/other/bin/wine", f.runtime.displayName());
         }},
        {"executable missing", Host::thisHost, [](Fixture& f) { f.game.executableRelativePath = "bin/Missing.exe"; },
         [](const Fixture& f) { return NuvikError::executableNotFound((f.dir / "Game/bin/Missing.exe").string()); }},
        {"blocked variable before any capability", Host::thisHost,
         [](Fixture& f) {
             f.game.graphics.backend = GraphicsBackendKind::dxmt;
             f.game.environment = {{"WINEDEBUG", "+all"}};
         },
         [](const Fixture&) { return NuvikError::blockedEnvironmentKey("WINEDEBUG"); }},
        {"DXMT on an Intel Mac", Host::intelMac,
         [](Fixture& f) {
             f.runtime.hasDXMT = true;
             f.game.graphics.backend = GraphicsBackendKind::dxmt;
         },
         [](const Fixture&) {
             return NuvikError::graphicsBackendUnavailable(
                 std::string(displayName(GraphicsBackendKind::dxmt)),
                 "DXMT needs a Mac with Apple silicon. On Intel Macs, games use OpenGL or Vulkan.");
         }},
        {"Vulkan on an Intel Mac whose runtime has no MoltenVK, though the system has a loader", Host::intelMac,
         [](Fixture& f) { f.game.graphics.backend = GraphicsBackendKind::wined3dVulkan; },
         [](const Fixture&) {
             return NuvikError::graphicsBackendUnavailable(std::string(displayName(GraphicsBackendKind::wined3dVulkan)),
                                                           "No MoltenVK (libMoltenVK.dylib) found in this runtime.");
         }},
        {"DXVK without its DLLs in the environment", Host::thisHost,
         [](Fixture& f) {
             f.runtime.hasMoltenVK = true;
             f.game.graphics.backend = GraphicsBackendKind::dxvk;
         },
         [](const Fixture&) {
             return NuvikError::graphicsBackendUnavailable(
                 std::string(displayName(GraphicsBackendKind::dxvk)),
                 "DXVK DLLs are not installed in Games. Install them from the Environments page.");
         }},
    };
    for (const auto& c : cases) {
        HostScope host(c.host);
        Fixture f;
        c.setUp(f);
        try {
            f.launch();
            ADD_FAILURE() << c.label << ": no error";
        } catch (const NuvikError& e) {
            EXPECT_STREQ(e.what(), c.expected(f).what()) << c.label;
            EXPECT_EQ(e, c.expected(f)) << c.label;
        }
    }

    if (!has32Bit)
        GTEST_SKIP() << "no 32-bit MinGW";
    const HostScope tableHost(Host::appleSilicon); // the expected errors read on the same Mac
    const struct {
        const char* label;
        RuntimeKind kind;
        GraphicsBackendKind backend;
        NuvikError expected;
    } bits[] = {
        {"32-bit on a toolkit runtime, even with OpenGL", RuntimeKind::gamePortingToolkit,
         GraphicsBackendKind::wined3dOpenGL,
         NuvikError::unsupportedExecutableArchitecture(
             "32-bit x86, and this Game Porting Toolkit runtime runs 64-bit programs only")},
        {"32-bit with D3DMetal", RuntimeKind::custom, GraphicsBackendKind::d3dMetal,
         NuvikError::graphicsBackendUnavailable("D3DMetal (Apple GPTK)",
                                                "D3DMetal supports 64-bit programs only; this one is 32-bit.")},
    };
    for (const auto& c : bits) {
        HostScope host(Host::appleSilicon);
        Fixture f;
        f.runtime.kind = c.kind;
        f.runtime.hasD3DMetal = true;
        f.game.executableRelativePath = "bin/Game32.exe";
        f.game.graphics.backend = c.backend;
        try {
            f.launch();
            ADD_FAILURE() << c.label << ": no error";
        } catch (const NuvikError& e) {
            EXPECT_STREQ(e.what(), c.expected.what()) << c.label;
            EXPECT_EQ(e, c.expected) << c.label;
        }
    }
}

TEST(WineBackendCommands, EnvironmentCommands) {
    Fixture f;
    // Initialisation: the same quiet variables whatever the log level; MSync as the server allows.
    f.options.logLevel = LogLevel::verbose;
    LaunchCommand init = f.backend.initializePrefixCommand(f.prefix, f.runtime);
    EXPECT_EQ(init, LaunchCommand(f.runtime.wineBinary, {"wineboot", "--init"},
                                  {{"WINEPREFIX", f.prefix.path.string()},
                                   {"WINEDEBUG", "fixme-all"},
                                   {"WINEDLLOVERRIDES", "mscoree,mshtml="}},
                                  std::nullopt, false));
    f.runtime.hasMSync = true;
    init = f.backend.initializePrefixCommand(f.prefix, f.runtime);
    EXPECT_EQ(init.environment.at("WINEMSYNC"), "1");
    EXPECT_TRUE(init.notes.empty());
    f.server = WineServer::State::running(false);
    init = f.backend.initializePrefixCommand(f.prefix, f.runtime);
    EXPECT_FALSE(init.environment.contains("WINEMSYNC"));
    EXPECT_EQ(init.notes, std::vector<std::string>{msyncOff});
    LaunchCommand tool = f.backend.wineToolCommand({"reg", "add", "HKCU\\X"}, f.prefix, f.runtime);
    EXPECT_EQ(tool.arguments, (std::vector<std::string>{"reg", "add", "HKCU\\X"}));
    EXPECT_EQ(tool.environment,
              (std::map<std::string, std::string>{{"WINEPREFIX", f.prefix.path.string()}, {"WINEDEBUG", "fixme-all"}}));
    EXPECT_EQ(tool.notes, std::vector<std::string>{msyncOff});
    EXPECT_TRUE(tool.waitsForChildProcesses);
    EXPECT_FALSE(tool.workingDirectory);

    // A tool command needs an initialised environment of this runtime (or of none named).
    f.prefix.runtimeID.reset();
    EXPECT_NO_THROW(f.backend.wineToolCommand({"x"}, f.prefix, f.runtime));
    f.prefix.runtimeID = "/other/wine";
    EXPECT_EQ(
        [&] {
            try {
                f.backend.wineToolCommand({"x"}, f.prefix, f.runtime);
            } catch (const NuvikError& e) {
                return e;
            }
            return NuvikError::prefixNotFound();
        }(),
        NuvikError::prefixRuntimeMismatch("Games", "/other/wine", f.runtime.displayName()));
    fs::remove(f.prefix.path / "system.reg");
    EXPECT_THROW(f.backend.wineToolCommand({"x"}, f.prefix, f.runtime), NuvikError);

    // Bottles are never initialised or changed, but stopping one is built anyway.
    WinePrefix bottle = f.prefix;
    bottle.origin = PrefixOrigin::crossover;
    EXPECT_EQ(
        [&] {
            try {
                f.backend.initializePrefixCommand(bottle, f.runtime);
            } catch (const NuvikError& e) {
                return e;
            }
            return NuvikError::prefixNotFound();
        }(),
        NuvikError::prefixReadOnly("Games"));
    EXPECT_THROW(f.backend.wineToolCommand({"x"}, bottle, f.runtime), NuvikError);
    EXPECT_EQ(f.backend.stopPrefixCommand(bottle, f.runtime),
              LaunchCommand(f.root / "bin/wineserver", {"-k"}, {{"WINEPREFIX", f.prefix.path.string()}}, std::nullopt,
                            false));
}

TEST(WineBackendCommands, ServerWaitIsBoundedAndNeverLeftRunning) {
    Fixture f;
    const fs::path server = f.root / "bin/wineserver";
    const LaunchCommand init = f.backend.initializePrefixCommand(f.prefix, f.runtime);
    // A wait that ends: the server's arguments and the command's variables reach it.
    writeFile(server, "#!/bin/sh\n[ \"$1\" = -w ] && [ \"$WINEPREFIX\" = \"" + f.prefix.path.string() + "\" ]\n");
    fs::permissions(server, fs::perms::owner_all);
    EXPECT_TRUE(WineBackend::waitForPrefixServer(f.runtime, init, 10));

    // One that outlives its time is stopped (SIGTERM ignored, so SIGKILL after the grace).
    writeFile(server,
              "#!/bin/sh\necho $$ > '" + (f.dir / "pid").string() + "'\ntrap '' TERM\nwhile :; do sleep 0.1; done\n");
    EXPECT_FALSE(WineBackend::waitForPrefixServer(f.runtime, init, 0.5));
    const pid_t pid = std::stoi(test::readFile(f.dir / "pid"));
    EXPECT_NE(::kill(pid, 0), 0) << "the wait still runs";

    fs::remove(server);
    EXPECT_FALSE(WineBackend::waitForPrefixServer(f.runtime, init, 10));
}

} // namespace
} // namespace nuvik
