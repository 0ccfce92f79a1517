// One Wine environment (prefix folder): the program's own, or a CrossOver bottle that is only read.
// The program's own environments are stored as a list of these in prefixes.json.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Base/Foundation.h"

namespace nuvik {

enum class PrefixOrigin { nuvik, crossover };

template <> struct EnumTraits<PrefixOrigin> {
    static constexpr std::pair<PrefixOrigin, std::string_view> raw[] = {{PrefixOrigin::nuvik, "nuvik"},
                                                                        {PrefixOrigin::crossover, "crossover"}};
};

// Older files carry the product's former names as the origin; they read as the own origin and are
// never written back.
template <> struct JSONCodec<PrefixOrigin> {
    static Json encode(PrefixOrigin origin) { return std::string(rawValue(origin)); }
    static PrefixOrigin decode(const JSONValue& json);
};

struct WinePrefix {
    Uuid id;
    std::string name;
    std::filesystem::path path;
    // The id of the runtime the environment was made with; nothing for CrossOver bottles.
    std::optional<std::string> runtimeID;
    // Wine's name for the prefix architecture ("win64" for own environments).
    std::string architecture;
    Date createdAt;
    PrefixOrigin origin = PrefixOrigin::nuvik;

    WinePrefix() = default;
    WinePrefix(Uuid id, std::string name, std::filesystem::path path, std::optional<std::string> runtimeID,
               std::string architecture, Date createdAt, PrefixOrigin origin)
        : id(id), name(std::move(name)), path(std::move(path)), runtimeID(std::move(runtimeID)),
          architecture(std::move(architecture)), createdAt(createdAt), origin(origin) {}
    WinePrefix(Uuid id, std::string name, std::filesystem::path path, std::string architecture, Date createdAt,
               PrefixOrigin origin)
        : WinePrefix(id, std::move(name), std::move(path), std::nullopt, std::move(architecture), createdAt, origin) {}

    // CrossOver bottles are never modified or launched into.
    bool isReadOnly() const { return origin == PrefixOrigin::crossover; }
    // Wine writes system.reg when it initialises a prefix; false whenever it cannot be seen.
    bool isInitialized() const;
    std::filesystem::path system32() const { return path / "drive_c" / "windows" / "system32"; }
    // The prefix folder, "drive_c", then a Windows path relative to drive C, appended as text.
    std::filesystem::path driveCURL(std::string_view relativePath) const;

    Json encode() const;
    // Strict: "runtimeID" may be absent or null; every other key is required.
    static WinePrefix decode(const JSONValue& json);

    bool operator==(const WinePrefix&) const = default;
};

} // namespace nuvik

template <> struct std::hash<nuvik::WinePrefix> {
    std::size_t operator()(const nuvik::WinePrefix& prefix) const noexcept;
};
