/*
 * Finds installed store games and turns them into library entries. Data moves in stages: the
 * manifest functions list files, the read functions load and parse one file, `steamGame` and
 * `epicGame` judge its content, and `installedGames` collects and sorts what they accept.
 * `newEntries` then makes entries for the games the library does not have yet. A stage that
 * refuses a file answers none and may leave a reason in `problem`; an empty reason marks a file
 * left out on purpose, which is not reported. The smaller stages are also what StoreDownloads is
 * built on.
 */
#include "NuvikCore/Stores/StoreLibraryScanner.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <limits>
#include <set>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/Hashing.h"
#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Installers/WineBehaviour.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

// Callers that do not want a reason pass null, so every failure path can call this without a check
// of its own.
void note(std::string* problem, std::string text) {
    if (problem)
        *problem = std::move(text);
}

// Answers "the first position at or after x where the test stops holding" for calls whose x never
// decreases, scanning each byte at most once. Each use in the reader calls from one place only, and
// those places see ever larger positions, which keeps the whole read linear even on texts made to
// fail at every line.
class ForwardScan {
public:
    // Everything between `start_` and `end_` is known to pass the test, so a position inside that
    // range has the same answer and is not scanned again. `step` returns how many bytes to
    // advance, or 0 to stop, and positions must lie where a character begins.
    template <class Step> std::size_t from(std::size_t x, std::string_view text, Step step) {
        if (x >= start_ && x <= end_)
            return end_;
        start_ = x;
        end_ = x;
        while (end_ < text.size()) {
            const std::size_t length = step(end_);
            if (length == 0)
                break;
            end_ += length;
        }
        return end_;
    }

private:
    // Starting with 1 and 0 makes the range empty, so the first call scans even when it asks for
    // position 0.
    std::size_t start_ = 1;
    std::size_t end_ = 0;
};

std::string fileName(const fs::path& file) { return file.filename().string(); }

} // namespace

// Reads the quoted pairs as a flat list. Braces are not tracked: a section name such as "AppState"
// is followed by "{" instead of a second quote, so it gives no pair, while pairs inside nested
// sections are read like outer ones.
std::map<std::string, std::string> StoreLibraryScanner::keyValues(std::string_view text) {
    std::map<std::string, std::string> pairs;
    const std::size_t size = text.size();
    // One scanner for each search, because each remembers a single range and the searches stand at
    // different positions in the text.
    ForwardScan leadingSpace, keyEnd, separatingSpace, valueEnd, lineEnd;
    // \s of the pattern the reader follows is Unicode White_Space.
    auto white = [&](std::size_t at) { return UnicodeText::whiteSpaceLength(text, at); };
    auto notQuote = [&](std::size_t at) -> std::size_t { return text[at] == '"' ? 0 : 1; };
    // A line may begin after LF, VT, FF, CR, NEL, LINE SEPARATOR or PARAGRAPH SEPARATOR. A CR LF pair
    // gives one extra start between the two, which reads the same as the start after the LF.
    auto notBreak = [&](std::size_t at) -> std::size_t { return UnicodeText::lineBreakLength(text, at) == 0 ? 1 : 0; };

    std::size_t matchEnd = 0; // a pair never begins inside the previous one
    std::size_t lineStart = 0;
    while (lineStart < size) {
        if (lineStart >= matchEnd) {
            // ^\s*"([^"]+)"\s+"([^"]*)" from this line start; every part is decided without going back.
            const std::size_t open = leadingSpace.from(lineStart, text, white);
            // For "name" and "Half Life" in quotes with two tabs between them, `open` is 0,
            // `close` 5, `valueOpen` 8 and `valueClose` 18, which puts `matchEnd` at 19.
            if (open < size && text[open] == '"') {
                const std::size_t close = keyEnd.from(open + 1, text, notQuote);
                // The key must have at least one character; the value may be empty.
                if (close < size && close > open + 1) {
                    const std::size_t valueOpen = separatingSpace.from(close + 1, text, white);
                    // White space between key and value is required, but it may include line
                    // breaks, so a value can stand on the line after its key.
                    if (valueOpen > close + 1 && valueOpen < size && text[valueOpen] == '"') {
                        const std::size_t valueClose = valueEnd.from(valueOpen + 1, text, notQuote);
                        // Without a closing quote there is no pair. A value may run over several
                        // lines up to its quote.
                        if (valueClose < size) {
                            // `emplace` keeps the first value of a key, so a repetition further
                            // down, for instance in a nested section, does not replace it.
                            pairs.emplace(std::string(text.substr(open + 1, close - open - 1)),
                                          std::string(text.substr(valueOpen + 1, valueClose - valueOpen - 1)));
                            matchEnd = valueClose + 1;
                        }
                    }
                }
            }
        }
        // Searching from the end of the pair skips line breaks inside its value, so text within a
        // value is never taken for a new line. Anything else on the line where the pair ends is
        // passed over, a second pair included.
        const std::size_t breakAt = lineEnd.from(std::max(lineStart, matchEnd), text, notBreak);
        if (breakAt >= size)
            break;
        // Line breaks differ in length: LF is one byte in UTF-8, LINE SEPARATOR three.
        lineStart = breakAt + UnicodeText::lineBreakLength(text, breakAt);
    }
    return pairs;
}

