// Machine-wide files that other installers leave for the app; tests point them elsewhere.
#pragma once

#include <filesystem>
#include <optional>

namespace nuvik::SystemPaths {

// The installer's record of the accepted terms version: /etc/nuvik/AcceptedTerms on this platform.
std::filesystem::path acceptedTermsRecord();
// Tests set a path; nothing restores the platform's.
void setAcceptedTermsRecordOverride(std::optional<std::filesystem::path> path);

} // namespace nuvik::SystemPaths
