/*
 * Checks, addresses and stores a Wine environment. A prefix is read from JSON field by field, with
 * its origin going through a codec of its own that also accepts older names, and is written back
 * under the same keys. The folder queries work from the path alone and keep no state, so
 * isInitialized looks at the disk anew on each call. A field added to the struct has to be added
 * to encode, decode and the hash as well.
 */
#include "NuvikCore/Wine/WinePrefix.h"

#include <system_error>

namespace nuvik {

PrefixOrigin JSONCodec<PrefixOrigin>::decode(const JSONValue& json) {
    const std::string text = JSONCodec<std::string>::decode(json);
    if (text == "vandrel" || text == "harlune")
        return PrefixOrigin::nuvik;
    if (auto origin = fromRaw<PrefixOrigin>(text))
        return *origin;
    // An unknown origin is an error, not a default: taking a foreign prefix for an own one would
    // lift its read-only protection.
    throw DecodingError("Unknown origin " + text);
}

bool WinePrefix::isInitialized() const {
    std::error_code ec;
    return std::filesystem::exists(path / "system.reg", ec);
}

std::filesystem::path WinePrefix::driveCURL(std::string_view relativePath) const {
    // Plain appending: a leading "/" must not replace the prefix folder as path::operator/ would.
    while (!relativePath.empty() && relativePath.front() == '/')
        relativePath.remove_prefix(1);
    std::filesystem::path drive = path / "drive_c";
    // With nothing left after the slashes the drive folder itself is returned, without a trailing
    // "/". "/windows/system32" becomes "drive_c/windows/system32" below the prefix.
    if (relativePath.empty())
        return drive;
    return std::filesystem::path(drive.string() + "/" + std::string(relativePath));
}

Json WinePrefix::encode() const {
    Json o = Json::object();
    o["id"] = encodeJSON(id);
    o["name"] = name;
    o["path"] = FileURLCodec::encode(path, true);
    encodeIfPresent(o, "runtimeID", runtimeID);
    o["architecture"] = architecture;
    o["createdAt"] = encodeJSON(createdAt);
    o["origin"] = encodeJSON(origin);
    return o;
}

WinePrefix WinePrefix::decode(const JSONValue& json) {
    JSONObjectReader r(json);
    WinePrefix prefix;
    prefix.id = r.required<Uuid>("id");
    prefix.name = r.required<std::string>("name");
    prefix.path = r.requiredURL("path");
    prefix.runtimeID = r.optional<std::string>("runtimeID");
    prefix.architecture = r.required<std::string>("architecture");
    prefix.createdAt = r.required<Date>("createdAt");
    prefix.origin = r.required<PrefixOrigin>("origin");
    return prefix;
}

} // namespace nuvik

// Covers the same fields as the defaulted operator==.
std::size_t std::hash<nuvik::WinePrefix>::operator()(const nuvik::WinePrefix& p) const noexcept {
    std::size_t h = 1469598103934665603ull;
    // Multiplying after each xor makes the order count, so swapping the values of two fields gives
    // a different hash.
    auto mix = [&](std::size_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(std::hash<nuvik::Uuid>{}(p.id));
    mix(std::hash<std::string>{}(p.name));
    mix(std::hash<std::string>{}(p.path.string()));
    // A missing id mixes in a fixed number instead of being skipped.
    mix(p.runtimeID ? std::hash<std::string>{}(*p.runtimeID) : 0x9e37);
    mix(std::hash<std::string>{}(p.architecture));
    mix(std::hash<double>{}(p.createdAt.timeIntervalSinceReferenceDate()));
    mix(static_cast<std::size_t>(p.origin));
    return h;
}
