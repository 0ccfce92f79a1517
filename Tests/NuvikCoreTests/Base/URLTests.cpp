/*
 * Feeds tables of texts through URL::parse and compares the parts, the resolved references and the
 * loopback test with expected strings. Parsing lower-cases scheme and host but keeps the text as
 * written, so absoluteString gives the input back unchanged. Later tests dereference the result of
 * parse directly, so their rows must hold texts that parse.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Base/URL.h"

using namespace nuvik;

namespace {

TEST(URL, SchemeAndHost) {
    const struct {
        const char* text;
        const char* scheme;
        const char* host;
    } cases[] = {
        {"https://Example.COM/a", "https", "example.com"},
        {"HTTP://LOCALHOST:8080/x", "http", "localhost"},
        {"http://[::1]:8080/x", "http", "::1"},
        {"https://user:pw@host.example:1/x", "https", "host.example"},
        {"https://evil.example#@good.example/", "https", "evil.example"},
        {"https:///no-host", "https", ""},
        {"https:no-host", "https", ""},
        {"file:///tmp/a%20b", "file", ""},
        {"engine.tar.xz", "", ""},
        {"sub/dir:colon", "", ""},
        {"a:b:c", "a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->absoluteString(), c.text);
    }
    EXPECT_FALSE(URL::parse("has space"));
    EXPECT_FALSE(URL::parse(""));
    EXPECT_EQ(URL::parse("file:///tmp/a%20b")->filePath(), std::filesystem::path("/tmp/a b"));
    EXPECT_EQ(URL::parse("https://h/x")->filePath(), std::nullopt);
}

TEST(URL, PathAsWritten) {
    // Percent escapes stay in path, while filePath decodes them. A slash inside the query starts
    // no path.
    const std::pair<const char*, const char*> cases[] = {
        {"https://store.example/app/620/Portal_2/?snr=1#top", "/app/620/Portal_2/"},
        {"https://user@host.example:8080/a%20b", "/a%20b"},
        {"https://host.example", ""},
        {"https://host.example?q=/x", ""},
        {"https:///no-host/p", "/no-host/p"},
        {"mailto:someone@example.com", "someone@example.com"},
        {"sub/dir?x", "sub/dir"},
    };
    for (const auto& [text, path] : cases)
        EXPECT_EQ(URL::parse(text)->path(), path) << text;
}

TEST(URL, RelativeReferencesResolveAgainstABase) {
    // The base loses its last segment before joining: "../other/e.tar.xz" starts from /a/b/,
    // climbs to /a/ and gives /a/other/e.tar.xz.
    const struct {
        const char* reference;
        const char* base;
        const char* result;
    } cases[] = {
        {"engine.tar.xz", "https://h.example/releases/components.json", "https://h.example/releases/engine.tar.xz"},
        {"../other/e.tar.xz?x=1", "https://h.example/a/b/c.json", "https://h.example/a/other/e.tar.xz?x=1"},
        {"/root.tar.xz", "https://h.example/a/b.json", "https://h.example/root.tar.xz"},
        {"engine.tar.xz", "file:///tmp/dir/components.json", "file:///tmp/dir/engine.tar.xz"},
        {"https://elsewhere.example/e.tar.xz", "https://h.example/a.json", "https://elsewhere.example/e.tar.xz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        auto resolved = URL::parse(c.reference)->resolved(*URL::parse(c.base));
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->absoluteString(), c.result);
    }
}

TEST(URL, LoopbackHosts) {
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "::1"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    // Names must match whole. The bracketed form fails because URL::host returns "::1" without
    // brackets.
    for (const char* host : {"", "127.0.0.2", "192.168.1.1", "localhost.example", "[::1]"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
}

} // namespace
