/*
 * Chooses portrait, hero and logo files for a game from its own artwork and a Steam client's
 * library cache. The images function goes from the app id in the launch arguments to the cache
 * folder in the environment, and then to the file names that offer sorts into the three slots. A
 * missing environment, app id or client ends the search early with the artwork alone.
 */
#include "NuvikCore/Library/CoverArt.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

// Folding ASCII alone is exact for the prefix: lower-casing no other character gives one of its letters
// as a whole.
bool startsWithRunGamePrefix(std::string_view argument) {
    const std::string_view prefix = CoverArt::steamRunGamePrefix;
    return argument.size() >= prefix.size() &&
           UnicodeText::equalsIgnoringASCIICase(argument.substr(0, prefix.size()), prefix);
}

// The characters (grapheme clusters) at the start of `text` whose first code point has a Unicode
// numeric type: decimal digits and every other numeric character.
std::string leadingNumbers(std::string_view text) {
    const icu::UnicodeString unicode = UnicodeText::icuString(text);
    // Offsets count UTF-16 units and end moves only past numeric characters, so "570/x" gives
    // "570" and "x570" gives an empty string.
    int32_t end = 0;
    for (const auto& [start, next] : UnicodeText::characterRanges(unicode)) {
        if (!UnicodeText::isNumeric(static_cast<char32_t>(unicode.char32At(start))))
            break;
        end = next;
    }
    return UnicodeText::utf8(unicode.tempSubString(0, end));
}

// The first file that fits a picture keeps it.
void offer(CoverArt::Images& images, const fs::path& file, std::string_view fileName) {
    const std::string name = UnicodeText::lowercased(fileName);
    // An entry fills at most one slot. A second portrait name falls through to the hero and logo
    // tests, and the blur test keeps a name like library_hero_blur.jpg out of the hero slot.
    if (!images.portrait && name.find("library_600x900") != std::string::npos) {
        images.portrait = file;
    } else if (!images.hero && name.find("library_hero") != std::string::npos &&
               name.find("blur") == std::string::npos) {
        images.hero = file;
    } else if (!images.logo && name.ends_with("logo.png")) {
        images.logo = file;
    }
}

} // namespace

std::optional<std::string> CoverArt::steamAppID(const Game& game) {
    for (const std::string& argument : game.arguments) {
        if (!startsWithRunGamePrefix(argument))
            continue;
        std::string digits = leadingNumbers(std::string_view(argument).substr(steamRunGamePrefix.size()));
        // A prefix with no number after it does not end the search; a later argument may still
        // name the app.
        if (!digits.empty())
            return digits;
    }
    return std::nullopt;
}

std::optional<fs::path> CoverArt::steamCache(const WinePrefix& prefix) {
    for (std::string_view location : steamClientLocations) {
        const fs::path client = prefix.driveCURL(location);
        std::error_code ec;
        if (fs::exists(client, ec))
            return client.parent_path() / libraryCacheFolder;
    }
    return std::nullopt;
}

CoverArt::Images CoverArt::steamImages(std::string_view appID, const fs::path& cache) {
    Images images;
    // The underscore keeps app 57 from taking 570_library_hero.jpg.
    const std::string ownPrefix = std::string(appID) + "_";
    const FolderWalker::Options everything{.skipsHiddenFiles = false, .skipsPackageDescendants = false};

    FolderWalker::walk(cache, everything, [&](const FolderWalker::Item& item) {
        if (item.name.starts_with(ownPrefix))
            offer(images, cache / item.name, item.name);
        // Staying at the top level makes cache / item.name the full path.
        return FolderWalker::Step::skipDescendants;
    });

    // Runs second, so files directly in the cache keep the slots they have filled.
    const fs::path appFolder = cache / appID;
    int offered = 0;
    FolderWalker::walk(appFolder, everything, [&](const FolderWalker::Item& item) {
        // Tested before counting: 200 entries are offered, folders included, and the 201st stops
        // the walk.
        if (offered >= subfolderEntryLimit)
            return FolderWalker::Step::stop;
        ++offered;
        offer(images, appFolder / item.relativePath, item.name);
        return FolderWalker::Step::proceed;
    });
    return images;
}

CoverArt::Images CoverArt::images(const Game& game, const WinePrefix* prefix) {
    Images result{game.artwork, std::nullopt, std::nullopt};
    if (!prefix)
        return result;
    const auto appID = steamAppID(game);
    if (!appID)
        return result;
    const auto cache = steamCache(*prefix);
    if (!cache)
        return result;
    Images steam = steamImages(*appID, *cache);
    return {game.artwork ? game.artwork : steam.portrait, steam.hero, steam.logo};
}

} // namespace nuvik
