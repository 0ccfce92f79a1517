// The one redaction of user-visible text: the home folder path, values of secret-looking keys,
// authorisation header credentials and Steam account ids are masked before text is shown, logged or shared.
#pragma once

#include <string>
#include <string_view>

namespace nuvik::LogRedactor {

// The current user's home folder path, read once on first use.
const std::string& homePath();

// The text with every occurrence of homePath (unless it is empty or "/") replaced by "~", every
// secret assignment's value by "<redacted>" and every Steam id by "<steamid>". Safe from any thread.
std::string redact(std::string_view text, std::string_view homePath);

// The same, in place; returns whether anything changed. The launch sessions' hot path.
bool redactInPlace(std::string& text, std::string_view homePath);

namespace detail {
// redact without the quick screening that lets most lines skip the regular expressions; the tests
// and the fuzzer check that both always agree.
std::string redactWithoutScreening(std::string_view text, std::string_view homePath);
} // namespace detail

} // namespace nuvik::LogRedactor
