#include "NuvikCore/Launch/LogRedactor.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

#include <unicode/regex.h>
#include <unicode/utext.h>

#include "NuvikCore/Base/LiteralScreen.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Platform/PlatformPaths.h"

namespace nuvik::LogRedactor {

namespace {

// The key words of a secret's name. The name may end in one (DB_PASSWORD, access_token, x-api-key,
// clientSecret) but never hold one inside a longer word (mytoken) or before more letters (tokens).
constexpr std::string_view keyWords = "(password|passwd|passphrase|pwd|token|secret|api[_-]?key|auth[_-]?code|"
                                      "session[_-]?id|private[_-]?key|access[_-]?key|secret[_-]?key|"
                                      "steamloginsecure)";
// Texts that every match of a key word holds, for the screening.
constexpr std::string_view keyWordTexts[] = {"pass", "pwd",     "token",   "secret", "api",
                                             "auth", "session", "private", "access", "steamlogin"};
// Where a key word may start: a word boundary, after "_" inside a name, or at a camel-case hump.
constexpr std::string_view keyWordStart = R"((?:\b|(?<=_)|(?<=(?-i:[a-z0-9]))(?=(?-i:[A-Z]))))";
// A value: a quoted string (a double-quoted one may escape a quote; an unclosed one runs to the end of
// the line) or a run of non-space characters.
constexpr std::string_view secretValue = R"(("(?:[^"\\\r\n]|\\.)*(?:"|$|(?=[\r\n]))|'[^'\r\n]*(?:'|$|(?=[\r\n]))|\S+))";
// The separator between a name and its value, also in full width.
constexpr std::string_view assignment = R"((["']?\s*[=:\x{FF1A}\x{FF1D}]\s*))";

// The key words as they may also be written to slip past a plain search: each letter also in full
// width (the case-insensitive match covers both cases), zero-width characters between letters, and
// the full-width forms of "_" and "-".
std::string evasiveSpellings(std::string_view pattern) {
    constexpr std::string_view zeroWidth = R"([\x{00AD}\x{200B}-\x{200D}\x{2060}\x{FEFF}]*)";
    std::string result;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (pattern.substr(i, 5) == "[_-]") {
            result += R"([_\-\x{FF3F}\x{FF0D}])";
            i += 4;
        } else if (c >= 'a' && c <= 'z') {
            char fullWidth[16];
            std::snprintf(fullWidth, sizeof fullWidth, "\\x{%04X}", 0xFF41 + (c - 'a'));
            result += "(?:";
            result += c;
            result += '|';
            result += fullWidth;
            result += ')';
            result += zeroWidth;
        } else {
            result += c;
        }
    }
    return result;
}

struct Rule {
    std::string source;
    // The same pattern for a line of ASCII alone, where the non-ASCII spellings cannot occur and
    // would only slow the match; empty when it is the same.
    std::string asciiSource;
    // The group that the replacement stands for; 0 replaces the whole match.
    int32_t replacedGroup;
    std::string_view replacement;
    // Texts (ASCII, any letter case) of which every match on an ASCII line holds one.
    std::vector<std::string_view> screenTexts;
};

std::string concatenated(std::initializer_list<std::string_view> pieces) {
    std::string result;
    for (const auto piece : pieces)
        result += piece;
    return result;
}

enum RuleIndex {
    secretRule,
    secretArgumentRule,
    loginArgumentRule,
    authorizationRule,
    urlPasswordRule,
    urlCodeRule,
    steamIDRule,
    steamTextIDRule,
    steamAccountIDRule,
    ruleCount
};

// In the order they run; the home folder has gone before them.
const Rule& rule(RuleIndex index) {
    static const Rule* const rules = [] {
        const std::vector<std::string_view> keyWordScreen(std::begin(keyWordTexts), std::end(keyWordTexts));
        return new Rule[ruleCount]{
            // A key word, an optional closing quote (JSON and similar write "password": "x"), the separator
            // with its white space, then the value.
            {concatenated({"(?i)", keyWordStart, evasiveSpellings(keyWords), assignment, secretValue}),
             concatenated({"(?i)", keyWordStart, keyWords, R"((["']?\s*[=:]\s*))", secretValue}), 3, "<redacted>",
             keyWordScreen},
            // A two-part argument: an option of its own whose name ends in a key word ("-password hunter2",
            // "--db-token x", "/passphrase x"), white space, then the value.
            {concatenated({R"((?i)(?<![^\s"'])(?:--?|/)[\w.-]{0,64}?)", keyWordStart, evasiveSpellings(keyWords),
                           R"((["']?\s+))", secretValue}),
             concatenated(
                 {R"((?i)(?<![^\s"'])(?:--?|/)[\w.-]{0,64}?)", keyWordStart, keyWords, R"((["']?\s+))", secretValue}),
             3, "<redacted>", keyWordScreen},
            // A store client's sign-in on its command line ("-login user password", "+login user password"):
            // the password, unless the next word is another option.
            {R"((?i)((?<![^\s"'])[-+]login\s+(?![-+])\S+\s+)((?![-+])(?:"[^"]*"|\S+)))",
             {},
             2,
             "<redacted>",
             {"-login", "+login"}},
            // An authorisation header: its name, separator, optional scheme ("Bearer", "Basic"...) and the
            // credentials.
            {R"((?i)\b((?:proxy-)?authorization["']?\s*[=:]\s*["']?(?:[a-z]+\s+)?)([^\s"']+))",
             {},
             2,
             "<redacted>",
             {"authorization"}},
            // The password in a URL's user information (scheme://user:password@host), up to the last "@"
            // before the path.
            {R"((?i)\b([a-z][a-z0-9+.-]{0,31}://[^\s/?#@:]*:)([^\s/?#]+)@)", {}, 2, "<redacted>", {"://"}},
            // The one-time code of a sign-in that an address carries back ("...callback?code=4/0Ad...").
            {R"((?i)([?&]code=)([^\s&#"'<>]+))", {}, 2, "<redacted>", {"?code=", "&code="}},
            {R"(\b7656119\d{10}\b)", {}, 0, "<steamid>", {"7656119"}},
            // The same account in its older text forms: STEAM_0:1:4491990 and [U:1:8983981].
            {R"(\bSTEAM_[0-5]:[01]:\d+\b)", {}, 0, "<steamid>", {"steam_"}},
            {R"(\[U:1:\d+(?::\d+)?\])", {}, 0, "<steamid>", {"[u:1:"}},
        };
    }();
    return rules[index];
}

// Which rules may match an ASCII line, in one pass over its bytes.
std::vector<std::pair<std::string, unsigned>> ruleScreenTexts() {
    std::vector<std::pair<std::string, unsigned>> texts;
    for (int i = 0; i < ruleCount; ++i) {
        for (const auto text : rule(static_cast<RuleIndex>(i)).screenTexts)
            texts.emplace_back(std::string(text), static_cast<unsigned>(i));
    }
    return texts;
}

const LiteralScreen& ruleScreen() {
    static const LiteralScreen* const screen = new LiteralScreen(ruleScreenTexts());
    return *screen;
}

// The compiled patterns are shared and immutable; each thread matches with its own matchers.
struct Patterns {
    // Per rule: the pattern for any text, and the one for ASCII text.
    std::unique_ptr<icu::RegexPattern> compiled[ruleCount][2];
    Patterns() {
        for (int i = 0; i < ruleCount; ++i) {
            const Rule& r = rule(static_cast<RuleIndex>(i));
            compiled[i][0] = UnicodeText::constantPattern(r.source);
            compiled[i][1] = UnicodeText::constantPattern(r.asciiSource.empty() ? r.source : r.asciiSource);
        }
    }
};

// Never destroyed: detached reader threads may still redact while the process exits.
const Patterns& patterns() {
    static const Patterns* const shared = new Patterns;
    return *shared;
}

struct Matchers {
    std::unique_ptr<icu::RegexMatcher> matchers[ruleCount][2];

    Matchers() {
        for (int i = 0; i < ruleCount; ++i) {
            for (int ascii = 0; ascii < 2; ++ascii) {
                UErrorCode status = U_ZERO_ERROR;
                matchers[i][ascii].reset(patterns().compiled[i][ascii]->matcher(status));
                if (U_FAILURE(status) || !matchers[i][ascii])
                    throw std::runtime_error(std::string("cannot create a redaction matcher: ") + u_errorName(status));
            }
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
// The length of a path separator that starts at `at`: "/" or "\\", or either percent-encoded; 0 if none.
size_t separatorAt(std::string_view text, size_t at) {
    if (at >= text.size())
        return 0;
    if (text[at] == '/' || text[at] == '\\')
        return 1;
    if (text[at] == '%' && at + 2 < text.size()) {
        const char high = text[at + 1];
        const char low = UnicodeText::asciiLowercased(text[at + 2]);
        if ((high == '2' && low == 'f') || (high == '5' && low == 'c'))
            return 3;
    }
    return 0;
}

// The length of a separator that ends at `end`, looking no further back than `floor`; 0 if none.
size_t separatorBefore(std::string_view text, size_t floor, size_t end) {
    if (end > floor && (text[end - 1] == '/' || text[end - 1] == '\\'))
        return 1;
    if (end >= floor + 3 && separatorAt(text, end - 3) == 3)
        return 3;
    return 0;
}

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

// How a run of separators between two parts of a path was written.
struct SeparatorRun {
    size_t end = 0;
    size_t separators = 0;
    bool backslash = false;
    // Percent-encoded separators or "." parts: never the plain spelling.
    bool unusual = false;
};

// The separators and "." parts that start at `at` ("/", "//", "\\", "%2F", "/./"...).
SeparatorRun separatorsFrom(std::string_view text, size_t at) {
    SeparatorRun run{at};
    for (;;) {
        if (const size_t length = separatorAt(text, run.end)) {
            run.backslash |= text[run.end] == '\\';
            run.unusual |= length > 1;
            run.end += length;
            ++run.separators;
        } else if (run.separators > 0 && run.end < text.size() && text[run.end] == '.' &&
                   separatorAt(text, run.end + 1) > 0) {
            run.unusual = true;
            ++run.end;
        } else {
            return run;
        }
    }
}

// The home folder in the other spellings a log holds. Wine writes it as Windows sees it: Z:\home\al,
// z:/home/al, \\?\unix\home\al, \??\Z:\home\al, with every backslash doubled in its debug lines;
// addresses encode it (%2Fhome%2Fal); paths put together from pieces double their separators or keep
// "." parts (//home//al, /home/./al). Each such spelling, from its root to the last part of the home
// path, becomes "~"; the plain spelling is left to replaceHomePath.
bool replaceHomeSpellings(std::string& text, std::string_view home) {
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
        // Separators (and "." parts between them) before the first part.
        bool backslash = false;
        size_t separators = 0;
        size_t runStart = found;
        // The separator just before the first part, and whether it is encoded.
        size_t lastSeparator = found;
        bool encodedBefore = false;
        for (;;) {
            if (const size_t length = separatorBefore(view, copied, runStart)) {
                runStart -= length;
                backslash |= view[runStart] == '\\';
                if (separators++ == 0) {
                    lastSeparator = runStart;
                    encodedBefore = length > 1;
                }
            } else if (separators > 0 && runStart > copied + 1 && view[runStart - 1] == '.' &&
                       separatorBefore(view, copied, runStart - 1) > 0) {
                --runStart;
            } else {
                break;
            }
        }
        // Then separators and each further part.
        size_t end = found + parts.front().size();
        bool whole = separators > 0;
        bool unusualInside = false;
        for (size_t i = 1; whole && i < parts.size(); ++i) {
            const SeparatorRun run = separatorsFrom(view, end);
            backslash |= run.backslash;
            unusualInside |= run.unusual || run.separators > 1;
            whole = run.separators > 0 && view.substr(run.end, parts[i].size()) == parts[i];
            end = run.end + parts[i].size();
        }
        const size_t rootStart = whole ? wineRootStart(view, copied, runStart) : runStart;
        size_t replaceFrom = rootStart;
        if (whole && !backslash && rootStart == runStart) {
            // Without a Windows root, what comes before the path's own first separator stays, as the
            // plain search leaves it ("file://~"), and the plain spelling is not this function's.
            replaceFrom = lastSeparator;
            whole = encodedBefore || unusualInside;
        }
        if (!whole) {
            found = view.find(parts.front(), found + 1);
            continue;
        }
        result.append(view, copied, replaceFrom - copied);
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
// The first part of the home path ("home" of /home/al): every spelling of the path holds it.
std::string_view firstPart(std::string_view home) {
    const size_t start = home.find_first_not_of('/');
    if (start == std::string_view::npos)
        return {};
    return home.substr(start, home.find('/', start) - start);
}

// The group of the home path's first part in a home screen.
constexpr unsigned homeGroup = 63;
static_assert(ruleCount <= homeGroup);

// The rules' screen with the first part of one home path added, so that a line is looked at once
// for both. Null when that part cannot be screened for (shorter than three bytes, or not ASCII).
struct HomeScreen {
    bool built = false;
    std::string home;
    // Of `home`, found once rather than for every line.
    std::string_view first;
    std::unique_ptr<LiteralScreen> screen;
};

const HomeScreen& homeScreen(std::string_view home) {
    thread_local HomeScreen cached;
    if (!cached.built || cached.home != home) {
        cached.built = true;
        cached.home = std::string(home);
        cached.first = firstPart(cached.home);
        cached.screen.reset();
        if (cached.first.size() >= 3 && UnicodeText::isASCII(cached.first)) {
            auto texts = ruleScreenTexts();
            texts.emplace_back(std::string(cached.first), homeGroup);
            cached.screen = std::make_unique<LiteralScreen>(texts);
        }
    }
    return cached;
}

// What one look at a line tells: the rules that may match it, and whether it holds the first part
// of the home path (exactly, not just in some letter case).
struct Screening {
    LiteralScreen::Mask rules = LiteralScreen::everyGroup;
    bool holdsHome = false;
};

Screening screen(std::string_view text, std::string_view home, bool screened) {
    Screening result;
    std::string_view first;
    const LiteralScreen* withHome = nullptr;
    if (screened) {
        const HomeScreen& cached = homeScreen(home);
        first = cached.first;
        withHome = cached.screen.get();
    } else {
        first = firstPart(home);
    }
    if (withHome)
        result.rules = withHome->candidates(text);
    else if (screened)
        result.rules = ruleScreen().candidates(text);
    // The screen finds the part in any letter case: only a candidate for the exact search.
    const bool mayHoldHome =
        !first.empty() && (withHome ? (result.rules & (LiteralScreen::Mask{1} << homeGroup)) != 0 : true);
    result.holdsHome = mayHoldHome && ::memmem(text.data(), text.size(), first.data(), first.size()) != nullptr;
    if (screened)
        result.rules &= ~(LiteralScreen::Mask{1} << homeGroup);
    return result;
}

bool redactScreened(std::string& text, std::string_view home, bool screened) {
    bool changed = false;
    const Screening screening = screen(text, home, screened);
    LiteralScreen::Mask candidates = screening.rules;
    if (screening.holdsHome) {
        bool replaced = replaceHomeSpellings(text, home);
        replaced |= replaceHomePath(text, home);
        // The rules look at the text as it is after the home path has gone.
        if (replaced && screened)
            candidates = ruleScreen().candidates(text);
        changed |= replaced;
    }
    if (candidates == 0)
        return changed;
    Matchers& matchers = threadMatchers();
    const int ascii = UnicodeText::isASCII(text) ? 1 : 0;
    for (int index = 0; index < ruleCount; ++index) {
        if (candidates & (LiteralScreen::Mask{1} << index))
            changed |= applyRule(*matchers.matchers[index][ascii], rule(static_cast<RuleIndex>(index)), text);
    }
    return changed;
}
} // namespace

bool mayChange(std::string_view text, std::string_view home) {
    const Screening screening = screen(text, home, true);
    return screening.rules != 0 || screening.holdsHome;
}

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
