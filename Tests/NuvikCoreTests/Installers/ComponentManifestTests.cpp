/*
 * Covers the component manifest from JSON text to resolved package addresses. The first test
 * decodes literal documents directly; the fixture tests fetch manifests from a loopback server or
 * from disk, which adds address resolution, the HTTPS rule, status handling and the format version
 * check. Two small builders produce the JSON, so each case spells out only what differs. The
 * downloader settings are shared beyond a single test, so the test that changes them puts them
 * back.
 */
#include <gtest/gtest.h>

#include <string>

#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Installers/ComponentManifest.h"
#include "NuvikCore/Installers/RuntimeInstaller.h"
#include "Support/LoopbackServer.h"
#include "Support/TestSupport.h"

namespace fs = std::filesystem;
using namespace nuvik;
using namespace nuvik::test;

namespace {

// Both arguments are pasted in unescaped, so they must already be valid JSON text, and extra has
// to begin with a comma. The unknown "future" key is in every package built here, which proves
// that decoding tolerates fields it does not know.
std::string package(const std::string& url, const std::string& extra = "") {
    return R"({"id":"engine","name":"Wine Engine","version":"9.0","url":")" + url +
           R"(","sha256":"ABCDEF","downloadBytes":1000,"installedBytes":5000,"future":[1])" + extra + "}";
}

// The caller joins several packages with commas; an empty string yields an empty but valid list.
std::string manifest(const std::string& packages, int formatVersion = 1) {
    return R"({"formatVersion":)" + std::to_string(formatVersion) + R"(,"runtimes":[)" + packages + "]}";
}

TEST(ComponentManifest, DecodesPackagesStrictly) {
    // The three packages differ in their summary: absent, given and null. Absent and null both
    // decode to no value.
    const auto m = ComponentManifest::decode(parseJSON(
        manifest(package("engine.tar.xz") + "," + package("https://h.example/e.tar.xz", R"(,"summary":"A line")") +
                 "," + package("x.tar.xz", R"(,"summary":null)"))));
    ASSERT_EQ(m.runtimes.size(), 3u);
    EXPECT_EQ(m.runtimes[0].url.absoluteString(), "engine.tar.xz");
    EXPECT_EQ(m.runtimes[0].sha256, "ABCDEF");
    EXPECT_EQ(m.runtimes[0].downloadBytes, 1000);
    EXPECT_EQ(m.runtimes[0].summary, std::nullopt);
    EXPECT_EQ(m.runtimes[1].summary, "A line");
    EXPECT_EQ(m.runtimes[2].summary, std::nullopt);
    EXPECT_EQ(ComponentManifest::decode(m.encode()), m);
    // A missing summary is left out when encoding, not written as null.
    EXPECT_FALSE(m.runtimes[0].encode().contains("summary"));
    EXPECT_TRUE(ComponentManifest::decode(parseJSON(manifest(""))).runtimes.empty());

    // Each entry breaks one rule: a missing or textual format version, no runtimes, no sha256, a
    // space in the address, a fractional size, and 1e30, which is whole but far beyond a 64-bit
    // integer.
    const char* broken[] = {
        R"({"runtimes":[]})",
        R"({"formatVersion":"1","runtimes":[]})",
        R"({"formatVersion":1})",
        R"({"formatVersion":1,"runtimes":[{"id":"e","name":"n","version":"1","url":"u","downloadBytes":1,"installedBytes":1}]})",
        R"({"formatVersion":1,"runtimes":[{"id":"e","name":"n","version":"1","url":"has space","sha256":"a","downloadBytes":1,"installedBytes":1}]})",
        R"({"formatVersion":1,"runtimes":[{"id":"e","name":"n","version":"1","url":"u","sha256":"a","downloadBytes":1.5,"installedBytes":1}]})",
        R"({"formatVersion":1,"runtimes":[{"id":"e","name":"n","version":"1","url":"u","sha256":"a","downloadBytes":1,"installedBytes":1e30}]})",
    };
    for (const char* text : broken)
        EXPECT_THROW(ComponentManifest::decode(parseJSON(text)), DecodingError) << text;
}

class FetchManifestTest : public ::testing::Test {
protected:
    // Dereferences the parse result unchecked, so only addresses known to parse may be passed.
    URL url(const std::string& text) { return *URL::parse(text); }
    LoopbackServer server;
};

