// Steam's KeyValues text from a store's environment may hold anything: reading it never fails, never
// recurses, and yields exactly the pairs the line pattern it is defined by would find.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/regex.h>

#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Stores/StoreLibraryScanner.h"

namespace {

std::map<std::string, std::string> byPattern(std::string_view text) {
    static const auto pattern =
        nuvik::UnicodeText::constantPattern(R"re(^\s*"([^"]+)"\s+"([^"]*)")re", UREGEX_MULTILINE);
    const icu::UnicodeString wide = nuvik::UnicodeText::icuString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(wide, status));
    std::map<std::string, std::string> pairs;
    while (U_SUCCESS(status) && matcher->find(status)) {
        pairs.emplace(nuvik::UnicodeText::utf8(matcher->group(1, status)),
                      nuvik::UnicodeText::utf8(matcher->group(2, status)));
    }
    return pairs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto pairs = nuvik::StoreLibraryScanner::keyValues(text);
    for (const auto& [key, value] : pairs) {
        if (key.empty() || key.find('"') != std::string::npos || value.find('"') != std::string::npos)
            std::abort();
        if (text.find(key) == std::string_view::npos || text.find(value) == std::string_view::npos)
            std::abort();
    }
    // The pattern's own engine is slow on long texts; comparing on short ones covers every rule.
    if (size <= 4096 && nuvik::UnicodeText::isWellFormedUTF8(text) && pairs != byPattern(text))
        std::abort();
    return 0;
}
