#include "NuvikCore/Launch/EnvironmentValidator.h"

#include <algorithm>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "NuvikCore/Base/NuvikError.h"

namespace nuvik::EnvironmentValidator {

namespace {

const icu::RegexPattern* namePattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString(u"[A-Za-z_][A-Za-z0-9_]*"), 0, parseError, status));
        if (U_FAILURE(status))
            p.reset();
        return p;
    }();
    return pattern.get();
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

bool isValidName(std::string_view name) {
    const icu::RegexPattern* pattern = namePattern();
    if (!pattern)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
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
        // A valid name is ASCII, so ASCII upper-casing is the full upper-casing.
        std::string upper(name);
        std::transform(upper.begin(), upper.end(), upper.begin(), asciiUpper);
        for (std::string_view prefix : blockedPrefixes) {
            if (upper.starts_with(prefix))
                throw NuvikError::blockedEnvironmentKey(name);
        }
        if (std::find(managedKeys.begin(), managedKeys.end(), name) != managedKeys.end()) {
            throw NuvikError::blockedEnvironmentKey(name);
        }
    }
}

} // namespace nuvik::EnvironmentValidator
