// On any bytes parseJSON must refuse exactly what nlohmann's own parser refuses, and values nested
// beyond the reader's limit, and otherwise give the same value with the same kinds of number. The
// document stored files are read through, given the text where it lies, refuses the same texts and
// reads their values alike.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "NuvikCore/Base/FileIO.h"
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

// The document's reading against the built value, an integer being either integer kind. Recursive:
// the fuzzer's inputs are short.
bool readsAs(const nuvik::JSONValue& value, const nuvik::Json& json) {
    using Kind = nuvik::JSONValue::Kind;
    switch (value.kind()) {
    case Kind::null:
        return json.is_null();
    case Kind::boolean:
        return json.is_boolean() && json.get<bool>() == value.boolean();
    case Kind::integer:
        return json.is_number_integer() &&
               (json.is_number_unsigned()
                    ? value.integer() >= 0 && json.get<std::uint64_t>() == std::uint64_t(value.integer())
                    : json.get<std::int64_t>() == value.integer());
    case Kind::unsignedInteger:
        return json.is_number_unsigned() && json.get<std::uint64_t>() == value.unsignedInteger();
    case Kind::floating:
        return json.is_number_float() && json.get<double>() == value.number() &&
               std::signbit(json.get<double>()) == std::signbit(value.number());
    case Kind::string:
        return json.is_string() && json.get_ref<const std::string&>() == value.string();
    case Kind::array: {
        const auto elements = value.elements();
        return json.is_array() && std::equal(elements.begin(), elements.end(), json.begin(), json.end(), readsAs);
    }
    case Kind::object: {
        const auto members = value.members();
        return json.is_object() && members.size() == json.size() &&
               std::equal(members.begin(), members.end(), json.items().begin(), [](const auto& m, const auto& item) {
                   return m.key == item.key() && readsAs(m.value, item.value());
               });
    }
    }
    return false;
}

// Containers holding something, one inside the other, as the reader counts its nesting.
int depthOf(const nuvik::Json& json) {
    if (!json.is_structured() || json.empty())
        return 0;
    int inner = 0;
    for (const auto& element : json)
        inner = std::max(inner, depthOf(element));
    return inner + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nuvik::Json reference = nuvik::Json::parse(text.begin(), text.end(), nullptr, false);
    std::optional<nuvik::Json> ours;
    std::string refusal;
    try {
        ours = nuvik::parseJSON(text);
    } catch (const nuvik::DecodingError& error) {
        refusal = error.description();
    }
    const bool tooDeep = !reference.is_discarded() && depthOf(reference) > nuvik::maximumJSONDepth;
    if (tooDeep && !refusal.starts_with("the data is nested more than"))
        std::abort();
    if (ours.has_value() == (reference.is_discarded() || tooDeep))
        std::abort();
    if (ours && !identical(*ours, reference))
        std::abort();
    // Parsed where it lies, as a stored file is (parseJSON above parses a copy).
    std::string roomy(text);
    roomy.reserve(size + nuvik::readAheadRoom);
    std::optional<nuvik::JSONDocument> document;
    try {
        document.emplace(roomy, roomy.capacity() - roomy.size());
    } catch (const nuvik::DecodingError&) {
    }
    if (document.has_value() != ours.has_value() || (document && !readsAs(document->root(), *ours)))
        std::abort();
    return 0;
}
