// Redaction takes whatever a Wine program prints: it must never crash, and the quick screening
// must agree with running every pattern.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "NuvikCore/Launch/LogRedactor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first line is the home path, the rest the text.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string_view home = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
    const std::string_view text = newline == std::string_view::npos ? input : input.substr(newline + 1);
    const std::string screened = nuvik::LogRedactor::redact(text, home);
    if (screened != nuvik::LogRedactor::detail::redactWithoutScreening(text, home))
        std::abort();
    return 0;
}
