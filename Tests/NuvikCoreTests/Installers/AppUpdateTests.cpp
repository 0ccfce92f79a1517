/*
 * Tests the app's updater from the feed to the relaunch: which addresses may serve an update, how
 * a release is read and compared with the running version, and how its archive is downloaded,
 * verified, unpacked and swapped in. Network cases talk to a LoopbackServer. Installation cases
 * point TMPDIR and XDG_DATA_HOME into a temporary folder, where leftovers and trashed copies can
 * be counted. makeZip() builds the archives from Entry lists, and release() describes each with
 * its real checksum. Refusals are compared by their wording through thrownMessage(), which gives
 * an empty text when nothing is thrown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/SHA256.h"
#include "NuvikCore/BuildInfo.h"
#include "NuvikCore/Installers/AppUpdate.h"
#include "NuvikCore/Platform/Process.h"
#include "Support/EnvironmentScope.h"
#include "Support/HostInfoScope.h"
#include "Support/LoopbackServer.h"
#include "Support/TestSupport.h"

namespace fs = std::filesystem;
using namespace nuvik;
using namespace nuvik::test;

namespace {

// The parse result is dereferenced at once, so the text has to be an address that URL::parse
// accepts.
URL url(const std::string& text) { return *URL::parse(text); }

// Taken from the build's settings, so the addresses and messages expected below follow whatever
// host the build names.
const std::string host = BuildInfo::updateHost;
// Has to stay below host: objects in one file are initialised in the order of their definitions,
// and this one is built from it.
const std::string untrustedMessage = "Updates can only come from " + host + ".";

TEST(AppUpdateFeed, TrustRule) {
    const struct {
        std::string address;
        bool trusted;
    } cases[] = {
        {"https://" + host + "/nuvik/latest.json", true},
        {"https://www." + host + "/nuvik/latest.json", true},
        {"https://WWW." + host + ":8443/x?y#z", true},
        {"http://" + host + "/nuvik/latest.json", false},
        {"http://www." + host + "/nuvik/latest.json", false},
        {"https://evil.example/nuvik/latest.json", false},
        {"https://" + host + ".evil.example/latest.json", false},
        {"https://user@evil.example/" + host, false},
        {"http://127.0.0.1:8080/feed.json", true},
        {"https://localhost/feed.json", true},
        {"http://[::1]:99/feed.json", true},
        {"ftp://localhost/feed.json", false},
        {"file:///tmp/feed.json", false},
        {"HTTPS://" + host + "/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUpdate::isTrusted(url(c.address)), c.trusted) << c.address;
    EXPECT_EQ(AppUpdate::feed().absoluteString(), "https://" + host + "/nuvik/latest.json");
    EXPECT_EQ(AppUpdate::bundleIdentifiers(),
              (std::set<std::string>{BuildInfo::releaseIdentifier, "local.nuvik.Nuvik"}));
}

// feedURL() takes the environment as a map, so the cases need not touch the variables of the
// process. An empty, unreadable or untrusted value falls back to the built-in feed without an
// error.
TEST(AppUpdateFeed, FeedEnvironmentHonouredOnlyForTrustedAddresses) {
    const std::string builtIn = AppUpdate::feed().absoluteString();
    const struct {
        std::map<std::string, std::string> environment;
        std::string expected;
    } cases[] = {
        {{}, builtIn},
        {{{"NUVIK_UPDATE_FEED", ""}}, builtIn},
        {{{"NUVIK_UPDATE_FEED", "not a url"}}, builtIn},
        {{{"NUVIK_UPDATE_FEED", "http://evil.example/latest.json"}}, builtIn},
        {{{"NUVIK_UPDATE_FEED", "https://evil.example/latest.json"}}, builtIn},
        {{{"NUVIK_UPDATE_FEED", "http://127.0.0.1:4000/latest.json"}}, "http://127.0.0.1:4000/latest.json"},
        {{{"NUVIK_UPDATE_FEED", "https://www." + host + "/beta.json"}}, "https://www." + host + "/beta.json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUpdate::feedURL(c.environment).absoluteString(), c.expected);
}

TEST(AppUpdateFeed, VersionComparison) {
    // Versions are compared number by number, and a missing part counts as 0, so 1.2 and 1.2.0 are
    // equal and 1.10 is above 1.9. The empty part in "1..5" is not read as 0, which would put it
    // below 1.4. "development" ranks as 0: 0.0.1 is newer and 0 is not. A part too large for a
    // long long does not win: the last candidate is not newer than 0.2.
    const struct {
        const char* candidate;
        const char* current;
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true},          {"1.9", "1.10", false},      {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},        {"1.2.1", "1.2", true},      {"2.0", "2.0", false},
        {"0.0.1", "development", true}, {"0", "development", false}, {"2.0-beta", "2.0", false},
        {"1.4b2", "1.4", false},        {"1..5", "1.4", true},       {"99999999999999999999999.1", "0.2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUpdate::isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
    // Text after a part's leading digits is dropped, so "2.0-beta" equals 2.0 and a beta is not
    // offered to someone who runs the final version.
    EXPECT_EQ(AppUpdate::versionParts("2.0-beta"), (std::vector<long long>{2, 0}));
    EXPECT_EQ(AppUpdate::versionParts("1.4b2"), (std::vector<long long>{1, 4}));
}

TEST(AppUpdateFeed, DecodeAndEncode) {
    const AppRelease full = AppUpdate::decode(R"({"version":"1.3","build":42,"url":"https://x.example/a.zip",
        "sha256":"AB","size":10,"notes":["One","Two"],"minimumSystemVersion":"14.0","extra":true})");
    // The unknown key "extra" is ignored, and the checksum keeps its capitals, so whoever compares
    // it has to allow for both cases.
    EXPECT_EQ(full, (AppRelease{"1.3", 42, url("https://x.example/a.zip"), "AB", 10,
                                std::vector<std::string>{"One", "Two"}, "14.0"}));
    // Encoding must lose nothing: decoding the result gives back an equal release with its
    // optional fields.
    EXPECT_EQ(AppRelease::decode(full.encode()), full);

    const AppRelease bare =
        AppUpdate::decode(R"({"version":"1.3","url":"https://x.example/a.zip","sha256":"ab","size":null})");
    // A null counts as an absent field.
    EXPECT_FALSE(bare.size);
    // Fields without a value are left out when encoding, not written as null, so the "size" of the
    // input does not come back.
    EXPECT_EQ(bare.encode(), Json::parse(R"({"version":"1.3","url":"https://x.example/a.zip","sha256":"ab"})"));

    // Bad JSON, a missing field, a field of the wrong type and a value that is not an object all
    // end in this one message. The notes may be absent, but if they are there they have to be a
    // list.
    const std::string unreadable = "The update information from " + host + " couldn't be read.";
    for (const char* text : {"{}", "not json", R"({"version":1,"url":"https://x.example","sha256":"a"})",
                             R"({"version":"1","url":"https://x.example"})",
                             R"({"version":"1","url":"https://x.example","sha256":"a","notes":"x"})", "[]"})
        EXPECT_EQ(test::thrownMessage([&] { AppUpdate::decode(text); }), unreadable) << text;
}

TEST(AppUpdateFeed, Decision) {
    // Needs macOS 15.0, so macOS 14.6.1 is too old for it and 15.0.0 is just enough. The copies
    // below each change a single field.
    const AppRelease newer{"2.0", {}, url("https://x.example/a.zip"), "ab", {}, {}, "15.0"};
    AppRelease same = newer;
    same.version = "1.0";
    AppRelease unrestricted = newer;
    unrestricted.minimumSystemVersion.reset();
    const HostInfo::OperatingSystemVersion macOS14{"macOS", 14, 6, 1};
    const HostInfo::OperatingSystemVersion macOS15{"macOS", 15, 0, 0};

    // The version is decided before the system. This release also asks for macOS 15.0, yet on
    // macOS 14 the answer is "up to date", because 1.0 is not newer than 1.0.
    EXPECT_EQ(AppUpdate::result(same, "1.0", macOS14), AppUpdate::Result(AppUpdate::UpToDate{"1.0"}));
    EXPECT_EQ(AppUpdate::result(newer, "1.0", macOS14), AppUpdate::Result(AppUpdate::NeedsNewerMacOS{newer}));
    EXPECT_EQ(AppUpdate::result(newer, "1.0", macOS15), AppUpdate::Result(AppUpdate::Available{newer}));
    EXPECT_EQ(AppUpdate::result(unrestricted, "1.0", {"macOS", 10, 0, 0}),
              AppUpdate::Result(AppUpdate::Available{unrestricted}));
    // A macOS minimum says nothing about another system's kernel version, nor about a system whose
    // version could not be read.
    EXPECT_EQ(AppUpdate::result(newer, "1.0", {"Linux", 6, 1, 0}), AppUpdate::Result(AppUpdate::Available{newer}));
    EXPECT_EQ(AppUpdate::result(newer, "1.0", {"Linux", 99, 0, 0}), AppUpdate::Result(AppUpdate::Available{newer}));
    EXPECT_EQ(AppUpdate::result(newer, "1.0", {}), AppUpdate::Result(AppUpdate::Available{newer}));
}

// The feed's redirects lead only to https on the update host; a chain that starts on this machine may
// stay on it.
TEST(AppUpdateFeedRedirects, EveryHopIsHTTPSOnTheUpdateHost) {
    // The server answers for the update host's names as well, so https addresses on that host are
    // served from its folder and not from the internet.
    LoopbackServer server({host, "www." + host});
    writeFile(server.root() / "latest.json",
              R"({"version":"9.1","url":"https://)" + host + R"(/nuvik/Nuvik-9.1.zip","sha256":"ab"})");
    const std::string onHost = "https://" + host + "/";
    // This machine is trusted as a first address, but a chain that starts on the update host may
    // not move to it, neither over http nor over https. The last case starts on this machine and
    // may stay there, even going from https to http.
    const struct {
        std::string address;
        bool accepted;
    } cases[] = {
        {onHost + "files/latest.json", true},
        {onHost + "redirect-to?https://www." + host + "/files/latest.json", true},
        {onHost + "redirect-to?" + server.http("files/latest.json"), false},
        {onHost + "redirect-to?" + server.https("files/latest.json"), false},
        {onHost + "redirect-to?http://" + host + "/files/latest.json", false},
        {server.https("redirect-to?" + server.http("files/latest.json")), true},
    };
    for (const auto& c : cases) {
        // The feed offers 9.1 to version 1.0, so an accepted address throws nothing and leaves the
        // message empty.
        const std::string message = test::thrownMessage([&] { AppUpdate::check("1.0", url(c.address)); });
        EXPECT_EQ(message, c.accepted ? "" : untrustedMessage) << c.address;
    }
}

class AppUpdateCheck : public ::testing::Test {
protected:
    // Each test gets a fixture of its own, so the server starts with no files and no requests from
    // another test.
    LoopbackServer server;
};

TEST_F(AppUpdateCheck, AnswersFromTheLoopbackServer) {
    writeFile(server.root() / "latest.json",
              R"({"version":"9.1","url":"https://)" + host + R"(/nuvik/Nuvik-9.1.zip","sha256":"ab"})");
    writeFile(server.root() / "bad.json", "<html>not json</html>");
    writeFile(server.root() / "empty.json", "{}");

    // The feed is asked for as JSON.
    const AppUpdate::Result available =
        AppUpdate::check("1.0", url(server.https("accept/application%2Fjson/files/latest.json")));
    // ASSERT, because std::get on the next line throws when the result holds another alternative.
    ASSERT_TRUE(std::holds_alternative<AppUpdate::Available>(available));
    EXPECT_EQ(std::get<AppUpdate::Available>(available).release.version, "9.1");
    EXPECT_EQ(AppUpdate::check("9.1", url(server.http("files/latest.json"))),
              AppUpdate::Result(AppUpdate::UpToDate{"9.1"}));

    const std::string noInformation = host + " didn't return update information. Try again later.";
    const std::string unreadable = "The update information from " + host + " couldn't be read.";
    // Three failures are told apart by message: a status without a feed (304 has no body and
    // counts like 500), a body that cannot be read as a release, and a server that cannot be
    // reached, for which port 1 of this machine stands in. The two refused addresses name a host
    // other than the update host.
    const struct {
        std::string address;
        std::string message;
    } failures[] = {
        {server.https("status/304"), noInformation},
        {server.https("status/500"), noInformation},
        {server.https("files/bad.json"), unreadable},
        {server.https("files/empty.json"), unreadable},
        {server.https("files/latest.json", "downloads.example"), untrustedMessage},
        // The rule holds for where the redirects end.
        {server.https("redirect-to?" + server.https("files/latest.json", "downloads.example")), untrustedMessage},
        {"http://127.0.0.1:1/latest.json",
         "Nuvik couldn't reach " + host + ". Check your internet connection and try again."},
    };
    for (const auto& f : failures) {
        // The server keeps its request list for the whole test, so only what this round adds may
        // be counted.
        const std::size_t before = server.requests().size();
        EXPECT_EQ(test::thrownMessage([&] { AppUpdate::check("1.0", url(f.address)); }), f.message) << f.address;
        // An untrusted address is never asked, neither first nor after a redirect.
        if (f.message == untrustedMessage) {
            const auto after = server.requests();
            // An untrusted first address adds no request. A redirect to one adds a single request,
            // which must be the redirect itself and not its target.
            EXPECT_LE(after.size(), before + 1);
            if (after.size() == before + 1) {
                EXPECT_TRUE(after.back().starts_with("/redirect-to?")) << after.back();
            }
        }
    }
}

// The check reads this computer's own system version: a Linux kernel, whatever its number, is never
// held against a release's minimum macOS, which still refuses on a Mac below it.
TEST_F(AppUpdateCheck, AMinimumMacOSDecidesOnlyOnAMac) {
    // The test needs a host that is not a Mac; on a Mac the first check of each round would be
    // decided by the minimum after all.
    ASSERT_NE(HostInfo::operatingSystemVersion().name, "macOS");
    const auto kernel = HostInfo::operatingSystemVersion();
    const std::string running =
        std::to_string(kernel.major) + "." + std::to_string(kernel.minor) + "." + std::to_string(kernel.patch);
    // The minimums lie above, at and below the running kernel's version. Were the kernel's number
    // compared at all, the ones above it would turn the answer into a refusal.
    const struct {
        const char* name;
        std::string minimum;
    } minimums[] = {
        {"far above the kernel", "99.0"},
        {"a Mac's newer system", "15.0"},
        {"just above the kernel", std::to_string(kernel.major) + "." + std::to_string(kernel.minor + 1)},
        {"the kernel's own", running},
        {"below the kernel", "1.0"},
    };
    for (const auto& m : minimums) {
        SCOPED_TRACE(m.name);
        writeFile(server.root() / "latest.json", R"({"version":"9.1","url":"https://)" + host +
                                                     R"(/nuvik/Nuvik-9.1.zip","sha256":"ab","minimumSystemVersion":")" +
                                                     m.minimum + R"("})");
        const AppUpdate::Result onThisHost = AppUpdate::check("1.0", url(server.https("files/latest.json")));
        ASSERT_TRUE(std::holds_alternative<AppUpdate::Available>(onThisHost));
        EXPECT_EQ(std::get<AppUpdate::Available>(onThisHost).release.minimumSystemVersion, m.minimum);

        // Set up only after the check for this host, and ended with the round, so the next round
        // reads the real system again.
        HostInfoScope mac;
        mac.appleSilicon(true).system("macOS", 14, 6, 0);
        const AppUpdate::Result onAMac = AppUpdate::check("1.0", url(server.https("files/latest.json")));
        // The expected answer is computed, since two of the minimums depend on the machine's
        // kernel. 99.0 and 15.0 are above 14.6.0 and refuse; on a 6.1 kernel the "just above"
        // minimum is 6.2, which is below 14.6.0 and does not.
        EXPECT_EQ(std::holds_alternative<AppUpdate::NeedsNewerMacOS>(onAMac), AppUpdate::isNewer(m.minimum, "14.6.0"));
    }
}

// Zip entries: a file (content), a folder (name ending in "/") or a link (target set).
struct Entry {
    std::string name;
    std::string content;
    std::string linkTarget;
};

// Names and link targets are handed on as given, with no tidying, so a test can build entries that
// climb out of the folder or start at the root. An ASSERT in here ends only this function; the
// calling test goes on.
void makeZip(const fs::path& zip, const std::vector<Entry>& entries) {
    // The owning pointer frees the writer on an early return from an ASSERT too.
    std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(writer.get());
    ASSERT_EQ(archive_write_open_filename(writer.get(), zip.c_str()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        // The target is looked at first, so an entry that has one becomes a link whatever its name
        // or content.
        if (!e.linkTarget.empty()) {
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), e.linkTarget.c_str());
            archive_entry_set_perm(entry.get(), 0777);
        } else if (e.name.ends_with("/")) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
        } else {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // Plain files get the execute bit as well. The install tests rely on it when they
            // check that the app's program is still executable after unpacking and copying.
            archive_entry_set_perm(entry.get(), 0755);
            // The size belongs to the header, which is written before the content, so it must be
            // known by then.
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        }
        ASSERT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK) << e.name;
        if (!e.content.empty())
            archive_write_data(writer.get(), e.content.data(), e.content.size());
    }
    // Closing writes the central directory at the end of the zip, so the file is complete before a
    // caller computes its checksum.
    archive_write_close(writer.get());
}

// Both values go into the XML as they are, so they must not contain characters that need escaping
// there.
std::string infoPlist(const std::string& identifier, const std::string& version) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>)" +
           identifier + R"(</string>
<key>CFBundleShortVersionString</key><string>)" +
           version + R"(</string>
</dict></plist>
)";
}

// The smallest app the updater accepts, with a program, a library and a relative link beside that
// library. The link stays inside the app, so it also shows that the rules on links let ordinary
// ones through. The defaults give version 2.0, which is newer than the 1.0 the tests run as.
std::vector<Entry> appEntries(const std::string& identifier = BuildInfo::releaseIdentifier,
                              const std::string& version = "2.0", const std::string& top = "Nuvik.app") {
    return {{top + "/", "", ""},
            {top + "/Contents/Info.plist", infoPlist(identifier, version), ""},
            {top + "/nuvik", "#!/bin/sh\necho new\n", ""},
            {top + "/lib/libnuvik.so.2", "library", ""},
            {top + "/lib/libnuvik.so", "", "libnuvik.so.2"}};
}

class AppUpdateInstall : public ::testing::Test {
protected:
    AppUpdateInstall()
        : environment({{"TMPDIR", (temp / "tmp").string()}, {"XDG_DATA_HOME", (temp / "data").string()}}) {
        // updateFolders() lists this folder, and a directory_iterator throws when its folder does
        // not exist.
        fs::create_directories(temp / "tmp");
    }

    // The checksum is that of the file as it is now, so the zip must be finished before this call.
    // The address only fills the field; tests that download replace it with one on the loopback
    // server.
    AppRelease release(const fs::path& zip, const std::string& version = "2.0") const {
        return {version, {}, url("https://" + host + "/nuvik/Nuvik.zip"), *SHA256::hexOfFile(zip), {}, {}, {}};
    }

    // Lists what the updater has left in the temporary folder, archives and other files as well as
    // folders, so an empty result means that everything was cleaned up.
    std::vector<std::string> updateFolders() const {
        std::vector<std::string> out;
        // The loopback server keeps its own folder there.
        for (const auto& entry : fs::directory_iterator(temp / "tmp"))
            if (!entry.path().filename().string().starts_with("nuvik-test-"))
                out.push_back(entry.path().filename().string());
        return out;
    }

    // Must stay above environment, whose initialiser builds its paths from it: members are
    // initialised in the order of their declaration. They are destroyed in reverse, so the
    // variables' scope ends before the folder they point into.
    TempDir temp;
    EnvironmentScope environment;
};

TEST_F(AppUpdateInstall, ANewerAppIsPreparedAndSwappedIn) {
    const fs::path zip = temp / "update.zip";
    makeZip(zip, appEntries());
    AppRelease r = release(zip);
    // A published checksum in capitals has to match too.
    std::transform(r.sha256.begin(), r.sha256.end(), r.sha256.begin(), ::toupper);
    const fs::path prepared = AppUpdate::prepare(zip, r, "1.0");
    EXPECT_EQ(prepared.filename(), "Nuvik.app");
    EXPECT_TRUE(prepared.parent_path().filename().string().starts_with("nuvik-update-"));
    // The link has no content of its own, so reading "library" through it shows that it was
    // unpacked as a working link to libnuvik.so.2.
    EXPECT_EQ(readFile(prepared / "lib" / "libnuvik.so"), "library");
    EXPECT_EQ(fs::status(prepared / "nuvik").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    const fs::path current = temp / "Apps" / "Nuvik.app";
    writeFile(current / "nuvik", "old");
    EXPECT_TRUE(AppUpdate::canReplace(current));
    // install() returns the place in the Trash where the replaced copy now lies, which lets the
    // test read the old program back.
    const std::optional<fs::path> trashed = AppUpdate::install(prepared, current);
    ASSERT_TRUE(trashed);
    EXPECT_EQ(readFile(current / "nuvik"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(readFile(*trashed / "nuvik"), "old");
    // The Trash keeps a record beside each item: files/NAME goes with info/NAME.trashinfo. Without
    // that record a file manager could not tell where the item came from.
    EXPECT_TRUE(fs::exists(temp / "data" / "Trash" / "info" / (trashed->filename().string() + ".trashinfo")));
}

TEST_F(AppUpdateInstall, AFailedMoveBringsTheOldCopyBack) {
    const fs::path current = temp / "Apps" / "Nuvik.app";
    writeFile(current / "nuvik", "old");
    // The prepared app does not exist, so the swap fails after the old copy has gone to the Trash
    // and has to be undone.
    const std::string message =
        test::thrownMessage([&] { AppUpdate::install(temp / "missing" / "Nuvik.app", current); });
    EXPECT_TRUE(message.starts_with("The update couldn't be put in place: ")) << message;
    // Some reason has to follow the fixed opening; its words are left open, since they may come
    // from the system.
    EXPECT_GT(message.size(), std::string("The update couldn't be put in place: ").size());
    EXPECT_EQ(readFile(current / "nuvik"), "old");
    // is_empty() throws for a missing folder, so this also shows that the Trash had been set up.
    // Both the item and its record must be gone, or the Trash would list an app that is back in
    // its place.
    EXPECT_TRUE(fs::is_empty(temp / "data" / "Trash" / "files"));
    EXPECT_TRUE(fs::is_empty(temp / "data" / "Trash" / "info"));
}

// A second file system: /dev/shm where it is one of its own and writable.
std::optional<fs::path> otherFileSystem(const fs::path& near) {
    struct stat shm {};
    struct stat here {};
    // Different st_dev numbers mean different file systems, and a rename cannot cross from one to
    // the other. Where /dev/shm is missing, not writable or on the same device, there is no second
    // file system to test with and the caller skips.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(near.c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        return std::nullopt;
    const fs::path folder = fs::path("/dev/shm") / ("nuvik-update-test-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process number may have left.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST_F(AppUpdateInstall, AnUpdateOnAnotherFileSystemIsCopiedBesideTheAppFirst) {
    const std::optional<fs::path> other = otherFileSystem(temp.path());
    if (!other)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    // The folder lies outside temp, so it needs a guard of its own that removes it however the
    // test ends.
    const RemoveOnExit removeOther(*other);
    const fs::path zip = temp / "update.zip";
    makeZip(zip, appEntries());
    const fs::path prepared = AppUpdate::prepare(zip, release(zip), "1.0");
    const fs::path elsewhere = *other / "nuvik-update-x" / "Nuvik.app";
    fs::create_directories(elsewhere.parent_path());
    // copy_symlinks keeps the link a link. Without it the copy would hold a second plain file, and
    // the read_symlink() check below could not pass.
    fs::copy(prepared, elsewhere, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    const fs::path current = temp / "Apps" / "Nuvik.app";
    writeFile(current / "nuvik", "old");
    // The prepared app cannot simply be renamed into place from there, so its content has to be
    // copied across with links and permissions intact, as the next checks confirm.
    const std::optional<fs::path> trashed = AppUpdate::install(elsewhere, current);
    ASSERT_TRUE(trashed);
    EXPECT_EQ(readFile(current / "nuvik"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(fs::read_symlink(current / "lib" / "libnuvik.so"), "libnuvik.so.2");
    EXPECT_EQ(fs::status(current / "nuvik").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(readFile(*trashed / "nuvik"), "old");
    std::vector<std::string> apps;
    for (const auto& entry : fs::directory_iterator(temp / "Apps"))
        apps.push_back(entry.path().filename().string());
    EXPECT_EQ(apps, std::vector<std::string>{"Nuvik.app"}) << "nothing staged is left beside it";
    // Although it was copied, the update counts as moved: the prepared app is gone from where it
    // was.
    EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(AppUpdateInstall, AnAppTheTrashCannotTakeStaysAndTheFailureIsWorded) {
    const std::optional<fs::path> other = otherFileSystem(temp.path());
    if (!other)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    const RemoveOnExit removeOther(*other);
    const fs::path zip = temp / "update.zip";
    makeZip(zip, appEntries());
    const fs::path prepared = AppUpdate::prepare(zip, release(zip), "1.0");
    // The reverse of the test before: the running app is on the other file system, while the Trash
    // lies under temp, so the old copy cannot be moved there by a rename.
    const fs::path current = *other / "Apps" / "Nuvik.app";
    writeFile(current / "nuvik", "old");
    try {
        AppUpdate::install(prepared, current);
        ADD_FAILURE() << "no error";
    } catch (const NuvikError& e) {
        EXPECT_TRUE(e.errorDescription().starts_with("The update couldn't be put in place: ")) << e.errorDescription();
    }
    EXPECT_EQ(readFile(current / "nuvik"), "old");
    // The one entry is the app itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(current.parent_path()), fs::directory_iterator()), 1)
        << "nothing staged is left beside it";
    // The prepared app outlives the failure, so nothing of the update is lost.
    EXPECT_TRUE(fs::exists(prepared / "nuvik"));
}

TEST_F(AppUpdateInstall, RefusedArchivesLeaveNothingBehind) {
    const std::string notApp = "The download doesn't contain the Nuvik app, so it wasn't installed.";
    const std::string notNewer = "The download isn't a newer version of Nuvik, so it wasn't installed.";
    const std::string unpack = "The update couldn't be unpacked.";
    // Takes the list by value, so each case extends its own copy. Nested calls append in reading
    // order, the inner one first, which puts a link in the archive before the entry that goes
    // through it.
    auto with = [](std::vector<Entry> entries, Entry extra) {
        entries.push_back(std::move(extra));
        return entries;
    };
    // The version here is the one the feed promises; the archive has its own in its Info.plist. An
    // archive with 2.1 is refused when the feed said 2.0, although it is newer than the running
    // 1.0. For "root", d points to its own folder, so "d/d/../.." looks as if it stayed inside,
    // yet on disk d/d is Nuvik.app and the two steps up end outside the unpack folder.
    const struct {
        const char* name;
        std::vector<Entry> entries;
        std::string message;
        std::string version = "2.0";
        bool wrongChecksum = false;
    } cases[] = {
        {"third identifier", appEntries("org.example.Other"), notApp},
        {"local identifier accepted", appEntries("local.nuvik.Nuvik"), ""},
        {"app in a subfolder", appEntries(BuildInfo::releaseIdentifier, "2.0", "sub/Nuvik.app"), notApp},
        {"no Info.plist", {{"Nuvik.app/nuvik", "x", ""}}, notApp},
        {"same version as running", appEntries(BuildInfo::releaseIdentifier, "1.0"), notNewer, "1.0"},
        {"version differs from the feed", appEntries(BuildInfo::releaseIdentifier, "2.1"), notNewer},
        {"wrong checksum", appEntries(),
         "The downloaded update didn't match the published checksum, so it "
         "wasn't installed.",
         "2.0", true},
        {"zip slip", with(appEntries(), {"Nuvik.app/../../escaped", "x", ""}), unpack},
        {"absolute name", with(appEntries(), {"/tmp/nuvik-absolute-escape", "x", ""}), unpack},
        {"link leaving the folder", with(appEntries(), {"Nuvik.app/lib/out", "", "../../.."}), unpack},
        {"absolute link", with(appEntries(), {"Nuvik.app/lib/etc", "", "/etc"}), unpack},
        {"write through a link", with(with(appEntries(), {"Nuvik.app/up", "", "lib"}), {"Nuvik.app/up/x", "y", ""}),
         unpack},
        {"link leading out through another link",
         with(with(appEntries(), {"Nuvik.app/d", "", "."}), {"Nuvik.app/root", "", "d/d/../.."}), unpack},
        // 70 MB of zeros pack into less than 100 KB.
        {"contents far larger than the archive",
         with(appEntries(), {"Nuvik.app/data", std::string(70'000'000, '\0'), ""}), unpack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path zip = temp / "case.zip";
        makeZip(zip, c.entries);
        // The checksum is taken from the archive just written, so a case that is not about the
        // checksum gets past that check and fails for its own reason.
        AppRelease r = release(zip, c.version);
        if (c.wrongChecksum)
            r.sha256 = std::string(64, '0');
        const std::string message = test::thrownMessage([&] { AppUpdate::prepare(zip, r, "1.0"); });
        EXPECT_EQ(message, c.message);
        // An accepted archive leaves its unpacked app behind for install(), so only refusals must
        // leave the folder empty.
        if (!c.message.empty()) {
            EXPECT_TRUE(updateFolders().empty());
        }
        EXPECT_FALSE(fs::exists(temp / "escaped"));
        EXPECT_FALSE(fs::exists("/tmp/nuvik-absolute-escape"));
        // Removes the app of an accepted case, or the next refusal would find the folder filled.
        for (const std::string& folder : updateFolders())
            fs::remove_all(temp / "tmp" / folder);
    }
    const fs::path junk = temp / "junk.zip";
    writeFile(junk, "this is not a zip");
    // The checksum is that of the junk itself and matches, so the refusal comes from unpacking.
    EXPECT_EQ(test::thrownMessage([&] { AppUpdate::prepare(junk, release(junk), "1.0"); }), unpack);
    EXPECT_TRUE(updateFolders().empty());
}

TEST_F(AppUpdateInstall, CanReplace) {
    const fs::path app = temp / "Apps" / "Nuvik.app";
    fs::create_directories(app);
    fs::create_directories(temp / "Apps" / "Nuvik");
    EXPECT_TRUE(AppUpdate::canReplace(app));
    // The folder exists and is writable like the other, so its name without ".app" is what rules
    // it out.
    EXPECT_FALSE(AppUpdate::canReplace(temp / "Apps" / "Nuvik"));
    // Permissions do not stop root, so the refusals below could not be seen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    // The app and the folder around it both have to be writable. Each is tested alone, so the
    // first gets its permission back before the second loses it.
    fs::permissions(app, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(AppUpdate::canReplace(app));
    fs::permissions(app, fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(temp / "Apps", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(AppUpdate::canReplace(app));
    // Without this the temporary folder's own cleanup could not delete the app inside.
    fs::permissions(temp / "Apps", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(AppUpdateInstall, DownloadReportsProgressAndDeletesTheArchive) {
    LoopbackServer server;
    // Large and incompressible, so that the bytes arrive in many pieces.
    std::string noise(2 << 20, '\0');
    // A fixed seed gives the same bytes in each run, 2,097,152 of them.
    std::mt19937 random(7);
    for (char& c : noise)
        c = static_cast<char>(random());
    std::vector<Entry> entries = appEntries();
    entries.push_back({"Nuvik.app/data.bin", noise, ""});
    makeZip(server.root() / "Nuvik.zip", entries);
    const std::int64_t realSize = static_cast<std::int64_t>(fs::file_size(server.root() / "Nuvik.zip"));
    // A size that is absent, 0 or 1 gives no useful scale: the download is still accepted, and
    // progress stands at 1.0 from the first report. With the true size the first report has to be
    // below 1.0.
    const struct {
        std::optional<long long> size;
        bool fullAfterFirstBytes;
    } cases[] = {{std::nullopt, true}, {0, true}, {1, true}, {realSize, false}};
    for (const auto& c : cases) {
        AppRelease r = release(server.root() / "Nuvik.zip");
        r.url = url(server.https("files/Nuvik.zip"));
        r.size = c.size;
        std::vector<double> fractions;
        std::mutex mutex;
        // The mutex guards the list in case reports arrive on another thread. The list is read
        // without it only after download() has returned.
        const fs::path app = AppUpdate::download(r, "1.0", [&](double f) {
            std::lock_guard lock(mutex);
            fractions.push_back(f);
        });
        EXPECT_EQ(readFile(app / "lib" / "libnuvik.so.2"), "library");
        ASSERT_FALSE(fractions.empty());
        EXPECT_EQ(fractions.back(), 1.0);
        EXPECT_EQ(fractions.front() == 1.0, c.fullAfterFirstBytes);
        for (double f : fractions)
            EXPECT_LE(f, 1.0);
        // Only the unpack folder stays; the archive is gone.
        const auto left = updateFolders();
        ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
        EXPECT_TRUE(left[0].starts_with("nuvik-update-"));
        // Each round expects exactly one folder, so this one has to go before the next.
        fs::remove_all(temp / "tmp" / left[0]);
    }

    // An archive larger than the feed says is cut off there and leaves nothing.
    AppRelease smaller = release(server.root() / "Nuvik.zip");
    smaller.url = url(server.https("files/Nuvik.zip"));
    // Half the real size, so the limit is crossed in the middle of the transfer. The message names
    // the size the feed gave, not the real one. An empty progress callback is allowed, as these
    // calls show.
    smaller.size = realSize / 2;
    EXPECT_EQ(test::thrownMessage([&] { AppUpdate::download(smaller, "1.0", {}); }),
              "The download failed: The server sent more than the " + std::to_string(realSize / 2) +
                  " bytes expected.");
    EXPECT_TRUE(updateFolders().empty());

    // The feed's version equals the running one, so the update is refused, and neither the archive
    // nor an unpacked copy may stay behind.
    AppRelease refused = release(server.root() / "Nuvik.zip", "1.0");
    refused.url = url(server.https("files/Nuvik.zip"));
    EXPECT_EQ(test::thrownMessage([&] { AppUpdate::download(refused, "1.0", {}); }),
              "The download isn't a newer version of Nuvik, so it wasn't installed.");
    EXPECT_TRUE(updateFolders().empty());

    AppRelease elsewhere = release(server.root() / "Nuvik.zip");
    elsewhere.url = url(server.https("files/Nuvik.zip", "downloads.example"));
    EXPECT_EQ(test::thrownMessage([&] { AppUpdate::download(elsewhere, "1.0", {}); }), untrustedMessage);
    // The first address is trusted here and only the target is not, so the rule must hold along
    // the redirects of an archive as it does for the feed.
    elsewhere.url = url(server.https("redirect-to?" + server.https("files/Nuvik.zip", "downloads.example")));
    EXPECT_EQ(test::thrownMessage([&] { AppUpdate::download(elsewhere, "1.0", {}); }), untrustedMessage);
    EXPECT_TRUE(updateFolders().empty());
}

TEST(AppUpdateArchive, OnlyAPlainNameIsUsedInTheFolder) {
    // The last piece of the address is used when it can serve as a plain file name. An address
    // that ends in a slash, has no path or ends in a name with a leading dot falls back to
    // "Nuvik-", the version and ".zip". Slashes and colons become hyphens, in the version too:
    // "2.0/beta" gives Nuvik-2.0-beta.zip, which cannot reach into another folder.
    const struct {
        std::string address;
        std::string version;
        std::string name;
    } cases[] = {
        {"https://x.example/nuvik/Nuvik-2.0.zip", "2.0", "Nuvik-2.0.zip"},
        {"https://x.example/nuvik/", "2.0", "Nuvik-2.0.zip"},
        {"https://x.example", "2.0", "Nuvik-2.0.zip"},
        {"https://x.example/nuvik/.hidden", "2.0/beta", "Nuvik-2.0-beta.zip"},
        {"https://x.example/nuvik/a:b.zip", "2.0", "a-b.zip"},
    };
    for (const auto& c : cases) {
        const AppRelease r{c.version, {}, url(c.address), "ab", {}, {}, {}};
        EXPECT_EQ(AppUpdate::archiveFileName(r), c.name) << c.address;
    }
}

TEST_F(AppUpdateInstall, AnArchiveDownloadKeepsOnlyAVerifiedFileWhereItSays) {
    LoopbackServer server;
    makeZip(server.root() / "Nuvik.zip", appEntries());
    const fs::path downloads = temp / "home/Downloads";
    struct Case {
        const char* name;
        std::string path;
        std::string sha256;
        std::string version;
        std::string message;
        std::string fileName;
    };
    const std::string good = *SHA256::hexOfFile(server.root() / "Nuvik.zip");
    std::string upper = good;
    // toupper() is defined only for values an unsigned char can hold, hence the parameter's type.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const Case cases[] = {
        {"verified", "files/Nuvik.zip", good, "2.0", "", "Nuvik.zip"},
        {"checksum in capitals", "files/Nuvik.zip", upper, "2.0", "", "Nuvik.zip"},
        {"another checksum", "files/Nuvik.zip", std::string(64, 'a'), "2.0",
         "The downloaded update didn't match the published checksum, so it wasn't installed.", "Nuvik.zip"},
        {"not there", "files/Missing.zip", good, "2.0", "The download server answered with HTTP 404.", "Missing.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts without the folder, so downloadArchive() has to create it. It is there
        // after a failure too, since listing it below would otherwise throw.
        fs::remove_all(downloads);
        AppRelease r = release(server.root() / "Nuvik.zip", c.version);
        r.url = url(server.https(c.path));
        r.sha256 = c.sha256;
        EXPECT_EQ(AppUpdate::archiveFileName(r), c.fileName);
        std::vector<double> fractions;
        std::mutex mutex;
        // Shared by both outcomes: called directly when a file is expected, and through
        // thrownMessage() when a refusal is.
        const auto fetch = [&] {
            return AppUpdate::downloadArchive(r, downloads, [&](double f) {
                std::lock_guard lock(mutex);
                fractions.push_back(f);
            });
        };
        if (c.message.empty()) {
            const fs::path archive = fetch();
            EXPECT_EQ(archive, downloads / c.fileName);
            // Compared with the lowercase checksum even when the release gave capitals, as the
            // file's bytes are what count.
            EXPECT_EQ(SHA256::hexOfFile(archive), good);
            EXPECT_EQ(fractions.back(), 1.0);
        } else {
            EXPECT_EQ(test::thrownMessage(fetch), c.message);
        }
        // Nothing but the verified archive is left in the folder, and nothing is unpacked anywhere.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(downloads))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, c.message.empty() ? std::vector<std::string>{c.fileName} : std::vector<std::string>{});
        EXPECT_TRUE(updateFolders().empty());
    }

    // An earlier file of that name is replaced by the verified one.
    AppRelease r = release(server.root() / "Nuvik.zip");
    r.url = url(server.https("files/Nuvik.zip"));
    test::writeFile(downloads / "Nuvik.zip", "old");
    EXPECT_EQ(SHA256::hexOfFile(AppUpdate::downloadArchive(r, downloads, {})), good);

    r.url = url(server.https("files/Nuvik.zip", "downloads.example"));
    EXPECT_EQ(test::thrownMessage([&] { AppUpdate::downloadArchive(r, temp / "elsewhere", {}); }), untrustedMessage);
    // The address is refused before anything is touched on disk, so not even the target folder is
    // created.
    EXPECT_FALSE(fs::exists(temp / "elsewhere"));
}

TEST_F(AppUpdateInstall, ASecondUpdateWhileOneRunsReturnsAtOnce) {
    LoopbackServer server;
    makeZip(server.root() / "Nuvik.zip", appEntries());
    AppRelease r = release(server.root() / "Nuvik.zip");
    // The first attempt stalls until the idle time-out, then the retry succeeds.
    r.url = url(server.https("stall/1/10/busy/files/Nuvik.zip"));
    // Runs on its own thread, so the update is still under way while this thread tries two more.
    auto first = std::async(std::launch::async, [&] { return AppUpdate::download(r, "1.0", {}); });
    // Once the server has seen a request, the first download is certainly running. Trying earlier
    // could let the second attempt get in first.
    while (server.requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto started = std::chrono::steady_clock::now();
    // Neither path exists, yet the answer is that an update is running, so that check comes before
    // any look at the files. It also shows that install() and download() exclude each other.
    EXPECT_EQ(test::thrownMessage([&] { AppUpdate::install(temp / "a.app", temp / "b.app"); }),
              "An update is already being installed.");
    EXPECT_EQ(test::thrownMessage([&] { AppUpdate::download(r, "1.0", {}); }), "An update is already being installed.");
    // The stalled download takes longer than this, so an attempt that waited for it would show up
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    // get() waits for the first download and rethrows its error, if any; the refused attempts must
    // not have disturbed it.
    EXPECT_TRUE(fs::exists(first.get() / "nuvik"));
}

TEST_F(AppUpdateInstall, RelaunchWaitsForTheOldProcessAndPassesPathsUnchanged) {
    // Quotes, a blank, an ampersand and two command substitutions: pasted into a shell command
    // unquoted, such a path would break it or create the files "pwned" and "pwned2".
    const fs::path app = temp / "it's \"odd\" $(touch pwned) `touch pwned2` & more" / "Nuvik.app";
    const fs::path started = temp / "started";
    // The script writes the path it was started by, without a newline, so the file can be compared
    // with the expected path as a whole.
    writeFile(app / "nuvik", "#!/bin/sh\nprintf '%s' \"$0\" > '" + started.string() + "'\n");
    fs::permissions(app / "nuvik", fs::perms::owner_all);

    auto old = Process::spawn({"/bin/sleep", {"1"}, Process::environment({}, {}), std::nullopt, -1, -1});
    AppUpdate::relaunch(app, old->pid());
    // Halfway through the old process's one second, so a relaunch that did not wait would have
    // left its file by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(started)) << "started before the old process ended";
    old->waitForTermination();
    // Waits up to 5 seconds, 100 rounds of 50 milliseconds, and stops as soon as the file appears.
    for (int i = 0; i < 100 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(started));
    // The shell creates the file before printf writes into it, so the content may arrive a moment
    // after the file exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(readFile(started), (app / "nuvik").string());
    // A substitution that was run could have left its file in the working directory or beside the
    // app, so both are checked.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(app.parent_path() / "pwned"));
}

} // namespace
