/*
 * Runs the DXVK install and removal on real files in a temporary environment, then reads back the
 * DLLs, the backups and the marker file. An install copies the DLLs of x64 into system32 and those
 * of x32 into syswow64, moves what they replace to a backup folder and ends by writing the marker.
 * A removal works from the backups: it puts them back first, and only then drops the backup folder
 * and the marker. The later tests make one of these steps fail through a missing folder, a file
 * size limit or a symbolic link, and check what is left on disk.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <utility>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Wine/DXVKInstaller.h"
#include "NuvikCore/Wine/PrefixManager.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::winFixture;
using test::writeFile;

// An initialised-looking environment with two Windows DLLs of its own, and a DXVK folder made of
// the MinGW-built probe DLLs.
struct DXVKFixture : ::testing::Test {
    // Declared first because the paths below are built from it, and members are initialised in
    // order of declaration.
    TempDir dir;
    WinePrefix prefix{Uuid::random(), "Game", dir / "prefix", "win64", Date::now(), PrefixOrigin::nuvik};
    fs::path dxvk = dir / "dxvk-2.3";
    std::string probe64 = readFile(winFixture("probe.dll"));
    std::string probe32 = readFile(winFixture("probe-i686.dll"));

    // The files cover the different outcomes: d3d11.dll and the 32-bit d3d9.dll replace a file of
    // the environment, DXGI.DLL replaces nothing, and kernel32.dll has no counterpart in the DXVK
    // folder and must stay untouched.
    DXVKFixture() {
        // This file is what makes the environment count as initialised; without it an install is
        // refused with prefixNotInitialized.
        writeFile(prefix.path / "system.reg", "WINE REGISTRY Version 2\n");
        writeFile(system32() / "d3d11.dll", "wine's own d3d11");
        writeFile(system32() / "kernel32.dll", "kernel32");
        writeFile(syswow64() / "d3d9.dll", "wine's own 32-bit d3d9");
        writeFile(dxvk / "x64" / "d3d11.dll", probe64);
        // The upper-case extension checks that DLLs are recognised whatever their case. The added
        // suffix makes the bytes differ from those of d3d11.dll, so a mix-up of the two files
        // would show.
        writeFile(dxvk / "x64" / "DXGI.DLL", probe64 + "dxgi");
        writeFile(dxvk / "x64" / "readme.txt", "not a DLL");
        // Only DLLs directly inside x64 and x32 are installed, so this one must not turn up in
        // system32.
        writeFile(dxvk / "x64" / "nested" / "d3d12.dll", probe64);
        writeFile(dxvk / "x32" / "d3d9.dll", probe32);
    }
    fs::path system32() const { return prefix.path / "drive_c" / "windows" / "system32"; }
    fs::path syswow64() const { return prefix.path / "drive_c" / "windows" / "syswow64"; }
    // Below this folder the backups are split into system32 and syswow64, so DLLs of the same name
    // in both don't collide.
    fs::path backups() const { return prefix.path / "nuvik-backup" / "dxvk"; }
};

TEST_F(DXVKFixture, InstallReplacesDLLsKeepsOriginalsAndWritesTheMarker) {
    EXPECT_FALSE(PrefixManager::hasDXVKInstalled(prefix));
    // Goes through PrefixManager, while the other tests call DXVKInstaller directly, so this one
    // also covers the forwarding.
    PrefixManager(dir / "storage", std::nullopt).installDXVK(dxvk, prefix);

    EXPECT_EQ(readFile(system32() / "d3d11.dll"), probe64);
    EXPECT_EQ(readFile(system32() / "DXGI.DLL"), probe64 + "dxgi");
    EXPECT_EQ(readFile(syswow64() / "d3d9.dll"), probe32);
    EXPECT_FALSE(fs::exists(system32() / "readme.txt"));
    EXPECT_FALSE(fs::exists(system32() / "d3d12.dll"));
    EXPECT_EQ(readFile(backups() / "system32" / "d3d11.dll"), "wine's own d3d11");
    EXPECT_EQ(readFile(backups() / "syswow64" / "d3d9.dll"), "wine's own 32-bit d3d9");
    // Nothing was replaced here, so there is no backup. A removal can only restore what has a
    // backup, which is why it later leaves DXGI.DLL in place.
    EXPECT_FALSE(fs::exists(backups() / "system32" / "DXGI.DLL"));
    // The marker's content is the path of the DXVK folder that was installed, with no line end
    // after it.
    EXPECT_EQ(readFile(prefix.path / ".nuvik-dxvk"), dxvk.string());
    EXPECT_TRUE(PrefixManager::hasDXVKInstalled(prefix));
}

TEST_F(DXVKFixture, InstallingAgainKeepsTheFirstBackup) {
    DXVKInstaller::installDXVK(dxvk, prefix);
    const fs::path newer = dir / "dxvk-2.4";
    // The newer folder brings d3d11.dll alone, the one file that already has a backup from the
    // first install.
    writeFile(newer / "x64" / "d3d11.dll", probe64 + "newer");
    DXVKInstaller::installDXVK(newer, prefix);

    EXPECT_EQ(readFile(system32() / "d3d11.dll"), probe64 + "newer");
    // At the second install system32 holds the first DXVK file. Backing that up again would
    // overwrite the only copy of the environment's own DLL.
    EXPECT_EQ(readFile(backups() / "system32" / "d3d11.dll"), "wine's own d3d11");
    EXPECT_EQ(readFile(prefix.path / ".nuvik-dxvk"), newer.string());

    // Removal after two installs still brings back the environment's own file.
    DXVKInstaller::uninstallDXVK(prefix);
    EXPECT_EQ(readFile(system32() / "d3d11.dll"), "wine's own d3d11");
}

TEST_F(DXVKFixture, UninstallRestoresByteIdenticalDLLsAndKeepsThoseThatReplacedNothing) {
    // Taken before the install, so the comparison below is with the bytes the environment really
    // had.
    const std::string ownD3D11 = readFile(system32() / "d3d11.dll");
    const std::string ownD3D9 = readFile(syswow64() / "d3d9.dll");
    DXVKInstaller::installDXVK(dxvk, prefix);
    DXVKInstaller::uninstallDXVK(prefix);

    EXPECT_EQ(readFile(system32() / "d3d11.dll"), ownD3D11);
    EXPECT_EQ(readFile(syswow64() / "d3d9.dll"), ownD3D9);
    EXPECT_EQ(readFile(system32() / "DXGI.DLL"), probe64 + "dxgi");
    EXPECT_EQ(readFile(system32() / "kernel32.dll"), "kernel32");
    EXPECT_FALSE(fs::exists(backups()));
    // Only the dxvk part of the backup folder goes; the parent folder stays.
    EXPECT_TRUE(fs::is_directory(prefix.path / "nuvik-backup"));
    EXPECT_FALSE(fs::exists(prefix.path / ".nuvik-dxvk"));
    EXPECT_FALSE(DXVKInstaller::hasDXVKInstalled(prefix));
    // No temporary file of the restoring copies is left behind.
    for (const auto& entry : fs::directory_iterator(system32())) {
        EXPECT_EQ(entry.path().filename().string().find(".nuvik-tmp-"), std::string::npos) << entry.path();
    }
}

TEST_F(DXVKFixture, UninstallWithoutAnInstallChangesNothing) {
    // With neither marker nor backups the call returns without an error and creates no backup
    // folder on the way.
    DXVKInstaller::uninstallDXVK(prefix);
    EXPECT_EQ(readFile(system32() / "d3d11.dll"), "wine's own d3d11");
    EXPECT_FALSE(fs::exists(prefix.path / "nuvik-backup"));
}

TEST_F(DXVKFixture, OnlyX64FillsSystem32AndMakesItsBackupFolderOnly) {
    fs::remove_all(dxvk / "x32");
    // Leaves DXGI.DLL as the only installable file in x64, which has no counterpart in system32
    // and so nothing to back up.
    fs::remove(dxvk / "x64" / "d3d11.dll");
    DXVKInstaller::installDXVK(dxvk, prefix);
    EXPECT_EQ(readFile(system32() / "DXGI.DLL"), probe64 + "dxgi");
    // The backup folder is made for each source folder that is installed, even when no file ends
    // up in it; x32 is gone, so syswow64 gets none.
    EXPECT_TRUE(fs::is_directory(backups() / "system32"));
    EXPECT_TRUE(fs::is_empty(backups() / "system32"));
    EXPECT_FALSE(fs::exists(backups() / "syswow64"));
    EXPECT_TRUE(DXVKInstaller::hasDXVKInstalled(prefix));
}

TEST_F(DXVKFixture, FolderWithoutDLLsFailsWithoutMarker) {
    const fs::path empty = dir / "empty-dxvk";
    writeFile(empty / "x64" / "notes.txt", "no DLL here");
    // A folder whose x64 holds no DLL and a folder that doesn't exist at all must end in the same
    // error.
    for (const fs::path& source : {empty, dir / "missing"}) {
        try {
            DXVKInstaller::installDXVK(source, prefix);
            ADD_FAILURE() << source << ": no error";
        } catch (const NuvikError& e) {
            // The whole error is compared, so the message has to name the very folder that was
            // passed in.
            EXPECT_EQ(e, NuvikError::graphicsBackendUnavailable("DXVK", "No DLLs found in x64/ or x32/ of " +
                                                                            source.string() + "."));
        }
        EXPECT_FALSE(DXVKInstaller::hasDXVKInstalled(prefix));
    }
}

TEST_F(DXVKFixture, RefusesBottlesAndUninitialisedEnvironments) {
    // The copy points at the same files on disk and differs only in origin and name, so the
    // refusal must come from the origin and not from the state of the folder.
    WinePrefix bottle = prefix;
    bottle.origin = PrefixOrigin::crossover;
    bottle.name = "Office";
    // The unary plus turns each lambda into a plain function pointer. Two lambdas never share a
    // type, so without it the braced list would have no common element type. The second one
    // ignores the folder to fit the same signature.
    for (auto operation : {+[](const WinePrefix&p, const fs::path&d) { DXVKInstaller::installDXVK(d, p); },
                           +[](const WinePrefix&p, const fs::path&) { DXVKInstaller::uninstallDXVK(p); }}) {
        try {
            operation(bottle, dxvk);
            ADD_FAILURE() << "no error for a bottle";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e, NuvikError::prefixReadOnly("Office"));
        }
    }
    // From here on the environment is the fixture's own again, with an origin that may be changed,
    // so only the missing file can cause the refusal.
    fs::remove(prefix.path / "system.reg");
    try {
        DXVKInstaller::installDXVK(dxvk, prefix);
        ADD_FAILURE() << "no error for an uninitialised environment";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e, NuvikError::prefixNotInitialized("Game"));
    }
    // Holds for all the refused calls above: each must stop before it touches a DLL.
    EXPECT_EQ(readFile(system32() / "d3d11.dll"), "wine's own d3d11");
}

TEST_F(DXVKFixture, CopyFailureFailsTheInstallWithoutMarker) {
    // A 64-bit-only environment has no syswow64 to copy the 32-bit DLLs into.
    fs::remove_all(syswow64());
    try {
        DXVKInstaller::installDXVK(dxvk, prefix);
        FAIL() << "no error";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
        // Searching backwards from position 0 can only match at the start, so this checks that the
        // text begins with the phrase.
        EXPECT_EQ(e.payload().at(0).rfind("DXVK install failed: ", 0), 0u) << e.payload().at(0);
    }
    // The marker is written after the DLLs, so an install that stops half way is not reported as
    // installed. The 64-bit DLLs go first, which is why d3d11.dll is already replaced below.
    EXPECT_FALSE(DXVKInstaller::hasDXVKInstalled(prefix));
    // What was done before the failure stays and can be undone.
    EXPECT_EQ(readFile(system32() / "d3d11.dll"), probe64);
    // There is no marker at this point, so the removal has to go by the backups alone.
    DXVKInstaller::uninstallDXVK(prefix);
    EXPECT_EQ(readFile(system32() / "d3d11.dll"), "wine's own d3d11");
}

TEST_F(DXVKFixture, MarkerThatCannotBeWrittenFailsTheInstall) {
    // Small DLLs fit under the file size limit, the marker (a long path) does not.
    const fs::path source = dir / "dxvk-with-a-long-folder-name-so-that-the-marker-text-is-long";
    writeFile(source / "x64" / "d3d11.dll", "tiny");
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error the installer can report, so this has to come before the limit
    // is lowered.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
    // afterwards. With 16 bytes "tiny" (4) fits, and so does a copy of "wine's own d3d11" (exactly
    // 16), but the folder name alone is longer, so the marker is the first write to fail.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept in variables and checked after the limit is back, since the limit holds
    // for the whole process and would also hit a report the test run writes to a file.
    bool failed = false;
    std::string text;
    try {
        DXVKInstaller::installDXVK(source, prefix);
    } catch (const NuvikError& e) {
        failed = e.errorCase() == NuvikError::Case::persistenceFailed;
        text = e.payload().at(0);
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The handler goes back only after the limit, so no write can raise the signal while its
    // default action is in force again.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(failed);
    EXPECT_EQ(text.rfind("DXVK install failed: ", 0), 0u) << text;
    // The DLL was copied before the marker failed, and a failed install doesn't roll back.
    EXPECT_EQ(readFile(system32() / "d3d11.dll"), "tiny");
    EXPECT_FALSE(DXVKInstaller::hasDXVKInstalled(prefix));
}

TEST_F(DXVKFixture, RestoreFailureStopsTheRemovalAndKeepsBackupsAndMarker) {
    DXVKInstaller::installDXVK(dxvk, prefix);
    // The backups stay in place but the folder they belong in is gone, so the first restore fails.
    fs::rename(system32(), prefix.path / "system32-moved-away");
    try {
        DXVKInstaller::uninstallDXVK(prefix);
        ADD_FAILURE() << "removal reported success";
    } catch (const NuvikError& e) {
        // The file system's failure reaches the caller in the store's words, not as a raw error.
        EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
        EXPECT_NE(e.errorDescription().find("system32"), std::string::npos) << e.errorDescription();
    }
    // Backups and marker are deleted only once the restores have succeeded. Deleting them earlier
    // would lose the environment's DLL here and leave nothing to try again with.
    EXPECT_EQ(readFile(backups() / "system32" / "d3d11.dll"), "wine's own d3d11");
    EXPECT_TRUE(DXVKInstaller::hasDXVKInstalled(prefix));
}

TEST_F(DXVKFixture, RestoreThatFailsMidwayLeavesTheDXVKFileWholeNotAPartialOne) {
    const fs::path source = dir / "dxvk-tiny";
    writeFile(source / "x64" / "d3d11.dll", "tiny");
    // Replaces the fixture's short file, so the backup made by the install has 4096 bytes. The
    // install has to run before the limit is lowered.
    writeFile(system32() / "d3d11.dll", std::string(4096, 'W'));
    DXVKInstaller::installDXVK(source, prefix);

    // The environment's own file is larger than the file size limit, so restoring it fails part way.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The restore can write at most 1024 of the 4096 bytes, so it fails after it has begun and not
    // on opening the file.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        DXVKInstaller::uninstallDXVK(prefix);
    } catch (const NuvikError& e) {
        threw = e.errorCase() == NuvikError::Case::persistenceFailed;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    // The restore fills a temporary file beside the DLL and puts it in place only when complete.
    // Writing straight into d3d11.dll would have left a cut-off file here.
    EXPECT_EQ(readFile(system32() / "d3d11.dll"), "tiny");
    EXPECT_EQ(readFile(backups() / "system32" / "d3d11.dll"), std::string(4096, 'W'));
    EXPECT_TRUE(DXVKInstaller::hasDXVKInstalled(prefix));
    // The half-written temporary file has to be cleaned up on failure too, not just after a
    // complete restore.
    for (const auto& entry : fs::directory_iterator(system32())) {
        EXPECT_EQ(entry.path().filename().string().find(".nuvik-tmp-"), std::string::npos) << entry.path();
    }
}

// Links inside an environment can lead anywhere (Wine itself links drive letters and user folders
// outside). Neither the install nor the removal may write or delete through one.
TEST_F(DXVKFixture, LinksInsideTheEnvironmentAreNeverFollowed) {
    // One row per link and operation; every row expects the same error and an unchanged outside
    // folder.
    struct Case {
        const char* name;
        // Replaces part of the environment by a link to `outside` and says what the step is.
        std::function<void(DXVKFixture&, const fs::path& outside)> arrange;
        bool install; // false: the removal is tried (after a clean install)
    };
    const Case cases[] = {
        {"backup folder linked outside, removal",
         [](DXVKFixture& f, const fs::path& outside) {
             // Moves the real backups along, so everything a removal looks for exists behind the
             // link and only the check for links can stop it.
             fs::rename(f.prefix.path / "nuvik-backup", outside / "nuvik-backup");
             fs::create_symlink(outside / "nuvik-backup", f.prefix.path / "nuvik-backup");
         },
         false},
        {"backup folder linked outside, install",
         [](DXVKFixture& f, const fs::path& outside) { fs::create_symlink(outside, f.prefix.path / "nuvik-backup"); },
         true},
        {"system32 linked outside, install",
         [](DXVKFixture& f, const fs::path& outside) {
             // The folder behind the link holds the real d3d11.dll, which an install that followed
             // the link would back up and overwrite.
             fs::rename(f.system32(), outside / "system32");
             fs::create_symlink(outside / "system32", f.system32());
         },
         true},
        {"system32 linked outside, removal",
         [](DXVKFixture& f, const fs::path& outside) {
             // The DXVK files of the earlier install now lie behind the link, where a removal that
             // followed it would replace them.
             fs::rename(f.system32(), outside / "system32");
             fs::create_symlink(outside / "system32", f.system32());
         },
         false},
    };
    for (const auto& c : cases) {
        // A second temporary folder, so that the link's target lies outside the environment's own
        // folder.
        TempDir scratch;
        // A fresh environment per case, built by the fixture's own constructor.
        struct Environment : DXVKFixture {
            // The base class leaves TestBody pure virtual; an empty body is enough to create the
            // fixture as a plain local object.
            void TestBody() override {}
        } f;
        const fs::path outside = scratch / "outside";
        fs::create_directories(outside);
        writeFile(outside / "precious.txt", "keep me");
        // Must come before the link is put in place: a removal needs backups to work on, and with
        // the link there this install would fail itself.
        if (!c.install)
            DXVKInstaller::installDXVK(f.dxvk, f.prefix);
        c.arrange(f, outside);
        // Taken after the arrangement, which moves files into the outside folder itself. Paths are
        // stored with contents, and folders as a fixed text, so an added, deleted, changed or
        // newly created entry makes the lists differ.
        std::vector<std::pair<std::string, std::string>> before;
        for (const auto& e : fs::recursive_directory_iterator(outside))
            before.emplace_back(e.path().string(), e.is_regular_file() ? readFile(e.path()) : "<dir>");

        try {
            if (c.install)
                DXVKInstaller::installDXVK(f.dxvk, f.prefix);
            else
                DXVKInstaller::uninstallDXVK(f.prefix);
            ADD_FAILURE() << c.name << ": went through the link";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed) << c.name;
            // The message must give the link as the reason, so that a failure with another cause
            // doesn't pass for the refusal.
            EXPECT_NE(e.errorDescription().find("symbolic link"), std::string::npos) << e.errorDescription();
        }
        std::vector<std::pair<std::string, std::string>> after;
        for (const auto& e : fs::recursive_directory_iterator(outside))
            after.emplace_back(e.path().string(), e.is_regular_file() ? readFile(e.path()) : "<dir>");
        EXPECT_EQ(after, before) << c.name;
    }
}

// The marker and the DLLs themselves are replaced as entries: a link at their place is replaced,
// and its target outside stays as it was.
TEST_F(DXVKFixture, LinkedFilesAreReplacedNotWrittenThrough) {
    const fs::path outside = dir / "outside";
    writeFile(outside / "marker", "outside marker");
    writeFile(outside / "d3d11.dll", "outside d3d11");
    // The marker's place is already taken by a link, so writing through it would change the file
    // outside.
    fs::create_symlink(outside / "marker", prefix.path / ".nuvik-dxvk");
    // A symbolic link can't be created over an existing entry, so the fixture's file has to go
    // first.
    fs::remove(system32() / "d3d11.dll");
    fs::create_symlink(outside / "d3d11.dll", system32() / "d3d11.dll");

    DXVKInstaller::installDXVK(dxvk, prefix);
    EXPECT_EQ(readFile(outside / "marker"), "outside marker");
    EXPECT_EQ(readFile(outside / "d3d11.dll"), "outside d3d11");
    EXPECT_EQ(readFile(system32() / "d3d11.dll"), probe64);
    // The environment's own entry, a link, is kept as a link.
    EXPECT_TRUE(fs::is_symlink(backups() / "system32" / "d3d11.dll"));

    DXVKInstaller::uninstallDXVK(prefix);
    // The link itself comes back with its old target, not a copy of the file it leads to.
    EXPECT_TRUE(fs::is_symlink(system32() / "d3d11.dll"));
    EXPECT_EQ(fs::read_symlink(system32() / "d3d11.dll"), outside / "d3d11.dll");
    EXPECT_EQ(readFile(outside / "marker"), "outside marker");
    // Looks at the entry itself. A plain exists() follows links, so a leftover link with a missing
    // target would pass as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(prefix.path / ".nuvik-dxvk")));
}

} // namespace
} // namespace nuvik
