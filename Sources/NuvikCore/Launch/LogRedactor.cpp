#include "NuvikCore/Launch/LogRedactor.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/utext.h>

#include "NuvikCore/Platform/HostInfo.h"

namespace nuvik::LogRedactor {

namespace {

// A key word, an optional closing quote (JSON and similar write "password": "x"), the separator
// with its white space, then the value: a double-quoted string or a run of non-space characters.
constexpr const char* secretPattern =
    R"((?i)\b(password|passwd|pwd|token|secret|api[_-]?key|auth[_-]?code|session[_-]?id)(["']?\s*[=:]\s*)("[^"]*"|\S+))";
// An authorisation header: its name, separator, optional scheme ("Bearer", "Basic"...) and the credentials.
constexpr const char* authorizationPattern =
    R"((?i)\b((?:proxy-)?authorization["']?\s*[=:]\s*["']?(?:[a-z]+\s+)?)([^\s"']+))";
constexpr const char* steamIDPattern = R"(\b7656119\d{10}\b)";

struct Rule {
    const char* source;
    // The group that the replacement stands for; 0 replaces the whole match.
    int32_t replacedGroup;
    std::string_view replacement;
};

constexpr Rule secretRule{secretPattern, 3, "<redacted>"};
constexpr Rule authorizationRule{authorizationPattern, 2, "<redacted>"};
constexpr Rule steamIDRule{steamIDPattern, 0, "<steamid>"};

std::unique_ptr<icu::RegexPattern> compile(const char* source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, parseError, status));
    if (U_FAILURE(status) || !pattern) {
        throw std::logic_error(std::string("redaction pattern does not compile: ") + u_errorName(status));
    }
    return pattern;
}

// The compiled patterns are shared and immutable; each thread matches with its own matchers.
struct Patterns {
    std::unique_ptr<icu::RegexPattern> secret = compile(secretRule.source);
    std::unique_ptr<icu::RegexPattern> authorization = compile(authorizationRule.source);
    std::unique_ptr<icu::RegexPattern> steamID = compile(steamIDRule.source);
};

// Never destroyed: detached reader threads may still redact while the process exits.
const Patterns& patterns() {
    static const Patterns* const shared = new Patterns;
    return *shared;
}

struct Matchers {
    std::unique_ptr<icu::RegexMatcher> secret, authorization, steamID;

    static std::unique_ptr<icu::RegexMatcher> make(const icu::RegexPattern& pattern) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
        if (U_FAILURE(status) || !matcher) {
            throw std::runtime_error(std::string("cannot create a redaction matcher: ") + u_errorName(status));
        }
        return matcher;
    }
    Matchers()
        : secret(make(*patterns().secret)), authorization(make(*patterns().authorization)),
          steamID(make(*patterns().steamID)) {}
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
bool endsWithFolded(std::string_view text, size_t end, std::string_view lowerWord) {
    if (end < lowerWord.size())
        return false;
    const size_t start = end - lowerWord.size();
    for (size_t i = 0; i < lowerWord.size(); ++i) {
        if ((static_cast<unsigned char>(text[start + i]) | 0x20) != static_cast<unsigned char>(lowerWord[i])) {
            return false;
        }
    }
    return true;
}

bool hasNonASCII(std::string_view text) {
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull)
            return true;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return true;
    }
    return false;
}

// Whether a key word can end just before the separator at `separator`: every match of the secret and
// authorisation patterns has one there, with at most quotes and white space between.
bool keyWordBefore(std::string_view text, size_t separator) {
    size_t end = separator;
    while (end > 0) {
        const auto c = static_cast<unsigned char>(text[end - 1]);
        // More than the patterns allow (all ASCII control spaces), which only lets more lines through.
        const bool skippable =
            c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == '"' || c == '\'';
        if (!skippable)
            break;
        --end;
    }
    // The endings of password, passwd and pwd, token, secret, the api-key, auth-code and session-id
    // forms, and the authorisation header.
    constexpr std::string_view endings[] = {"word", "wd", "token", "secret", "key", "code", "id", "authorization"};
    for (const auto ending : endings) {
        if (endsWithFolded(text, end, ending))
            return true;
    }
    return false;
}

struct Screening {
    bool secretPossible = false;
    bool steamIDPossible = false;
};

// Most log lines hold no secret at all; this pass lets them skip the regular expressions. It is
// conservative: a line it lets through may still have no match, and any non-ASCII text goes through,
// since case-insensitive matching folds some non-ASCII letters onto the key words' letters.
Screening screen(std::string_view text) {
    Screening result;
    result.steamIDPossible = text.find("7656119") != std::string_view::npos;
    if (hasNonASCII(text)) {
        result.secretPossible = true;
        return result;
    }
    for (const char separator : {':', '='}) {
        const char* const end = text.data() + text.size();
        for (const char* p = text.data(); p < end; ++p) {
            p = static_cast<const char*>(std::memchr(p, separator, static_cast<size_t>(end - p)));
            if (!p)
                break;
            if (keyWordBefore(text, static_cast<size_t>(p - text.data()))) {
                result.secretPossible = true;
                return result;
            }
        }
    }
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
    bool changed = replaceHomePath(text, home);
    const Screening screening = screened ? screen(text) : Screening{true, true};
    if (!screening.secretPossible && !screening.steamIDPossible)
        return changed;
    Matchers& matchers = threadMatchers();
    if (screening.secretPossible) {
        changed |= applyRule(*matchers.secret, secretRule, text);
        changed |= applyRule(*matchers.authorization, authorizationRule, text);
    }
    if (screening.steamIDPossible)
        changed |= applyRule(*matchers.steamID, steamIDRule, text);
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
