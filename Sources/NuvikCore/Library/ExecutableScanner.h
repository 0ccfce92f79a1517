// Guesses for a game folder chosen by the user: which of its .exe files starts the game (ranked
// candidates with their machines).
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Library/PEInspector.h"

namespace nuvik {

namespace ExecutableScanner {

struct Candidate {
    std::string relativePath;         // below the scanned folder, "/"-separated, no leading "/"
    int score = 0;                    // higher is more likely the game
    std::optional<PEMachine> machine; // none when the header could not be read

    bool operator==(const Candidate&) const = default;
};

// Any of these in a file's lower-cased name marks it as not the game.
inline constexpr std::array<std::string_view, 17> excludedWords = {
    "unins",          "uninstall",     "setup",
    "vc_redist",      "vcredist",      "dxsetup",
    "dxwebsetup",     "crashreport",   "unrealcefsubprocess",
    "ue4prereqsetup", "ueprereqsetup", "easyanticheat",
    "dotnet",         "redist",        "updater",
    "crashpad",       "cefsharp",
};

// The depth every caller scans to.
inline constexpr int standardDepth = 6;

// The .exe files below `folder`, best first. Items deeper than `maxDepth` levels are looked at
// but not entered. Empty when the folder cannot be walked or holds no .exe file.
std::vector<Candidate> scan(const std::filesystem::path& folder, int maxDepth);

// The ranking score of one file; `depth` is 0 for a file directly in the folder.
int score(std::string_view relativePath, int depth, std::optional<PEMachine> machine);

} // namespace ExecutableScanner

} // namespace nuvik

template <> struct std::hash<nuvik::ExecutableScanner::Candidate> {
    std::size_t operator()(const nuvik::ExecutableScanner::Candidate& c) const noexcept {
        std::size_t h = std::hash<std::string>()(c.relativePath);
        h = h * 31 + std::hash<int>()(c.score);
        h = h * 31 + (c.machine ? std::hash<nuvik::PEMachine>()(*c.machine) + 1 : 0);
        return h;
    }
};
