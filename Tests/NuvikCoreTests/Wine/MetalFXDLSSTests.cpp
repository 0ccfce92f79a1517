/*
 * Checks the installation of the DLSS shim DLLs into a Wine prefix, the registry entry that goes
 * with them, and the frame-generation status shown for a game. Each file test builds a throwaway
 * runtime and prefix on disk, runs the real copy, then reads back system32 and the backup folder.
 * Refusals are caught as NuvikError values and compared whole, so both the kind of error and its
 * text count. The registry command and the status rules are checked on values alone, with no
 * files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Wine/FrameGeneration.h"
#include "NuvikCore/Wine/MetalFXDLSS.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Only fills in the record and creates no files. The custom name matters because refusal messages
// quote it, as in "Test Wine has no nvngx.dll."
WineRuntime runtimeAt(const fs::path& root) {
    WineRuntime runtime;
    runtime.kind = RuntimeKind::custom;
    runtime.root = root;
    runtime.wineBinary = root / "bin" / "wine";
    runtime.customName = "Test Wine";
    return runtime;
}

// The name "Games" turns up in the expected prefix errors; the origin decides whether the prefix
// may be written to.
WinePrefix prefixAt(const fs::path& path, PrefixOrigin origin = PrefixOrigin::nuvik) {
    return WinePrefix(Uuid::random(), "Games", path, std::nullopt, "win64", Date::now(), origin);
}

// The paths are initialised from the members above them, so the declaration order must stay: dir,
// then root and prefix, then their subfolders.
struct Fixture {
    test::TempDir dir;
    fs::path root = dir / "runtime/wine";
    fs::path windows = root / "lib/wine/x86_64-windows";
    fs::path unix = root / "lib/wine/x86_64-unix";
    fs::path prefix = dir / "prefix";
    fs::path system32 = prefix / "drive_c/windows/system32";
    fs::path backup = prefix / "nuvik-backup/nvngx";
    Fixture() {
        // The presence of system.reg makes the prefix count as initialised; a refusal case below
        // deletes it to get the opposite.
        writeFile(prefix / "system.reg", "WINE REGISTRY Version 2\n");
        fs::create_directories(system32);
    }
};

// Returns the error so that callers can compare it. Another exception type is not caught and fails
// the test by itself.
NuvikError installError(const WineRuntime& runtime, const WinePrefix& prefix, bool managed) {
    try {
        MetalFXDLSS::installShims(runtime, prefix, managed);
    } catch (const NuvikError& e) {
        return e;
    }
    // Reached when the install went through. ADD_FAILURE marks the test as failed without leaving
    // the function, so some error value must still be returned.
    ADD_FAILURE() << "no error";
    return NuvikError::prefixNotFound();
}

TEST(MetalFXDLSS, EnvironmentKeyPerBackend) {
    EXPECT_EQ(MetalFXDLSS::environmentKey(GraphicsBackendKind::dxmt), "DXMT_ENABLE_NVEXT");
    EXPECT_EQ(MetalFXDLSS::environmentKey(GraphicsBackendKind::d3dMetal), "D3DM_ENABLE_METALFX");
    // These backends have no MetalFX switch, so the key is absent rather than an empty string.
    for (auto kind : {GraphicsBackendKind::dxvk, GraphicsBackendKind::wined3dOpenGL, GraphicsBackendKind::vkd3d,
                      GraphicsBackendKind::wined3dVulkan})
        EXPECT_EQ(MetalFXDLSS::environmentKey(kind), std::nullopt) << rawValue(kind);
}

TEST(MetalFXDLSS, ShimGivesTheLoaderNamesButNeverReplacesALoader) {
    Fixture f;
    // The two sides start differently: the Windows folder has no loader and receives the shim
    // under the name nvngx.dll, while the Unix folder already has nvngx.so, which must keep its
    // content.
    writeFile(f.windows / "nvngx-on-metalfx.dll", "shim dll");
    writeFile(f.unix / "nvngx-on-metalfx.so", "shim so");
    writeFile(f.unix / "nvngx.so", "own loader");
    MetalFXDLSS::provideD3DMetalShim(f.root);
    EXPECT_EQ(readFile(f.windows / "nvngx.dll"), "shim dll");
    EXPECT_EQ(readFile(f.unix / "nvngx.so"), "own loader");
}

TEST(MetalFXDLSS, InstallCopiesTheDLLsKeepingTheFirstReplacedVersion) {
    Fixture f;
    writeFile(f.windows / "nvngx-on-metalfx.dll", "shim");
    writeFile(f.windows / "nvapi64.dll", "nvapi");
    // Of the two DLLs, only nvngx.dll exists in system32 beforehand, so the first install has just
    // this one to back up.
    writeFile(f.system32 / "nvngx.dll", "the environment's own");
    const auto prefix = prefixAt(f.prefix);

    // A managed runtime with only the shim gets nvngx.dll as its copy first.
    MetalFXDLSS::installShims(runtimeAt(f.root), prefix, true);
    EXPECT_EQ(readFile(f.windows / "nvngx.dll"), "shim");
    EXPECT_EQ(readFile(f.system32 / "nvngx.dll"), "shim");
    EXPECT_EQ(readFile(f.system32 / "nvapi64.dll"), "nvapi");
    EXPECT_EQ(readFile(f.backup / "nvngx.dll"), "the environment's own");
    EXPECT_FALSE(fs::exists(f.backup / "nvapi64.dll"));

    // Twice: nothing to copy, backups untouched.
    const auto stamp = fs::last_write_time(f.system32 / "nvngx.dll");
    MetalFXDLSS::installShims(runtimeAt(f.root), prefix, true);
    EXPECT_EQ(fs::last_write_time(f.system32 / "nvngx.dll"), stamp);

    // Another runtime's DLL replaces it, and the first backup stays.
    Fixture other;
    // Only the runtime of this second fixture is used; the target is still the first prefix. It
    // has both DLLs itself, so the install works although the runtime is passed as unmanaged.
    writeFile(other.windows / "nvngx.dll", "other runtime");
    writeFile(other.windows / "nvapi64.dll", "nvapi 2");
    MetalFXDLSS::installShims(runtimeAt(other.root), prefix, false);
    EXPECT_EQ(readFile(f.system32 / "nvngx.dll"), "other runtime");
    EXPECT_EQ(readFile(f.backup / "nvngx.dll"), "the environment's own");
    // The first install found no nvapi64.dll and saved none. Now the copy it left, "nvapi", is the
    // first version to be replaced and goes into the backup, whereas the backup of nvngx.dll
    // already exists and is kept.
    EXPECT_EQ(readFile(f.backup / "nvapi64.dll"), "nvapi");
    EXPECT_FALSE(fs::exists(f.prefix / "drive_c/windows/syswow64"));
}

// Links inside an environment can lead anywhere: a linked backup folder or system32 is refused,
// and nothing outside is written.
TEST(MetalFXDLSS, LinksInsideTheEnvironmentAreNeverFollowed) {
    for (const char* linked : {"nuvik-backup", "drive_c/windows/system32"}) {
        Fixture f;
        writeFile(f.windows / "nvngx.dll", "runtime");
        writeFile(f.windows / "nvapi64.dll", "nvapi");
        // An existing DLL makes a backup necessary, so the round with the linked backup folder
        // really reaches that link. In the system32 round the file is removed along with its
        // folder.
        writeFile(f.system32 / "nvngx.dll", "own");
        const fs::path outside = f.dir / "outside";
        writeFile(outside / "keep.txt", "keep");
        // The name must be free before the link is made. In the first round nothing exists there
        // yet, and remove_all accepts that.
        fs::remove_all(f.prefix / linked);
        fs::create_symlink(outside, f.prefix / linked);

        const NuvikError error = installError(runtimeAt(f.root), prefixAt(f.prefix), false);
        EXPECT_EQ(error.errorCase(), NuvikError::Case::persistenceFailed) << linked;
        EXPECT_NE(error.errorDescription().find("symbolic link"), std::string::npos) << error.errorDescription();
        // The recursive walk would also list newly made folders, so a single entry proves that
        // neither a DLL nor a backup folder was created through the link.
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(outside))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"keep.txt"}) << linked;
    }
}

TEST(MetalFXDLSS, InstallRefusals) {
    const std::string message = "Graphics backend unavailable: ";
    struct Case {
        const char* label;
        std::vector<std::string> runtimeFiles;
        bool managed;
        PrefixOrigin origin;
        bool initialised;
        NuvikError expected;
    };
    const std::string feature = "DLSS \xE2\x86\x92 MetalFX";
    // Each row breaks one condition and leaves the others in order, so the error can be traced to
    // it. Without nvngx.dll the answer depends on ownership: a managed runtime could have got it
    // from the shim, which is absent here, while an unmanaged one may not be changed and the
    // message says so.
    const Case cases[] = {
        {"bottle",
         {"nvngx.dll", "nvapi64.dll"},
         true,
         PrefixOrigin::crossover,
         true,
         NuvikError::prefixReadOnly("Games")},
        {"not initialised",
         {"nvngx.dll", "nvapi64.dll"},
         true,
         PrefixOrigin::nuvik,
         false,
         NuvikError::prefixNotInitialized("Games")},
        {"unmanaged runtime without nvngx.dll",
         {"nvapi64.dll"},
         false,
         PrefixOrigin::nuvik,
         true,
         NuvikError::graphicsBackendUnavailable(
             feature, "Test Wine has no nvngx.dll, and Nuvik only changes runtimes it manages.")},
        {"managed runtime without nvngx.dll or shim",
         {"nvapi64.dll"},
         true,
         PrefixOrigin::nuvik,
         true,
         NuvikError::graphicsBackendUnavailable(feature, "Test Wine has no nvngx.dll.")},
        {"no nvapi64.dll",
         {"nvngx.dll"},
         false,
         PrefixOrigin::nuvik,
         true,
         NuvikError::graphicsBackendUnavailable(feature, "Test Wine has no nvapi64.dll.")},
    };
    for (const auto& c : cases) {
        Fixture f;
        for (const auto& name : c.runtimeFiles)
            writeFile(f.windows / name, name);
        if (!c.initialised)
            fs::remove(f.prefix / "system.reg");
        EXPECT_EQ(installError(runtimeAt(f.root), prefixAt(f.prefix, c.origin), c.managed), c.expected) << c.label;
    }
}

TEST(MetalFXDLSS, RegistryPathIsAFullPathValueInTheNGXCoreSection) {
    // Backslashes are doubled in the file itself, as Wine writes them, hence four in the source.
    // The CRLF ends and the #time line make the reader cope with more than bare value lines.
    const std::string header = "[Software\\\\NVIDIA Corporation\\\\Global\\\\NGXCore] 1734400000\r\n#time=1d\r\n";
    struct Case {
        const char* label;
        std::string registry;
        bool found;
    };
    // Section and value names match in any capitals, and an empty value still counts as present.
    // FullPath must stand between the NGXCore header and the next section header; the third row
    // has it before that header and the last row after the next one.
    const Case cases[] = {
        {"value present, header in other capitals",
         "WINE REGISTRY Version 2\n\n[SOFTWARE\\\\nvidia corporation\\\\GLOBAL\\\\ngxcore] 1734400000\n"
         "\"FullPath\"=\"C:\\\\windows\\\\system32\"\n",
         true},
        {"CRLF lines, any content", header + "\"FULLPATH\"=\"\"\r\n", true},
        {"value in another section", "[Software\\\\Other] 1\n\"FullPath\"=\"x\"\n" + header, false},
        {"section without FullPath", header + "\"Other\"=\"x\"\n", false},
        {"section closed by the next", header + "[Software\\\\Next] 2\n\"FullPath\"=\"x\"\n", false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        writeFile(dir / "system.reg", c.registry);
        EXPECT_EQ(MetalFXDLSS::hasRegistryPath(prefixAt(dir.path())), c.found) << c.label;
    }
    // A prefix without a readable system.reg answers false and does not throw.
    EXPECT_FALSE(MetalFXDLSS::hasRegistryPath(prefixAt("/nonexistent/nuvik")));
}

TEST(MetalFXDLSS, RegistryCommandIsBuiltLikeTheGivenCommand) {
    // The environment is carried over so that reg writes to the same prefix as the game. The
    // game's arguments, its folder "/g", the true flag and the note are not taken along. /f makes
    // reg overwrite an existing value without asking.
    LaunchCommand game("/r/bin/wine", {"/g/x.exe"}, {{"WINEPREFIX", "/p"}}, "/g", true);
    game.notes = {"n"};
    EXPECT_EQ(MetalFXDLSS::registryCommand(game),
              LaunchCommand("/r/bin/wine",
                            {"reg", "add", "HKLM\\Software\\NVIDIA Corporation\\Global\\NGXCore", "/v", "FullPath",
                             "/t", "REG_SZ", "/d", "C:\\windows\\system32", "/f"},
                            {{"WINEPREFIX", "/p"}}, std::nullopt, false));
}

TEST(FrameGeneration, StatusRules) {
    const auto dlssg = DLSSUsage::frameGeneration;
    const auto ffx = DLSSUsage::amdFidelityFX;
    BackendCapabilities withD3DMetal;
    withD3DMetal.metalFXFrameGeneration = {GraphicsBackendKind::d3dMetal};
    struct Case {
        const char* label;
        DLSSUsage dlss;
        GraphicsBackendKind backend;
        bool dlssOn;
        bool forceDX11;
        std::optional<BackendCapabilities> caps;
        bool d3dMetal4Installed;
        FrameGeneration expected;
    };
    const auto d3dm = GraphicsBackendKind::d3dMetal;
    // A DLSS frame-generation game is available when the backend is listed in the capabilities,
    // DLSS is on and DX11 is not forced. If one of these fails, an installed D3DMetal 4 gives
    // switchAvailable, otherwise needsD3DMetal4. FidelityFX counts only without DLSS frame
    // generation: alone it gives gameRuns, but together with it and no runtime the result is
    // needsD3DMetal4. Upscaling by itself is unsupported.
    const Case cases[] = {
        {"everything in place", dlssg, d3dm, true, false, withD3DMetal, true, FrameGeneration::available},
        {"forced DX11, D3DMetal 4 installed", dlssg, d3dm, true, true, withD3DMetal, true,
         FrameGeneration::switchAvailable},
        {"forced DX11, none installed", dlssg, d3dm, true, true, withD3DMetal, false, FrameGeneration::needsD3DMetal4},
        {"DLSS setting off", dlssg, d3dm, false, false, withD3DMetal, true, FrameGeneration::switchAvailable},
        {"no runtime", dlssg, d3dm, true, false, std::nullopt, false, FrameGeneration::needsD3DMetal4},
        {"backend not listed", dlssg, GraphicsBackendKind::dxmt, true, false, withD3DMetal, true,
         FrameGeneration::switchAvailable},
        {"DLSS FG and FidelityFX never gameRuns", dlssg | ffx, d3dm, false, false, std::nullopt, false,
         FrameGeneration::needsD3DMetal4},
        {"FidelityFX only", ffx, d3dm, true, false, withD3DMetal, true, FrameGeneration::gameRuns},
        {"neither", DLSSUsage::upscaling, d3dm, true, false, withD3DMetal, true, FrameGeneration::unsupported},
    };
    for (const auto& c : cases) {
        GameTraits traits;
        traits.dlss = c.dlss;
        GraphicsConfiguration graphics(c.backend);
        graphics.dlss = c.dlssOn;
        graphics.forceDX11 = c.forceDX11;
        EXPECT_EQ(frameGenerationStatus(traits, graphics, c.caps, c.d3dMetal4Installed), c.expected) << c.label;
    }
    // Only the start of one text and the end of the other are pinned, which leaves the rest of the
    // wording free to change.
    EXPECT_TRUE(summary(FrameGeneration::available).starts_with("On: turn on DLSS Frame Generation"));
    EXPECT_TRUE(summary(FrameGeneration::unsupported).ends_with("and adds input delay."));
}

} // namespace
} // namespace nuvik
