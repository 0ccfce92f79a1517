/*
 * Checks how WineBackend finds Wine installs, describes them, moves managed ones to the trash and
 * picks a game engine. The tests build small fake installs in a temporary folder, hand those
 * folders to a backend and compare the runtimes it returns. The Discovery fixture replaces the
 * version probe with a recording stub, so no Wine has to run and the number of probes can be
 * checked. RuntimeFiles skips discovery and calls makeRuntime on a single root, while
 * TrashingRuntimes extends Discovery with a data folder of its own. Tests that depend on the host
 * set it through a HostInfoScope before asking the backend.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/EnvironmentScope.h"
#include "Support/HostInfoScope.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::writeFile;

// The mode replaces whatever writeFile left and comes to 0750: the owner may do everything, the
// group may read and run. Discovery goes by the execute bits, so a file written without this
// helper stands for a wine that must be passed over.
void makeExecutable(const fs::path& path, const std::string& script = "#!/bin/sh\necho wine-9.0\n") {
    writeFile(path, script);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Records which executables were probed, and answers with a fixed version.
struct ProbeLog {
    // Guards probed, because the backend may call the probe from several threads at once.
    std::mutex mutex;
    std::vector<fs::path> probed;
    // The returned function keeps a pointer to this log, so the log has to outlive each backend
    // that holds the probe. In the Discovery fixture it does, being a member while the backends
    // are locals of the test body.
    WineBackend::VersionProbe probe() {
        return [this](const fs::path& binary) {
            std::lock_guard lock(mutex);
            probed.push_back(binary);
            return std::optional<std::string>("9.0");
        };
    }
};

// GoogleTest builds a fresh fixture for each test, so the folder starts empty and the probe log at
// zero. The counts checked below rely on that.
struct Discovery : ::testing::Test {
    test::TempDir dir;
    ProbeLog log;

    // Takes the three places discovery looks in: folders of application bundles, plain install
    // roots and the folder of managed runtimes. A test passes an empty list or nothing for the
    // places it leaves out, which keeps Wine installs on the machine running the tests out of the
    // results.
    WineBackend backend(std::vector<fs::path> applications, std::vector<fs::path> roots,
                        std::optional<fs::path> managed = std::nullopt) {
        return WineBackend({.applicationDirectories = std::move(applications),
                            .installRoots = std::move(roots),
                            .managedRuntimesDirectory = std::move(managed),
                            .versionProbe = log.probe()});
    }
    // Gives the install root inside a bundle, three levels below the .app folder. The bundle test
    // walks the same three levels back up to recover the name.
    fs::path bundleRoot(const std::string& name) { return dir / "Applications" / name / "Contents/Resources/wine"; }
    // The manifest lies in the entry folder, beside the wine folder and not inside it:
    // engine/nuvik-runtime.json goes with engine/wine/bin/wine.
    void writeManifest(const fs::path& entry, const std::string& json) {
        writeFile(entry / "nuvik-runtime.json", json);
    }
};

TEST_F(Discovery, ApplicationBundlesByNameAndExecutable) {
    // Staging bundle: bin/wine is present but not executable, so bin/wine64 is the executable.
    writeFile(bundleRoot("Wine Staging.app") / "bin/wine", "not executable");
    makeExecutable(bundleRoot("Wine Staging.app") / "bin/wine64");
    // This name holds both the toolkit's words and "Staging". The toolkit has to win, so its test
    // must come before the one for staging.
    makeExecutable(bundleRoot("Game Porting Toolkit Staging.app") / "bin/wine");
    makeExecutable(bundleRoot("Wine Devel.app") / "bin/wine");
    makeExecutable(bundleRoot("Wine Stable.app") / "bin/wine");
    // Shows that "wine" is matched in any letter case and inside a longer word. With no staging,
    // devel or stable in the name, the kind falls back to custom.
    makeExecutable(bundleRoot("MyWINE.app") / "bin/wine");
    makeExecutable(bundleRoot("Other Tool.app") / "bin/wine");    // neither word in the name
    makeExecutable(bundleRoot("Wine Upper.APP") / "bin/wine");    // extension test is exact
    makeExecutable(bundleRoot("Wine Folder") / "bin/wine");       // no extension
    fs::create_directories(bundleRoot("Wine Empty.app") / "bin"); // no executable at all

    // The second folder doesn't exist. It must add nothing and must not make discovery fail for
    // the folder that does.
    auto runtimes = backend({dir / "Applications", dir / "Missing"}, {}).discoverRuntimes();
    // Keyed by bundle name because this test makes no claim about the order of bundles within a
    // folder.
    std::map<std::string, std::pair<RuntimeKind, fs::path>> found;
    for (const auto& r : runtimes) {
        // The root ends in Contents/Resources/wine, so the three parent steps give Resources,
        // Contents and then the bundle itself.
        const std::string bundle = r.root.parent_path().parent_path().parent_path().filename().string();
        found[bundle] = {r.kind, r.wineBinary.filename()};
        EXPECT_EQ(r.version, "9.0");
        EXPECT_FALSE(r.customName);
        EXPECT_TRUE(r.architectures.empty()) << "a script has no architectures";
    }
    const std::map<std::string, std::pair<RuntimeKind, fs::path>> expected = {
        {"Wine Staging.app", {RuntimeKind::wineStaging, "wine64"}},
        {"Game Porting Toolkit Staging.app", {RuntimeKind::gamePortingToolkit, "wine"}},
        {"Wine Devel.app", {RuntimeKind::wineDevel, "wine"}},
        {"Wine Stable.app", {RuntimeKind::wineStable, "wine"}},
        {"MyWINE.app", {RuntimeKind::custom, "wine"}},
    };
    EXPECT_EQ(found, expected);
    // One probe for each listed runtime: nine bundles were laid out, five are listed, and the four
    // rejected ones must not cost a probe.
    EXPECT_EQ(log.probed.size(), runtimes.size());
}

// Both functions work on the text alone, so none of these paths has to exist. The bundle names are
// passed in lower case and without their extension.
TEST(WineBackend, KindOfABundleNameAndOfAnInstallRoot) {
    // The rows fix the precedence as well as the words: toolkit beats staging in the first,
    // staging beats devel in the second, and a plain "wine" is custom.
    const std::pair<std::string_view, RuntimeKind> names[] = {
        {"game porting toolkit staging", RuntimeKind::gamePortingToolkit},
        {"wine staging devel", RuntimeKind::wineStaging},
        {"wine devel", RuntimeKind::wineDevel},
        {"wine stable", RuntimeKind::wineStable},
        {"wine", RuntimeKind::custom},
    };
    for (const auto& [name, kind] : names)
        EXPECT_EQ(WineBackend::runtimeKind(name), kind) << name;

    // The toolkit's folder name beats its place under /usr/local/opt. Lying below /usr/local isn't
    // enough for homebrew, as /usr/local/wine is custom, and a variant word such as staging in a
    // root's path doesn't change its kind as it would in a bundle's name.
    const std::pair<const char*, RuntimeKind> roots[] = {
        {"/usr/local", RuntimeKind::homebrew},
        {"/opt/homebrew", RuntimeKind::homebrew},
        {"/opt/homebrew/opt/wine", RuntimeKind::homebrew},
        {"/usr/local/opt/game-porting-toolkit", RuntimeKind::gamePortingToolkit},
        {"/usr/local/wine", RuntimeKind::custom},
        {"/home/al/wine", RuntimeKind::custom},
        {"/usr", RuntimeKind::custom},
        {"/opt/wine-staging", RuntimeKind::custom},
    };
    for (const auto& [root, kind] : roots)
        EXPECT_EQ(WineBackend::installRootKind(root), kind) << root;
}

TEST_F(Discovery, InstallRootsInOrderAndTheSameExecutableOnlyOnce) {
    makeExecutable(bundleRoot("Wine Stable.app") / "bin/wine");
    // A root whose wine is a link to the bundle's: the bundle, met first, wins.
    fs::create_directories(dir / "linked/bin");
    fs::create_symlink(bundleRoot("Wine Stable.app") / "bin/wine", dir / "linked/bin/wine");
    // b-root is listed before a-root below, so a result sorted by name would fail: install roots
    // keep the order they were given in.
    makeExecutable(dir / "b-root/bin/wine64");
    makeExecutable(dir / "a-root/bin/wine");
    // The same root reached through a linked folder.
    fs::create_directory_symlink(dir / "a-root", dir / "a-alias");
    // The kind follows from the folder's name even in a temporary folder, far from the usual
    // package locations.
    makeExecutable(dir / "game-porting-toolkit/bin/wine");

    // Six roots go in and three come out. The missing one is skipped, linked leads to the bundle's
    // executable, and a-alias leads to the one in a-root; with the bundle that makes four
    // runtimes.
    auto runtimes = backend({dir / "Applications"}, {dir / "linked", dir / "b-root", dir / "missing", dir / "a-root",
                                                     dir / "a-alias", dir / "game-porting-toolkit"})
                        .discoverRuntimes();
    // An ASSERT, since the indexing below would run past the end of a shorter list.
    ASSERT_EQ(runtimes.size(), 4u);
    EXPECT_EQ(runtimes[0].kind, RuntimeKind::wineStable);
    EXPECT_EQ(runtimes[1].wineBinary, dir / "b-root/bin/wine64");
    EXPECT_EQ(runtimes[1].kind, RuntimeKind::custom);
    // The path is the one through which the executable was first met, not its alias.
    EXPECT_EQ(runtimes[2].wineBinary, dir / "a-root/bin/wine");
    EXPECT_EQ(runtimes[3].kind, RuntimeKind::gamePortingToolkit);
    // Duplicates are never probed.
    EXPECT_EQ(log.probed.size(), 4u);
}

// The entries are created out of order but expected sorted by folder name. Of the nine, the hidden
// one and the one without an executable are dropped, which leaves seven.
TEST_F(Discovery, ManagedRuntimesWithAndWithoutManifests) {
    const fs::path managed = dir / "Runtimes";
    // Shared by all the readable manifests, so that they differ only in name and translation
    // layer.
    const std::string date = "\"createdAt\" : 700000000";
    makeExecutable(managed / "e-plain/wine/bin/wine");
    makeExecutable(managed / "d-dxmt/wine/bin/wine");
    writeManifest(managed / "d-dxmt", "{\"name\" : \"Engine\", " + date + ", \"translationLayer\" : \"dxmt\"}");
    makeExecutable(managed / "c-none/wine/bin/wine");
    // A layer of "none" or "dxmt" makes the runtime custom.
    writeManifest(managed / "c-none", "{\"name\" : \"Bare\", " + date + ", \"translationLayer\" : \"none\"}");
    makeExecutable(managed / "b-metal/wine/bin/wine64");
    // With no translationLayer key the kind is gamePortingToolkit, the same as for an entry with
    // no manifest at all.
    writeManifest(managed / "b-metal", "{\"name\" : \"Toolkit\", " + date + "}");
    makeExecutable(managed / "a-odd/wine/bin/wine");
    // An unknown layer doesn't spoil the manifest: the name is still used and the kind falls back
    // to gamePortingToolkit.
    writeManifest(managed / "a-odd", "{\"name\" : \"Odd\", " + date + ", \"translationLayer\" : \"vulkan\"}");
    makeExecutable(managed / "f-damaged/wine/bin/wine");
    writeManifest(managed / "f-damaged", "{\"name\" : ");
    makeExecutable(managed / "g-nameless/wine/bin/wine");
    // This is valid JSON, but the name is required, so the whole manifest is disregarded.
    writeManifest(managed / "g-nameless", "{" + date + "}");
    makeExecutable(managed / ".hidden/wine/bin/wine");
    fs::create_directories(managed / "h-no-executable/wine/bin");

    auto runtimes = backend({}, {}, managed).discoverRuntimes();
    struct Expected {
        const char* entry;
        RuntimeKind kind;
        std::optional<std::string> customName;
    };
    const Expected expected[] = {
        {"a-odd", RuntimeKind::gamePortingToolkit, "Nuvik \u00B7 Odd"},
        {"b-metal", RuntimeKind::gamePortingToolkit, "Nuvik \u00B7 Toolkit"},
        {"c-none", RuntimeKind::custom, "Nuvik \u00B7 Bare"},
        {"d-dxmt", RuntimeKind::custom, "Nuvik \u00B7 Engine"},
        {"e-plain", RuntimeKind::gamePortingToolkit, std::nullopt},
        // Damaged manifests count as none: the runtime is still listed, without a name.
        {"f-damaged", RuntimeKind::gamePortingToolkit, std::nullopt},
        {"g-nameless", RuntimeKind::gamePortingToolkit, std::nullopt},
    };
    ASSERT_EQ(runtimes.size(), std::size(expected));
    for (std::size_t i = 0; i < runtimes.size(); ++i) {
        // The runtime's root is the wine folder within the entry, not the entry that holds the
        // manifest.
        EXPECT_EQ(runtimes[i].root, managed / expected[i].entry / "wine");
        EXPECT_EQ(runtimes[i].kind, expected[i].kind) << expected[i].entry;
        EXPECT_EQ(runtimes[i].customName, expected[i].customName) << expected[i].entry;
    }
    // The custom name comes first, then the version given by the probe, joined by a middle dot.
    EXPECT_EQ(runtimes[1].displayName(), "Nuvik \u00B7 Toolkit \u00B7 Wine 9.0");
    // The damaged file was set aside by the store, as with every file it keeps.
    bool setAside = false;
    // What follows "corrupt-" isn't fixed by this test, so the folder is searched for the prefix.
    for (const auto& entry : fs::directory_iterator(managed / "f-damaged"))
        setAside |= entry.path().filename().string().starts_with("nuvik-runtime.json.corrupt-");
    EXPECT_TRUE(setAside);
}

TEST_F(Discovery, ListsBundlesThenRootsThenManagedRuntimesEachProbedOnce) {
    // The three installs are created in the reverse of the expected order, so the result can't
    // come from the order in which the files were made.
    makeExecutable(dir / "Runtimes/engine/wine/bin/wine");
    makeExecutable(dir / "root/bin/wine");
    makeExecutable(bundleRoot("Wine Devel.app") / "bin/wine");
    auto runtimes = backend({dir / "Applications"}, {dir / "root"}, dir / "Runtimes").discoverRuntimes();
    ASSERT_EQ(runtimes.size(), 3u);
    EXPECT_EQ(runtimes[0].root, bundleRoot("Wine Devel.app"));
    EXPECT_EQ(runtimes[1].root, dir / "root");
    EXPECT_EQ(runtimes[2].root, dir / "Runtimes/engine/wine");
    // Compared as sorted lists rather than sets, so that an executable probed twice would make the
    // lists differ.
    std::vector<fs::path> probed = log.probed; // probes may run in any order
    std::sort(probed.begin(), probed.end());
    std::vector<fs::path> binaries = {runtimes[0].wineBinary, runtimes[1].wineBinary, runtimes[2].wineBinary};
    std::sort(binaries.begin(), binaries.end());
    EXPECT_EQ(probed, binaries);
    for (const auto& r : runtimes)
        EXPECT_EQ(r.version, "9.0");
}

// All three sources are missing folders. Discovery has to return normally with an empty list, and
// must not call the probe.
TEST_F(Discovery, NothingToFindGivesAnEmptyList) {
    EXPECT_TRUE(backend({dir / "none"}, {dir / "none"}, dir / "none").discoverRuntimes().empty());
    EXPECT_TRUE(log.probed.empty());
}

// A root laid out with the files that each flag looks for.
struct RuntimeFiles : ::testing::Test {
    test::TempDir dir;
    fs::path root() const { return dir / "root"; }
    void touch(const std::string& relative, const std::string& bytes = "x") { writeFile(root() / relative, bytes); }
    // Calls makeRuntime directly, so the flags are read from whatever lies under root at that
    // moment. bin/wine needn't exist, and the probe answers nothing, which leaves the version
    // empty. Each call uses a new backend, so no result can carry over from one layout to the
    // next.
    WineRuntime describe() const {
        WineBackend backend({.applicationDirectories = std::vector<fs::path>{},
                             .installRoots = std::vector<fs::path>{},
                             .versionProbe = [](const fs::path&) { return std::optional<std::string>(); }});
        return backend.makeRuntime(RuntimeKind::custom, root() / "bin/wine", root());
    }
};

// Little-endian UTF-16 for ASCII text only: each character becomes its own byte followed by a zero
// byte, so "ab" gives 61 00 62 00. The 18 characters of steamwebhelper.exe become 36 bytes. The
// zeros are kept because std::string tracks its length.
std::string utf16(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST_F(RuntimeFiles, EachFlagFromItsFiles) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        // A pointer to member lets one table cover all the flags; each row names the flag it
        // reads.
        bool WineRuntime::*flag;
        bool expected;
    };
    // That is 3,145,728 bytes. The MSync row puts its marker at the very end of the file, so the
    // search must also cover the last bytes.
    const std::string padding(3 << 20, 'p'); // so a marker sits past the first chunk a reader takes
    // Most true rows have a false neighbour that takes away one condition: a file missing from a
    // pair, a library in the wrong folder, a marker in the wrong letter case or encoding. To add a
    // place or a marker to the backend, add both kinds of row here.
    const Case cases[] = {
        {"MoltenVK in lib64", {{"lib64/libMoltenVK.dylib", "x"}}, &WineRuntime::hasMoltenVK, true},
        {"MoltenVK in lib/external", {{"lib/external/libMoltenVK.dylib", "x"}}, &WineRuntime::hasMoltenVK, true},
        {"MoltenVK elsewhere", {{"share/libMoltenVK.dylib", "x"}}, &WineRuntime::hasMoltenVK, false},
        {"D3DMetal in lib/wine", {{"lib/wine/D3DMetal.framework/D3DMetal", "x"}}, &WineRuntime::hasD3DMetal, true},
        {"DXMT both files",
         {{"lib/wine/x86_64-windows/winemetal.dll", "x"}, {"lib/wine/x86_64-unix/winemetal.so", "x"}},
         &WineRuntime::hasDXMT,
         true},
        {"DXMT dll only", {{"lib/wine/x86_64-windows/winemetal.dll", "x"}}, &WineRuntime::hasDXMT, false},
        {"MSync", {{"lib/wine/x86_64-unix/ntdll.so", padding + "WINEMSYNC"}}, &WineRuntime::hasMSync, true},
        {"MSync not ESync", {{"lib/wine/x86_64-unix/ntdll.so", "WINEMSYNC"}}, &WineRuntime::hasESync, false},
        {"ESync, Debian layout",
         {{"lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so", "..WINEESYNC.."}},
         &WineRuntime::hasESync,
         true},
        {"ESync in lower case", {{"lib/wine/x86_64-unix/ntdll.so", "wineesync"}}, &WineRuntime::hasESync, false},
        {"NVNGX",
         {{"lib/wine/x86_64-windows/nvngx.dll", "x"}, {"lib/wine/x86_64-windows/nvapi64.dll", "x"}},
         &WineRuntime::hasNVNGX,
         true},
        {"NVNGX on MetalFX",
         {{"lib/wine/x86_64-windows/nvngx-on-metalfx.dll", "x"}, {"lib/wine/x86_64-windows/nvapi64.dll", "x"}},
         &WineRuntime::hasNVNGX,
         true},
        {"NVNGX without nvapi64", {{"lib/wine/x86_64-windows/nvngx.dll", "x"}}, &WineRuntime::hasNVNGX, false},
        {"frame interpolation",
         {{"lib/D3DMetal.framework/D3DMetal", "..MTLFXFrameInterpolatorDescriptor.."}},
         &WineRuntime::hasFrameInterpolation,
         true},
        // Only the first library folder holding the D3DMetal file is searched.
        {"frame interpolation in a later folder only",
         {{"lib/D3DMetal.framework/D3DMetal", "old"},
          {"lib/external/D3DMetal.framework/D3DMetal", "MTLFXFrameInterpolatorDescriptor"}},
         &WineRuntime::hasFrameInterpolation,
         false},
        {"Steam web helper fix in UTF-16",
         {{"lib/wine/x86_64-windows/kernelbase.dll", "MZ" + utf16("steamwebhelper.exe")}},
         &WineRuntime::hasSteamWebHelperFix,
         true},
        {"Steam web helper name in ASCII only",
         {{"lib/wine/x86_64-windows/kernelbase.dll", "steamwebhelper.exe"}},
         &WineRuntime::hasSteamWebHelperFix,
         false},
        {"GnuTLS", {{"lib/wine/x86_64-unix/bcrypt.so", "libgnutls.so.30"}}, &WineRuntime::hasGnuTLS, true},
        {"GStreamer",
         {{"lib/wine/x86_64-unix/winegstreamer.so", "x"}, {"lib/gstreamer-1.0/libx.so", "x"}},
         &WineRuntime::hasGStreamer,
         true},
        {"GStreamer, Debian layout",
         {{"lib/x86_64-linux-gnu/wine/x86_64-unix/winegstreamer.so", "x"},
          {"lib/x86_64-linux-gnu/gstreamer-1.0/libx.so", "x"}},
         &WineRuntime::hasGStreamer,
         true},
        {"GStreamer without its libraries",
         {{"lib/wine/x86_64-unix/winegstreamer.so", "x"}},
         &WineRuntime::hasGStreamer,
         false},
    };
    for (const auto& c : cases) {
        // Clears the files of the previous row, which could otherwise set a flag in this one. On
        // the first pass there is nothing to remove, and remove_all doesn't count that as an
        // error.
        fs::remove_all(root());
        for (const auto& [path, bytes] : c.files)
            touch(path, bytes);
        EXPECT_EQ(describe().*c.flag, c.expected) << c.name;
    }
}

TEST_F(RuntimeFiles, UnreadableFilesAndFifosLeaveFlagsFalse) {
    // The file names the GnuTLS library, so only its mode, set on the next line, keeps the flag
    // false.
    touch("lib/wine/x86_64-unix/bcrypt.so", "libgnutls");
    fs::permissions(root() / "lib/wine/x86_64-unix/bcrypt.so", fs::perms::none);
    fs::create_directories(root() / "lib/wine/x86_64-unix");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // That describe() returns at all is therefore part of the test: the backend must not wait on
    // something that isn't a regular file.
    ASSERT_EQ(::mkfifo((root() / "lib/wine/x86_64-unix/ntdll.so").c_str(), 0600), 0);
    const WineRuntime runtime = describe();
    if (::geteuid() != 0) { // root reads files whatever their mode says
        EXPECT_FALSE(runtime.hasGnuTLS);
    }
    EXPECT_FALSE(runtime.hasMSync);
    EXPECT_FALSE(runtime.hasESync);
    EXPECT_FALSE(runtime.version);
}

// The trash lies below XDG_DATA_HOME, so pointing that at the temporary folder keeps these tests
// away from the user's own trash. The member's initializer can use dir because the base fixture is
// built first.
struct TrashingRuntimes : Discovery {
    test::EnvironmentScope scope{{{"XDG_DATA_HOME", (dir / "data").string()}}};
    fs::path managed() const { return dir / "Runtimes"; }
    // Built by hand, without discovery or a probe. With no version set it is shown as "Custom
    // Wine", the text the refusal messages below expect.
    WineRuntime runtimeAt(const fs::path& root) const {
        return WineRuntime{.kind = RuntimeKind::custom, .wineBinary = root / "bin/wine", .root = root};
    }
    // The prefix is only a record: its folder is never created, and runtimeID is the part that
    // matters when a runtime is about to be trashed.
    WinePrefix prefixUsing(const std::string& name, std::optional<std::string> runtimeID) const {
        return WinePrefix(Uuid::random(), name, dir / name, std::move(runtimeID), "win64", Date::now(),
                          PrefixOrigin::nuvik);
    }
};

TEST_F(TrashingRuntimes, MovesTheManagedFolderToTheTrash) {
    makeExecutable(managed() / "engine/wine/bin/wine");
    const WineRuntime runtime = runtimeAt(managed() / "engine/wine");
    // The one prefix uses a different runtime, so it doesn't stand in the way.
    backend({}, {}, managed()).trashManagedRuntime(runtime, {prefixUsing("Other", "/elsewhere/bin/wine")});
    // The whole entry goes, not just its wine folder, so a manifest beside it would go too. It
    // keeps its name in the trash, and the managed folder itself stays.
    EXPECT_FALSE(fs::exists(managed() / "engine"));
    EXPECT_TRUE(fs::exists(managed()));
    EXPECT_TRUE(fs::exists(dir / "data/Trash/files/engine/wine/bin/wine"));
}

TEST_F(TrashingRuntimes, RefusalsMoveNothing) {
    makeExecutable(managed() / "engine/wine/bin/wine");
    makeExecutable(dir / "outside/wine/bin/wine");
    const std::string notManaged = " isn't a Nuvik-managed runtime; remove it yourself.";
    WineRuntime inside = runtimeAt(managed() / "engine/wine");
    // The version becomes part of the displayed name, so messages about this runtime say "Custom
    // Wine 9.0" while the others say "Custom Wine".
    inside.version = "9.0";
    struct Case {
        const char* name;
        std::optional<fs::path> managedFolder;
        WineRuntime runtime;
        std::vector<WinePrefix> prefixes;
        std::string message;
    };
    // Containment has to be judged by whole path components after resolving "..".
    // Runtimes-old/wine starts with the same characters as Runtimes but isn't inside it, and
    // Runtimes/../outside/wine really is outside/wine. The managed folder itself doesn't count as
    // inside, or every runtime would go at once. In the last row the prefix without a runtime is
    // passed over, and the first of the two users, Games, is the one named.
    const Case cases[] = {
        {"outside the managed folder", managed(), runtimeAt(dir / "outside/wine"), {}, "Custom Wine" + notManaged},
        {"no managed folder", std::nullopt, inside, {}, "Custom Wine 9.0" + notManaged},
        {"the managed folder itself", managed(), runtimeAt(managed()), {}, "Custom Wine" + notManaged},
        {"a sibling with the same start",
         managed(),
         runtimeAt(dir / "Runtimes-old/wine"),
         {},
         "Custom Wine" + notManaged},
        {"climbing out with ..", managed(), runtimeAt(managed() / "../outside/wine"), {}, "Custom Wine" + notManaged},
        {"still used",
         managed(),
         inside,
         {prefixUsing("No Runtime", std::nullopt), prefixUsing("Games", inside.id()),
          prefixUsing("Later", inside.id())},
         "Custom Wine 9.0 is still used by the environment Games."},
    };
    for (const auto& c : cases) {
        WineBackend b = backend({}, {}, c.managedFolder);
        try {
            b.trashManagedRuntime(c.runtime, c.prefixes);
            // Reached only when the call returns normally, which means the runtime was not
            // refused.
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::runtimeUnavailable) << c.name;
            EXPECT_EQ(e.payload(), std::vector<std::string>{c.message}) << c.name;
            EXPECT_EQ(e.errorDescription(), "No usable Wine runtime: " + c.message) << c.name;
        }
        // Checked after each case, because a refusal must come before anything is moved. Even the
        // trash folder must not have been created.
        EXPECT_TRUE(fs::exists(managed() / "engine/wine/bin/wine")) << c.name;
        EXPECT_TRUE(fs::exists(dir / "outside/wine/bin/wine")) << c.name;
        EXPECT_FALSE(fs::exists(dir / "data/Trash/files")) << c.name;
    }
}

// The layouts of Wine's own folder: a flat build, the /opt/wine-* builds, and Debian's multiarch place.
void makeWineHalves(const fs::path& wine, bool windows64, bool unix64, bool windows32 = false) {
    // Each half is represented by its ntdll file, and a half not asked for leaves no folder
    // behind. With all three flags false nothing is written.
    if (windows64)
        writeFile(wine / "x86_64-windows/ntdll.dll", "MZ");
    if (unix64)
        writeFile(wine / "x86_64-unix/ntdll.so", "ELF");
    if (windows32)
        writeFile(wine / "i386-windows/ntdll.dll", "MZ");
}

// Each row sets up a host, a file layout and a runtime record, then asks whether that runtime can
// run games. The version and the DXMT flag are put straight into the record, while the Wine halves
// are looked for on disk.
TEST_F(Discovery, TheGameEngineFollowsTheHost) {
    struct Case {
        const char* name;
        std::function<void(test::HostInfoScope&)> host;
        std::function<void(const fs::path& root)> files;
        std::optional<std::string> version;
        bool hasDXMT;
        bool engine;
    };
    // Changes nothing, so the Linux rows run on whatever host a new HostInfoScope presents.
    const auto onLinux = [](test::HostInfoScope&) {};
    const auto appleSilicon = [](test::HostInfoScope& h) { h.appleSilicon(true); };
    const auto intelMac = [](test::HostInfoScope& h) { h.appleSilicon(false).system("macOS", 14, 6, 0); };
    const auto debian = [](const fs::path& root) { makeWineHalves(root / "lib/x86_64-linux-gnu/wine", true, true); };
    // The 64-bit halves go under lib64 and the 32-bit one under lib, so a search that stopped at
    // the first library folder it found could miss the 64-bit pair.
    const auto optBuild = [](const fs::path& root) {
        makeWineHalves(root / "lib64/wine", true, true);
        makeWineHalves(root / "lib/wine", false, false, true);
    };
    const auto flat = [](const fs::path& root) { makeWineHalves(root / "lib/wine", true, true); };
    // On Linux a runtime needs a known version and both 64-bit halves in the same wine folder;
    // DXMT doesn't help. On Apple silicon DXMT decides, and a complete 64-bit Wine isn't enough.
    // On an Intel Mac even both together give no engine.
    const Case cases[] = {
        {"Linux: Debian's layout with a version", onLinux, debian, "8.0 (Debian 8.0~repack-4)", false, true},
        {"Linux: an /opt/wine-* build", onLinux, optBuild, "9.0", false, true},
        {"Linux: a flat build", onLinux, flat, "9.0", false, true},
        {"Linux: the version probe gave nothing", onLinux, debian, std::nullopt, false, false},
        {"Linux: 32-bit only", onLinux,
         [](const fs::path& root) { makeWineHalves(root / "lib/wine", false, false, true); }, "9.0", false, false},
        {"Linux: no Unix half", onLinux, [](const fs::path& root) { makeWineHalves(root / "lib/wine", true, false); },
         "9.0", false, false},
        {"Linux: halves in two folders", onLinux,
         [](const fs::path& root) {
             // Both halves exist, but neither folder holds the pair, so they must not be added up
             // across folders.
             makeWineHalves(root / "lib/wine", true, false);
             makeWineHalves(root / "lib64/wine", false, true);
         },
         "9.0", false, false},
        {"Linux: DXMT alone is no engine", onLinux, [](const fs::path&) {}, "9.0", true, false},
        {"Apple silicon: DXMT", appleSilicon, [](const fs::path&) {}, "9.0", true, true},
        {"Apple silicon: a 64-bit Wine without DXMT", appleSilicon, debian, "9.0", false, false},
        {"Intel Mac: DXMT is unavailable there", intelMac, debian, "9.0", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row and set before the backend is built, so one row's host can't
        // affect the next.
        test::HostInfoScope host;
        c.host(host);
        test::TempDir root;
        c.files(root.path());
        const WineRuntime runtime{
            .wineBinary = root / "bin/wine", .root = root.path(), .version = c.version, .hasDXMT = c.hasDXMT};
        const WineBackend b = backend({}, {});
        EXPECT_EQ(b.isGameEngine(runtime), c.engine);
        // Has a version but neither files nor DXMT, so it isn't an engine on any of these hosts.
        // Standing first in the list, it makes gameEngine pass over it instead of just taking the
        // first entry.
        const WineRuntime other{.wineBinary = dir / "none/bin/wine", .root = dir / "none", .version = "1.0"};
        // The first engine in list order, or none.
        EXPECT_EQ(b.gameEngine({other, runtime}), c.engine ? std::optional<WineRuntime>(runtime) : std::nullopt);
    }
}

} // namespace
} // namespace nuvik