std::optional<std::int64_t> StoreLibraryScanner::decimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Checking the digits after removing one sign refuses "+-5", a lone "-", and spaces anywhere
    // in the text.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Read as the magnitude, so that the most negative value fits as well.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // More digits than 64 bits can hold end here as none instead of wrapping round.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative)
        return magnitude <= largest ? std::optional<std::int64_t>(static_cast<std::int64_t>(magnitude)) : std::nullopt;
    // The negative side reaches one further than the positive: -9223372036854775808 fits,
    // +9223372036854775808 does not.
    if (magnitude > largest + 1)
        return std::nullopt;
    // The lowest value is returned directly, because its magnitude does not fit a signed 64-bit
    // integer and could not be negated.
    return magnitude == largest + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

bool StoreLibraryScanner::isSteamAppID(std::string_view text) { return UnicodeText::isNumberText(text); }

// `epicGame` puts these texts into a launch URL without escaping them. Characters with a meaning
// in a URL, such as "/", "?", "&" and "%", are therefore refused, and so is an empty text.
bool StoreLibraryScanner::isLaunchComponent(std::string_view text) {
    if (text.empty())
        return false;
    if (UnicodeText::isASCII(text)) {
        return std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
                   c == '.';
        });
    }
    // Ill-formed bytes become U+FFFD, which is no letter, mark or number.
    const icu::UnicodeString wide = UnicodeText::icuString(text);
    // Moves by whole code points, since a character beyond U+FFFF takes two UTF-16 units and half
    // of one would be no letter.
    for (std::int32_t at = 0; at < wide.length(); at = wide.moveIndex32(at, 1)) {
        const UChar32 c = wide.char32At(at);
        if (c != '-' && c != '_' && c != '.' && !UnicodeText::isAlphanumeric(static_cast<char32_t>(c)))
            return false;
    }
    return true;
}

// The "steamapps" folder is looked for beside the first Steam executable that exists, so without
// an installed launcher there is none. The `error_code` form of `exists` treats a path that cannot
// be examined as absent instead of throwing.
std::optional<fs::path> StoreLibraryScanner::steamAppsFolder(const WinePrefix& prefix) {
    for (const std::string& relative : executablePaths(GameStore::steam)) {
        const fs::path executable = prefix.path / WineBehaviour::driveC / relative;
        std::error_code ec;
        if (fs::exists(executable, ec))
            return executable.parent_path() / "steamapps";
    }
    return std::nullopt;
}

std::vector<fs::path> StoreLibraryScanner::steamManifests(const WinePrefix& prefix) {
    std::vector<fs::path> files;
    const auto folder = steamAppsFolder(prefix);
    if (!folder)
        return files;
    // A folder that cannot be listed gives an empty result: a launcher with no games yet is a
    // normal case.
    const auto entries = FolderWalker::list(*folder);
    if (!entries)
        return files;
    for (const FolderWalker::Entry& entry : *entries) {
        const std::string_view name = entry.name;
        const std::size_t dot = name.rfind('.');
        // Only the last extension counts, so "appmanifest_620.acf" is taken and
        // "appmanifest_620.acf.tmp" is not. The comparison is exact in letter case, unlike the one
        // for Epic's files.
        if (name.starts_with("appmanifest_") && dot != std::string_view::npos && name.substr(dot + 1) == "acf")
            files.push_back(*folder / entry.name);
    }
    return files;
}

std::vector<fs::path> StoreLibraryScanner::epicManifests(const WinePrefix& prefix) {
    std::vector<fs::path> files;
    const fs::path folder = prefix.path / epicManifestsFolder;
    const auto entries = FolderWalker::list(folder);
    if (!entries)
        return files;
    for (const FolderWalker::Entry& entry : *entries) {
        const std::string_view name = entry.name;
        const std::size_t dot = name.rfind('.');
        // A name that is all extension (".item") has none, as for any hidden file.
        if (dot != std::string_view::npos && dot > 0 && UnicodeText::lowercased(name.substr(dot + 1)) == "item")
            files.push_back(folder / entry.name);
    }
    return files;
}

