/*
 * Refuses an environment that holds a malformed or reserved variable name, throwing for the first
 * one in the map's sorted order. Values are not looked at. Each name is tested against the
 * pattern, then the blocked prefixes, then the managed names, and the prefix test relies on the
 * pattern having limited the name to ASCII.
 */
#include "NuvikCore/Launch/EnvironmentValidator.h"

#include <algorithm>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik::EnvironmentValidator {

namespace {

const icu::RegexPattern& namePattern() {
    // Compiled once, on first use, and kept, because ICU matchers refer to their pattern.
    static const std::unique_ptr<icu::RegexPattern> pattern = UnicodeText::constantPattern("[A-Za-z_][A-Za-z0-9_]*");
    return *pattern;
}

} // namespace

bool isValidName(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = UnicodeText::icuString(name);
    // The matcher refers to `input` instead of copying it, so the string must outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(namePattern().matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return false;
    // matches() takes the whole input; "$" would also match before a final newline.
    const bool whole = matcher->matches(status);
    return U_SUCCESS(status) && whole;
}

void validate(const std::map<std::string, std::string>& environment) {
    for (const auto& [name, value] : environment) {
        if (!isValidName(name))
            throw NuvikError::invalidEnvironmentKey(name);
        // A valid name is ASCII, so ASCII case folding is the full folding.
        for (std::string_view prefix : blockedPrefixes) {
            // A name equal to a prefix is blocked too.
            if (name.size() >= prefix.size() &&
                UnicodeText::equalsIgnoringASCIICase(std::string_view(name).substr(0, prefix.size()), prefix))
                throw NuvikError::blockedEnvironmentKey(name);
        }
        // Compared whole and with case, unlike the prefixes.
        if (std::find(managedKeys.begin(), managedKeys.end(), name) != managedKeys.end()) {
            throw NuvikError::blockedEnvironmentKey(name);
        }
    }
}

} // namespace nuvik::EnvironmentValidator
