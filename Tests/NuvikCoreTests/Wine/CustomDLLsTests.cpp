/*
 * Checks how DLLs picked by the user are inspected, placed in an environment, recorded and taken
 * out again. inspect either throws a Problem or returns a record of the lower-cased name and the
 * machine. install puts the file in the system folder chosen by that machine and keeps a file
 * already there as a .nuvik-original backup, which remove later puts back. The records are also
 * stored as JSON and turned into Wine's override string. Many tests compare files before and
 * after, because a refused or failed step must leave the environment's own files as they were.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unordered_set>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Wine/CustomDLLs.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "Support/SyntheticPE.h"
#include "Support/TestSupport.h"

using namespace nuvik;
using nuvik::test::SyntheticPE;
namespace fs = std::filesystem;

namespace {

// Nothing is created on disk here, so a test that needs folders in the environment makes them
// itself. The fixed name matters: the read-only error carries it.
WinePrefix makePrefix(const fs::path& path, PrefixOrigin origin = PrefixOrigin::nuvik) {
    return WinePrefix(Uuid::random(), "Test Environment", path, "win64", Date::now(), origin);
}

// Only the machine varies. 0x2022 includes the PE flag for a DLL (0x2000), so a refusal of these
// bytes comes from the machine and not from the kind of image.
std::string syntheticDLL(std::uint16_t machine) { return SyntheticPE{64, machine, 0x020B, 0x2022, 3, 0}.bytes(); }

// Every file in a folder tree with its bytes, to show that nothing changed.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& root) {
    // Entries that are not regular files are recorded with a marker instead of bytes, so a folder
    // that appears or disappears shows up as a difference too.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        out.emplace_back(e.path().string(), e.is_regular_file() ? test::readFile(e.path()) : std::string("<dir>"));
    }
    // Directory iteration has no fixed order, so two snapshots can be compared only after sorting.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(CustomDLLs, InspectRefusesFilesWithTheRightProblem) {
    test::TempDir dir;
    // These are the bytes of a good 64-bit DLL, so a case that uses them is refused for its name
    // alone.
    const std::string probe64 = test::readFile(test::winFixture("probe.dll"));
    const std::string text = "just some text, not a program at all, but long enough to look at closely";
    // Sixty-four letters are the longest name accepted before the extension. Adding "b" below
    // makes 65, one too many.
    const std::string base64(64, 'a');

    struct Case {
        const char* label;
        std::string file;
        std::string bytes;
        CustomDLLs::Problem expected;
    };
    // The name is judged before the bytes: VGK.SYS is reported as a driver although it holds a
    // good DLL. "foo.dll\n" does not end in .dll and so is no DLL, while "foo\n.dll" does end in
    // it but contains a character that is not permitted. The expected problems keep the user's
    // spelling, although names are matched without regard to case.
    const std::vector<Case> cases = {
        {"driver, named as the user spells it", "VGK.SYS", probe64, CustomDLLs::Problem::driver("VGK.SYS")},
        {"space in a DLL name", "my lib.dll", probe64, CustomDLLs::Problem::unsupportedName("my lib.dll")},
        {"65 permitted characters", base64 + "b.dll", probe64, CustomDLLs::Problem::unsupportedName(base64 + "b.dll")},
        {"non-ASCII letter", "caf\u00e9.dll", probe64, CustomDLLs::Problem::unsupportedName("caf\u00e9.dll")},
        {"text file with another extension", "notes.txt", text, CustomDLLs::Problem::notADLL("notes.txt")},
        {"program with no extension", "probe", probe64, CustomDLLs::Problem::notADLL("probe")},
        {"final newline after .dll", "foo.dll\n", probe64, CustomDLLs::Problem::notADLL("foo.dll\n")},
        {"newline before .dll", "foo\n.dll", probe64, CustomDLLs::Problem::unsupportedName("foo\n.dll")},
        {"protected, whatever the case", "NTDLL.DLL", probe64, CustomDLLs::Problem::protectedName("NTDLL.DLL")},
        {"protected DirectX DLL", "dxgi.dll", probe64, CustomDLLs::Problem::protectedName("dxgi.dll")},
        {"not a PE image", "fake.dll", text, CustomDLLs::Problem::notADLL("fake.dll")},
        {"PE program that is not a DLL", "console.dll", test::readFile(test::winFixture("console.exe")),
         CustomDLLs::Problem::notADLL("console.dll")},
        {"ARM64 DLL", "arm.dll", syntheticDLL(0xAA64), CustomDLLs::Problem::architecture("arm.dll", "ARM64")},
        {"ARM64EC DLL", "armec.dll", syntheticDLL(0xA641), CustomDLLs::Problem::architecture("armec.dll", "ARM64EC")},
        {"unknown machine", "mips.dll", syntheticDLL(0x0166), CustomDLLs::Problem::architecture("mips.dll", "Unknown")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path file = dir / c.file;
        test::writeFile(file, c.bytes);
        try {
            CustomDLLs::inspect(file);
            // FAIL returns from the whole test, so the cases after an accepted file are not run.
            FAIL() << "accepted";
        } catch (const CustomDLLs::Problem& p) {
            EXPECT_EQ(p, c.expected);
            // The text is compared as well as the problem itself, since it is what the user reads.
            EXPECT_EQ(p.errorDescription(), c.expected.errorDescription());
        }
        fs::remove(file);
    }
    // An unreadable file: nothing there at all.
    try {
        // A file that cannot be read is reported as a Problem like the others, not as a file
        // system error.
        CustomDLLs::inspect(dir / "gone.dll");
        FAIL() << "accepted";
    } catch (const CustomDLLs::Problem& p) {
        EXPECT_EQ(p, CustomDLLs::Problem::notADLL("gone.dll"));
    }
}

TEST(CustomDLLs, ProblemMessagesReadExactly) {
    EXPECT_STREQ(CustomDLLs::Problem::notADLL("a.txt").what(), "a.txt isn't a Windows DLL.");
    EXPECT_EQ(CustomDLLs::Problem::driver("VGK.SYS").errorDescription(),
              "VGK.SYS is a Windows driver. Wine can't load Windows drivers, so programs that need one (anti-cheat, "
              "hardware dongles, VPNs) can't work in Nuvik.");
    EXPECT_EQ(CustomDLLs::Problem::unsupportedName("my lib.dll").errorDescription(),
              "my lib.dll has a name Nuvik can't use. Keep the DLL's original file name.");
    EXPECT_EQ(CustomDLLs::Problem::protectedName("NTDLL.DLL").errorDescription(),
              "NTDLL.DLL is part of Wine itself. Replacing it with a Windows copy would stop every program in this "
              "environment, so Nuvik doesn't allow it.");
    EXPECT_EQ(CustomDLLs::Problem::architecture("arm.dll", "ARM64").errorDescription(),
              "arm.dll is built for ARM64. Only 32-bit and 64-bit Intel (x86) DLLs work.");
    // Problems of different kinds differ even for the same file name, and architecture problems
    // also differ by the architecture they name.
    EXPECT_NE(CustomDLLs::Problem::notADLL("a.dll"), CustomDLLs::Problem::unsupportedName("a.dll"));
    EXPECT_NE(CustomDLLs::Problem::architecture("a.dll", "ARM64"),
              CustomDLLs::Problem::architecture("a.dll", "ARM64EC"));
}

TEST(CustomDLLs, InspectAcceptsIntelDLLsUnderTheirLowerCasedName) {
    test::TempDir dir;
    const std::string base64(64, 'z');
    struct Case {
        std::string file;
        const char* fixture;
        CustomDLL expected;
        const char* folder;
        const char* architecture;
    };
    // The machine in the file's header picks the folder, following 64-bit Windows: 32-bit DLLs go
    // to syswow64 and 64-bit ones to system32. The second name shows that digits, underscore, dot,
    // plus and minus are permitted.
    const Case cases[] = {
        {"Foo.DLL", "probe-i686.dll", {"foo.dll", PEMachine::x86}, "drive_c/windows/syswow64", "32-bit"},
        {"Probe_1.2+x-y.dll", "probe.dll", {"probe_1.2+x-y.dll", PEMachine::x64}, "drive_c/windows/system32", "64-bit"},
        {base64 + ".dll", "probe.dll", {base64 + ".dll", PEMachine::x64}, "drive_c/windows/system32", "64-bit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = dir / c.file;
        fs::copy_file(test::winFixture(c.fixture), file);
        const CustomDLL dll = CustomDLLs::inspect(file);
        EXPECT_EQ(dll, c.expected);
        EXPECT_EQ(dll.folder(), c.folder);
        EXPECT_EQ(dll.architectureName(), c.architecture);
    }
    // The id joins name and machine, so the 32-bit and 64-bit DLLs of one name stay separate
    // entries. The extra parentheses are needed because the macro would otherwise split its
    // arguments at the comma inside the braces.
    EXPECT_EQ((CustomDLL{"foo.dll", PEMachine::x86}.id()), "foo.dll-x86 (32-bit)");
    EXPECT_EQ((CustomDLL{"foo.dll", PEMachine::x64}.id()), "foo.dll-x86-64");
}

TEST(CustomDLLs, ProtectedNamesHoldTheWineCoreFiles) {
    const auto& names = CustomDLLs::protectedNames();
    // The exact size is pinned, so adding or removing a protected name means changing this number
    // too.
    EXPECT_EQ(names.size(), 29u);
    for (const char* n : {"ntdll.dll", "winex11.drv", "wineboot.exe", "nvapi64.dll", "d3d12.dll", "kernelbase.dll"}) {
        EXPECT_TRUE(names.contains(n)) << n;
    }
    // Equal addresses show that both calls return the same set, so a reference to it can be kept.
    EXPECT_EQ(&names, &CustomDLLs::protectedNames()) << "built once";
}

TEST(CustomDLLs, RecordJSONFormNeedsBothKeys) {
    const CustomDLL dll{"foo.dll", PEMachine::x86};
    // The raw strings use the delimiter j because the machine name contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(writeJSON(dll.encode(), JSONStyle::compact), R"j({"machine":"x86 (32-bit)","name":"foo.dll"})j");
    EXPECT_EQ(CustomDLL::decode(parseJSON(R"j({"name":"foo.dll","machine":"x86 (32-bit)","extra":1})j")), dll);
    // Refused are a missing key, a machine spelled "x86" instead of the stored "x86 (32-bit)", a
    // value of the wrong type, a null, and JSON that is not an object. An unknown extra key, as
    // above, is ignored.
    for (const char* bad : {R"({"name":"foo.dll"})", R"({"machine":"x86-64"})", R"({"name":"a.dll","machine":"x86"})",
                            R"({"name":3,"machine":"x86-64"})", R"({"name":"a.dll","machine":null})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CustomDLL::decode(parseJSON(bad)), DecodingError);
    }
    std::unordered_set<CustomDLL> set{dll, {"foo.dll", PEMachine::x64}, dll};
    // Equality and hash use both name and machine: the repeated x86 record collapses, and the x64
    // record of the same name stays.
    EXPECT_EQ(set.size(), 2u);
}

TEST(CustomDLLs, OverridesListEachNameOnceSorted) {
    // No DLLs gives no value rather than an empty string.
    EXPECT_EQ(CustomDLLs::overrides({}), std::nullopt);
    // Wine's overrides go by name alone, so a.dll for two machines is listed once. "n,b" tells
    // Wine to try the native DLL first and its builtin one second.
    EXPECT_EQ(CustomDLLs::overrides({{"b.dll", PEMachine::x64}, {"a.dll", PEMachine::x86}, {"a.dll", PEMachine::x64}}),
              "a,b=n,b");
    // Just the final .dll is cut off, and earlier dots stay in the name.
    EXPECT_EQ(CustomDLLs::overrides({{"foo.bar.dll", PEMachine::x64}}), "foo.bar=n,b");
    // Sorting is by byte value, which puts '-' (0x2D) before '_' (0x5F).
    EXPECT_EQ(
        CustomDLLs::overrides({{"z.dll", PEMachine::x64}, {"a_b.dll", PEMachine::x64}, {"a-b.dll", PEMachine::x86}}),
        "a-b,a_b,z=n,b");
}

TEST(CustomDLLs, InstallKeepsTheEnvironmentsOwnFileAcrossRepeatedInstalls) {
    test::TempDir dir;
    const WinePrefix prefix = makePrefix(dir / "prefix");
    const fs::path system32 = prefix.path / "drive_c/windows/system32";
    const fs::path target = system32 / "xinput1_3.dll";
    const fs::path backup = system32 / "xinput1_3.dll.nuvik-original";
    test::writeFile(target, "the environment's own xinput");

    // The picked file has capitals in its name, while the target and backup paths above are in
    // lower case, as install writes them.
    const fs::path userFile = dir / "picked" / "XInput1_3.dll";
    fs::create_directories(userFile.parent_path());
    fs::copy_file(test::winFixture("probe.dll"), userFile);
    const std::string probe = test::readFile(userFile);

    const CustomDLL first = CustomDLLs::install(userFile, prefix);
    EXPECT_EQ(first, (CustomDLL{"xinput1_3.dll", PEMachine::x64}));
    EXPECT_EQ(test::readFile(target), probe);
    EXPECT_EQ(test::readFile(backup), "the environment's own xinput");

    // At this point the target already holds the user's DLL. Backing it up again would replace the
    // environment's own file with that DLL, and remove could no longer restore it.
    EXPECT_EQ(CustomDLLs::install(userFile, prefix), first);
    EXPECT_EQ(test::readFile(target), probe);
    EXPECT_EQ(test::readFile(backup), "the environment's own xinput") << "the backup is never overwritten";

    CustomDLLs::remove(first, prefix);
    EXPECT_EQ(test::readFile(target), "the environment's own xinput");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(fs::exists(userFile)) << "the user's file stays where it was";
}

TEST(CustomDLLs, InstallIntoAMissingFolderAndRemoveWithoutBackup) {
    test::TempDir dir;
    // The prefix folder does not exist yet, so install has to create the whole path down to
    // syswow64.
    const WinePrefix prefix = makePrefix(dir / "prefix");
    const fs::path userFile = dir / "Extra.dll";
    fs::copy_file(test::winFixture("probe-i686.dll"), userFile);

    const CustomDLL dll = CustomDLLs::install(userFile, prefix);
    const fs::path target = prefix.path / "drive_c/windows/syswow64/extra.dll";
    EXPECT_EQ(test::readFile(target), test::readFile(userFile));
    // There was no file to set aside, so there must be no backup. Without one, remove deletes the
    // DLL and leaves the folder empty.
    EXPECT_FALSE(fs::exists(prefix.path / "drive_c/windows/syswow64/extra.dll.nuvik-original"));

    CustomDLLs::remove(dll, prefix);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_empty(target.parent_path()));

    // Files already gone: removing again does nothing and succeeds.
    EXPECT_NO_THROW(CustomDLLs::remove(dll, prefix));
    EXPECT_TRUE(fs::is_empty(target.parent_path()));
}

TEST(CustomDLLs, RemovingARecordNeverDeletesWinesOwnFile) {
    // A record naming a DLL that was never placed in this environment: Wine's own file stays.
    test::TempDir dir;
    const WinePrefix prefix = makePrefix(dir / "prefix");
    const fs::path target = prefix.path / "drive_c/windows/system32/xinput1_3.dll";
    // Wine's files carry their mark in the DOS stub, before the PE header.
    std::string wines = SyntheticPE{128, 0x8664, 0x020B, 0x2022, 3, 0}.bytes();
    // The mark is 16 characters long and replaces 16 bytes, so the image keeps its size and its
    // later parts do not move.
    wines.replace(64, 16, "Wine builtin DLL");
    test::writeFile(target, wines);

    // There is no backup to restore and the file bears Wine's mark, so remove must not take it for
    // the user's copy and delete it.
    CustomDLLs::remove(CustomDLL{"xinput1_3.dll", PEMachine::x64}, prefix);
    EXPECT_EQ(test::readFile(target), wines);
}

TEST(CustomDLLs, RefusedFileLeavesTheEnvironmentUntouched) {
    test::TempDir dir;
    const WinePrefix prefix = makePrefix(dir / "prefix");
    // A file of the same name already stands at the target, so a backup or overwrite made before
    // the check would show in the snapshot.
    test::writeFile(prefix.path / "drive_c/windows/system32/arm.dll", "own");
    const fs::path userFile = dir / "arm.dll";
    test::writeFile(userFile, syntheticDLL(0xAA64));
    const auto before = snapshot(prefix.path);
    EXPECT_THROW(CustomDLLs::install(userFile, prefix), CustomDLLs::Problem);
    EXPECT_EQ(snapshot(prefix.path), before);
}

TEST(CustomDLLs, CrossOverBottlesAreNeverTouched) {
    test::TempDir dir;
    const WinePrefix bottle = makePrefix(dir / "bottle", PrefixOrigin::crossover);
    const fs::path system32 = bottle.path / "drive_c/windows/system32";
    test::writeFile(system32 / "probe.dll", "bottle's own");
    // With both a DLL and a backup present, remove would have real work to do if the read-only
    // check did not stop it.
    test::writeFile(system32 / "probe.dll.nuvik-original", "older");
    const auto before = snapshot(bottle.path);
    const fs::path userFile = dir / "probe.dll";
    fs::copy_file(test::winFixture("probe.dll"), userFile);

    const NuvikError readOnly = NuvikError::prefixReadOnly("Test Environment");
    try {
        // The picked file is a good DLL, so the refusal can come only from the bottle. A Problem
        // is not caught here and would fail the test.
        CustomDLLs::install(userFile, bottle);
        FAIL() << "installed into a bottle";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e, readOnly);
    }
    try {
        CustomDLLs::remove({"probe.dll", PEMachine::x64}, bottle);
        FAIL() << "removed from a bottle";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e, readOnly);
    }
    // Read-only comes before the file check: a refused file still gets the read-only error.
    EXPECT_THROW(CustomDLLs::install(dir / "missing.txt", bottle), NuvikError);
    EXPECT_EQ(snapshot(bottle.path), before);
}

// A restore that cannot copy the backup must leave a file at the DLL's place and keep the backup.
TEST(CustomDLLs, FailedRestoreLeavesTheEnvironmentWithAFile) {
    test::TempDir dir;
    const WinePrefix prefix = makePrefix(dir / "prefix");
    const fs::path system32 = prefix.path / "drive_c/windows/system32";
    const fs::path target = system32 / "probe.dll";
    // A backup that cannot be read as a file makes the copy fail.
    fs::create_directories(system32 / "probe.dll.nuvik-original" / "inner");
    test::writeFile(target, "extra copy");

    // The kind of error is left open; what counts is the state of the folder afterwards.
    EXPECT_ANY_THROW(CustomDLLs::remove({"probe.dll", PEMachine::x64}, prefix));
    EXPECT_EQ(test::readFile(target), "extra copy");
    EXPECT_TRUE(fs::is_directory(system32 / "probe.dll.nuvik-original" / "inner"));
    // The copy goes through a temporary file with nuvik-tmp in its name, which must not stay
    // behind after a failure.
    for (const auto& e : fs::directory_iterator(system32)) {
        EXPECT_EQ(e.path().filename().string().find("nuvik-tmp"), std::string::npos) << "temporary file left";
    }
}

// Names read from library.json are joined to the environment's path and put into Wine's overrides:
// anything but a plain DLL file name is refused when the record is read and again when it is used.
TEST(CustomDLLs, StoredNamesMustBePlainDLLFileNames) {
    // Beyond paths that lead elsewhere, '=' and ',' are refused because they are separators in
    // Wine's override string. Capitals are refused because records hold lower-cased names, and
    // ".dll" because nothing stands before the extension.
    const char* badNames[] = {"../../outside/x.dll",
                              "/tmp/x",
                              "/tmp/x.dll",
                              "a=b.dll",
                              "a,b.dll",
                              "sub/x.dll",
                              "X.DLL",
                              "x.exe",
                              "",
                              ".dll",
                              "..",
                              "x.dll\n"};
    test::TempDir dir;
    const WinePrefix prefix = makePrefix(dir / "env" / "prefix");
    test::writeFile(dir / "env" / "outside" / "x.dll", "outside");
    test::writeFile(dir / "x", "outside");
    for (const char* name : badNames) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(CustomDLLs::isPlainDLLName(name));
        const Json stored = {{"name", name}, {"machine", "x86-64"}};
        EXPECT_THROW(CustomDLL::decode(stored), DecodingError);
        // Building the record directly skips decode, which shows that remove and overrides check
        // the name themselves. remove throws, while overrides leaves the bad name out and keeps
        // the good one.
        const CustomDLL dll{name, PEMachine::x64};
        EXPECT_THROW(CustomDLLs::remove(dll, prefix), CustomDLLs::Problem);
        EXPECT_EQ(CustomDLLs::overrides({dll, {"good.dll", PEMachine::x64}}), "good=n,b");
    }
    EXPECT_EQ(test::readFile(dir / "env" / "outside" / "x.dll"), "outside");
    EXPECT_EQ(test::readFile(dir / "x"), "outside");
    // Digits, an underscore and inner dots are still plain names.
    EXPECT_TRUE(CustomDLLs::isPlainDLLName("d3dx9_43.dll"));
    EXPECT_TRUE(CustomDLLs::isPlainDLLName("foo.bar.dll"));
}

// The environment's file is copied aside, never moved away first: a copy that then fails leaves
// the environment with its own file.
TEST(CustomDLLs, FailedCopyLeavesTheEnvironmentsOwnFileInPlace) {
    test::TempDir dir;
    const WinePrefix prefix = makePrefix(dir / "prefix");
    const fs::path target = prefix.path / "drive_c/windows/system32/big.dll";
    test::writeFile(target, "own");
    const fs::path userFile = dir / "big.dll";
    // The start is a valid x64 DLL image, so inspect accepts the file and the failure happens
    // while copying. With 8192 bytes added it passes the 4096-byte limit below, while the three
    // bytes of "own" can still be copied aside.
    test::writeFile(userFile, syntheticDLL(0x8664) + std::string(8192, 'P'));

    // The user's file is larger than the file size limit, so writing its copy fails part way.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write return an error that install can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. An ordinary process may not raise its hard limit again, so
    // lowering that would make the limit permanent for later tests.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The error is kept for later so that the limit and the signal handler are put back before the
    // assertions run.
    std::optional<NuvikError> error;
    try {
        CustomDLLs::install(userFile, prefix);
    } catch (const NuvikError& e) {
        error = e;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit is restored first, so the signal stays ignored for as long as the small limit is
    // in force.
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), NuvikError::Case::persistenceFailed);
    EXPECT_EQ(test::readFile(target), "own");
    for (const auto& e : fs::directory_iterator(target.parent_path())) {
        EXPECT_EQ(e.path().filename().string().find("nuvik-tmp"), std::string::npos) << "temporary file left";
    }
    // A later remove of the record still leaves the environment's own file.
    CustomDLLs::remove({"big.dll", PEMachine::x64}, prefix);
    EXPECT_EQ(test::readFile(target), "own");
}

TEST(CustomDLLs, LinkedSystemFolderIsRefusedAndNothingOutsideChanges) {
    test::TempDir dir;
    const WinePrefix prefix = makePrefix(dir / "prefix");
    const fs::path outside = dir / "outside";
    test::writeFile(outside / "probe.dll", "outside");
    test::writeFile(outside / "probe.dll.nuvik-original", "outside backup");
    fs::create_directories(prefix.path / "drive_c/windows");
    // The whole system32 folder is a link. Paths below it look as if they belong to the
    // environment but lead to the files outside.
    fs::create_symlink(outside, prefix.path / "drive_c/windows/system32");
    const fs::path userFile = dir / "probe.dll";
    fs::copy_file(test::winFixture("probe.dll"), userFile);

    // Both directions are tried, since install would overwrite the outside DLL and remove would
    // replace it with the backup.
    for (bool installing : {true, false}) {
        try {
            if (installing)
                CustomDLLs::install(userFile, prefix);
            else
                CustomDLLs::remove({"probe.dll", PEMachine::x64}, prefix);
            // ADD_FAILURE lets the loop go on to the second direction and to the file checks
            // below, where FAIL would return at once.
            ADD_FAILURE() << "went through the link";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
            // Failed writes use the same error case, so the text has to show that the link was the
            // cause.
            EXPECT_NE(e.errorDescription().find("symbolic link"), std::string::npos) << e.errorDescription();
        }
    }
    EXPECT_EQ(test::readFile(outside / "probe.dll"), "outside");
    EXPECT_EQ(test::readFile(outside / "probe.dll.nuvik-original"), "outside backup");
}

TEST(CustomDLLs, FIFONamedLikeADLLIsRefusedWithoutWaiting) {
    test::TempDir dir;
    // Opening a FIFO for reading normally blocks until something opens it for writing, so an
    // inspect that simply opened the file would hang here.
    test::makeFifo(dir / "extra.dll");
    std::optional<CustomDLLs::Problem> problem;
    EXPECT_TRUE(test::finishesPromptly(dir / "extra.dll", [&] {
        try {
            CustomDLLs::inspect(dir / "extra.dll");
        } catch (const CustomDLLs::Problem& p) {
            problem = p;
        }
    }));
    // The optional stays empty if inspect accepts the file, so this comparison fails in that case
    // too.
    EXPECT_EQ(problem, CustomDLLs::Problem::notADLL("extra.dll"));
}
