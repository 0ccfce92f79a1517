// One table per enumeration gives its raw values both ways and its stored JSON form.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "NuvikCore/Base/JSON.h"

namespace nuvik {

// Specialise with `static constexpr std::pair<E, std::string_view> raw[] = {...};` in case order.
template <class E> struct EnumTraits;

template <class E>
concept RawEnum = std::is_enum_v<E> && requires {
    EnumTraits<E>::raw;
};

template <RawEnum E> constexpr std::string_view rawValue(E value) {
    for (const auto& [e, raw] : EnumTraits<E>::raw) {
        if (e == value)
            return raw;
    }
    return {};
}

// Exact, case-sensitive match; nothing for any other text.
template <RawEnum E> constexpr std::optional<E> fromRaw(std::string_view text) {
    for (const auto& [e, raw] : EnumTraits<E>::raw) {
        if (raw == text)
            return e;
    }
    return std::nullopt;
}

// All cases in declaration order.
template <RawEnum E> auto allCases() {
    std::vector<E> out;
    for (const auto& [e, raw] : EnumTraits<E>::raw)
        out.push_back(e);
    return out;
}

template <class E> struct JSONCodec<E, std::enable_if_t<RawEnum<E>>> {
    static Json encode(E value) { return std::string(rawValue(value)); }
    static E decode(const JSONValue& j) {
        if (!j.isString())
            throw DecodingError("expected a string");
        auto e = fromRaw<E>(j.string());
        if (!e)
            throw DecodingError("unknown raw value \"" + std::string(j.string()) + "\"");
        return *e;
    }
};

} // namespace nuvik
