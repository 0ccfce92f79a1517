#include "NuvikCore/Installers/ManagedRuntimeManifest.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/NuvikError.h"

namespace nuvik {

Json ManagedRuntimeManifest::encode() const {
    Json o = Json::object();
    o["name"] = name;
    encodeIfPresent(o, "baseRuntimePath", baseRuntimePath);
    encodeIfPresent(o, "baseRuntimeVersion", baseRuntimeVersion);
    encodeIfPresent(o, "d3dMetalVersion", d3dMetalVersion);
    encodeIfPresent(o, "d3dMetalSource", d3dMetalSource);
    o["createdAt"] = encodeJSON(createdAt);
    encodeIfPresent(o, "translationLayer", translationLayer);
    return o;
}

ManagedRuntimeManifest ManagedRuntimeManifest::decode(const Json& json) {
    JSONObjectReader r(json);
    ManagedRuntimeManifest m;
    m.name = r.required<std::string>("name");
    m.baseRuntimePath = r.optional<std::string>("baseRuntimePath");
    m.baseRuntimeVersion = r.optional<std::string>("baseRuntimeVersion");
    m.d3dMetalVersion = r.optional<std::string>("d3dMetalVersion");
    m.d3dMetalSource = r.optional<std::string>("d3dMetalSource");
    m.createdAt = r.required<Date>("createdAt");
    m.translationLayer = r.optional<TranslationLayer>("translationLayer");
    return m;
}

namespace RuntimeInstaller {

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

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

std::string iso8601(Date date) {
    const auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::optional<Date> parseISO8601(std::string_view t) {
    int year, month, day, hour, minute, second;
    if (!digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
        !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') || !digits(t, 11, 2, hour) || t[13] != ':' ||
        !digits(t, 14, 2, minute) || t[16] != ':' || !digits(t, 17, 2, second)) {
        return std::nullopt;
    }
    static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::size_t pos = 19;
    double fraction = 0;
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
        std::size_t next = pos + 3;
        if (next < t.size() && t[next] == ':')
            ++next;
        if (!digits(t, next, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = sign * (oh * 3600LL + om * 60LL);
        pos = next + 2;
    } else {
        return std::nullopt;
    }
    if (pos != t.size())
        return std::nullopt;
    const long long unix = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                           hour * 3600LL + minute * 60LL + second - offset;
    return Date::fromUnixSeconds(static_cast<double>(unix) + fraction);
}

Json Marker::encode() const {
    return Json{{"id", id}, {"version", version}, {"sha256", sha256}, {"installedAt", iso8601(installedAt)}};
}

Marker Marker::decode(const Json& json) {
    JSONObjectReader r(json);
    Marker m;
    m.id = r.required<std::string>("id");
    m.version = r.required<std::string>("version");
    m.sha256 = r.required<std::string>("sha256");
    const auto text = r.required<std::string>("installedAt");
    auto date = parseISO8601(text);
    if (!date)
        throw DecodingError("expected an ISO 8601 date", {"installedAt"});
    m.installedAt = *date;
    return m;
}

std::optional<Marker> Marker::read(const std::filesystem::path& file) {
    auto bytes = readWholeFile(file);
    if (!bytes)
        return std::nullopt;
    try {
        return decode(parseJSON(*bytes));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

void Marker::write(const std::filesystem::path& file) const {
    try {
        writeFileAtomically(file, writeJSON(encode(), JSONStyle::pretty));
    } catch (const std::system_error& e) {
        throw NuvikError::persistenceFailed(describeError(e.code()));
    }
}

} // namespace RuntimeInstaller

} // namespace nuvik
