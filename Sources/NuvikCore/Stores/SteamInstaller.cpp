/*
 * Forwards to the general store code with the store fixed to Steam, and keeps no state or rules of
 * its own. A change in behaviour therefore belongs in the general code, where it affects the other
 * stores too.
 */
#include "NuvikCore/Stores/SteamInstaller.h"

namespace nuvik::SteamInstaller {

namespace fs = std::filesystem;

URL installerURL() { return nuvik::installerURL(GameStore::steam); }

std::optional<fs::path> steamExecutable(const WinePrefix& prefix, const FileManager& fileManager) {
    return StoreInstaller::executable(GameStore::steam, prefix, fileManager);
}

Game installerGame(const fs::path& installer, const WinePrefix& prefix, const GraphicsConfiguration& graphics) {
    return StoreInstaller::installerGame(GameStore::steam, installer, prefix, graphics);
}

std::vector<std::string> missingRequirements(const WineRuntime& runtime) {
    return nuvik::missingRequirements(GameStore::steam, runtime);
}

// An entry that belongs to no store gives an empty optional, which never equals a value, so the
// answer is false.
bool isSteamClient(const Game& game) { return storeFor(game) == GameStore::steam; }

Game libraryEntry(const fs::path& steam, const WinePrefix& prefix, const GraphicsConfiguration& graphics) {
    return StoreInstaller::libraryEntry(GameStore::steam, steam, prefix, graphics);
}

// Takes the same arguments as the general installation, in the same order after the store.
Game install(const WinePrefix& prefix, const WineRuntime& runtime, const WineBackend& backend,
             const GraphicsConfiguration& graphics, const fs::path& installer, const StoreInstaller::Progress& progress,
             const StoreInstaller::Timing& timing) {
    return StoreInstaller::install(GameStore::steam, prefix, runtime, backend, graphics, installer, progress, timing);
}

} // namespace nuvik::SteamInstaller
