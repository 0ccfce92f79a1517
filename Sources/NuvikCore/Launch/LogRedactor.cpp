#include "NuvikCore/Launch/LogRedactor.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

#include <unicode/regex.h>
#include <unicode/utext.h>

#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Platform/PlatformPaths.h"

namespace nuvik::LogRedactor {

namespace {

// The key words of a secret's name. The name may end in one (DB_PASSWORD, access_token, x-api-key,
// clientSecret) but never hold one inside a longer word (mytoken) or before more letters (tokens).
constexpr std::string_view keyWords = "(password|passwd|passphrase|pwd|token|secret|api[_-]?key|auth[_-]?code|"
                                      "session[_-]?id|private[_-]?key|access[_-]?key|secret[_-]?key)";
// Where a key word may start: a word boundary, after "_" inside a name, or at a camel-case hump.
constexpr std::string_view keyWordStart = R"((?:\b|(?<=_)|(?<=(?-i:[a-z0-9]))(?=(?-i:[A-Z]))))";
// A value: a quoted string (a double-quoted one may escape a quote; an unclosed one runs to the end of
// the line) or a run of non-space characters.
constexpr std::string_view secretValue = R"(("(?:[^"\\\r\n]|\\.)*(?:"|$|(?=[\r\n]))|'[^'\r\n]*(?:'|$|(?=[\r\n]))|\S+))";

struct Rule {
    std::string source;
    // The group that the replacement stands for; 0 replaces the whole match.
    int32_t replacedGroup;
    std::string_view replacement;
};

std::string concatenated(std::initializer_list<std::string_view> pieces) {
    std::string result;
    for (const auto piece : pieces)
        result += piece;
    return result;
}

enum RuleIndex { secretRule, secretArgumentRule, authorizationRule, urlPasswordRule, steamIDRule, ruleCount };

// In the order they run; the home folder has gone before them.
const Rule& rule(RuleIndex index) {
    static const Rule* const rules = new Rule[ruleCount]{
        // A key word, an optional closing quote (JSON and similar write "password": "x"), the separator
        // with its white space, then the value.
        {concatenated({"(?i)", keyWordStart, keyWords, R"((["']?\s*[=:]\s*))", secretValue}), 3, "<redacted>"},
        // A two-part argument: an option of its own whose name ends in a key word ("-password hunter2",
        // "--db-token x", "/passphrase x"), white space, then the value.
        {concatenated(
             {R"((?i)(?<![^\s"'])(?:--?|/)[\w.-]{0,64}?)", keyWordStart, keyWords, R"((["']?\s+))", secretValue}),
         3, "<redacted>"},
        // An authorisation header: its name, separator, optional scheme ("Bearer", "Basic"...) and the
        // credentials.
        {R"((?i)\b((?:proxy-)?authorization["']?\s*[=:]\s*["']?(?:[a-z]+\s+)?)([^\s"']+))", 2, "<redacted>"},
        // The password in a URL's user information (scheme://user:password@host), up to the last "@"
        // before the path.
        {R"((?i)\b([a-z][a-z0-9+.-]{0,31}://[^\s/?#@:]*:)([^\s/?#]+)@)", 2, "<redacted>"},
        {R"(\b7656119\d{10}\b)", 0, "<steamid>"},
    };
    return rules[index];
}

// The compiled patterns are shared and immutable; each thread matches with its own matchers.
struct Patterns {
    std::unique_ptr<icu::RegexPattern> compiled[ruleCount];
    Patterns() {
        for (int i = 0; i < ruleCount; ++i)
            compiled[i] = UnicodeText::constantPattern(rule(static_cast<RuleIndex>(i)).source);
    }
};

// Never destroyed: detached reader threads may still redact while the process exits.
const Patterns& patterns() {
    static const Patterns* const shared = new Patterns;
    return *shared;
}

struct Matchers {
    std::unique_ptr<icu::RegexMatcher> matchers[ruleCount];

    Matchers() {
        for (int i = 0; i < ruleCount; ++i) {
            UErrorCode status = U_ZERO_ERROR;
            matchers[i].reset(patterns().compiled[i]->matcher(status));
            if (U_FAILURE(status) || !matchers[i])
                throw std::runtime_error(std::string("cannot create a redaction matcher: ") + u_errorName(status));
        }
    }
};

Matchers& threadMatchers() {
    thread_local Matchers matchers;
    return matchers;
}

// Replaces every match of the rule in the UTF-8 text, working on byte offsets so that bytes outside
// the matches stay exactly as they were (also ill-formed ones).
bool applyRule(icu::RegexMatcher& matcher, const Rule& rule, std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UText input = UTEXT_INITIALIZER;
    utext_openUTF8(&input, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status))
        return false;
    matcher.reset(&input);
    std::string result;
    size_t copied = 0;
    bool changed = false;
    while (matcher.find(status) && U_SUCCESS(status)) {
        const int64_t replacedStart = matcher.start64(rule.replacedGroup, status);
        const int64_t replacedEnd = matcher.end64(rule.replacedGroup, status);
        if (U_FAILURE(status) || replacedStart < 0)
            break;
        if (!changed)
            result.reserve(text.size() + 16);
        changed = true;
        result.append(text, copied, static_cast<size_t>(replacedStart) - copied);
        result.append(rule.replacement);
        copied = static_cast<size_t>(replacedEnd);
    }
    // The matcher keeps a shallow clone of the input; it is not read again before the next reset.
    utext_close(&input);
    if (!changed)
        return false;
    result.append(text, copied, std::string::npos);
    text.swap(result);
    return true;
}

bool replaceHomePath(std::string& text, std::string_view home) {
    if (home.empty() || home == "/")
        return false;
    size_t found = text.find(home);
    if (found == std::string::npos)
        return false;
    std::string result;
    result.reserve(text.size());
    size_t copied = 0;
    while (found != std::string::npos) {
        result.append(text, copied, found - copied);
        result += '~';
        copied = found + home.size();
        found = text.find(home, copied);
    }
    result.append(text, copied, std::string::npos);
    text.swap(result);
    return true;
}

// Whether text[0, end) ends with the word, ASCII letters compared without regard to case.
bool endsWithFolded(std::string_view text, size_t end, std::string_view word) {
    return end >= word.size() &&
           UnicodeText::equalsIgnoringASCIICase(text.substr(end - word.size(), word.size()), word);
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIAlphanumeric(char c) { return isASCIILetter(c) || (c >= '0' && c <= '9'); }
bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// How many times `c` repeats just before `end`, looking no further back than `floor`.
size_t runBefore(std::string_view text, size_t floor, size_t end, char c) {
    size_t start = end;
    while (start > floor && text[start - 1] == c)
        --start;
    return end - start;
}

// Where the Windows-side start of a path that ends at `end` begins: a drive ("Z:", any case) or the
// "unix" of an NT path, after an NT prefix ("\\?\" or "\??\", its backslashes doubled when a debug
// line escapes them). `end` when there is none.
size_t wineRootStart(std::string_view text, size_t floor, size_t end) {
    size_t start;
    const bool drive = end >= floor + 2 && text[end - 1] == ':' && isASCIILetter(text[end - 2]) &&
                       (end == floor + 2 || !isASCIIAlphanumeric(text[end - 3]));
    if (drive)
        start = end - 2;
    else if (end >= floor + 4 && endsWithFolded(text, end, "unix"))
        start = end - 4;
    else
        return end;
    size_t p = start;
    const size_t inner = runBefore(text, floor, p, '\\');
    p -= inner;
    const size_t marks = runBefore(text, floor, p, '?');
    p -= marks;
    const size_t outer = runBefore(text, floor, p, '\\');
    if (inner > 0 && (marks == 1 || marks == 2) && outer > 0)
        return p - outer;
    // "unix" counts only inside an NT path.
    return drive ? start : end;
}

// Wine writes the home folder as Windows sees it: Z:\home\al, z:/home/al, \\?\unix\home\al,
// \??\Z:\home\al, and with every backslash doubled in its debug lines. Each such spelling, from its
// root to the last part of the home path, becomes "~"; the plain spelling is left to replaceHomePath.
bool replaceWineHomeSpellings(std::string& text, std::string_view home) {
    std::vector<std::string_view> parts;
    for (size_t start = 0; start < home.size();) {
        size_t end = home.find('/', start);
        if (end == std::string_view::npos)
            end = home.size();
        if (end > start)
            parts.push_back(home.substr(start, end - start));
        start = end + 1;
    }
    if (parts.empty())
        return false;
    const std::string_view view(text);
    size_t found = view.find(parts.front());
    if (found == std::string_view::npos)
        return false;
    std::string result;
    size_t copied = 0;
    while (found != std::string_view::npos) {
        // Separators before the first part, then separators and each further part.
        bool backslash = false;
        size_t runStart = found;
        while (runStart > copied && isPathSeparator(view[runStart - 1]))
            backslash |= view[--runStart] == '\\';
        size_t end = found + parts.front().size();
        bool whole = runStart < found;
        for (size_t i = 1; whole && i < parts.size(); ++i) {
            size_t next = end;
            while (next < view.size() && isPathSeparator(view[next]))
                backslash |= view[next++] == '\\';
            whole = next > end && view.substr(next, parts[i].size()) == parts[i];
            end = next + parts[i].size();
        }
        const size_t rootStart = whole ? wineRootStart(view, copied, runStart) : runStart;
        if (!whole || (!backslash && rootStart == runStart)) {
            found = view.find(parts.front(), found + 1);
            continue;
        }
        result.append(view, copied, rootStart - copied);
        result += '~';
        copied = end;
        found = view.find(parts.front(), end);
    }
    if (copied == 0)
        return false;
    result.append(view, copied, std::string_view::npos);
    text.swap(result);
    return true;
}

// More than the patterns' white space (all ASCII control spaces), which only lets more lines through.
bool isSpaceForScreening(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F); }

// Whether a secret's key word, or the authorisation header's name, can end at `end`.
bool keyWordEndsAt(std::string_view text, size_t end) {
    // The endings of password, passwd and pwd, passphrase, token, secret, every "key" form, auth-code,
    // session-id, and the authorisation header.
    constexpr std::string_view endings[] = {"word", "wd",   "phrase", "token",        "secret",
                                            "key",  "code", "id",     "authorization"};
    for (const auto ending : endings) {
        if (endsWithFolded(text, end, ending))
            return true;
    }
    return false;
}

// Whether a key word can end just before the separator at `separator`: every match of the secret and
// authorisation patterns has one there, with at most quotes and white space between.
bool keyWordBeforeSeparator(std::string_view text, size_t separator) {
    size_t end = separator;
    while (end > 0) {
        const auto c = static_cast<unsigned char>(text[end - 1]);
        if (!isSpaceForScreening(c) && c != '"' && c != '\'')
            break;
        --end;
    }
    return keyWordEndsAt(text, end);
}

// Whether the option that may start at `dash` ("-", "--" or "/" after white space or a quote) has a
// name ending in a key word and is followed by white space, as a two-part argument is.
bool secretOptionAt(std::string_view text, size_t dash) {
    if (dash > 0) {
        const auto before = static_cast<unsigned char>(text[dash - 1]);
        if (!isSpaceForScreening(before) && before != '"' && before != '\'')
            return false;
    }
    size_t end = dash + 1;
    while (end < text.size() &&
           (isASCIIAlphanumeric(text[end]) || text[end] == '_' || text[end] == '.' || text[end] == '-'))
        ++end;
    size_t after = end;
    if (after < text.size() && (text[after] == '"' || text[after] == '\''))
        ++after;
    return after < text.size() && isSpaceForScreening(static_cast<unsigned char>(text[after])) &&
           keyWordEndsAt(text, end);
}

struct Screening {
    bool secretPossible = false;
    bool steamIDPossible = false;
};

// Calls `found` with the position of every `c` in the text until it returns true; returns whether it did.
template <class Found> bool anyOccurrence(std::string_view text, char c, Found found) {
    const char* const end = text.data() + text.size();
    for (const char* p = text.data(); p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
        if (!p)
            return false;
        if (found(static_cast<size_t>(p - text.data())))
            return true;
    }
    return false;
}

// Most log lines hold no secret at all; this pass lets them skip the regular expressions. It is
// conservative: a line it lets through may still have no match, and any non-ASCII text goes through,
// since case-insensitive matching folds some non-ASCII letters onto the key words' letters.
Screening screen(std::string_view text) {
    Screening result;
    result.steamIDPossible = text.find("7656119") != std::string_view::npos;
    if (!UnicodeText::isASCII(text)) {
        result.secretPossible = true;
        return result;
    }
    const size_t scheme = text.find("://");
    const auto separator = [&](size_t at) { return keyWordBeforeSeparator(text, at); };
    const auto option = [&](size_t at) { return secretOptionAt(text, at); };
    result.secretPossible = (scheme != std::string_view::npos && text.find('@', scheme) != std::string_view::npos) ||
                            anyOccurrence(text, ':', separator) || anyOccurrence(text, '=', separator) ||
                            anyOccurrence(text, '-', option) || anyOccurrence(text, '/', option);
    return result;
}

} // namespace

const std::string& homePath() {
    // Never destroyed, like the patterns.
    static const std::string* const home = [] {
        std::string path = PlatformPaths::homeDirectory().string();
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return new std::string(std::move(path));
    }();
    return *home;
}

namespace {
bool redactScreened(std::string& text, std::string_view home, bool screened) {
    bool changed = replaceWineHomeSpellings(text, home);
    changed |= replaceHomePath(text, home);
    const Screening screening = screened ? screen(text) : Screening{true, true};
    if (!screening.secretPossible && !screening.steamIDPossible)
        return changed;
    Matchers& matchers = threadMatchers();
    for (const RuleIndex index : {secretRule, secretArgumentRule, authorizationRule, urlPasswordRule, steamIDRule}) {
        const bool possible = index == steamIDRule ? screening.steamIDPossible : screening.secretPossible;
        if (possible)
            changed |= applyRule(*matchers.matchers[index], rule(index), text);
    }
    return changed;
}
} // namespace

bool redactInPlace(std::string& text, std::string_view home) { return redactScreened(text, home, true); }

std::string detail::redactWithoutScreening(std::string_view text, std::string_view home) {
    std::string result(text);
    redactScreened(result, home, false);
    return result;
}

std::string redact(std::string_view text, std::string_view home) {
    std::string result(text);
    redactInPlace(result, home);
    return result;
}

} // namespace nuvik::LogRedactor
