/*
 * Looks up each log level's display name and WINEDEBUG value in one shared table.
 */
#include "NuvikCore/Launch/LaunchRecords.h"

namespace nuvik {

namespace {
struct LogLevelRow {
    std::string_view displayName;
    std::string_view wineDebug;
};
// Indexed by case, in declaration order.
constexpr LogLevelRow logLevelTable[] = {
    {"Errors only", "-all,err+all"},
    {"Standard", "fixme-all"},
    {"Verbose (slower)", "fixme-all,+loaddll,+seh"},
};
const LogLevelRow& row(LogLevel level) { return logLevelTable[static_cast<int>(level)]; }
} // namespace

std::string_view displayName(LogLevel level) { return row(level).displayName; }
std::string_view wineDebug(LogLevel level) { return row(level).wineDebug; }

} // namespace nuvik