std::optional<std::map<std::string, std::string>> StoreLibraryScanner::readSteamManifest(const fs::path& file,
                                                                                         std::string* problem) {
    std::error_code error;
    const auto text = readWholeFile(file, error);
    if (!text) {
        note(problem, "cannot be read (" + describeError(error) + ")");
        return std::nullopt;
    }
    // Checked before parsing, as `keyValues` steps through the text by the lengths of UTF-8
    // characters. One ill-formed sequence refuses the whole file.
    if (!UnicodeText::isWellFormedUTF8(*text)) {
        note(problem, "not UTF-8 text");
        return std::nullopt;
    }
    // Text without a single pair gives an empty map, not none; `steamGame` then reports the
    // missing app id.
    return keyValues(*text);
}

std::optional<StoreLibraryScanner::EpicItem> StoreLibraryScanner::parseEpicItem(std::string_view bytes) {
    std::optional<JSONDocument> document;
    try {
        // The constructor parses and throws on malformed JSON, which becomes none here, so one
        // damaged file cannot end the whole scan.
        document.emplace(bytes);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    const JSONValue& json = document->root();
    if (!json.isObject())
        return std::nullopt;
    // A member of another type counts as missing. The text is copied, so the item stays valid
    // after the document is gone.
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto member = json.find(key);
        if (!member || !member->isString())
            return std::nullopt;
        return std::string(member->string());
    };
    EpicItem item;
    // Stays none when the member is missing or not a boolean. Both `epicGame` and StoreDownloads
    // read that as a complete install.
    if (const auto member = json.find("bIsIncompleteInstall"); member && member->isBoolean())
        item.isIncompleteInstall = member->boolean();
    item.displayName = text("DisplayName");
    item.catalogNamespace = text("CatalogNamespace");
    item.catalogItemID = text("CatalogItemId");
    item.appName = text("AppName");
    return item;
}

std::optional<StoreLibraryScanner::EpicItem> StoreLibraryScanner::readEpicItem(const fs::path& file,
                                                                               std::string* problem) {
    std::error_code error;
    const auto bytes = readWholeFile(file, error);
    if (!bytes) {
        note(problem, "cannot be read (" + describeError(error) + ")");
        return std::nullopt;
    }
    auto item = parseEpicItem(*bytes);
    if (!item)
        note(problem, "not a JSON object");
    return item;
}

std::string StoreLibraryScanner::cleanedName(std::string_view name) {
    // No character takes more than a few code points: looking further than this is wasted work.
    const std::size_t codePointLimit = maxNameCharacters * 8;
    icu::UnicodeString kept;
    std::int32_t at = 0;
    std::size_t codePoints = 0;
    // ICU counts positions in signed 32 bits, so a longer name is cut to that range before the
    // loop.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(name.size(), INT32_MAX));
    while (at < length && codePoints < codePointLimit) {
        UChar32 c = 0;
        U8_NEXT(name.data(), at, length, c);
        // `U8_NEXT` reports an ill-formed sequence as a negative value and still moves on, so the
        // loop always advances and the damage shows as one replacement character.
        if (c < 0)
            c = 0xFFFD;
        // Tabs, line breaks and other control characters are removed without a space in their
        // place, and they do not count towards the limit.
        if (u_charType(c) == U_CONTROL_CHAR)
            continue;
        kept.append(c);
        ++codePoints;
    }
    const auto characters = UnicodeText::characterRanges(kept);
    // Cut at the end of a whole character as a reader sees it, so an accent or a joined emoji is
    // not separated from its base.
    if (characters.size() > maxNameCharacters)
        kept.truncate(characters[maxNameCharacters - 1].second);
    return UnicodeText::utf8(kept);
}

// None has two meanings, told apart by `problem`: with a reason the manifest is unusable, without
// one the app is ignored or not fully installed. A new refusal has to keep to this, because
// `installedGames` reports the first kind only.
std::optional<StoreLibraryScanner::Found>
StoreLibraryScanner::steamGame(const std::map<std::string, std::string>& pairs, std::string* problem) {
    const auto appID = pairs.find("appid");
    if (appID == pairs.end() || !isSteamAppID(appID->second)) {
        note(problem, "no app id");
        return std::nullopt;
    }
    if (appID->second == ignoredSteamAppID)
        return std::nullopt;
    const auto found = pairs.find("name");
    const std::string name = found == pairs.end() ? std::string() : cleanedName(found->second);
    // Tested after cleaning, so a name made only of control characters counts as missing.
    if (name.empty()) {
        note(problem, "no name");
        return std::nullopt;
    }
    const auto flags = pairs.find("StateFlags");
    const auto state = flags == pairs.end() ? std::nullopt : decimalInteger(flags->second);
    if (!state) {
        note(problem, "no state");
        return std::nullopt;
    }
    // Other state bits may be set at the same time, for instance while an installed game is
    // updated, so the bit is masked out and the value is not compared as a whole.
    if ((*state & steamFullyInstalled) == 0)
        return std::nullopt;
    return Found{GameStore::steam, name, std::string(steamRunGamePrefix) + appID->second};
}

