// A bottle's "cxbottle.conf" belongs to another product and may hold anything: reading it must
// never fail, and what it yields must keep the reader's own promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <unicode/ustring.h>

#include "NuvikCore/Wine/CrossOverBottles.h"

namespace {
// Converts into no buffer, so ICU only measures: "abc" needs 3 units and ends in the overflow
// error, empty text succeeds, and ill-formed bytes give a different error.
bool isUTF8(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto table = nuvik::CrossOverBottles::parseConfiguration(text);
    // Both directions count: a table must come back for any well-formed text, even one without a
    // single pair, and for no other.
    if (table.has_value() != isUTF8(text))
        std::abort();
    if (!table)
        return 0;
    for (const auto& [key, value] : *table) {
        if (key.empty() || key.front() == '"' || key.back() == '"')
            std::abort();
        if (!value.empty() && (value.front() == '"' || value.back() == '"'))
            std::abort();
        for (std::string_view part : {std::string_view(key), std::string_view(value)}) {
            if (part.find_first_of("\n\r\v\f") != std::string_view::npos)
                std::abort();
            // Parts must be verbatim slices of the input, so trimming passes but unescaping would
            // not; an empty value is found at position 0.
            if (text.find(part) == std::string_view::npos)
                std::abort();
        }
    }
    (void)nuvik::CrossOverBottles::derivedID(text);
    // Reached only with well-formed UTF-8; the result is dropped, as only a crash or an escaping
    // exception would count.
    return 0;
}
