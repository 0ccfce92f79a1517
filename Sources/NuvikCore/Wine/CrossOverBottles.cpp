/*
 * Finds CrossOver bottles under a folder and turns each into a WinePrefix. Listing tries every
 * entry of the folder, reads its configuration file into a key/value table and takes the id and
 * architecture from there, with fallbacks when they are absent. Entries whose configuration cannot
 * be read or is not UTF-8 are left out, so stray files and folders need no separate test.
 */
#include "NuvikCore/Wine/CrossOverBottles.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Platform/PlatformPaths.h"

namespace nuvik::CrossOverBottles {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view configurationFile = "cxbottle.conf";

std::string_view trimQuotes(std::string_view text) {
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return text;
}

// Blanks go first, since quotes are only stripped at the very ends; blanks inside the quotes are
// kept.
std::string_view trimPart(std::string_view part) { return trimQuotes(UnicodeText::trimBlanks(part)); }

Date creationDate(const fs::path& folder) {
    struct statx st {};
    // The mask is checked because a file system may not record a birth time even when the call
    // succeeds. The current time then stands in, so the date differs from one reading to the next.
    if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BTIME, &st) == 0 && (st.stx_mask & STATX_BTIME) != 0) {
        return Date::fromUnixSeconds(static_cast<double>(st.stx_btime.tv_sec) +
                                     static_cast<double>(st.stx_btime.tv_nsec) / 1e9);
    }
    return Date::now();
}

} // namespace

fs::path defaultFolder() {
#ifdef __APPLE__
    return PlatformPaths::homeDirectory() / "Library" / "Application Support" / "CrossOver" / "Bottles";
#else
    return PlatformPaths::homeDirectory() / ".cxoffice";
#endif
}

std::optional<std::map<std::string, std::string>> parseConfiguration(std::string_view text) {
    if (!UnicodeText::isWellFormedUTF8(text))
        return std::nullopt;
    std::map<std::string, std::string> table;
    for (std::string_view line : UnicodeText::nonEmptyLines(text)) {
        // "=" signs at the start are skipped; the first "=" after some text ends the key and the
        // rest, further "=" included, is the value. A line with nothing after that "=" has one part.
        std::size_t keyStart = 0;
        std::size_t equals = std::string_view::npos;
        // For "=A=b=c" the "=" at 0 moves `keyStart` to 1, and the one at 2 ends the key, giving
        // "A" and "b=c".
        for (std::size_t at = line.find('='); at != std::string_view::npos; at = line.find('=', at + 1)) {
            // Only what follows counts here: an "=" that a combining mark follows is one character
            // with it, while a prepended character before it does not join it.
            if (UnicodeText::isExtendedByNext(line, at))
                continue;
            if (at > keyStart) {
                equals = at;
                break;
            }
            keyStart = at + 1;
        }
        if (equals == std::string_view::npos || equals + 1 >= line.size())
            continue;
        const std::string_view key = trimPart(line.substr(keyStart, equals - keyStart));
        const std::string_view value = trimPart(line.substr(equals + 1));
        if (key.empty())
            continue;
        // `emplace` keeps the first value of a repeated key. Section headings are not tracked, so
        // a key in a later section does not replace an earlier one.
        table.emplace(std::string(key), std::string(value));
    }
    return table;
}

// Folds the path into 16 bytes, with character i going to byte i % 16, so longer paths wrap round.
// A byte holding 47 that then meets "b" (98) becomes 47 * 31 + 98 = 1555, which is 19 modulo 256.
// A change to this arithmetic would change the ids of bottles that have none of their own.
Uuid derivedID(std::string_view path) {
    Uuid id;
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto& byte = id.bytes[i % 16];
        byte = static_cast<std::uint8_t>(byte * 31u + static_cast<unsigned char>(path[i]));
    }
    return id;
}

std::optional<WinePrefix> readBottle(const fs::path& folder) {
    const auto text = readWholeFile(folder / configurationFile);
    if (!text)
        return std::nullopt;
    const auto table = parseConfiguration(*text);
    if (!table)
        return std::nullopt;

    std::string path = folder.string();
    // With a trailing slash `filename()` would be empty and the derived id would differ for the
    // same folder. A lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::optional<Uuid> id;
    if (auto it = table->find("BottleID"); it != table->end())
        id = Uuid::fromString(it->second);
    std::string architecture = "unknown";
    if (auto it = table->find("WineArch"); it != table->end())
        architecture = it->second;

    // The derived id is used both when BottleID is absent and when its text yields no id.
    return WinePrefix(id ? *id : derivedID(path), fs::path(path).filename().string(), fs::path(path), std::nullopt,
                      architecture, creationDate(folder), PrefixOrigin::crossover);
}

std::vector<WinePrefix> list(const std::optional<fs::path>& root) {
    std::vector<WinePrefix> bottles;
    if (!root)
        return bottles;
    // A folder that cannot be listed counts as empty.
    for (const auto& entry : FolderWalker::list(*root).value_or(std::vector<FolderWalker::Entry>{})) {
        if (auto bottle = readBottle(*root / entry.name))
            bottles.push_back(std::move(*bottle));
    }
    // Names compare byte by byte, so upper-case ASCII comes before lower-case; equal names keep
    // the order of the listing.
    std::stable_sort(bottles.begin(), bottles.end(),
                     [](const WinePrefix& a, const WinePrefix& b) { return a.name < b.name; });
    return bottles;
}

} // namespace nuvik::CrossOverBottles
