// The components manifest (components.json): the game-engine packages a release can install, with
// their sizes and SHA-256 checksums.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Base/URL.h"

namespace nuvik {

struct RuntimePackage {
    std::string id;
    std::string name;
    std::string version;
    // Absolute once the manifest has been fetched; may be relative to the manifest's address before.
    URL url;
    // Hexadecimal digits in either letter case.
    std::string sha256;
    std::int64_t downloadBytes = 0;
    std::int64_t installedBytes = 0;
    std::optional<std::string> summary;

    // A copy whose address is made absolute against the manifest's address; an address with a scheme,
    // or one that cannot be resolved, stays as it is.
    RuntimePackage resolved(const URL& manifestAddress) const;

    Json encode() const;
    // Strict: every key but "summary" is required, "url" must parse as a URL; unknown keys are ignored.
    static RuntimePackage decode(const JSONValue& json);

    bool operator==(const RuntimePackage&) const = default;
};

struct ComponentManifest {
    std::int64_t formatVersion = 1;
    std::vector<RuntimePackage> runtimes;

    static constexpr std::int64_t supportedFormatVersion = 1;

    ComponentManifest resolved(const URL& manifestAddress) const;

    Json encode() const;
    // Strict; does not judge the format version (the fetch does).
    static ComponentManifest decode(const JSONValue& json);

    bool operator==(const ComponentManifest&) const = default;
};

} // namespace nuvik
