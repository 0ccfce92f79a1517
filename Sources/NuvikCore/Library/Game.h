// One entry of the library: a Windows game or application, where it lives, which executable starts
// it, and every per-game setting. A plain value, stored in library.json.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Library/GraphicsConfiguration.h"
#include "NuvikCore/Wine/CustomDLLs.h"

namespace nuvik {

struct Game {
    Uuid id;
    std::string name;
    // Stored as a folder URL (trailing "/").
    std::filesystem::path folder;
    // Relative to `folder`, components separated by "/".
    std::string executableRelativePath;
    std::optional<Uuid> prefixID;
    // The path of the chosen runtime's wine executable, as discovery found it.
    std::optional<std::string> runtimeID;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    GraphicsConfiguration graphics;
    std::optional<std::filesystem::path> artwork;
    std::string notes;
    Date dateAdded;
    std::optional<Date> lastPlayed;
    std::optional<std::string> confirmedExecutableFingerprint;
    bool declinedFrameGeneration = false;
    bool isApp = false;
    std::vector<CustomDLL> customDLLs;

    Game() = default;
    Game(Uuid id, std::string name, std::filesystem::path folder, std::string executableRelativePath,
         std::optional<Uuid> prefixID = std::nullopt, std::optional<std::string> runtimeID = std::nullopt,
         std::vector<std::string> arguments = {}, std::map<std::string, std::string> environment = {},
         GraphicsConfiguration graphics = {}, std::optional<std::filesystem::path> artwork = std::nullopt,
         std::string notes = {}, Date dateAdded = Date::now());

    // `folder` joined with `executableRelativePath` and standardised on the text ("." dropped, ".."
    // removing the segment before it); symbolic links are not resolved, so the result may lie
    // outside the folder and callers that run it must check (ExecutableValidator does).
    std::filesystem::path executableURL() const;

    Json encode() const;
    // Lenient: id, name, folder and executableRelativePath are required; other absent or null keys
    // take their defaults (dateAdded: the moment of decoding); a present key of the wrong kind throws.
    static Game decode(const JSONValue& json);

    bool operator==(const Game&) const = default;
};

} // namespace nuvik

template <> struct std::hash<nuvik::Game> { std::size_t operator()(const nuvik::Game& game) const noexcept; };
