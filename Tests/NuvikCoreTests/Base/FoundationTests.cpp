/*
 * Checks the conversion between ISO 8601 text and Date in both directions. Reading is
 * table-driven, with an empty expectation marking a text that must be refused; writing is checked
 * against fixed texts and then fed back through the reader.
 */
#include <gtest/gtest.h>

#include <optional>

#include "NuvikCore/Base/Foundation.h"

namespace nuvik {
namespace {

TEST(Date, ParsesInternetDateTimes) {
    struct Case {
        const char* text;
        std::optional<double> unix;
    };
    // The offset is subtracted to reach UTC: 01:30 at +01:30 and 23:00 the day before at -01:00
    // are both midnight, 1767225600.
    const Case cases[] = {
        {"2026-01-01T00:00:00Z", 1767225600},
        {"2026-01-01T01:30:00+01:30", 1767225600},
        {"2025-12-31T23:00:00-01:00", 1767225600},
        {"2024-02-29T12:00:00Z", 1709208000},
        {"2026-01-01T00:00:00.5Z", 1767225600.5},
        {"2023-02-29T12:00:00Z", std::nullopt},
        {"2026-01-01 00:00:00Z", std::nullopt},
        {"2026-01-01T00:00:00", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-01-01T00:00:00Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto d = Date::fromISO8601(c.text);
        if (!c.unix) {
            EXPECT_EQ(d, std::nullopt) << c.text;
            continue;
        }
        ASSERT_TRUE(d) << c.text;
        EXPECT_DOUBLE_EQ(d->timeIntervalSince1970(), *c.unix) << c.text;
    }
}

TEST(Date, WritesInternetDateTimesInUTCWithWholeSeconds) {
    // The fraction is dropped, not rounded: .75 would otherwise give second 01.
    EXPECT_EQ(Date::fromUnixSeconds(1767225600.75).iso8601(), "2026-01-01T00:00:00Z");
    EXPECT_EQ(Date::fromUnixSeconds(0).iso8601(), "1970-01-01T00:00:00Z");
    const auto back = Date::fromISO8601(Date::fromUnixSeconds(1709208000).iso8601());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Date::fromUnixSeconds(1709208000));
}

} // namespace
} // namespace nuvik
