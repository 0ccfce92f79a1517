// The store installation fixed to Steam, for callers that only ever deal with Steam. Every member
// answers what the general store code answers for `GameStore::steam`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "NuvikCore/Stores/StoreInstaller.h"

namespace nuvik::SteamInstaller {

URL installerURL();
std::optional<std::filesystem::path> steamExecutable(const WinePrefix& prefix,
                                                     const FileManager& fileManager = FileManager::defaultManager());
Game installerGame(const std::filesystem::path& installer, const WinePrefix& prefix,
                   const GraphicsConfiguration& graphics);
std::vector<std::string> missingRequirements(const WineRuntime& runtime);
// Also true for an entry that starts a Steam game through the client.
bool isSteamClient(const Game& game);
Game libraryEntry(const std::filesystem::path& steam, const WinePrefix& prefix, const GraphicsConfiguration& graphics);
Game install(const WinePrefix& prefix, const WineRuntime& runtime, const WineBackend& backend,
             const GraphicsConfiguration& graphics, const std::filesystem::path& installer,
             const StoreInstaller::Progress& progress, const StoreInstaller::Timing& timing = {});

} // namespace nuvik::SteamInstaller
