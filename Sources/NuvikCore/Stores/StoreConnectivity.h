// Tells a store whose server answers from a network that blocks it and from a Mac that is offline,
// by asking the store's server and, only when that fails, a control page that answers from anywhere.
// Each probe is one plain GET; nothing about the user is sent and no filter is worked around.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "NuvikCore/Base/URL.h"
#include "NuvikCore/Stores/GameStore.h"

namespace nuvik::StoreConnectivity {

enum class Status { reachable, blockedByNetwork, offline };

// The wait for each probe's answer.
inline constexpr double probeTimeout = 8;
// How much of an answer's body is searched for a block page's wording.
inline constexpr std::size_t searchedBodyBytes = 65'536;

// The captive-portal test page (the platform's setting).
URL controlURL();

// Blocks for at most two probes, one after the other; never throws. Several stores may be checked at
// once from different threads.
Status check(GameStore store);

// Whether an answer is a web filter's page sent in a store's place: one of the status codes a block
// page carries, and one of the filters' phrases in the first 64 KiB of the body, any letter case.
bool looksLikeBlockPage(long status, std::string_view body);

// The sentence shown for a status; nothing for `reachable`.
std::optional<std::string> explanation(Status status, GameStore store);

} // namespace nuvik::StoreConnectivity
