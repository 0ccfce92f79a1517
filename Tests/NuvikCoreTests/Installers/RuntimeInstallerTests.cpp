/*
 * Tests the way of a Wine runtime package from its manifest to an installed, marked folder. Small
 * text and address rules come first, then unpacking alone with archives built by a script, then
 * whole installations against a local server. The unpacking and installation tests look at the
 * folders afterwards as well as at the message, since a refused package must leave neither an
 * archive nor a staging folder. The installation fixture builds the archive first, because the
 * manifest it publishes carries the archive's digest.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <mutex>
#include <string>
#include <vector>

#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Base/SHA256.h"
#include "NuvikCore/Installers/RuntimeInstaller.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/LoopbackServer.h"
#include "Support/TestSupport.h"

namespace fs = std::filesystem;
using namespace nuvik;
using namespace nuvik::test;

namespace {

// Writes an archive with the members given as "<kind>:<name>[:<target>]" (see make-package.py).
fs::path makePackage(const fs::path& archive, const std::vector<std::string>& members) {
    // The script is given a path inside this folder, so the folder has to exist first.
    fs::create_directories(archive.parent_path());
    std::vector<std::string> arguments{std::string(NUVIK_TEST_SCRIPTS_DIR) + "/make-package.py", archive.string()};
    // Each member is passed as its own argument, with no shell between, so spaces and odd
    // characters arrive unchanged.
    arguments.insert(arguments.end(), members.begin(), members.end());
    runTool("/usr/bin/python3", arguments);
    return archive;
}

const std::vector<std::string> engineMembers = {
    "d:engine-9.0",
    "x:engine-9.0/wine/bin/wine",
    "f:engine-9.0/wine/lib/libfoo.so.1",
    "l:engine-9.0/wine/lib/libfoo.so:libfoo.so.1",
    "l:engine-9.0/wine/lib/up:..",
    "l:engine-9.0/wine/lib/top:../..",
    "h:engine-9.0/wine/lib/libfoo-copy.so:engine-9.0/wine/lib/libfoo.so.1",
    "f:.DS_Store",
};

// Takes the list by value, so the shared base list is never altered and each row adds to a fresh
// copy.
std::vector<std::string> with(std::vector<std::string> members, const std::vector<std::string>& more) {
    members.insert(members.end(), more.begin(), more.end());
    return members;
}

// Reports a missing folder as empty instead of throwing, because many tests ask about a folder
// that a refused package may never have created. Sorting makes the result comparable with a fixed
// list.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RuntimeInstaller, SizeTexts) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 MB"},
        {999'999, "0 MB"},
        {1'500'000, "1 MB"},
        {999'999'999, "999 MB"},
        {1'000'000'000, "1.0 GB"},
        {1'260'000'000, "1.3 GB"},
        {12'340'000'000, "12.3 GB"},
        {-2'000'000, "-2 MB"},
        {-999'999, "0 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuntimeInstaller::megabytes(c.bytes), c.text) << c.bytes;
}

TEST(RuntimeInstaller, SizeTextIgnoresTheLocale) {
    // A null locale only asks for the current one and changes nothing.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the next call to setlocale may overwrite the returned text.
    const std::string saved = previous ? previous : "C";
    // A failed call leaves the locale as it was, so the skip needs no restoring. German writes a
    // decimal comma, which would turn the expected text into "2,5 GB".
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no German locale here";
    EXPECT_EQ(RuntimeInstaller::megabytes(2'500'000'000), "2.5 GB");
    // The locale belongs to the whole process, so later tests would inherit it.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Letters, digits and the marks shown in the table stay; a space, slash or colon becomes one dash
// each. "../etc" turns into "..-etc": the dots may stay because without the slash the result is a
// plain file name.
TEST(RuntimeInstaller, FileSafeNames) {
    const struct {
        const char* id;
        const char* name;
    } cases[] = {
        {"Wine Engine 9.0/beta", "Wine-Engine-9.0-beta"},
        {"Caf\u00e9-\u00e9t\u00e9_1", "Caf\u00e9-\u00e9t\u00e9_1"},
        {"Cafe\u0301", "Cafe\u0301"}, // a combining accent stays with its letter
        {"a:b:c", "a-b-c"},
        {"x\u00b2 \u65e5\u672c", "x\u00b2-\u65e5\u672c"}, // superscript digit and other scripts stay
        {"a  b", "a--b"},                                 // runs are not merged
        {"../etc", "..-etc"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuntimeInstaller::fileSafeName(c.id), c.name) << c.id;
}

TEST(RuntimeInstaller, AllowedSources) {
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"https://any.example/c.json", true}, {"HTTPS://ANY.EXAMPLE/c.json", true}, {"https:///no-host", false},
        {"http://localhost:8080/x", true},    {"http://LOCALHOST/x", true},         {"HTTP://127.0.0.1/x", true},
        {"http://[::1]:9/x", true},           {"http://192.168.1.2/x", false},      {"http://127.0.0.2/x", false},
        {"http://example.com/x", false},      {"file:///any/path.json", true},      {"ftp://example.com/x", false},
        {"components.json", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuntimeInstaller::isAllowedSource(*URL::parse(c.address)), c.allowed) << c.address;
}

class UnpackTest : public ::testing::Test {
protected:
    fs::path archive(const std::vector<std::string>& members) {
        // The counter gives every archive its own name, so one test can build several without
        // overwriting.
        return makePackage(dir / ("p" + std::to_string(++count) + ".tar.xz"), members);
    }
    TempDir dir;
    // Declared after the temporary folder because initialisers run in the order of declaration. It
    // is only a path: unpacking has to create the folder.
    fs::path runtimes = dir / "Runtimes";
    int count = 0;
};

TEST_F(UnpackTest, AGoodPackageMovesItsOneFolderIntoPlace) {
    const fs::path engine = RuntimeInstaller::unpack(archive(engineMembers), runtimes);
    EXPECT_EQ(engine, runtimes / "engine-9.0");
    EXPECT_EQ(entries(runtimes), std::vector<std::string>{"engine-9.0"}) << "no staging folder, no hidden file";
    // The link's text must arrive as packed, relative to its own folder, so the engine still works
    // after the move out of staging.
    EXPECT_EQ(fs::read_symlink(engine / "wine/lib/libfoo.so"), "libfoo.so.1");
    // The expected text is the name of the member that the hard link points to, which shows that
    // the copy holds that member's content.
    EXPECT_EQ(readFile(engine / "wine/lib/libfoo-copy.so"), "engine-9.0/wine/lib/libfoo.so.1");
    EXPECT_EQ(fs::status(engine / "wine/bin/wine").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(UnpackTest, UnsafeOrIncompletePackagesAreRefusedAndLeaveNothing) {
    const std::string notARuntime = "The package does not contain a Nuvik runtime (one folder with wine/bin/wine).";
    const std::string link = "The package was not installed: it contains a link that points outside it (";
    // A complete runtime outside the package. The row whose top entry links to it would pass a
    // check that follows links, so its refusal must come from the entry being a link.
    fs::create_directories(dir / "elsewhere/wine/bin");
    writeFile(dir / "elsewhere/wine/bin/wine", "#!/bin/sh\n");
    fs::permissions(dir / "elsewhere/wine/bin/wine", fs::perms::owner_all);
    const struct {
        const char* name;
        std::vector<std::string> members;
        std::string message;
    } cases[] = {
        {"link climbing out", with(engineMembers, {"l:engine-9.0/wine/lib/evil:../../../outside"}),
         link + "evil \u2192 ../../../outside)."},
        {"absolute link", with(engineMembers, {"l:engine-9.0/wine/passwd:/etc/passwd"}),
         link + "passwd \u2192 /etc/passwd)."},
        {"link to a sibling with the same prefix", with(engineMembers, {"l:engine-9.0/sib:../engine-9.0-other"}),
         link + "sib \u2192 ../engine-9.0-other)."},
        {"hard link out of the archive", with(engineMembers, {"h:engine-9.0/h:/etc/hostname"}),
         link + "h \u2192 /etc/hostname)."},
        {"hard link climbing out", with(engineMembers, {"h:engine-9.0/h:engine-9.0/../../x"}),
         link + "h \u2192 engine-9.0/../../x)."},
        {"hard link to a hidden sibling", with(engineMembers, {"f:.hidden/f", "h:engine-9.0/h:.hidden/f"}),
         link + "h \u2192 .hidden/f)."},
        {"absolute name", with(engineMembers, {"f:/tmp/nuvik-absolute"}),
         "The package could not be unpacked: /tmp/nuvik-absolute: Member name is absolute"},
        {"name climbing out", with(engineMembers, {"f:engine-9.0/../../nuvik-up"}),
         "The package could not be unpacked: engine-9.0/../../nuvik-up: Member name contains '..'"},
        {"two top folders", with(engineMembers, {"x:second/wine/bin/wine"}), notARuntime},
        {"no wine", {"f:engine-9.0/readme"}, notARuntime},
        {"wine not executable", {"f:engine-9.0/wine/bin/wine"}, notARuntime},
        {"wine is a folder", {"d:engine-9.0/wine/bin/wine"}, notARuntime},
        {"top entry is a link to a runtime elsewhere", {"l:engine-9.0:" + (dir / "elsewhere").string()}, notARuntime},
        {"empty archive", {}, notARuntime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed for each row, so leftovers cannot be blamed on the wrong package.
        fs::remove_all(runtimes);
        EXPECT_EQ(thrownMessage([&] { RuntimeInstaller::unpack(archive(c.members), runtimes); }), c.message);
        EXPECT_EQ(entries(runtimes), std::vector<std::string>{});
    }
    // The absolute name must not have been written at its real place either; the check of the
    // runtimes folder would not notice that.
    EXPECT_FALSE(fs::exists("/tmp/nuvik-absolute"));
}

// A link that looks inside by its text can lead out through the links before it ("d -> ." makes
// "d/d/.." the engine's parent), as the file system follows it.
TEST_F(UnpackTest, LinksAreFollowedThroughTheOtherLinksAsTheFileSystemWould) {
    const std::string link = "The package was not installed: it contains a link that points outside it (";
    const struct {
        const char* name;
        std::vector<std::string> members;
        std::string message;
    } cases[] = {
        {"marker onto the library file",
         with(engineMembers, {"l:engine-9.0/d:.", "l:engine-9.0/nuvik-package.json:d/d/d/../../library.json"}),
         link + "nuvik-package.json \u2192 d/d/d/../../library.json)."},
        {"a link to the file system's root",
         with(engineMembers, {"l:engine-9.0/wine/d:.", "l:engine-9.0/wine/root:d/d/../.."}),
         link + "root \u2192 d/d/../..)."},
        {"through a link deeper down", with(engineMembers, {"l:engine-9.0/a:wine/lib", "l:engine-9.0/b:a/../../.."}),
         link + "b \u2192 a/../../..)."},
        {"links in a loop", with(engineMembers, {"l:engine-9.0/p:q", "l:engine-9.0/q:p"}), link + "p \u2192 q)."},
        {"inside through links", with(engineMembers, {"l:engine-9.0/a:wine/lib", "l:engine-9.0/b:a/../bin/wine"}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(runtimes);
        EXPECT_EQ(thrownMessage([&] { RuntimeInstaller::unpack(archive(c.members), runtimes); }), c.message);
        // The valid row must leave exactly its engine, the refused ones nothing.
        EXPECT_EQ(entries(runtimes),
                  c.message.empty() ? std::vector<std::string>{"engine-9.0"} : std::vector<std::string>{});
    }
}

// Run as root, tar makes devices and FIFOs; a package that holds one is refused before tar runs.
TEST_F(UnpackTest, OnlyFilesFoldersAndLinksAreUnpacked) {
    const std::string notUnpacked = "The package could not be unpacked: ";
    const struct {
        const char* name;
        std::vector<std::string> members;
        std::string message;
    } cases[] = {
        {"character device", with(engineMembers, {"c:engine-9.0/wine/null"}),
         notUnpacked + "engine-9.0/wine/null: Member is not a file, folder or link"},
        {"FIFO", with(engineMembers, {"p:engine-9.0/fifo"}),
         notUnpacked + "engine-9.0/fifo: Member is not a file, folder or link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(runtimes);
        EXPECT_EQ(thrownMessage([&] { RuntimeInstaller::unpack(archive(c.members), runtimes); }), c.message);
        EXPECT_EQ(entries(runtimes), std::vector<std::string>{});
    }
}

TEST_F(UnpackTest, ContentsFarLargerThanThePackageAreRefusedAndLeaveNothing) {
    // 70 MB of zeros pack into a few kilobytes.
    const fs::path bomb = archive(with(engineMembers, {"z:engine-9.0/wine/data:70000000"}));
    // Makes sure of the premise: the contents are at least 700 times the size of the archive. If
    // packing were poorer, the refusal below would prove little.
    ASSERT_LT(fs::file_size(bomb), 100'000u);
    const std::string message = thrownMessage([&] { RuntimeInstaller::unpack(bomb, runtimes); });
    // Compared by its start, since the stated limit depends on the size of the package.
    EXPECT_TRUE(message.starts_with("The package could not be unpacked: its contents are larger than ")) << message;
    EXPECT_EQ(entries(runtimes), std::vector<std::string>{});

    // Real packages stay far below the ceiling.
    EXPECT_GE(RuntimeInstaller::unpackedByteCeiling(300'000'000), 10'000'000'000u);
    // The same kind of member with 1000000 bytes passes, so the amount decides and not the
    // content.
    const fs::path ordinary = archive(with(engineMembers, {"z:engine-9.0/wine/data:1000000"}));
    EXPECT_EQ(RuntimeInstaller::unpack(ordinary, runtimes), runtimes / "engine-9.0");
}

TEST_F(UnpackTest, TarComplaintsAreShownAndAnExistingEngineIsNeverTouched) {
    writeFile(dir / "damaged.tar.xz", "this is not an archive");
    const std::string damaged = thrownMessage([&] { RuntimeInstaller::unpack(dir / "damaged.tar.xz", runtimes); });
    EXPECT_TRUE(damaged.starts_with("The package could not be unpacked: ")) << damaged;
    EXPECT_NE(damaged.find("This does not look like a tar archive"), std::string::npos) << "tar's own words";
    // Cuts spaces and newlines from the end and expects no change, which means that the message
    // was trimmed before it was thrown.
    EXPECT_EQ(damaged, std::string(damaged.substr(0, damaged.find_last_not_of(" \n") + 1))) << "trimmed";
    EXPECT_EQ(entries(runtimes), std::vector<std::string>{});

    const fs::path package = archive(engineMembers);
    RuntimeInstaller::unpack(package, runtimes);
    // A file that is not part of the package: it would vanish if the engine were replaced, or
    // unpacked anew, by the second call.
    writeFile(runtimes / "engine-9.0/user-file", "mine");
    EXPECT_EQ(thrownMessage([&] { RuntimeInstaller::unpack(package, runtimes); }), "engine-9.0 is already installed.");
    EXPECT_EQ(entries(runtimes), std::vector<std::string>{"engine-9.0"});
    EXPECT_EQ(readFile(runtimes / "engine-9.0/user-file"), "mine");
}

TEST(RuntimeInstaller, InstalledMarkersAreReadFromEachEntry) {
    TempDir dir;
    // A missing folder means that nothing is installed and is not an error.
    EXPECT_TRUE(RuntimeInstaller::installedMarkers(dir / "missing").empty());
    const auto marker = [](const char* id, const char* date) {
        // Carries one key the marker does not know, which reading has to ignore.
        return std::string("{\"id\":\"") + id + "\",\"version\":\"1\",\"sha256\":\"ab\",\"installedAt\":\"" + date +
               "\",\"extra\":1}";
    };
    // The results are keyed by the id inside the marker, not by the folder's name: "a" is found as
    // "engine". Broken JSON, missing keys, a folder without a marker and a plain file are passed
    // over without stopping the scan.
    writeFile(dir / "a/nuvik-package.json", marker("engine", "2025-03-01T09:30:00Z"));
    writeFile(dir / "b/nuvik-package.json", marker("other", "2025-03-01T09:30:00Z"));
    writeFile(dir / "c/nuvik-package.json", "{not json");
    writeFile(dir / "d/nuvik-package.json", "{\"id\":\"missing-keys\"}");
    writeFile(dir / "e/readme", "no marker");
    writeFile(dir / "file", "a file");
    const auto markers = RuntimeInstaller::installedMarkers(dir.path());
    // Fatal on failure, because the lookups below throw when the id is missing.
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers.at("engine").version, "1");
    EXPECT_EQ(markers.at("other").installedAt.iso8601(), "2025-03-01T09:30:00Z");
}

class InstallTest : public ::testing::Test {
protected:
    // The order matters: the digest can be taken only from the finished archive, and the manifest
    // needs the digest.
    void SetUp() override {
        makePackage(server.root() / "releases/engine.tar.xz", engineMembers);
        sha = *SHA256::hexOfFile(server.root() / "releases/engine.tar.xz");
        writeComponents(sha, 2'000'000);
    }

    // May be called again within a test to publish a different digest or size; the next fetch of
    // the manifest then sees it. The address is relative by default and is resolved against the
    // manifest's own.
    void writeComponents(const std::string& checksum, std::int64_t downloadBytes,
                         const std::string& url = "engine.tar.xz") {
        writeFile(server.root() / "releases/components.json",
                  R"({"formatVersion":1,"runtimes":[{"id":"Wine Engine 9.0/beta","name":"Wine Engine","version":"9.0",)"
                  R"("url":")" +
                      url + R"(","sha256":")" + checksum + R"(","downloadBytes":)" + std::to_string(downloadBytes) +
                      R"(,"installedBytes":5}]})");
    }

    // Asks the server anew each time, which adds a request for the manifest to the server's list.
    RuntimePackage fetchedPackage() {
        return RuntimeInstaller::fetchManifest(*URL::parse(server.https("files/releases/components.json"))).runtimes[0];
    }

    struct Report {
        double fraction;
        std::string text;
    };
    // Forgets the reports of an earlier run, then returns the error message, or an empty text on
    // success.
    std::string install(const RuntimePackage& package) {
        reports.clear();
        return thrownMessage([&] {
            RuntimeInstaller::install(package, runtimes, downloads, [&](double f, const std::string& t) {
                // Keeps the list whole should reports come from another thread. The tests read it
                // without the lock, but only after the installation has returned.
                std::lock_guard lock(mutex);
                reports.push_back({f, t});
            });
        });
    }
    // Counts only requests for the archive itself, so fetching the manifest does not disturb the
    // numbers.
    std::size_t packageRequests() {
        const auto all = server.requests();
        return std::count(all.begin(), all.end(), "/files/releases/engine.tar.xz");
    }

    LoopbackServer server;
    TempDir dir;
    fs::path runtimes = dir / "Runtimes";
    fs::path downloads = dir / "Downloads/runtimes";
    // The package's id in its file-safe form plus the suffix. Tests place a file here to stand for
    // an earlier download, so it must match the name the installer forms.
    fs::path archive = downloads / "Wine-Engine-9.0-beta.tar.xz";
    std::string sha;
    std::mutex mutex;
    std::vector<Report> reports;
};

// The manifest states the archive's size: a server that sends more is cut off there.
TEST_F(InstallTest, ADownloadLargerThanTheManifestSaysIsCutOffAndLeavesNothing) {
    // Makes sure the real archive exceeds the 100 bytes that the manifest is about to state;
    // otherwise nothing would be cut off.
    ASSERT_GT(fs::file_size(server.root() / "releases/engine.tar.xz"), 100u);
    writeComponents(sha, 100);
    EXPECT_EQ(install(fetchedPackage()), "The download failed: The server sent more than the 100 bytes expected.");
    // A single request shows that the excess is not treated as a passing fault worth a retry.
    EXPECT_EQ(packageRequests(), 1u);
    EXPECT_EQ(entries(downloads), std::vector<std::string>{});
    EXPECT_EQ(entries(runtimes), std::vector<std::string>{});
}

TEST_F(InstallTest, FromTheManifestToAMarkedEngine) {
    ASSERT_EQ(install(fetchedPackage()), "");
    EXPECT_EQ(entries(runtimes), std::vector<std::string>{"engine-9.0"});
    EXPECT_EQ(entries(downloads), std::vector<std::string>{}) << "archive removed after success";
    const auto markers = RuntimeInstaller::installedMarkers(runtimes);
    ASSERT_EQ(markers.size(), 1u);
    // The marker keeps the id as the manifest spells it, with its spaces and slash, not the form
    // used for the file name.
    const auto& marker = markers.at("Wine Engine 9.0/beta");
    EXPECT_EQ(marker.version, "9.0");
    EXPECT_EQ(marker.sha256, sha);
    EXPECT_LT(
        std::abs(marker.installedAt.timeIntervalSinceReferenceDate() - Date::now().timeIntervalSinceReferenceDate()),
        5.0);

    // Runtime discovery finds the installed engine in the managed folder.
    WineBackend::Places places;
    // Emptying the other search places leaves the managed folder as the only source, so a Wine on
    // the host cannot turn up in the result. The version probe is replaced because the packaged
    // program is a test file.
    places.applicationDirectories = std::vector<fs::path>{};
    places.installRoots = std::vector<fs::path>{};
    places.managedRuntimesDirectory = runtimes;
    places.versionProbe = [](const fs::path&) { return std::optional<std::string>("9.0"); };
    const auto found = WineBackend(places).discoverRuntimes();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].wineBinary, runtimes / "engine-9.0/wine/bin/wine");
    EXPECT_EQ(found[0].root, runtimes / "engine-9.0/wine");

    // At least one download report and the three closing ones; the index four from the end depends
    // on it.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_TRUE(reports.front().text.starts_with("Downloading Wine Engine\u2026 ")) << reports.front().text;
    EXPECT_TRUE(reports[reports.size() - 4].text.ends_with(" of 2 MB")) << reports[reports.size() - 4].text;
    // Written as an addition because the size is unsigned: with fewer than three reports, size
    // minus three would wrap to a huge number. For five reports it visits 0 and 1, the download
    // part, which may fill the bar only up to 0.8.
    for (std::size_t i = 0; i + 3 < reports.size(); ++i)
        EXPECT_LE(reports[i].fraction, 0.8);
    // The closing steps have fixed fractions, so they can be compared exactly.
    const std::vector<std::pair<double, std::string>> tail = {
        {0.8, "Checking the download\u2026"}, {0.85, "Unpacking Wine Engine\u2026"}, {1.0, "Installed Wine Engine."}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reports[reports.size() - 3 + i].fraction, tail[i].first);
        EXPECT_EQ(reports[reports.size() - 3 + i].text, tail[i].second);
    }
}

TEST_F(InstallTest, AWrongChecksumInstallsNothingAndLeavesNothing) {
    // A well-formed digest that does not match, so the whole archive is fetched before the
    // refusal.
    writeComponents(std::string(64, 'b'), 2'000'000);
    EXPECT_EQ(install(fetchedPackage()),
              "The downloaded Wine Engine does not match its published checksum, so it was not installed. Try again; "
              "if it keeps failing, the download server has a different file than this Nuvik release expects.");
    EXPECT_EQ(entries(downloads), std::vector<std::string>{}) << "no archive, no partial file";
    EXPECT_EQ(entries(runtimes), std::vector<std::string>{}) << "no staging folder";
    // The check is the last step reported; unpacking never started.
    EXPECT_EQ(reports.back().text, "Checking the download\u2026");
}

TEST_F(InstallTest, AVerifiedEarlierArchiveIsReusedAndAWrongOneReplaced) {
    fs::create_directories(downloads);
    // Stands for an archive left by an interrupted earlier run, under the name the installer looks
    // for.
    fs::copy_file(server.root() / "releases/engine.tar.xz", archive);
    ASSERT_EQ(install(fetchedPackage()), "");
    EXPECT_EQ(packageRequests(), 0u);
    // A reused archive goes straight to unpacking, so there are no download or checking reports,
    // just 0.85 and the end.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].fraction, 0.85);
    EXPECT_EQ(reports[0].text, "Unpacking Wine Engine\u2026");

    // The installed engine has to go first, or the next run would end with "already installed".
    fs::remove_all(runtimes);
    writeFile(archive, "an older, different archive");
    ASSERT_EQ(install(fetchedPackage()), "");
    EXPECT_EQ(packageRequests(), 1u);
    EXPECT_EQ(entries(runtimes), std::vector<std::string>{"engine-9.0"});
}

TEST_F(InstallTest, ASecondInstallDownloadsAgainFailsAndKeepsTheArchive) {
    ASSERT_EQ(install(fetchedPackage()), "");
    writeFile(runtimes / "engine-9.0/wine/user-file", "kept");
    // The first run removed its archive after success, so this one downloads again and fails when
    // the engine's folder turns out to exist. The archive has passed its check by then and is
    // kept, which is why the third run needs no request.
    EXPECT_EQ(install(fetchedPackage()), "engine-9.0 is already installed.");
    EXPECT_EQ(packageRequests(), 2u);
    EXPECT_EQ(entries(downloads), std::vector<std::string>{"Wine-Engine-9.0-beta.tar.xz"});
    EXPECT_EQ(readFile(runtimes / "engine-9.0/wine/user-file"), "kept");
    // A third attempt reuses the kept archive.
    EXPECT_EQ(install(fetchedPackage()), "engine-9.0 is already installed.");
    EXPECT_EQ(packageRequests(), 2u);
}

TEST_F(InstallTest, CapitalChecksumsZeroSizesAndFileAddresses) {
    std::string upper = sha;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Zero stands for an unknown size and must not be taken as a limit of zero bytes, which would
    // cut off any download.
    writeComponents(upper, 0);
    ASSERT_EQ(install(fetchedPackage()), "");
    // The marker stores the digest in lower case whatever spelling the manifest used.
    EXPECT_EQ(RuntimeInstaller::installedMarkers(runtimes).at("Wine Engine 9.0/beta").sha256, sha);
    for (const auto& r : reports) {
        if (r.text.starts_with("Downloading")) {
            // With a total of zero there is no ratio to compute, so the fraction is the fixed end
            // of the download range.
            EXPECT_EQ(r.fraction, 0.8);
            EXPECT_TRUE(r.text.ends_with(" of 0 MB")) << r.text;
        }
    }

    // A manifest read from a file gives a file address: the archive is copied, then checked.
    fs::remove_all(runtimes);
    // The relative archive name is resolved against the manifest's address here too, so a manifest
    // on disk leads to an archive on disk.
    const RuntimePackage local =
        RuntimeInstaller::fetchManifest(URL::fileURL(server.root() / "releases/components.json")).runtimes[0];
    ASSERT_TRUE(local.url.isFileURL());
    ASSERT_EQ(install(local), "");
    // Copying a local file gives no download reports; checking comes first.
    EXPECT_EQ(reports.front().text, "Checking the download\u2026");
    EXPECT_TRUE(fs::exists(server.root() / "releases/engine.tar.xz")) << "the source stays";
    EXPECT_EQ(entries(runtimes), std::vector<std::string>{"engine-9.0"});
}

TEST_F(InstallTest, AddressesThatAreNotAllowedCreateNothing) {
    // A valid package whose address is then replaced, so the address is the only thing wrong with
    // it.
    RuntimePackage package = fetchedPackage();
    const std::string refused = "Wine Engine is not offered over HTTPS, so it was not downloaded.";
    for (const char* address :
         {"http://downloads.example/engine.tar.xz", "ftp://h.example/e.tar.xz", "engine.tar.xz"}) {
        package.url = *URL::parse(address);
        EXPECT_EQ(install(package), refused) << address;
    }
    // The refusal comes before any folder is made.
    EXPECT_FALSE(fs::exists(dir / "Downloads"));
    // The final address of a redirect is held to the same rule.
    package.url = *URL::parse(server.https("redirect-to?" + server.http("files/releases/engine.tar.xz")));
    // Plain HTTP to loopback would be accepted as a first address, but being sent down to it from
    // HTTPS is not. The refused target is never asked, so the count below stays at zero.
    EXPECT_EQ(install(package), refused);
    EXPECT_EQ(packageRequests(), 0u);
    EXPECT_EQ(entries(downloads), std::vector<std::string>{});
}

TEST(RuntimeInstallerMarker, WritesISO8601DatesAndReadsThemBack) {
    test::TempDir dir;
    RuntimeInstaller::Marker marker{"engine", "26.3-1", "ab12", Date::fromUnixSeconds(1767225600)}; // 2026-01-01
    const auto file = dir / RuntimeInstaller::Marker::fileName;
    marker.write(file);
    EXPECT_EQ(test::readFile(file), R"({
  "id" : "engine",
  "installedAt" : "2026-01-01T00:00:00Z",
  "sha256" : "ab12",
  "version" : "26.3-1"
})");
    EXPECT_EQ(RuntimeInstaller::Marker::read(file), marker);
    // A date given as a number is not accepted. The marker then reads as absent, just like a
    // missing file, instead of raising an error.
    test::writeFile(file, R"({"id":"e","version":"1","sha256":"s","installedAt":757382400})");
    EXPECT_EQ(RuntimeInstaller::Marker::read(file), std::nullopt);
    EXPECT_EQ(RuntimeInstaller::Marker::read(dir / "missing.json"), std::nullopt);
}

TEST(RuntimeInstallerMarker, ALinkAtTheMarkersNameIsReplacedNotWrittenThrough) {
    test::TempDir dir;
    test::writeFile(dir / "library.json", "the library");
    test::writeFile(dir / "engine" / "wine" / "lib" / "libfoo.so", "a library");
    const RuntimeInstaller::Marker marker{"engine", "1", "ab", Date::fromUnixSeconds(1767225600)};
    // The three targets are an absolute path, a file inside the engine and a path that climbs out
    // of it. Relative ones count from the link's folder, so "../library.json" is the same file as
    // the first.
    for (const fs::path& target : {dir / "library.json", fs::path("wine/lib/libfoo.so"), fs::path("../library.json")}) {
        const fs::path file = dir / "engine" / RuntimeInstaller::Marker::fileName;
        // From the second round on a real file stands here, and creating a link fails if the name
        // is taken.
        fs::remove(file);
        fs::create_symlink(target, file);
        marker.write(file);
        // The link itself must be gone. Opening the name for writing would have followed it and
        // overwritten the target, which the two content checks below would reveal.
        EXPECT_FALSE(fs::is_symlink(file)) << target;
        EXPECT_EQ(RuntimeInstaller::Marker::read(file), marker) << target;
        EXPECT_EQ(test::readFile(dir / "library.json"), "the library") << target;
        EXPECT_EQ(test::readFile(dir / "engine" / "wine" / "lib" / "libfoo.so"), "a library") << target;
    }
}

} // namespace
