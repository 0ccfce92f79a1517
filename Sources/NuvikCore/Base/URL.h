// An address as the downloads see it: its text, its scheme and host, and relative references
// resolved against it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nuvik {

class URL {
public:
    // Any text that parses as an absolute URL or a relative reference (see isParsableURL); nothing otherwise.
    static std::optional<URL> parse(std::string_view text);
    // The "file:" URL of an absolute path.
    static URL fileURL(const std::filesystem::path& path);

    const std::string& absoluteString() const { return text_; }
    // Lower case; empty when the text has no scheme (a relative reference).
    const std::string& scheme() const { return scheme_; }
    bool hasScheme() const { return !scheme_.empty(); }
    // Lower case, without the brackets of an IPv6 address; empty when there is none or the
    // authority is not one that HTTP clients read the same way.
    const std::string& host() const { return host_; }
    // The same host in the letter case of the text, for messages that show it as the address gives it.
    const std::string& hostAsWritten() const { return hostAsWritten_; }
    bool isFileURL() const { return scheme_ == "file"; }
    // The path as written, percent escapes kept: after the scheme and authority, up to "?" or "#".
    std::string path() const;
    // The path of a "file:" URL; nothing for any other address.
    std::optional<std::filesystem::path> filePath() const;

    // The reference resolved against `base` (RFC 3986). An address with a scheme is returned
    // unchanged; nothing when the result cannot be built.
    std::optional<URL> resolved(const URL& base) const;

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    explicit URL(std::string text);
    std::string text_;
    std::string scheme_;
    std::string host_;
    std::string hostAsWritten_;
};

// Whether the text parses as a URL (absolute or relative reference): no blanks, control or non-ASCII
// characters, well-formed percent escapes and scheme.
bool isParsableURL(std::string_view text);

// "localhost", "127.0.0.1" or "::1", compared in lower case.
bool isLoopbackHost(std::string_view host);

} // namespace nuvik
