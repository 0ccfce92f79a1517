// The one redaction of user-visible text: the home folder path (also as Wine spells it), values of
// secret-looking names and options, authorisation header credentials, passwords in addresses and
// Steam account ids are masked before text is shown, logged or shared.
#pragma once

#include <string>
#include <string_view>

namespace nuvik::LogRedactor {

// The current user's home folder path, read once on first use.
const std::string& homePath();

// The text with every occurrence of homePath (unless it is empty or "/"), plain or in Wine's Windows
// spellings (Z:\home\al, \\?\unix\home\al...), replaced by "~", every secret's value (after a
// secret name and "=" or ":", after a secret option such as "-password", in a URL's user
// information) by "<redacted>" and every Steam id by "<steamid>". Safe from any thread.
std::string redact(std::string_view text, std::string_view homePath);

// The same, in place; returns whether anything changed. The launch sessions' hot path.
bool redactInPlace(std::string& text, std::string_view homePath);

// False when redactInPlace would leave the text as it is, as it does most lines; one quick look.
bool mayChange(std::string_view text, std::string_view homePath);

namespace detail {
// redact without the quick screening that lets most lines skip the regular expressions; the tests
// and the fuzzer check that both always agree.
std::string redactWithoutScreening(std::string_view text, std::string_view homePath);
} // namespace detail

} // namespace nuvik::LogRedactor
