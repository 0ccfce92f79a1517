#include "NuvikCore/Library/PEInspector.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/NuvikError.h"

namespace nuvik {

namespace {

constexpr std::uint16_t magicPE32 = 0x010B;
constexpr std::uint16_t magicPE32Plus = 0x020B;
// Everything read below lies before signature offset + 94.
constexpr std::uint64_t headerSpan = 94;

std::uint16_t read16(std::span<const std::uint8_t> d, std::uint64_t at) {
    return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

std::uint32_t read32(std::span<const std::uint8_t> d, std::uint64_t at) {
    return static_cast<std::uint32_t>(d[at]) | (static_cast<std::uint32_t>(d[at + 1]) << 8) |
           (static_cast<std::uint32_t>(d[at + 2]) << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

// Closes the descriptor on every way out; a failed close is of no interest after a read.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

PEMachine peMachineFromField(std::uint16_t field) {
    switch (field) {
    case 0x014C:
        return PEMachine::x86;
    case 0x8664:
        return PEMachine::x64;
    case 0xAA64:
        return PEMachine::arm64;
    case 0xA641:
        return PEMachine::arm64ec;
    default:
        return PEMachine::unknown;
    }
}

namespace PEInspector {

std::optional<PEInfo> inspect(std::span<const std::uint8_t> data) {
    const std::uint64_t size = data.size();
    if (size < 64)
        return std::nullopt;
    if (data[0] != 0x4D || data[1] != 0x5A)
        return std::nullopt;
    // The offset comes from the file: 64-bit arithmetic keeps e + 94 from wrapping.
    const std::uint64_t e = read32(data, 0x3C);
    if (e == 0)
        return std::nullopt;
    if (size < e + headerSpan)
        return std::nullopt;
    if (data[e] != 'P' || data[e + 1] != 'E' || data[e + 2] != 0 || data[e + 3] != 0)
        return std::nullopt;

    PEInfo info;
    info.machine = peMachineFromField(read16(data, e + 4));
    const std::uint16_t magic = read16(data, e + 24);
    if (magic != magicPE32 && magic != magicPE32Plus)
        return std::nullopt;
    info.is64BitImage = magic == magicPE32Plus;
    info.isDLL = (read16(data, e + 22) & 0x2000) != 0;
    switch (read16(data, e + 92)) {
    case 2:
        info.subsystem = PESubsystem::gui;
        break;
    case 3:
        info.subsystem = PESubsystem::console;
        break;
    default:
        info.subsystem = PESubsystem::other;
        break;
    }
    return info;
}

PEInfo inspect(const std::filesystem::path& path) {
    // Only regular files: a FIFO named like a game file would block the scan and the checks.
    std::error_code error;
    FileDescriptor file{openRegularFile(path, error)};
    if (file.fd < 0) {
        if (error == notARegularFileError())
            throw NuvikError::notAWindowsExecutable(path.filename().string());
        throw NuvikError::executableNotFound(path.string());
    }

    std::array<std::uint8_t, headerReadLimit> buffer{};
    std::size_t filled = 0;
    // A read error counts as no data at all.
    while (filled < buffer.size()) {
        const ssize_t n = ::read(file.fd, buffer.data() + filled, buffer.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            filled = 0;
            break;
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    auto info = inspect(std::span<const std::uint8_t>(buffer.data(), filled));
    if (!info)
        throw NuvikError::notAWindowsExecutable(path.filename().string());
    return *info;
}

} // namespace PEInspector

} // namespace nuvik