std::optional<StoreLibraryScanner::Found> StoreLibraryScanner::epicGame(const EpicItem& item, std::string* problem) {
    if (item.isIncompleteInstall.value_or(false))
        return std::nullopt;
    const std::string name = item.displayName ? cleanedName(*item.displayName) : std::string();
    if (name.empty()) {
        note(problem, "no display name");
        return std::nullopt;
    }
    // Each part is tested for presence before it is read, and after the loop all three can be used
    // without further checks.
    for (const auto* component : {&item.catalogNamespace, &item.catalogItemID, &item.appName}) {
        if (!*component || !isLaunchComponent(**component)) {
            note(problem, "no usable catalogue namespace, item id and app name");
            return std::nullopt;
        }
    }
    // "%3A" is an escaped colon, so the parts "ns", "item" and "app" join as "ns%3Aitem%3Aapp". It
    // is added after the checks, which would refuse the percent sign.
    return Found{GameStore::epic, name,
                 std::string(epicLaunchPrefix) + *item.catalogNamespace + "%3A" + *item.catalogItemID + "%3A" +
                     *item.appName + std::string(epicLaunchSuffix)};
}

std::vector<StoreLibraryScanner::Found> StoreLibraryScanner::installedGames(GameStore store, const WinePrefix& prefix,
                                                                            std::vector<std::string>* skipped) {
    std::vector<Found> found;
    auto skip = [&](const fs::path& file, const std::string& problem) {
        // An empty problem means the file was left out on purpose, so it does not appear among the
        // skipped ones.
        if (skipped && !problem.empty())
            skipped->push_back(fileName(file) + ": " + problem);
    };
    if (store == GameStore::steam) {
        for (const fs::path& file : steamManifests(prefix)) {
            // Declared inside the loop, so the reason found for one file cannot be reported for
            // the next.
            std::string problem;
            const auto pairs = readSteamManifest(file, &problem);
            auto game = pairs ? steamGame(*pairs, &problem) : std::nullopt;
            if (game)
                found.push_back(std::move(*game));
            else
                skip(file, problem);
        }
    } else if (store == GameStore::epic) {
        for (const fs::path& file : epicManifests(prefix)) {
            std::string problem;
            const auto item = readEpicItem(file, &problem);
            auto game = item ? epicGame(*item, &problem) : std::nullopt;
            if (game)
                found.push_back(std::move(*game));
            else
                skip(file, problem);
        }
    }
    sortByName(found);
    return found;
}

std::vector<Game> StoreLibraryScanner::newEntries(const std::vector<Found>& found, const Game& storeEntry,
                                                  const std::vector<Game>& existing) {
    std::set<std::string> known;
    for (const Game& game : existing) {
        // A game is recognised by its last argument, where entries made below carry their launch
        // argument, so renaming an entry does not bring it in again. Only entries of the same
        // environment count, as another environment may hold its own install of the same game.
        if (game.prefixID == storeEntry.prefixID && !game.arguments.empty())
            known.insert(game.arguments.back());
    }
    std::vector<Game> entries;
    for (const Found& game : found) {
        if (known.contains(game.launchArgument))
            continue;
        // The new entry starts the store's launcher with the launcher's own arguments, and the
        // game's launch argument comes last. Both the lookup above and `startsAGame` depend on
        // that position.
        std::vector<std::string> arguments = storeEntry.arguments;
        arguments.push_back(game.launchArgument);
        const std::string store(displayName(game.store));
        entries.emplace_back(Uuid::random(), game.name, storeEntry.folder, storeEntry.executableRelativePath,
                             storeEntry.prefixID, std::nullopt, std::move(arguments),
                             std::map<std::string, std::string>{}, storeEntry.graphics, std::nullopt,
                             "Installed in " + store + ". Starts through " + store + ".", Date::now());
    }
    return entries;
}

// Entries for a launcher and for its games run the same program. What marks a game is a URL as the
// last argument, so any argument added to such an entry has to go before it.
bool StoreLibraryScanner::startsAGame(const Game& game) {
    if (!storeFor(game) || game.arguments.empty())
        return false;
    return game.arguments.back().find("://") != std::string::npos;
}

} // namespace nuvik

// Equal values must have equal hashes, so a field may be combined here only if the equality of
// `Found` compares it as well.
std::size_t std::hash<nuvik::StoreLibraryScanner::Found>::operator()(
    const nuvik::StoreLibraryScanner::Found& found) const noexcept {
    nuvik::Hasher hasher;
    hasher.combine(found.store);
    hasher.combine(found.name);
    hasher.combine(found.launchArgument);
    return hasher.finalize();
}
