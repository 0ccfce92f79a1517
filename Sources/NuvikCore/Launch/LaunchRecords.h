// What a process to run looks like, how verbose a launch is, and the per-launch choices.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Base/EnumTable.h"

namespace nuvik {

struct LaunchCommand {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::optional<std::filesystem::path> workingDirectory;
    bool waitsForChildProcesses = false;
    // Written into the log after "[Nuvik] " before the process starts.
    std::vector<std::string> notes;

    LaunchCommand() = default;
    LaunchCommand(std::filesystem::path executable, std::vector<std::string> arguments,
                  std::map<std::string, std::string> environment, std::optional<std::filesystem::path> workingDirectory,
                  bool waitsForChildProcesses)
        : executable(std::move(executable)), arguments(std::move(arguments)), environment(std::move(environment)),
          workingDirectory(std::move(workingDirectory)), waitsForChildProcesses(waitsForChildProcesses) {}

    // A command "like" this one: same executable and environment, its own arguments, nothing else.
    LaunchCommand like(std::vector<std::string> newArguments) const {
        return LaunchCommand(executable, std::move(newArguments), environment, std::nullopt, false);
    }

    bool operator==(const LaunchCommand&) const = default;
};

enum class LogLevel { errors, standard, verbose };

template <> struct EnumTraits<LogLevel> {
    static constexpr std::pair<LogLevel, std::string_view> raw[] = {
        {LogLevel::errors, "errors"}, {LogLevel::standard, "standard"}, {LogLevel::verbose, "verbose"}};
};

std::string_view displayName(LogLevel level);
// The value given to WINEDEBUG.
std::string_view wineDebug(LogLevel level);

struct LaunchOptions {
    LogLevel logLevel = LogLevel::standard;
    int displayRefreshRate = 60;
    bool loadMetricsHUD = false;
    std::optional<std::filesystem::path> shaderCacheDirectory;

    bool operator==(const LaunchOptions&) const = default;
};

} // namespace nuvik