TEST_F(FetchManifestTest, RelativePackagesResolveAgainstTheAddressAskedFor) {
    writeFile(server.root() / "releases/components.json",
              manifest(package("engine.tar.xz") + "," + package("https://cdn.example/e.tar.xz")));
    // Reached through a redirect; resolution still uses the address asked for.
    const std::string asked = server.https("redirect/1/files/releases/components.json");
    const ComponentManifest m = RuntimeInstaller::fetchManifest(url(asked));
    ASSERT_EQ(m.runtimes.size(), 2u);
    // Only the last path segment is replaced: components.json becomes engine.tar.xz and the
    // redirect/1 prefix stays. Resolving against the redirect's target would have lost that
    // prefix.
    EXPECT_EQ(m.runtimes[0].url.absoluteString(), server.https("redirect/1/files/releases/engine.tar.xz"));
    EXPECT_EQ(m.runtimes[1].url.absoluteString(), "https://cdn.example/e.tar.xz");

    const ComponentManifest fromFile =
        RuntimeInstaller::fetchManifest(URL::fileURL(server.root() / "releases/components.json"));
    // A manifest read from disk may lead to a local package, unlike one that came over the
    // network.
    EXPECT_EQ(fromFile.runtimes[0].url.filePath(), server.root() / "releases/engine.tar.xz");
}

TEST_F(FetchManifestTest, RefusalsAndFailures) {
    writeFile(server.root() / "v2.json", manifest(package("e.tar.xz"), 2));
    // Has both a newer version and a package without sha256 or sizes. The DecodingError expected
    // for it below shows that the packages are decoded before the version is judged.
    writeFile(server.root() / "v2-broken.json",
              R"({"formatVersion":2,"runtimes":[{"id":"e","name":"n","version":"1","url":"u"}]})");
    writeFile(server.root() / "file-package.json", manifest(package("file:///etc/engine.tar.xz")));
    // Serves as the redirect target below, where the message must name this address and not the
    // HTTPS one first asked for.
    const std::string http = server.http("files/v2.json");
    const struct {
        const char* name;
        std::string address;
        std::string message;
    } cases[] = {
        {"plain http elsewhere", "http://192.168.1.2/c.json",
         "Components are only downloaded over HTTPS (http://192.168.1.2/c.json is not)."},
        {"another scheme", "ftp://h.example/c.json",
         "Components are only downloaded over HTTPS (ftp://h.example/c.json is not)."},
        {"redirect to plain http", server.https("redirect-to?" + http),
         "Components are only downloaded over HTTPS (" + http + " is not)."},
        {"404", server.https("status/404"), "The components server answered with HTTP 404."},
        {"500", server.https("status/500"), "The components server answered with HTTP 500."},
        {"304", server.https("status/304"), "The components server answered with HTTP 304."},
        {"newer format", server.https("files/v2.json"),
         "This version of Nuvik is too old for the available components. Download the latest Nuvik."},
        {"a network manifest naming a local file", server.https("files/file-package.json"),
         "Wine Engine is not offered over HTTPS, so it was not downloaded."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage([&] { RuntimeInstaller::fetchManifest(url(c.address)); }), c.message);
    }
    // No retry for a status.
    const auto requests = server.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/status/500"), 1);
    EXPECT_THROW(RuntimeInstaller::fetchManifest(url(server.https("files/v2-broken.json"))), DecodingError);
    // An unreadable local file surfaces as a system error, not as a decoding or server message.
    EXPECT_THROW(RuntimeInstaller::fetchManifest(URL::fileURL(server.root() / "missing.json")), std::system_error);

    const auto saved = Downloader::settings();
    auto noCA = saved;
    // Without the CA file the loopback server's certificate cannot be verified, so the connection
    // fails before any HTTP status exists. Only the start of the message is compared, since the
    // rest depends on the underlying error.
    noCA.caFile.reset();
    Downloader::setSettings(noCA);
    EXPECT_TRUE(thrownMessage([&] {
                    RuntimeInstaller::fetchManifest(url(server.https("files/v2.json")));
                }).starts_with("Could not reach the game engine download server: "));
    // Later tests in the same process need the CA file to reach the server over HTTPS. A failed
    // EXPECT does not end the test, so this line still runs after one.
    Downloader::setSettings(saved);
}

} // namespace
