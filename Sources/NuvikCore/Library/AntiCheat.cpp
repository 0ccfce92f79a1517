/*
 * Detects anti-cheat systems by comparing the names met in a folder walk with a fixed table of
 * markers. The walk is bounded by itemLimit and deepestLevel, and ends early once every row is
 * found, so an empty result means no marker was met within those bounds.
 */
#include "NuvikCore/Library/AntiCheat.h"

#include <algorithm>

#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik {

std::span<const AntiCheat::MarkerRow> AntiCheat::markerTable() {
    // A function-local static is initialised once, safely across threads.
    static const std::vector<MarkerRow> table = {
        {"Easy Anti-Cheat",
         {"easyanticheat", "easyanticheat_eos", "easyanticheat_eos_setup.exe", "easyanticheat_setup.exe",
          "start_protected_game.exe"}},
        {"BattlEye", {"battleye", "beservice.exe", "beservice_x64.exe"}},
        {"Riot Vanguard", {"vgc.exe", "vgk.sys"}},
    };
    return table;
}

std::vector<std::string> AntiCheat::detect(const std::filesystem::path& folder) {
    const auto table = markerTable();
    std::vector<bool> found(table.size(), false);
    std::size_t foundCount = 0;
    int looked = 0;

    FolderWalker::walk(folder, {}, [&](const FolderWalker::Item& item) {
        if (looked >= itemLimit)
            return FolderWalker::Step::stop;
        // An item at the deepest level still has its own name compared; only its contents are
        // skipped.
        const FolderWalker::Step step =
            item.level >= deepestLevel ? FolderWalker::Step::skipDescendants : FolderWalker::Step::proceed;
        // Markers must be written in lower case, because the whole lowercased name has to equal
        // one: "EasyAntiCheat" matches, "easyanticheat_old" does not.
        const std::string lower = UnicodeText::lowercased(item.name);
        for (std::size_t row = 0; row < table.size(); ++row) {
            if (found[row])
                continue;
            const auto& markers = table[row].markers;
            if (std::find(markers.begin(), markers.end(), std::string_view(lower)) != markers.end()) {
                found[row] = true;
                ++foundCount;
            }
        }
        ++looked;
        if (foundCount == table.size())
            return FolderWalker::Step::stop;
        return step;
    });

    // Names come out in table order, once each, whatever order the walk met them in.
    std::vector<std::string> names;
    for (std::size_t row = 0; row < table.size(); ++row) {
        if (found[row])
            names.emplace_back(table[row].displayName);
    }
    return names;
}

} // namespace nuvik
