// The few PE header fields the rest of the system needs: processor, 64-bit image, DLL flag and
// Windows subsystem, read from at most the first 4096 bytes of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "NuvikCore/Base/EnumTable.h"

namespace nuvik {

// Raw values are both what the user sees and the stored form; they must not change.
enum class PEMachine { x86, x64, arm64, arm64ec, unknown };

template <> struct EnumTraits<PEMachine> {
    static constexpr std::pair<PEMachine, std::string_view> raw[] = {
        {PEMachine::x86, "x86 (32-bit)"}, {PEMachine::x64, "x86-64"},      {PEMachine::arm64, "ARM64"},
        {PEMachine::arm64ec, "ARM64EC"},  {PEMachine::unknown, "Unknown"},
    };
};

// Only Intel images run under Wine on a Mac.
constexpr bool isSupportedByWineOnMac(PEMachine machine) {
    return machine == PEMachine::x86 || machine == PEMachine::x64;
}

// The machine for a COFF machine field; any value not in the table is `unknown`.
PEMachine peMachineFromField(std::uint16_t field);

enum class PESubsystem { gui, console, other };

template <> struct EnumTraits<PESubsystem> {
    static constexpr std::pair<PESubsystem, std::string_view> raw[] = {
        {PESubsystem::gui, "Windows GUI"},
        {PESubsystem::console, "Console"},
        {PESubsystem::other, "Other"},
    };
};

struct PEInfo {
    PEMachine machine = PEMachine::unknown;
    bool is64BitImage = false;
    bool isDLL = false;
    PESubsystem subsystem = PESubsystem::other;

    bool operator==(const PEInfo&) const = default;
};

namespace PEInspector {

// How much of a file is read; a signature offset beyond what fits here is refused.
inline constexpr std::size_t headerReadLimit = 4096;

// Reads the header of a file. Throws NuvikError::executableNotFound (full path) when the file
// cannot be opened, NuvikError::notAWindowsExecutable (file name) when it holds no valid header.
PEInfo inspect(const std::filesystem::path& path);

// Parses header bytes already in memory; nothing when they are not a PE image. Never reads
// beyond the bytes given.
std::optional<PEInfo> inspect(std::span<const std::uint8_t> data);

} // namespace PEInspector

} // namespace nuvik
