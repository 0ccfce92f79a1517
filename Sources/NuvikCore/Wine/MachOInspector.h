// Tells which processor architectures a Mach-O executable was built for, from its first bytes.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik::MachOInspector {

struct Result {
    enum class Kind { machO, script, unknown };

    Kind kind = Kind::unknown;
    // For a Mach-O file (thin or universal): the architectures recognised, in header order.
    std::vector<HostArchitecture> architectures;

    static Result machO(std::vector<HostArchitecture> architectures) { return {Kind::machO, std::move(architectures)}; }
    static Result script() { return {Kind::script, {}}; }
    static Result unknown() { return {Kind::unknown, {}}; }

    bool operator==(const Result&) const = default;
};

// Reads at most the first 4096 bytes (links resolved); a file that cannot be opened is `unknown`.
Result inspect(const std::filesystem::path& file);
Result inspect(std::span<const unsigned char> data);

} // namespace nuvik::MachOInspector
