// Texts that name a Mac-only place, key or machine, each beside what a user reads in its place on
// Linux. One table, so that the original words are always one look away from their counterpart.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace nuvik::HostWords {

struct Pair {
    std::string_view mac;
    std::string_view here;
};

// The Mac's words hold on a Mac: Apple silicon, or a system that calls itself macOS (tests simulate both).
bool macHost();

// The text for this host: `macText` itself on a Mac, its counterpart from the table elsewhere. A text
// missing from the table is a programming defect: it throws std::logic_error on every host.
std::string_view text(std::string_view macText);
inline std::string string(std::string_view macText) { return std::string(text(macText)); }
// For texts held in tables of their own (log rules): the counterpart when the table has one, else the
// text unchanged.
std::string_view textIfListed(std::string_view macText);
// The counterpart from the table whatever the host, else the text unchanged: for documents made once
// for each kind of host.
std::string_view counterpart(std::string_view macText);

std::span<const Pair> table();

} // namespace nuvik::HostWords
