// A Markdown report of one game's last launch for the user to share: the machine, the game's
// settings, the runtime, the environment, the result, the findings and the end of the log, with
// everything private that the log redactor recognises hidden.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Diagnostics/DiagnosticFinding.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik {

struct DiagnosticReport {
    Date generatedAt;
    std::map<std::string, std::string> system;
    std::optional<Game> game;
    std::optional<WineRuntime> runtime;
    std::optional<WinePrefix> prefix;
    std::optional<LaunchState> state;
    // In the caller's order.
    std::vector<DiagnosticFinding> findings;
    // The last log lines, already redacted.
    std::vector<std::string> logTail;

    // Keeps the last `tailLines` non-empty lines of the log (split as the analysis splits it),
    // each redacted with the current user's home folder. `tailLines` must not be negative.
    DiagnosticReport(std::optional<Game> game, std::optional<WineRuntime> runtime, std::optional<WinePrefix> prefix,
                     std::optional<LaunchState> state, std::vector<DiagnosticFinding> findings, std::string_view log,
                     int tailLines);

    // Facts about this machine, read afresh: "macOS" (the operating system's version), "Architecture"
    // (what this program was built for), "Physical memory" and "Rosetta 2".
    static std::map<std::string, std::string> systemInfo();
    // Whole units of 2^30 bytes followed by " GB".
    static std::string physicalMemoryText(std::uint64_t bytes);

    // The report's text; paths, arguments and finding texts redacted with the current user's home folder.
    std::string markdown() const;
    std::string markdown(std::string_view homePath) const;

    // Writes markdown() atomically; throws NuvikError::persistenceFailed and leaves the target as it was.
    void write(const std::filesystem::path& file) const;
};

} // namespace nuvik
