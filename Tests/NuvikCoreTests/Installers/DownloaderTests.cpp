/*
 * Runs the downloader against a local server that can redirect, stall, drop connections or answer
 * with a chosen status, and judges the outcome from three sides: the error or returned record, the
 * files left in the folder, and the number of requests the server saw. A fixture publishes a small
 * and a big file before each test and offers a helper that turns exceptions into text. The
 * downloader's settings are shared through static functions, so a test that changes them takes a
 * copy first and puts it back at the end. The last test leaves the network aside and checks file
 * digests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/SHA256.h"
#include "NuvikCore/Installers/Downloader.h"
#include "Support/EnvironmentScope.h"
#include "Support/LoopbackServer.h"
#include "Support/TestSupport.h"

namespace fs = std::filesystem;
using namespace nuvik;
using namespace nuvik::test;

namespace {

// The quotient term keeps the bytes from repeating every 256 positions; the pattern comes round
// after 896. No power of two is a multiple of 896, so two swapped blocks of such a size would
// change the content and fail a comparison.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // For example, at i = 7 the sum is 917 + 1 = 918, and the mask leaves 150. The mask keeps the
    // value within one byte before the cast.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return bytes;
}

// Names come in the order the file system gives them, unsorted, so callers here test for
// emptiness, a count or a single name. The iterator throws if the folder does not exist.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Handed to the address rule as the maker of its error. The full address is part of the text, so a
// test can tell which hop of a redirect chain was turned down.
NuvikError refusal(const URL& address) {
    return NuvikError::downloadFailed(address.absoluteString() + " was refused.");
}

// GoogleTest builds a new fixture object for each test, so the server's request list, the output
// folder and the last result start empty every time.
class DownloaderTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the server already has a root folder to write to.
    // The files are then reachable under "files/small.bin" and "files/big.bin".
    void SetUp() override {
        writeFile(server.root() / "small.bin", small);
        writeFile(server.root() / "big.bin", big);
    }

    // Takes the parsed value without a check, so the text must be a valid address.
    URL url(const std::string& text) const { return *URL::parse(text); }

    // Downloads into `folder`/out.bin and returns the error message, or "" on success.
    std::string attempt(const std::string& address, Downloader::Options options = {}) {
        // The default rule goes in only where a test brought no rule of its own. The options are a
        // copy, so the caller's object stays as it was.
        if (!options.checkAddress)
            options.checkAddress = Downloader::httpsOnly(refusal);
        // Overwrites any destination the caller set; a test that needs another place, or none, has
        // to call the downloader directly.
        options.destination = folder.path() / "out.bin";
        try {
            // Assigned only when the download returns. After a failure the member still holds the
            // record of an earlier success, or nothing.
            result = Downloader::download(url(address), options);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    LoopbackServer server;
    TempDir folder;
    const std::string small = "a small file\n";
    // 3145745 bytes. The odd 17 at the end keeps the size off a block boundary, so the last read
    // is a short one.
    const std::string big = patterned(3 * 1024 * 1024 + 17);
    std::optional<DownloadedFile> result;
};

TEST_F(DownloaderTest, OutcomesAgainstTheLoopbackServer) {
    // Each row is run as a separate download; a null file selects the failure checks, in which the
    // message is compared only by its start because ports and transfer details vary.
    struct Case {
        const char* name;
        std::function<std::string(const LoopbackServer&)> address;
        const char* file;         // what lands at the destination, or nullptr for a failure
        std::string messageStart; // for failures
        // Counts redirect hops and retries together, so it shows both how far a chain was followed
        // and how many attempts were made.
        std::size_t requests;     // requests the server saw
    };
    // In the stall and drop paths the first number is how many requests are spoilt, the second how
    // many bytes go out before that. So "drop/2" costs two broken requests and a good one, three
    // in all, while "drop/3" uses up the three attempts and fails. "redirect/3" gives three
    // redirects and the file, four requests; "redirect/12" ends at eleven, the first request and
    // ten followed redirects. A refusal of the first address leaves the count at zero, since the
    // rule is asked before a connection is made.
    const Case cases[] = {
        {"404 fails at once", [](auto& s) { return s.https("status/404"); }, nullptr,
         "The download server answered with HTTP 404.", 1},
        {"500 is not retried", [](auto& s) { return s.https("status/500"); }, nullptr,
         "The download server answered with HTTP 500.", 1},
        {"304 is not a success", [](auto& s) { return s.https("status/304"); }, nullptr,
         "The download server answered with HTTP 304.", 1},
        {"three redirects ending in 200", [](auto& s) { return s.https("redirect/3/files/big.bin"); }, "big.bin", "",
         4},
        {"https to http is refused before it is asked",
         [](auto& s) { return s.https("redirect-to?" + s.http("files/small.bin")); }, nullptr, "http://127.0.0.1:", 1},
        {"too many redirects", [](auto& s) { return s.https("redirect/12/files/small.bin"); }, nullptr,
         "The download failed: Too many redirects.", 11},
        {"a stalled body is retried", [](auto& s) { return s.https("stall/1/1000/k/files/big.bin"); }, "big.bin", "",
         2},
        {"a dropped connection is retried", [](auto& s) { return s.http("drop/2/5000/k/files/big.bin"); }, "big.bin",
         "", 3},
        {"three dropped connections fail", [](auto& s) { return s.https("drop/3/5000/k/files/big.bin"); }, nullptr,
         "The download failed: ", 3},
        {"three time-outs fail", [](auto& s) { return s.https("stall/3/0/k/files/small.bin"); }, nullptr,
         "The download failed: ", 3},
        {"plain http to loopback", [](auto& s) { return s.http("redirect/1/files/small.bin"); }, "small.bin", "", 2},
        {"a named host pinned to loopback", [](auto& s) { return s.https("files/small.bin", "downloads.example"); },
         "small.bin", "", 1},
        {"plain http to a named host is refused",
         [](auto& s) { return "http://downloads.example:" + std::to_string(s.httpPort()) + "/files/small.bin"; },
         nullptr, "http://downloads.example:", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Hides the fixture's server on purpose: requests add up over a server's life, so a shared
        // one would mix the counts of the rows. The files must be written again because the new
        // root is empty.
        LoopbackServer server;
        writeFile(server.root() / "small.bin", small);
        writeFile(server.root() / "big.bin", big);
        TempDir out;
        Downloader::Options options;
        options.checkAddress = Downloader::httpsOnly(refusal);
        options.destination = out.path() / "out.bin";
        // Stays empty unless something is thrown, which the success branch relies on.
        std::string message;
        try {
            Downloader::download(url(c.address(server)), options);
        } catch (const std::exception& e) {
            message = e.what();
        }
        if (c.file) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(readFile(out.path() / "out.bin"), readFile(server.root() / c.file));
        } else {
            // The folder must be empty as well, so a partial file beside the destination would
            // fail the row even when the message is right.
            EXPECT_TRUE(message.starts_with(c.messageStart)) << message;
            EXPECT_TRUE(entries(out.path()).empty()) << "nothing left behind";
        }
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

// The digest is compared with one computed separately from the server's source file, so a byte
// lost or doubled on the way would show. After two redirects the record must name the last
// address, not the one that was asked for.
TEST_F(DownloaderTest, HashIsOfTheStreamedBytesAndTheFinalAddressIsReported) {
    ASSERT_EQ(attempt(server.https("redirect/2/files/big.bin")), "");
    EXPECT_EQ(result->sha256, *SHA256::hexOfFile(server.root() / "big.bin"));
    EXPECT_EQ(result->byteCount, static_cast<std::int64_t>(big.size()));
    EXPECT_EQ(result->file, folder.path() / "out.bin");
    EXPECT_EQ(result->finalURL.absoluteString(), server.https("files/big.bin"));
}

// The server sends 100000 bytes and goes silent, which forces a second attempt from the beginning.
// The counts therefore hold two rising runs, and the test finds the seam between them.
TEST_F(DownloaderTest, ProgressStartsAgainOnARetry) {
    std::vector<std::int64_t> counts;
    Downloader::Options options;
    // Captures the list by reference, so the copy of the options that the helper makes still
    // reports into this list.
    options.onProgress = [&](std::int64_t n) { counts.push_back(n); };
    ASSERT_EQ(attempt(server.https("stall/1/100000/k/files/big.bin"), options), "");
    // Fatal on failure, because reading the last element of an empty list below would be
    // undefined.
    ASSERT_FALSE(counts.empty());
    // The first attempt got somewhere, then the count fell back and climbed to the whole size.
    const auto drop = std::adjacent_find(counts.begin(), counts.end(), [](auto a, auto b) { return b < a; });
    // The search returns the first element of the falling pair. With counts 60000, 100000, 16000,
    // 3145745 it points at 100000, the peak of the first attempt, and the element after it opens
    // the second. Without a fall it returns the end, which must not be dereferenced.
    ASSERT_NE(drop, counts.end());
    EXPECT_GE(*drop, 100000);
    EXPECT_EQ(counts.back(), static_cast<std::int64_t>(big.size()));
    // Sorted from the seam onward means that the count fell back once and no more.
    EXPECT_TRUE(std::is_sorted(drop + 1, counts.end()));
}

TEST_F(DownloaderTest, ARefusedChecksumInstallsNothing) {
    Downloader::Options options;
    // Sixty-four hex digits have the shape of a real digest, so the refusal comes from the
    // comparison and not from a malformed value.
    options.verify = Downloader::expectSHA256(std::string(64, 'A'), NuvikError::downloadFailed("mismatch"));
    EXPECT_EQ(attempt(server.https("files/big.bin"), options), "mismatch");
    EXPECT_TRUE(entries(folder.path()).empty());

    // The published checksum matches in either letter case.
    std::string upper = *SHA256::hexOfFile(server.root() / "big.bin");
    // The cast to unsigned char comes first because toupper has undefined behaviour for negative
    // values other than EOF.
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    options.verify = Downloader::expectSHA256(upper, NuvikError::downloadFailed("mismatch"));
    EXPECT_EQ(attempt(server.https("files/big.bin"), options), "");
    // The exact list also shows that no working file stays beside the finished one.
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"out.bin"});
}

// A body that grows past what its source declared (or past the ceiling) is cut off at once, not
// fetched to its end, retried, or left behind in part.
TEST_F(DownloaderTest, ABodyLargerThanAllowedIsCutOffAndLeavesNothing) {
    // Without a declared size the ceiling is the limit; with one, the declared size alone counts,
    // even when the ceiling is lower.
    struct Case {
        const char* name;
        std::optional<std::int64_t> declared;
        std::int64_t ceiling;
        std::string message;
    };
    const std::string over = "The download failed: The server sent more than the ";
    // The body is 3145745 bytes long. A declared size of 1000 or a bare ceiling of 4096 cuts it
    // off; a declared size of exactly 3145745 passes, also beside a ceiling of 10. The message
    // names whichever limit applied.
    const Case cases[] = {
        {"declared size", 1000, Downloader::defaultMaxBytes, over + "1000 bytes expected."},
        {"ceiling without a declared size", std::nullopt, 4096, over + "4096 bytes expected."},
        {"declared size exactly", static_cast<std::int64_t>(big.size()), Downloader::defaultMaxBytes, ""},
        {"declared size wins over the ceiling", static_cast<std::int64_t>(big.size()), 10, ""},
    };
    for (const auto& c : cases) {
        // Clears the file of an earlier successful row, which would spoil the check for an empty
        // folder. Removing a missing path is no error.
        fs::remove_all(folder.path() / "out.bin");
        // The rows share one server, so the count is measured from here.
        const std::size_t before = server.requests().size();
        Downloader::Options options;
        options.expectedBytes = c.declared;
        options.maxBytes = c.ceiling;
        EXPECT_EQ(attempt(server.https("files/big.bin"), options), c.message) << c.name;
        EXPECT_EQ(server.requests().size(), before + 1) << c.name << ": no retry";
        if (c.message.empty()) {
            EXPECT_EQ(readFile(folder.path() / "out.bin"), big) << c.name;
        } else {
            EXPECT_TRUE(entries(folder.path()).empty()) << c.name;
        }
    }
}

TEST_F(DownloaderTest, AFailedAttemptNeverReplacesAnExistingDestination) {
    // The old file has to survive three attempts that each deliver 5000 bytes; writing straight
    // into the destination would destroy it at the first one.
    writeFile(folder.path() / "out.bin", "old");
    EXPECT_NE(attempt(server.https("drop/3/5000/k/files/big.bin")), "");
    EXPECT_EQ(readFile(folder.path() / "out.bin"), "old");
    // One entry means that the partial data is gone too, not just kept under another name.
    EXPECT_EQ(entries(folder.path()).size(), 1u);
}

TEST_F(DownloaderTest, WithoutADestinationEachDownloadGetsItsOwnTemporaryFile) {
    TempDir temporary;
    // Must be in place before the first download, as the temporary folder is taken from the
    // environment. The helper is of no use here because it sets a destination.
    EnvironmentScope env({{"TMPDIR", temporary.path().string()}});
    Downloader::Options options;
    options.checkAddress = Downloader::httpsOnly(refusal);
    const DownloadedFile a = Downloader::download(url(server.https("files/small.bin")), options);
    const DownloadedFile b = Downloader::download(url(server.https("files/small.bin")), options);
    EXPECT_NE(a.file, b.file);
    for (const auto& file : {a.file, b.file}) {
        EXPECT_EQ(file.parent_path(), temporary.path());
        const std::string name = file.filename().string();
        // 6 for "nuvik-", 36 for the UUID and 9 for ".download" make 51. It is fatal on failure
        // because the slices below depend on these positions.
        ASSERT_EQ(name.size(), 6 + 36 + 9) << name;
        EXPECT_TRUE(name.starts_with("nuvik-") && name.ends_with(".download")) << name;
        EXPECT_TRUE(Uuid::fromString(name.substr(6, 36)).has_value());
        // Parsing accepts the name and printing gives the standard spelling, so equality holds
        // only if the file name was already written that way.
        EXPECT_EQ(name.substr(6, 36), Uuid::fromString(name.substr(6, 36))->uuidString()) << "upper case";
        EXPECT_EQ(readFile(file), small);
    }
    // A failure there leaves nothing.
    EXPECT_THROW(Downloader::download(url(server.https("drop/3/10/k/files/big.bin")), options), NuvikError);
    // The two files of the successful calls remain: the downloader leaves their removal to the
    // caller, while the failed call adds nothing.
    EXPECT_EQ(entries(temporary.path()).size(), 2u);
}

TEST_F(DownloaderTest, CancellationStopsTheTransferAndLeavesNothing) {
    std::atomic<bool> cancelled{false};
    Downloader::Options options;
    // The options keep a pointer, so the flag has to outlive the download.
    options.cancelled = &cancelled;
    // Raised by the first progress report, so the transfer is already running when the
    // cancellation is noticed.
    options.onProgress = [&](std::int64_t) { cancelled = true; };
    options.checkAddress = Downloader::httpsOnly(refusal);
    options.destination = folder.path() / "out.bin";
    EXPECT_THROW(Downloader::download(url(server.https("files/big.bin")), options), CancellationError);
    EXPECT_TRUE(entries(folder.path()).empty());

    // Also while waiting between attempts.
    std::atomic<bool> later{false};
    // A second flag is needed because the first one is still raised and would stop the next
    // download before it began.
    options.cancelled = &later;
    options.onProgress = [&](std::int64_t) { later = true; };
    EXPECT_THROW(Downloader::download(url(server.https("drop/3/10/k/files/big.bin")), options), CancellationError);
    // One request belongs to the download above and one to this. A retry after the dropped
    // connection would make three.
    EXPECT_EQ(server.requests().size(), 2u) << "no second attempt";
}

// Checks the same failure at two levels: the single attempt throws the raw transfer error, whose
// code decides about a retry, and the full download turns it into the general error with a common
// prefix.
TEST_F(DownloaderTest, TransferFailuresAreSortedForTheRetryRule) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string address;
        bool retried;
    };
    const int closedPort = [] {
        // A port that was just free: nothing listens there.
        LoopbackServer other;
        return other.httpsPort();
    }();
    // Names under ".invalid" are reserved and never resolve. The certificate row works by taking
    // the authority file out of the settings, so the server's certificate can no longer be
    // verified; asking again would not help, hence no retry.
    const Case cases[] = {
        {"refused connection", [] {}, "https://127.0.0.1:" + std::to_string(closedPort) + "/x", true},
        {"unknown host", [] {}, "https://no-such-host.invalid/x", true},
        {"untrusted certificate",
         [] {
             auto s = Downloader::settings();
             s.caFile.reset();
             Downloader::setSettings(s);
         },
         server.https("files/small.bin"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied before the row's preparation runs, because that may alter the shared settings.
        const auto saved = Downloader::settings();
        c.setUp();
        Downloader::Options options;
        options.checkAddress = Downloader::httpsOnly(refusal);
        options.destination = folder.path() / "out.bin";
        try {
            Downloader::downloadOnce(url(c.address), options);
            ADD_FAILURE() << "no error";
        } catch (const TransferError& e) {
            EXPECT_EQ(Downloader::retryableCodes().contains(e.code()), c.retried) << e.what();
        }
        try {
            Downloader::download(url(c.address), options);
            ADD_FAILURE() << "no error";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::downloadFailed);
            EXPECT_TRUE(std::string(e.what()).starts_with("The download failed: ")) << e.what();
        }
        // Put back before the next row; otherwise the missing authority file would carry over.
        Downloader::setSettings(saved);
        EXPECT_TRUE(entries(folder.path()).empty());
    }
}

TEST_F(DownloaderTest, AllowedHostsAreCheckedOnEveryHop) {
    Downloader::Options options;
    options.checkAddress = Downloader::httpsOnly(refusal, {"downloads.example"});
    EXPECT_EQ(attempt(server.https("files/small.bin", "downloads.example"), options), "");
    EXPECT_EQ(attempt(server.https("files/small.bin", "other.example"), options),
              server.https("files/small.bin", "other.example") + " was refused.");
    // The error must quote this second address, which proves that the rule was applied to the
    // redirect's target and not just to the first host.
    const std::string hop = server.https("files/small.bin", "other.example");
    EXPECT_EQ(attempt(server.https("redirect-to?" + hop, "downloads.example"), options), hop + " was refused.");
    // The successful file and the redirect answer make two; the direct try at the other host and
    // the refused hop add none.
    EXPECT_EQ(server.requests().size(), 2u) << "the refused host is never asked";
}

TEST_F(DownloaderTest, FetchReadsADocumentWithItsStatusAndFinalAddress) {
    const auto check = Downloader::httpsOnly(refusal);
    Downloader::Response r = Downloader::fetch(url(server.https("redirect/2/files/small.bin")), check);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, small);
    EXPECT_EQ(r.finalURL.absoluteString(), server.https("files/small.bin"));
    r = Downloader::fetch(url(server.https("status/404")), check);
    // Unlike a download, a fetch returns an error status instead of throwing, so callers have to
    // look at it before using the body.
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "") << "error bodies are not the document";
    // The third argument limits the body to 1000 bytes; the big file exceeds it and the fetch
    // throws rather than return a shortened document.
    EXPECT_THROW(Downloader::fetch(url(server.https("files/big.bin")), check, 1000), TransferError);
}

TEST_F(DownloaderTest, FetchSendsItsHeadersAndKeepsToItsTimeLimit) {
    const auto check = Downloader::httpsOnly(refusal);
    // The slash inside the media type is percent-encoded so that it stays one segment of the path.
    // The server answers 406 unless the request accepts that type.
    const std::string json = server.https("accept/application%2Fjson/files/small.bin");
    EXPECT_EQ(Downloader::fetch(url(json), check).status, 406);
    Downloader::FetchOptions options{{"Accept: application/json"}, std::nullopt};
    EXPECT_EQ(Downloader::fetch(url(json), check, 1 << 20, nullptr, options).body, small);

    // Ten bytes and then silence; with the idle limit far off, only the fetch's own limit ends it.
    Downloader::Settings patient = Downloader::settings();
    patient.idleTimeout = std::chrono::seconds(30);
    // Taken before the patient settings go in, so that the normal idle limit can return for later
    // tests.
    const Downloader::Settings previous = Downloader::settings();
    Downloader::setSettings(patient);
    options.timeout = std::chrono::milliseconds(800);
    const auto started = std::chrono::steady_clock::now();
    try {
        Downloader::fetch(url(server.https("stall/1/10/t/files/small.bin")), check, 1 << 20, nullptr, options);
        ADD_FAILURE() << "the stalled answer was accepted";
    } catch (const TransferError& error) {
        EXPECT_EQ(error.code(), TransferError::Code::timedOut) << error.what();
    }
    Downloader::setSettings(previous);
    // The bound lies between the two limits: well above the fetch's 0.8 seconds to tolerate a slow
    // machine, yet below the 30 seconds of the idle limit, so an end brought about by the latter
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(DownloaderTest, TheEnvironmentCanSendRequestsOnlyToThisMachine) {
    const Downloader::Settings saved = Downloader::settings();
    const std::string ca = server.caFile().string();
    const std::string port = std::to_string(server.httpsPort());
    // Reads as requested host and port, then the host and port to connect to instead. The address
    // in the request keeps its real name.
    const std::string here = "downloads.example:443:127.0.0.1:" + port;
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool taken;
        std::vector<std::string> connectTo;
    };
    // Entries are judged one by one: the mixed list loses the foreign target and the malformed
    // entry but keeps the loopback one. The authority file is adopted only along with at least one
    // accepted entry.
    const Case cases[] = {
        {"nothing set", {}, false, {}},
        {"a loopback entry with its authority",
         {{"NUVIK_DOWNLOAD_CONNECT_TO", here}, {"NUVIK_DOWNLOAD_CA_FILE", ca}},
         true,
         {here}},
        {"another machine is never a target",
         {{"NUVIK_DOWNLOAD_CONNECT_TO", "downloads.example:443:203.0.113.9:443," + here + ",bad:entry"},
          {"NUVIK_DOWNLOAD_CA_FILE", ca}},
         true,
         {here}},
        {"an authority alone changes nothing", {{"NUVIK_DOWNLOAD_CA_FILE", ca}}, false, {}},
        {"only other machines", {{"NUVIK_DOWNLOAD_CONNECT_TO", "aka.ms:443:203.0.113.9:443"}}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from empty settings, so that values of the fixture or of an earlier row cannot
        // pass for ones taken from the environment.
        Downloader::setSettings({});
        EXPECT_EQ(Downloader::useLoopbackFromEnvironment(c.environment), c.taken);
        EXPECT_EQ(Downloader::settings().connectTo, c.connectTo);
        EXPECT_EQ(Downloader::settings().caFile, c.taken ? std::optional<fs::path>(ca) : std::nullopt);
    }
    // Taken: the real name's address reaches the loopback server.
    Downloader::setSettings({});
    ASSERT_TRUE(
        Downloader::useLoopbackFromEnvironment({{"NUVIK_DOWNLOAD_CONNECT_TO", here}, {"NUVIK_DOWNLOAD_CA_FILE", ca}}));
    // The address has no port, so it means 443 and matches the entry; the result is held back
    // until the settings are restored.
    const std::string error = attempt("https://downloads.example/files/small.bin");
    Downloader::setSettings(saved);
    EXPECT_EQ(error, "");
    EXPECT_EQ(readFile(folder.path() / "out.bin"), small);
}

TEST(FileChecksum, DigestsOfFiles) {
    TempDir dir;
    writeFile(dir / "empty", "");
    writeFile(dir / "large", patterned(9 * 1024 * 1024 + 5));
    fs::create_directory(dir / "folder");
    // Reference digests from the system's sha256sum.
    auto reference = [&](const fs::path& file) {
        Pipe pipe = Pipe::make();
        auto p = Process::spawn({"/usr/bin/sha256sum", {file.string()}, {}, std::nullopt, pipe.writeEnd.get(), -1});
        // The parent has to close its own write end. While it stays open the read below never sees
        // the end of the data and the loop would hang.
        pipe.writeEnd.reset();
        std::string out;
        char buffer[256];
        for (ssize_t n; (n = ::read(pipe.readEnd.get(), buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        // Waits only after the pipe is drained, so the child cannot be stuck on a full pipe while
        // the parent waits for it.
        p->waitForTermination();
        // The tool prints 64 hex digits followed by the file name; the cut drops the name.
        return out.substr(0, 64);
    };
    // An empty file has a digest, the fixed SHA-256 of no input, which must stay distinct from the
    // empty optional for a file that cannot be read.
    EXPECT_EQ(SHA256::hexOfFile(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SHA256::hexOfFile(dir / "large"), reference(dir / "large"));
    EXPECT_EQ(SHA256::hexOfFile(dir / "missing"), std::nullopt);
    // A folder opens but cannot be read: no checksum rather than the digest of nothing.
    EXPECT_EQ(SHA256::hexOfFile(dir / "folder"), std::nullopt);
}

} // namespace
