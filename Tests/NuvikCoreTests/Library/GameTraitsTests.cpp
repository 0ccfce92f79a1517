/*
 * Checks what can be learned about a game by looking at its files: which Direct3D versions it
 * names, which upscaling libraries it ships, its machine type, engine layout and runtime needs.
 * Tests build small folder trees in a temporary directory, or use prebuilt Windows programs, and
 * compare the detected flags. DirectXUsage, DLSSUsage and VisualCppRuntime are tested separately,
 * then GameTraits::inspect, which gathers such findings in one value. Several limits on bytes,
 * entries and files are tested on both sides of the boundary. The last test fixes the JSON form of
 * the traits.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GameTraits.h"
#include "Support/SyntheticPE.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;

// Creates nothing on disk. The executable is given relative to the folder, and some tests leave it
// missing on purpose.
Game gameAt(const fs::path& folder, const std::string& executable) {
    return Game(Uuid::random(), "Game", folder, executable);
}

// A 64-bit PE header followed by the given text, as an executable that names DLLs carries them.
std::string executableNaming(const std::string& text) {
    // The zero bytes keep the text clear of the header, so a name can't run together with header
    // bytes before it.
    test::SyntheticPE pe;
    return pe.bytes() + std::string(64, '\0') + text;
}

TEST(DirectXUsage, MarkersOfOneFile) {
    struct Case {
        const char* label;
        std::string bytes;
        DirectXUsage expected;
    };
    // Letter case doesn't matter, but the ".dll" ending does: "d3d12 d3d12core" yields nothing.
    // Both d3d10_1.dll and d3d10core.dll count as Direct3D 10. The bytes need not form a valid PE
    // file, since the search is for text.
    const Case cases[] = {
        {"Direct3D 11 in capitals", "..D3D11.DLL..", DirectXUsage::d3d11},
        {"Direct3D 10.1 counts as 10", "d3d10_1.dll", DirectXUsage::d3d10},
        {"Direct3D 12 without .dll", "d3d12 d3d12core", {}},
        {"all four", "d3d9.dll d3d10core.dll d3d11.dll D3D12.dll",
         DirectXUsage::d3d9 | DirectXUsage::d3d10 | DirectXUsage::d3d11 | DirectXUsage::d3d12},
        {"nothing", "opengl32.dll vulkan-1.dll", {}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        // The cases share one file name, so each relies on the previous content being replaced.
        test::writeFile(dir / "game.exe", c.bytes);
        EXPECT_EQ(DirectXUsage::detect(dir / "game.exe", DirectXUsage::maxBytesPerFile), c.expected) << c.label;
    }
    // A file that can't be found gives the empty set, not an exception.
    EXPECT_EQ(DirectXUsage::detect(dir / "missing.exe", DirectXUsage::maxBytesPerFile), DirectXUsage{});
}

TEST(DirectXUsage, MinGWProgramsThatImportDirect3D) {
    EXPECT_EQ(DirectXUsage::detect(test::winFixture("uses-d3d11.exe"), DirectXUsage::maxBytesPerFile),
              DirectXUsage::d3d11);
    EXPECT_EQ(DirectXUsage::detect(test::winFixture("uses-d3d9.exe"), DirectXUsage::maxBytesPerFile),
              DirectXUsage::d3d9);
    EXPECT_EQ(DirectXUsage::detect(test::winFixture("console.exe"), DirectXUsage::maxBytesPerFile), DirectXUsage{});
}

// A sparse file the size of the limit and a little more: only what ends inside the first 512 MiB counts.
TEST(DirectXUsage, LargeSparseFileIsSearchedUpToTheLimitOnly) {
    test::TempDir dir;
    const fs::path file = dir / "big.exe";
    const std::int64_t limit = DirectXUsage::maxBytesPerFile;
    // Writing at chosen offsets leaves holes, so on a file system with sparse files this takes
    // little disk space despite the 512 MiB length.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ASSERT macros need a function returning void, which this lambda is. A failure inside it
    // leaves only the lambda, not the whole test.
    auto put = [&](std::int64_t at, const std::string& text) {
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), at), static_cast<ssize_t>(text.size()));
    };
    put(limit - 20, "d3d11.dll"); // wholly inside
    // The name has nine bytes, so it covers limit - 4 up to limit + 5 and only its first four are
    // within the limit. A search that rounds its last read up to a whole block would wrongly find
    // it.
    put(limit - 4, "d3d12.dll");  // begins inside, ends beyond
    put(limit + 100, "d3d9.dll"); // beyond
    // The last text ends at limit + 108, so this only lengthens the file and cuts nothing off.
    ASSERT_EQ(::ftruncate(fd, limit + 4096), 0);
    ::close(fd);
    EXPECT_EQ(DirectXUsage::detect(file, limit), DirectXUsage::d3d11);
    // With 200 more bytes allowed, the same file shows the other two names, which proves they were
    // written and that only the limit hid them before.
    EXPECT_EQ(DirectXUsage::detect(file, limit + 200), DirectXUsage::d3d11 | DirectXUsage::d3d12 | DirectXUsage::d3d9);
}

TEST(DirectXUsage, GameLooksAtNeighbouringDLLsExceptExcludedOnes) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files; // beside the executable
        DirectXUsage expected;
    };
    // Each excluded file contains a Direct3D name, so a flag would appear if it were read.
    // Exclusion goes by the start of the file name regardless of case, as "MSVCP140.dll" and
    // "qt6gui.dll" show. The ".dll" ending is matched regardless of case too.
    const Case cases[] = {
        {"D3DCompiler and steam_api are not searched",
         {{"D3DCompiler_47.dll", "d3d12.dll"}, {"steam_api64.dll", "d3d9.dll"}},
         {}},
        {"every excluded prefix",
         {{"dxgi.dll", "d3d12.dll"},
          {"dxcompiler.dll", "d3d12.dll"},
          {"dxil.dll", "d3d12.dll"},
          {"MSVCP140.dll", "d3d12.dll"},
          {"vcruntime140.dll", "d3d12.dll"},
          {"ucrtbase.dll", "d3d12.dll"},
          {"api-ms-win.dll", "d3d12.dll"},
          {"Qt5Gui.dll", "d3d12.dll"},
          {"qt6gui.dll", "d3d12.dll"},
          {"libEGL.dll", "d3d12.dll"},
          {"libGLESv2.dll", "d3d12.dll"},
          {"OpenAL32.dll", "d3d12.dll"},
          {"nvapi64.dll", "d3d12.dll"},
          {"nvngx_dlss.dll", "d3d12.dll"}},
         {}},
        {"another DLL is searched", {{"Engine.DLL", "d3d9.dll"}}, DirectXUsage::d3d9},
        {"only files ending in .dll", {{"engine.dll.bak", "d3d9.dll"}, {"engine.so", "d3d9.dll"}}, {}},
        {"hidden DLLs are listed too", {{".hidden.dll", "d3d11.dll"}}, DirectXUsage::d3d11},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // The executable names only kernel32.dll, so a flag in the result can come only from its
        // neighbours.
        test::writeFile(dir / "bin/game.exe", executableNaming("kernel32.dll"));
        for (const auto& [name, text] : c.files)
            test::writeFile(dir / "bin" / name, text);
        EXPECT_EQ(DirectXUsage::detect(gameAt(dir.path(), "bin/game.exe")), c.expected) << c.label;
    }
}

TEST(DirectXUsage, OnlyTheFirstTwoHundredEntriesBesideTheExecutableAreLookedAt) {
    // The limit counts directory entries of whatever kind, so text files use it up as well as
    // DLLs.
    for (const int fillers : {198, 199}) {
        test::TempDir dir;
        // "a..." sorts first; game.exe is one entry, the fillers the others.
        for (int i = 0; i < fillers; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "a%03d.txt", i);
            test::writeFile(dir / name, "");
        }
        test::writeFile(dir / "game.exe", "nothing");
        // Sorts after game.exe and the fillers, which makes it the entry that falls off the end.
        // The test depends on entries being taken in name order.
        test::writeFile(dir / "render.dll", "d3d11.dll");
        // 198 fillers + game.exe + render.dll = 200 entries; 199 fillers push render.dll to 201st.
        const DirectXUsage expected = fillers == 198 ? DirectXUsage::d3d11 : DirectXUsage{};
        EXPECT_EQ(DirectXUsage::detect(gameAt(dir.path(), "game.exe")), expected) << fillers;
    }
}

TEST(DirectXUsage, ShippingExecutablesAnswerWhenNothingElseDoes) {
    test::TempDir dir;
    test::writeFile(dir / "Launcher.exe", "nothing");
    // The launcher has no marker and no DLL beside it, so the answer has to come from this file
    // further down the tree.
    test::writeFile(dir / "Game/Binaries/Win64/Game-Win64-Shipping.exe", "D3D12.dll");
    EXPECT_EQ(DirectXUsage::detect(gameAt(dir.path(), "Launcher.exe")), DirectXUsage::d3d12);

    // The executable's own usage wins: shipping executables are not searched then.
    test::writeFile(dir / "Launcher.exe", "d3d9.dll");
    EXPECT_EQ(DirectXUsage::detect(gameAt(dir.path(), "Launcher.exe")), DirectXUsage::d3d9);

    // After three shipping executables without a result the search ends.
    test::TempDir three;
    test::writeFile(three / "Launcher.exe", "nothing");
    // An empty shipping executable still uses up one of the three attempts.
    test::writeFile(three / "a/A-Shipping.exe", "");
    test::writeFile(three / "b/B-Shipping.exe", "");
    test::writeFile(three / "c/C-Shipping.exe", "");
    test::writeFile(three / "d/D-Shipping.exe", "d3d11.dll");
    EXPECT_EQ(DirectXUsage::detect(gameAt(three.path(), "Launcher.exe")), DirectXUsage{});
    // Folder d was fourth in name order and out of reach. Removing c makes it third, so the same
    // file is now read. This holds only while the walk follows name order.
    fs::remove(three / "c/C-Shipping.exe");
    EXPECT_EQ(DirectXUsage::detect(gameAt(three.path(), "Launcher.exe")), DirectXUsage::d3d11);

    // Hidden folders are not walked.
    test::TempDir hidden;
    test::writeFile(hidden / "Launcher.exe", "nothing");
    test::writeFile(hidden / ".cache/X-Shipping.exe", "d3d11.dll");
    EXPECT_EQ(DirectXUsage::detect(gameAt(hidden.path(), "Launcher.exe")), DirectXUsage{});
}

TEST(DLSSUsage, FilesOfTheGameFolder) {
    struct Case {
        const char* label;
        std::vector<std::string> files;
        DLSSUsage expected;
    };
    // The file content is just "x", so names alone decide, at whatever depth they lie. The DLSS
    // libraries are told apart by their full names: nvngx_dlssg.dll sets frameGeneration without
    // upscaling, and nvngx_dlssd.dll adds no flag of its own.
    const Case cases[] = {
        {"DLSS and other NVIDIA files",
         {"bin/nvngx_dlss.dll", "bin/nvngx_dlssd.dll", "nvapi64.dll"},
         DLSSUsage::upscaling},
        {"frame generation in capitals", {"a/b/NVNGX_DLSSG.DLL"}, DLSSUsage::frameGeneration},
        {"FSR 3", {"ffx_fsr3_x64.dll"}, DLSSUsage::amdFidelityFX},
        {"FidelityFX", {"AMD_FidelityFX_DX12.dll"}, DLSSUsage::amdFidelityFX},
        {"frame interpolation", {"ffx_frameinterpolation_x64.dll"}, DLSSUsage::amdFidelityFX},
        {"FidelityFX name that is no DLL", {"amd_fidelityfx_dx12.pdb", "ffx_fsr3.txt"}, {}},
        {"all three",
         {"nvngx_dlss.dll", "nvngx_dlssg.dll", "ffx_fsr3.dll"},
         DLSSUsage::upscaling | DLSSUsage::frameGeneration | DLSSUsage::amdFidelityFX},
        {"hidden folders are skipped", {".old/nvngx_dlss.dll"}, {}},
        {"bundles are not entered", {"Helper.app/Contents/nvngx_dlss.dll"}, {}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        for (const auto& f : c.files)
            test::writeFile(dir / f, "x");
        EXPECT_EQ(DLSSUsage::detect(dir.path(), DLSSUsage::maxEntries), c.expected) << c.label;
    }
    EXPECT_EQ(DLSSUsage::detect("/nonexistent/nuvik", DLSSUsage::maxEntries), DLSSUsage{});
}

TEST(DLSSUsage, LooksAtNoMoreThanTheGivenEntries) {
    test::TempDir dir;
    test::writeFile(dir / "a.txt", "");
    test::writeFile(dir / "b.txt", "");
    test::writeFile(dir / "c_nvngx_dlss.dll", "");
    test::writeFile(dir / "nvngx_dlss.dll", "");
    // In name order the matching DLL is the fourth entry. The third, c_nvngx_dlss.dll, is within
    // the limit but doesn't count, because the name has to match from its start.
    EXPECT_EQ(DLSSUsage::detect(dir.path(), 3), DLSSUsage{});
    EXPECT_EQ(DLSSUsage::detect(dir.path(), 4), DLSSUsage::upscaling);
}

TEST(GameTraits, InspectsMinGWPrograms) {
    struct Case {
        const char* program;
        DirectXUsage usage;
        bool importsVisualCpp;
    };
    const Case cases[] = {
        {"uses-d3d11.exe", DirectXUsage::d3d11, false},
        {"uses-d3d9.exe", DirectXUsage::d3d9, false},
        {"uses-vcruntime.exe", {}, true},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // Each program gets a folder of its own, since neighbouring files would influence the
        // result.
        fs::copy_file(test::winFixture(c.program), dir / "Game.exe");
        const GameTraits traits = GameTraits::inspect(gameAt(dir.path(), "Game.exe"));
        EXPECT_EQ(traits.usage, c.usage) << c.program;
        EXPECT_EQ(traits.machine, PEMachine::x64) << c.program;
        EXPECT_EQ(traits.importsVisualCpp, c.importsVisualCpp) << c.program;
        EXPECT_FALSE(traits.isDotNet) << c.program;
        EXPECT_FALSE(traits.isUnreal) << c.program;
        EXPECT_FALSE(traits.shipsVisualCppInstaller) << c.program;
        EXPECT_EQ(traits.dlss, DLSSUsage{}) << c.program;
    }

    // The 32-bit header reports its machine.
    test::TempDir dir;
    test::SyntheticPE pe;
    // The two values belong together: a 32-bit machine goes with the 32-bit form of the optional
    // header.
    pe.machine = 0x014C;
    pe.magic = 0x010B;
    test::writeFile(dir / "Game.exe", pe.bytes());
    EXPECT_EQ(GameTraits::inspect(gameAt(dir.path(), "Game.exe")).machine, PEMachine::x86);
}

TEST(GameTraits, VisualCppAndDotNetMarkers) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files;
        std::string executable;
        bool importsVisualCpp;
        bool isDotNet;
    };
    // importsVisualCpp is true only when an executable names the runtime and the matching DLL
    // isn't in that executable's own folder. A shipping executable counts for the runtime but not
    // for .NET: naming mscoree.dll there leaves isDotNet false, unless it is itself the game's
    // executable. Both cases with a separate shipping executable also have Engine/Binaries, which
    // marks the folder as Unreal.
    const Case cases[] = {
        {"runtime named in capitals, DLL beside",
         {{"Game.exe", executableNaming("VCRUNTIME140.DLL")}, {"vcruntime140.dll", "x"}},
         "Game.exe",
         false,
         false},
        {"runtime named, nothing beside",
         {{"Game.exe", executableNaming("VCRUNTIME140.DLL")}},
         "Game.exe",
         true,
         false},
        {"msvcp named, msvcp beside",
         {{"Game.exe", executableNaming("msvcp140.dll")}, {"msvcp140.dll", "x"}},
         "Game.exe",
         false,
         false},
        {".NET loader", {{"Game.exe", executableNaming("mscoree.dll")}}, "Game.exe", false, true},
        {"shipping executable names the runtime and .NET",
         {{"Engine/Binaries/x", ""},
          {"Game.exe", executableNaming("kernel32.dll")},
          {"Game/Binaries/Win64/Game-Win64-Shipping.exe", executableNaming("msvcp140.dll mscoree.dll")}},
         "Game.exe",
         true,
         false},
        {"shipping executable carries its runtime",
         {{"Engine/Binaries/x", ""},
          {"Game.exe", executableNaming("kernel32.dll")},
          {"Game/Binaries/Win64/Game-Win64-Shipping.exe", executableNaming("msvcp140.dll")},
          {"Game/Binaries/Win64/msvcp140.dll", "x"}},
         "Game.exe",
         false,
         false},
        {"the shipping executable is the game's executable",
         {{"Game/Binaries/Win64/Game-Win64-Shipping.exe", executableNaming("mscoree.dll")}},
         "Game/Binaries/Win64/Game-Win64-Shipping.exe",
         false,
         true},
        {"missing executable", {{"render.dll", "d3d11.dll"}}, "Game.exe", false, false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        for (const auto& [name, bytes] : c.files)
            test::writeFile(dir / name, bytes);
        const GameTraits traits = GameTraits::inspect(gameAt(dir.path(), c.executable));
        EXPECT_EQ(traits.importsVisualCpp, c.importsVisualCpp) << c.label;
        EXPECT_EQ(traits.isDotNet, c.isDotNet) << c.label;
    }
}

TEST(GameTraits, MissingExecutableCountsAsSixtyFourBitAndUsesWhatLiesBesideIt) {
    test::TempDir dir;
    test::writeFile(dir / "render.dll", "d3d11.dll");
    const GameTraits traits = GameTraits::inspect(gameAt(dir.path(), "Game.exe"));
    // With no header to read, the machine falls back to x64.
    EXPECT_EQ(traits.machine, PEMachine::x64);
    EXPECT_FALSE(traits.isDotNet);
    // The neighbouring DLLs are searched even though the executable itself is missing.
    EXPECT_EQ(traits.usage, DirectXUsage::d3d11);
}

TEST(GameTraits, UnrealEngineLayout) {
    struct Case {
        const char* label;
        std::vector<std::string> folders;
        std::string executable;
        bool isUnreal;
    };
    // Game.exe is never created, so the answer rests on folders and on the path as text. The third
    // case creates no folders at all: the components "BINARIES/win64" in the executable's path are
    // enough.
    const Case cases[] = {
        {"Engine/Binaries in the game folder", {"Engine/Binaries"}, "Game.exe", true},
        {"Engine/Binaries beside the executable", {"bin/Engine/Binaries"}, "bin/Game.exe", true},
        {"path with Binaries/WIN64 in any case", {}, "MyGame/BINARIES/win64/Game.exe", true},
        {"Engine without Binaries", {"Engine/Content"}, "Game.exe", false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        for (const auto& f : c.folders)
            fs::create_directories(dir / f);
        EXPECT_EQ(GameTraits::inspect(gameAt(dir.path(), c.executable)).isUnreal, c.isUnreal) << c.label;
    }
}

TEST(VisualCppRuntime, InstallerInTheGameFolderOrItsTwoParents) {
    struct Case {
        const char* label;
        std::string installer; // relative to the temporary folder; the game lies in a/b/c
        bool found;
    };
    // Three folders are looked at: c, then b, then a. The temporary folder itself would be the
    // fourth, so an installer there isn't found. The "vcredist" entry may be a folder or a plain
    // file; only its presence counts.
    const Case cases[] = {
        {"in the game folder", "a/b/c/_CommonRedist/vcredist/2019/VC_redist.x64.exe", true},
        {"vcredist as a file", "a/b/c/_CommonRedist/vcredist", true},
        {"in the parent", "a/b/_CommonRedist/vcredist/x", true},
        {"in the grandparent", "a/Engine/Extras/Redist/en-us/UEPrereqSetup_x64.exe", true},
        {"three levels up", "_CommonRedist/vcredist/x", false},
        {"another redistributable", "a/b/c/_CommonRedist/DirectX/x", false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        fs::create_directories(dir / "a/b/c");
        test::writeFile(dir / c.installer, "x");
        // The closing slash is deliberate. If it were taken for a level of its own, the climb
        // would end at b and miss the installer in the grandparent.
        EXPECT_EQ(VisualCppRuntime::gameShipsInstaller(gameAt(dir / "a/b/c/", "Game.exe")), c.found) << c.label;
    }
    // Directly below the root: that folder and the root are looked at, then the answer is false.
    EXPECT_FALSE(VisualCppRuntime::gameShipsInstaller(gameAt("/nuvik-no-such-game", "Game.exe")));
    // The parent of the root is the root again, so the climb has to end by itself here instead of
    // going round. Both checks assume that the machine running them has no such installer folder
    // directly under the root.
    EXPECT_FALSE(VisualCppRuntime::gameShipsInstaller(gameAt("/", "Game.exe")));
}

TEST(GameTraits, JSONFormHasExactlySevenKeysAndAllAreRequired) {
    GameTraits traits;
    // Flag sets are stored as plain numbers: d3d11 and d3d12 together give 12, and frameGeneration
    // gives 2. Renumbering the flags would therefore change the meaning of traits already saved.
    traits.usage = DirectXUsage::d3d11 | DirectXUsage::d3d12;
    traits.machine = PEMachine::x86;
    traits.dlss = DLSSUsage::frameGeneration;
    traits.isUnreal = true;
    traits.importsVisualCpp = true;
    const Json json = traits.encode();
    const char* expected = R"j({"usage":12,"machine":"x86 (32-bit)","dlss":2,"isUnreal":true,
        "shipsVisualCppInstaller":false,"importsVisualCpp":true,"isDotNet":false})j";
    // Comparing the whole object catches an extra key as well as a missing one.
    EXPECT_EQ(json, Json::parse(expected));
    EXPECT_EQ(GameTraits::decode(json), traits);

    for (const char* key :
         {"usage", "machine", "dlss", "isUnreal", "shipsVisualCppInstaller", "importsVisualCpp", "isDotNet"}) {
        Json missing = json;
        // Unlike a Game record, traits have no defaults on reading, so a record lacking even one
        // key is refused as a whole.
        missing.erase(key);
        EXPECT_THROW(GameTraits::decode(missing), DecodingError) << key;
    }
    struct Bad {
        const char* key;
        Json value;
    };
    // Values are not converted between kinds: "12" isn't a number, true isn't a flag set, 0 isn't
    // a boolean, and null doesn't stand for false. The machine must be the full text "x86
    // (32-bit)", so the short "x86" fails.
    const Bad bad[] = {{"usage", "12"}, {"machine", "x86"}, {"dlss", true}, {"isDotNet", 0}, {"isUnreal", nullptr}};
    for (const auto& b : bad) {
        Json wrong = json;
        wrong[b.key] = b.value;
        EXPECT_THROW(GameTraits::decode(wrong), DecodingError) << b.key;
    }
}

} // namespace
} // namespace nuvik
