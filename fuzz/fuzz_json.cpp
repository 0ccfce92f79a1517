// Every stored file is read by parseJSON: on any bytes it must refuse exactly what nlohmann's own
// parser refuses, and otherwise give the same value with the same kinds of number.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "NuvikCore/Base/JSON.h"

namespace {

bool identical(const nuvik::Json& a, const nuvik::Json& b) {
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        return a.size() == b.size() &&
               std::equal(a.items().begin(), a.items().end(), b.items().begin(), [](const auto& x, const auto& y) {
                   return x.key() == y.key() && identical(x.value(), y.value());
               });
    }
    if (a.is_array())
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), identical);
    return a == b || (a.is_number_float() && a.dump() == b.dump());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nuvik::Json reference = nuvik::Json::parse(text.begin(), text.end(), nullptr, false);
    std::optional<nuvik::Json> ours;
    try {
        ours = nuvik::parseJSON(text);
    } catch (const nuvik::DecodingError&) {
    }
    if (ours.has_value() == reference.is_discarded())
        std::abort();
    if (ours && !identical(*ours, reference))
        std::abort();
    return 0;
}
