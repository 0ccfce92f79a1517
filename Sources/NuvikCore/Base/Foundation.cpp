/*
 * Turns dates, UUIDs and file paths into their text forms and back, and tidies paths. The parsers
 * read at fixed positions or by prefix and return nothing at the first mismatch, while
 * percentDecode keeps a malformed escape as plain text. Dates pass through Unix seconds in both
 * directions, and the calendar sum is done in whole numbers before any fraction joins it. UUID
 * parsing and percent decoding share hexValue, so both take either letter case. The thread's
 * random engine is the only state kept between calls.
 */
#include "NuvikCore/Base/Foundation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string_view>
#include <vector>

namespace nuvik {

Date Date::now() { return fromTimePoint(std::chrono::system_clock::now()); }

Date Date::fromTimePoint(std::chrono::system_clock::time_point tp) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
    return fromUnixSeconds(static_cast<double>(ns) / 1e9);
}

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end.
    y -= m <= 2;
    // Division rounds toward zero, so negative years are shifted first to round down: year -1
    // gives (-1 - 399) / 400 = -1, not 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March counts as month 0. 1 April gives (153 * 1 + 2) / 5 + 0 = 31, the length of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year becomes 1969, era 4, yoe 369 and doy 306, so doe is 135080 and
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Reads exactly `count` ASCII digits, with no sign or space allowed. On failure `out` may hold a
// partial number, so callers use it only after true.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}
} // namespace

std::string Date::iso8601() const {
    // Rounded down rather than toward zero, so half a second before 1970 prints as 23:59:59 of the
    // day before.
    const auto seconds = static_cast<std::time_t>(std::floor(timeIntervalSince1970()));
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::optional<Date> Date::fromISO8601(std::string_view t) {
    int year, month, day, hour, minute, second;
    // The order matters: the length test must pass before t[4] and the later separators are
    // indexed.
    if (!digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
        !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') || !digits(t, 11, 2, hour) || t[13] != ':' ||
        !digits(t, 14, 2, minute) || t[16] != ':' || !digits(t, 17, 2, second)) {
        return std::nullopt;
    }
    static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Second 60 is let through for leap seconds and simply counts on into the next minute.
    // February allows 29 in the table, so the leap test is separate.
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::size_t pos = 19;
    double fraction = 0;
    // A point needs at least one digit after it. The number is read from the point itself, so
    // ".25" gives 0.25.
    if (pos < t.size() && t[pos] == '.') {
        std::size_t end = pos + 1;
        while (end < t.size() && t[end] >= '0' && t[end] <= '9')
            ++end;
        if (end == pos + 1)
            return std::nullopt;
        std::from_chars(t.data() + pos, t.data() + end, fraction);
        pos = end;
    }
    long long offset = 0;
    if (pos < t.size() && (t[pos] == 'Z' || t[pos] == 'z')) {
        ++pos;
    } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
        int oh, om;
        const int sign = t[pos] == '-' ? -1 : 1;
        if (!digits(t, pos + 1, 2, oh))
            return std::nullopt;
        // The colon is optional, so "+0530" and "+05:30" read alike, but the minutes are required
        // and "+05" is refused.
        std::size_t next = pos + 3;
        if (next < t.size() && t[next] == ':')
            ++next;
        if (!digits(t, next, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is how far local time runs ahead of UTC, hence subtracted below: 12:00+02:00
        // gives 7200 and becomes 10:00 UTC.
        offset = sign * (oh * 3600LL + om * 60LL);
        pos = next + 2;
    } else {
        return std::nullopt;
    }
    // Text left over after the zone makes the whole string invalid.
    if (pos != t.size())
        return std::nullopt;
    const long long unix = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                           hour * 3600LL + minute * 60LL + second - offset;
    return fromUnixSeconds(static_cast<double>(unix) + fraction);
}

std::chrono::system_clock::time_point Date::timePoint() const {
    // A 64-bit count of nanoseconds spans about 292 years either side of 1970, so the date must
    // lie within that. Anything finer than a nanosecond is cut off.
    auto ns = static_cast<long long>(timeIntervalSince1970() * 1e9);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
}

Uuid Uuid::random() {
    // Each thread seeds its own engine once, on its first call, so no lock is needed and later
    // calls skip the random device.
    static thread_local std::mt19937_64 engine([] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }());
    Uuid u;
    // Two 64-bit draws fill the sixteen bytes, eight from each, lowest byte first.
    for (std::size_t i = 0; i < 16; i += 8) {
        std::uint64_t v = engine();
        for (std::size_t j = 0; j < 8; ++j) {
            u.bytes[i + j] = static_cast<std::uint8_t>(v >> (8 * j));
        }
    }
    // These two lines fix six of the 128 bits and leave 122 random.
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40); // version 4
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return u;
}

