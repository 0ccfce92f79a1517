/*
 * Checks, splits and resolves URL text, using libcurl to confirm hosts and to join references.
 * parse passes text through isParsableURL before the private constructor fills in scheme and host;
 * the text itself is kept, and path and filePath work from it on request. A host is stored only
 * when the split made here agrees with libcurl's, so an empty host can mean disagreement as well
 * as absence. resolved sends the joined text back through parse, so a joined result meets the same
 * rules.
 */
#include "NuvikCore/Base/URL.h"

#include <memory>

#include <curl/curl.h>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme when the text starts with one, else empty.
std::string schemeOf(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    // Any character that no scheme may hold ends the search, so "a/b:c" has no scheme although it
    // has a colon. Lower-casing keeps the length, which lets callers use the scheme's size as an
    // offset into the text.
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeChar(text[i], i == 0))
            return {};
    }
    return UnicodeText::asciiLowercased(text.substr(0, colon));
}

// The host of "scheme://[userinfo@]host[:port]..." by RFC 3986 as written, brackets removed; empty without one.
std::string authorityHost(std::string_view text, std::size_t schemeLength) {
    std::string_view rest = text.substr(schemeLength + 1);
    if (rest.substr(0, 2) != "//")
        return {};
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last "@" ends the user part, so an earlier one counts as part of the user information.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        // The brackets are handled before the port, because an IPv6 address has colons of its own.
        const std::size_t close = authority.find(']');
        return close == std::string_view::npos ? std::string() : std::string(authority.substr(1, close - 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

struct CurlURLDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlURLHandle = std::unique_ptr<CURLU, CurlURLDeleter>;

std::optional<std::string> curlPart(CURLU* handle, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr)
        return std::nullopt;
    // libcurl allocates the value, so it is copied into a string and then released with curl_free.
    std::string out(value);
    curl_free(value);
    return out;
}

} // namespace

bool isParsableURL(std::string_view text) {
    if (text.empty())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool allowed =
            isAlpha(c) || isDigit(c) || std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
        if (c == '%') {
            // Both digits must lie inside the text: "%4" fails, while "%41" passes and the index
            // skips its two digits.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            i += 2;
        } else if (!allowed) {
            return false;
        }
    }
    // A scheme, when there is one (a ":" before any "/", "?" or "#"), starts with a letter.
    const std::size_t colon = text.find(':');
    const std::size_t stop = text.find_first_of("/?#");
    // A colon after one of the stop characters belongs to a path, query or fragment, so "a/b:c"
    // passes as a relative reference, while "1a:b" and ":x" are refused.
    if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop)) {
        std::string_view scheme = text.substr(0, colon);
        if (scheme.empty() || !isAlpha(scheme.front()))
            return false;
        for (char c : scheme) {
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
                return false;
        }
    }
    return true;
}

// scheme_ is worked out from text_, not from the moved argument, so text_ must stay declared
// before scheme_ in the class. Each early return leaves both host fields empty.
URL::URL(std::string text) : text_(std::move(text)), scheme_(schemeOf(text_)) {
    if (scheme_.empty())
        return;
    std::string written = authorityHost(text_, scheme_.size());
    std::string host = UnicodeText::asciiLowercased(written);
    if (host.empty())
        return;
    // The host is only trusted when the HTTP client reads the same one out of the text.
    CurlURLHandle handle(curl_url());
    // The flag lets libcurl parse schemes it has no transfer support for, so their hosts can be
    // compared too.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return;
    std::optional<std::string> curlHost = curlPart(handle.get(), CURLUPART_HOST);
    if (!curlHost)
        return;
    std::string theirs = UnicodeText::asciiLowercased(*curlHost);
    // libcurl gives an IPv6 host with its brackets, authorityHost without; they are taken off
    // before comparing.
    if (theirs.size() >= 2 && theirs.front() == '[' && theirs.back() == ']')
        theirs = theirs.substr(1, theirs.size() - 2);
    if (theirs == host) {
        host_ = std::move(host);
        hostAsWritten_ = std::move(written);
    }
}

std::optional<URL> URL::parse(std::string_view text) {
    if (!isParsableURL(text))
        return std::nullopt;
    return URL(std::string(text));
}

// The constructor is called directly, so isParsableURL is not run on the encoded path.
URL URL::fileURL(const std::filesystem::path& path) { return URL(FileURL::encode(path)); }

std::string URL::path() const {
    std::string_view rest = text_;
    if (hasScheme())
        rest.remove_prefix(scheme_.size() + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t end = rest.find_first_of("/?#");
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return std::string(rest.substr(0, rest.find_first_of("?#")));
}

std::optional<std::filesystem::path> URL::filePath() const {
    if (!isFileURL())
        return std::nullopt;
    return FileURL::decode(text_);
}

std::optional<URL> URL::resolved(const URL& base) const {
    if (hasScheme())
        return *this;
    CurlURLHandle handle(curl_url());
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, base.text_.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    std::optional<std::string> absolute = curlPart(handle.get(), CURLUPART_URL);
    if (!absolute)
        return std::nullopt;
    return URL::parse(*absolute);
}

bool isLoopbackHost(std::string_view host) {
    // The whole host must match and brackets are not removed: "::1" passes and "[::1]" does not,
    // which fits the form that URL::host() returns.
    const std::string h = UnicodeText::asciiLowercased(host);
    return h == "localhost" || h == "127.0.0.1" || h == "::1";
}

} // namespace nuvik
