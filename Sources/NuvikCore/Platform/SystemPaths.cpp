/*
 * Answers with a fixed path unless an override is set; the getter returns a copy made under the
 * lock, so a later override cannot change a path already handed out.
 */
#include "NuvikCore/Platform/SystemPaths.h"

#include <mutex>

namespace nuvik::SystemPaths {

namespace {
std::mutex overrideMutex;
std::optional<std::filesystem::path> recordOverride;
} // namespace

std::filesystem::path acceptedTermsRecord() {
    std::lock_guard lock(overrideMutex);
    if (recordOverride)
        return *recordOverride;
    return "/etc/nuvik/AcceptedTerms";
}

void setAcceptedTermsRecordOverride(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(overrideMutex);
    recordOverride = std::move(path);
}

} // namespace nuvik::SystemPaths
