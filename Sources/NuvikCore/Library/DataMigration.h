// Carries the data of the product's former versions over once: moves their support folder to the
// current one and renames and rewrites what inside still carries a former name; also renames the game
// engine's former display name in the runtime manifests at every start.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string_view>

namespace nuvik::DataMigration {

struct Result {
    bool moved = false;     // a former support folder was moved to the current one in this call
    int rewrittenFiles = 0; // successful text rewrites in this call, engine renames included

    bool operator==(const Result&) const = default;
};

struct FormerProduct {
    std::string_view folderName; // the support folder's name, also the product's display name
    std::string_view identifier; // the lower-case word in file names and stored values
};

// Looked for in this order.
inline constexpr std::array<FormerProduct, 2> formerProducts = {{{"Vandrel", "vandrel"}, {"Harlune", "harlune"}}};
inline constexpr std::string_view currentFolderName = "Nuvik";
inline constexpr std::string_view currentIdentifier = "nuvik";

// Present in the current support folder from the move until every rewrite of the migration has
// succeeded; a start that finds it finishes the rewrites. It travels with the folder: it is written
// into the former folder just before the move, so no interruption can leave a moved folder without it.
inline constexpr std::string_view pendingMarkerName = ".nuvik-migration-pending";

// The one-time move and renames. `applicationSupport` is the folder that holds the support folders.
// Throws std::system_error (std::filesystem::filesystem_error for moves) when a move or a write fails;
// nothing done before is undone, and the next call finishes the rewrites.
Result migrateIfNeeded(const std::filesystem::path& applicationSupport);

// Renames the engine's former display name in every managed runtime's manifest; returns the number
// of files written. Never throws.
int renameEngines(const std::filesystem::path& applicationSupport);

// For tests: called right after the folder move, before any rewrite; a throw stands for a start
// that was interrupted there. Not for concurrent use.
void setAfterMoveHook(std::function<void()> hook);

} // namespace nuvik::DataMigration