namespace {
// Gives -1 for a character that is not a hex digit, which callers must test before combining two
// digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    // With the length fixed at 36, the indexing below needs no further bounds checks.
    if (text.size() != 36) {
        return std::nullopt;
    }
    Uuid u;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        // The groups between hyphens all have even lengths, so a pair of digits cannot straddle
        // one, and the 32 digits fill exactly 16 bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int hi = hexValue(text[i]);
        int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        u.bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return u;
}

std::string Uuid::uuidString() const {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, where
        // fromString expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s.push_back('-');
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 0xF]);
    }
    return s;
}

namespace FileURL {

// Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". The slash is kept as the separator, and
// "%" itself becomes "%25" so that decoding restores it.
std::string percentEncodePath(std::string_view path) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xF]);
        }
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Stored paths seldom need an escape: the runs between them are copied whole.
    for (std::size_t i = 0;;) {
        const std::size_t percent = text.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(text, i);
            return out;
        }
        out.append(text, i, percent - i);
        i = percent + 1;
        // Both digits must lie inside the text. Otherwise the percent sign is kept and scanning
        // resumes right after it, so "100%" and "%zz" come back unchanged.
        if (percent + 2 < text.size()) {
            const int hi = hexValue(text[percent + 1]);
            const int lo = hexValue(text[percent + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i = percent + 3;
                continue;
            }
        }
        out.push_back('%');
    }
}

std::string encode(const std::filesystem::path& path, bool isDirectory) {
    std::string p = path.string();
    // An empty folder path becomes "/".
    if (isDirectory && (p.empty() || p.back() != '/')) {
        p.push_back('/');
    }
    return "file://" + percentEncodePath(p);
}

std::optional<std::filesystem::path> decode(std::string_view text) {
    std::string path;
    if (text.starts_with("file://")) {
        std::string_view rest = text.substr(7);
        // Removes nine of the ten matched characters, so the slash that begins the path stays. Any
        // other host fails the next test.
        if (rest.starts_with("localhost/")) {
            rest.remove_prefix(9);
        }
        if (!rest.starts_with("/")) {
            return std::nullopt;
        }
        path = percentDecode(rest);
    } else if (text.starts_with("file:/")) {
        path = percentDecode(text.substr(5));
    } else if (text.starts_with("/")) {
        // A bare path is taken literally: "%20" in it stays three characters.
        path = std::string(text);
    } else {
        return std::nullopt;
    }
    // Undoes the slash that encode adds to folders, but leaves the root as "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return std::filesystem::path(std::move(path));
}

} // namespace FileURL

namespace {
// Whether standardizing leaves the text as it is: no empty, "." or ".." component and no slash at
// the end. Most paths are such, and are then returned without being taken apart.
bool isStandardized(std::string_view text) {
    if (text == "/")
        return true;
    std::size_t start = text.starts_with('/') ? 1 : 0;
    for (;;) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view segment = text.substr(start, end - start);
        // A trailing slash leaves an empty last segment, and an empty text is one empty segment,
        // so both are sent to the full rewrite.
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (end == text.size())
            return true;
        start = end + 1;
    }
}
} // namespace

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    if (isStandardized(path.native()))
        return path;
    const std::string text = path.string();
    const bool absolute = !text.empty() && text.front() == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string segment = text.substr(start, end - start);
        if (segment == "..") {
            // "/a/../b" drops "a" and gives "/b". At the root of an absolute path ".." has nothing
            // to remove and is dropped, while a relative path keeps it, so "../../x" stays whole.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(segment);
            }
        } else if (!segment.empty() && segment != ".") {
            parts.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out.push_back('/');
        out += parts[i];
    }
    // A relative path that cancels out, such as "a/..", becomes "." instead of an empty path.
    if (out.empty())
        out = absolute ? "/" : ".";
    return out;
}

} // namespace nuvik
