// Small value types the records share: dates stored as seconds since 2001, UUIDs, and file URLs.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nuvik {

// Seconds since 1 January 2001 UTC, held as the double that the stored files carry, so that a
// date read back from a file is exactly the date that was written.
class Date {
public:
    static constexpr double unixOffset = 978307200.0;

    constexpr Date() = default;
    static Date now();
    static constexpr Date fromReferenceSeconds(double seconds) { return Date(seconds); }
    static constexpr Date fromUnixSeconds(double seconds) { return Date(seconds - unixOffset); }
    static Date fromTimePoint(std::chrono::system_clock::time_point tp);

    constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
    constexpr double timeIntervalSince1970() const { return seconds_ + unixOffset; }
    std::chrono::system_clock::time_point timePoint() const;
    constexpr Date addingSeconds(double s) const { return Date(seconds_ + s); }

    // "yyyy-MM-ddTHH:mm:ssZ" in UTC, whole seconds.
    std::string iso8601() const;
    // Internet date-time: "Z" or a "+hh:mm"/"-hh:mm" offset, optional fraction; nothing for any other text.
    static std::optional<Date> fromISO8601(std::string_view text);

    constexpr auto operator<=>(const Date&) const = default;

private:
    constexpr explicit Date(double s) : seconds_(s) {}
    double seconds_ = 0;
};

// A UUID; its text is the canonical upper-case hyphenated form.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();
    // Accepts either letter case; nothing for any other text.
    static std::optional<Uuid> fromString(std::string_view text);
    std::string uuidString() const;

    auto operator<=>(const Uuid&) const = default;
};

// File URLs: the stored form is "file://" plus the percent-encoded absolute path; folders end in "/".
namespace FileURL {
std::string encode(const std::filesystem::path& path, bool isDirectory = false);
// The path of a "file:" URL (or a bare absolute path); nothing for any other text.
std::optional<std::filesystem::path> decode(std::string_view text);
std::string percentEncodePath(std::string_view path);
std::string percentDecode(std::string_view text);
} // namespace FileURL

// The path with "." segments dropped and each ".." removing the segment before it, on the text alone.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

} // namespace nuvik

template <> struct std::hash<nuvik::Uuid> {
    std::size_t operator()(const nuvik::Uuid& u) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : u.bytes) {
            h = (h ^ b) * 1099511628211ull;
        }
        return h;
    }
};
