// What kind of machine the setup runs on: processor, system version and free disk space.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nuvik::SystemCheck {

bool isAppleSilicon();

// The free disk space the setup asks for.
inline constexpr std::int64_t requiredFreeBytes = 3'000'000'000;

// The system's name and its major and minor version ("macOS 14.6"); the patch number is left out.
std::string macOSVersion();

// Free space for this user on the volume that holds the folder, which need not exist: the nearest
// existing ancestor is measured. Nothing when the volume cannot be queried.
std::optional<std::int64_t> freeBytes(const std::filesystem::path& folder);

// Decimal gigabytes with one decimal: "3.0 GB".
std::string gigabytes(std::int64_t bytes);

} // namespace nuvik::SystemCheck
