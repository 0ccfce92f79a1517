/*
 * Reads pasted text by trying its possible forms in turn: a bare app id, a Steam launcher URL, an
 * Epic launcher URL, then a web page address. Each form only finds a candidate id; `isSteamAppID`
 * or `epicSlug` must accept it before the private constructor is called. Once a launcher scheme
 * has matched, a failure ends the parse and the text is not tried as a web address. `address` and
 * `summary` then build their texts from the stored store and id alone.
 */
#include "NuvikCore/Stores/StoreGameLink.h"

#include <algorithm>
#include <vector>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/URL.h"
#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik {

namespace {

constexpr std::string_view steamScheme = "steam://";
constexpr std::string_view epicStoreScheme = "com.epicgames.launcher://store/";

// Empty pieces are dropped, so "/app//620/" gives "app" and "620" and doubled or trailing slashes
// do no harm. `start` moves past each slash and ends at size + 1, which stops the loop.
std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && UnicodeText::equalsIgnoringASCIICase(text.substr(0, prefix.size()), prefix);
}

template <std::size_t N> bool isOneOf(std::string_view text, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// The piece after the first one equal to `word` (lower-cased), when there is one.
std::optional<std::string> after(const std::vector<std::string>& parts, std::string_view word) {
    // The first match decides, even when the piece after it turns out to be no id: "app/app/620"
    // gives "app", which the caller then refuses.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (UnicodeText::lowercased(parts[i]) == word)
            return i + 1 < parts.size() ? std::optional<std::string>(parts[i + 1]) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// The id stays text and is never converted to a number, so ten digits cannot overflow here.
bool StoreGameLink::isSteamAppID(std::string_view text) {
    return !text.empty() && text.size() <= 10 && text != "0" &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> StoreGameLink::epicSlug(std::string_view text) {
    // Lower-casing first, as a pasted slug may carry capitals; a few other letters lower-case onto
    // ASCII ones (the Kelvin sign onto "k"), and the result is what is checked and kept.
    std::string slug = UnicodeText::lowercased(text);
    // The size is counted in bytes. Because the next check lets only ASCII through, bytes and
    // characters are the same for a slug that is returned.
    if (slug.empty() || slug.size() > epicSlugLimit || slug.front() == '-')
        return std::nullopt;
    if (slug.find_first_not_of(epicSlugCharacters) != std::string::npos)
        return std::nullopt;
    return slug;
}

std::optional<StoreGameLink> StoreGameLink::parse(std::string_view text) {
    const std::string_view trimmed = UnicodeText::trimWhitespaceAndNewlines(text);
    if (isSteamAppID(trimmed))
        return StoreGameLink(GameStore::steam, std::string(trimmed));

    // The scheme words are ASCII and no other character lower-cases onto one of their letters, so
    // comparing the leading bytes without regard to ASCII case is the lower-cased comparison.
    if (startsWithIgnoringASCIICase(trimmed, steamScheme)) {
        const auto parts = pieces(trimmed.substr(steamScheme.size()));
        if (parts.size() < 2)
            return std::nullopt;
        const std::string verb = UnicodeText::lowercased(parts[0]);
        if (verb != "install" && verb != "run" && verb != "rungameid" && verb != "store")
            return std::nullopt;
        if (!isSteamAppID(parts[1]))
            return std::nullopt;
        return StoreGameLink(GameStore::steam, parts[1]);
    }

    if (startsWithIgnoringASCIICase(trimmed, epicStoreScheme)) {
        const auto parts = pieces(trimmed.substr(epicStoreScheme.size()));
        if (parts.size() < 2)
            return std::nullopt;
        const std::string kind = UnicodeText::lowercased(parts[0]);
        if (kind != "product" && kind != "p")
            return std::nullopt;
        auto slug = epicSlug(parts[1]);
        if (!slug)
            return std::nullopt;
        return StoreGameLink(GameStore::epic, std::move(*slug));
    }

    const bool hasWebScheme =
        startsWithIgnoringASCIICase(trimmed, "http://") || startsWithIgnoringASCIICase(trimmed, "https://");
    const std::string address = hasWebScheme ? std::string(trimmed) : "https://" + std::string(trimmed);
    const auto url = URL::parse(address);
    if (!url || url->host().empty())
        return std::nullopt;
    const std::string host = UnicodeText::lowercased(url->host());
    // The path is split first and decoded afterwards, so a slash that appears only through
    // decoding stays inside its piece and makes the id check fail, instead of creating new pieces.
    std::vector<std::string> parts;
    for (const std::string& part : pieces(url->path()))
        parts.push_back(FileURL::percentDecode(part));

    // The whole host is compared, so a longer name that merely contains a listed one does not
    // match.
    if (isOneOf(host, steamHosts)) {
        const auto id = after(parts, "app");
        if (!id || !isSteamAppID(*id))
            return std::nullopt;
        return StoreGameLink(GameStore::steam, *id);
    }
    if (isOneOf(host, epicHosts)) {
        // Searching for the marker word skips whatever precedes it, such as a language:
        // "/en-US/p/some-game" gives "some-game". "product" is looked for only when "p" gave
        // nothing.
        auto candidate = after(parts, "p");
        if (!candidate)
            candidate = after(parts, "product");
        auto slug = candidate ? epicSlug(*candidate) : std::nullopt;
        if (!slug)
            return std::nullopt;
        return StoreGameLink(GameStore::epic, std::move(*slug));
    }
    return std::nullopt;
}

// Both forms built here are ones `parse` accepts, so reading the address back gives an equal link.
// An Epic link always uses "product", even when the pasted one had "p".
std::string StoreGameLink::address() const {
    if (store_ == GameStore::epic)
        return "com.epicgames.launcher://store/product/" + id_;
    return "steam://install/" + id_;
}

std::string StoreGameLink::summary() const {
    if (store_ == GameStore::epic)
        return "Epic Games Store: " + id_;
    return "Steam app " + id_;
}

} // namespace nuvik
