#include "NuvikCore/Installers/RuntimeInstaller.h"

#include <charconv>

#include "NuvikCore/Base/SHA256.h"

namespace nuvik {

namespace fs = std::filesystem;

std::optional<std::string> RuntimeInstaller::sha256Hex(const fs::path& file) { return SHA256::hexOfFile(file); }

std::string RuntimeInstaller::megabytes(std::int64_t bytes) {
    if (bytes >= 1'000'000'000) {
        char buffer[64];
        // to_chars never looks at the locale: the separator is always a full stop.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(bytes) / 1e9,
                                          std::chars_format::fixed, 1);
        return std::string(buffer, result.ptr) + " GB";
    }
    return std::to_string(bytes / 1'000'000) + " MB";
}

} // namespace nuvik
