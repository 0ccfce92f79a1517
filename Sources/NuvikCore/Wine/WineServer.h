// Whether an environment's wineserver runs, and with MSync, told from the lock that Wine keeps in its
// server folder, without starting or contacting anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "NuvikCore/Wine/WinePrefix.h"

namespace nuvik::WineServer {

struct State {
    enum class Kind { running, stopped };

    Kind kind = Kind::stopped;
    // Whether the running server's MSync service is registered; always false when stopped.
    bool msync = false;

    static State running(bool msync) { return {Kind::running, msync}; }
    static State stopped() { return {Kind::stopped, false}; }

    bool isRunning() const { return kind == Kind::running; }

    bool operator==(const State&) const = default;
};

// A snapshot: a server may start or stop right after. Never fails; anything unreadable is `stopped`.
State state(const WinePrefix& prefix);

// "/tmp/.wine-<uid>/server-<device hex>-<inode hex>", as Wine lays it out.
std::filesystem::path serverFolder(std::uint32_t userID, std::uint32_t device, std::uint64_t inode);
// Debian's Wine names its server folder's parent in a file "wineserver" inside the prefix: a folder
// under the temporary folder. Nothing when that file is absent or does not hold a plain folder name.
std::optional<std::filesystem::path> debianServerFolder(const std::filesystem::path& prefixFolder, std::uint32_t device,
                                                        std::uint64_t inode);
// "wine-<inode hex>-msync".
std::string msyncServiceName(std::uint64_t inode);

} // namespace nuvik::WineServer
