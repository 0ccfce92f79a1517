#include "NuvikCore/Base/JSON.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace nuvik {

std::string DecodingError::debugDescription() const {
    std::string text;
    for (const auto& key : codingPath_) {
        if (!text.empty())
            text += " > ";
        text += "\"" + key + "\"";
    }
    return text.empty() ? description() : text + ": " + description();
}

DecodingError DecodingError::within(const std::string& key) const {
    std::vector<std::string> path;
    path.reserve(codingPath_.size() + 1);
    path.push_back(key);
    path.insert(path.end(), codingPath_.begin(), codingPath_.end());
    return DecodingError(description(), std::move(path));
}

namespace {

void appendEscaped(std::string& out, const std::string& s) {
    static const char* digits = "0123456789abcdef";
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        // Runs of characters that need no escaping are copied whole.
        std::size_t run = i;
        while (run < n && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '"' && p[run] != '\\' && p[run] != '/')
            ++run;
        if (run > i) {
            out.append(s, i, run - i);
            i = run;
            if (i == n)
                break;
        }
        unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(digits[c >> 4]);
                    out.push_back(digits[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
            ++i;
            continue;
        }
        // Copy a well-formed UTF-8 sequence; replace anything else with U+FFFD so the file stays valid.
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok) {
            ok = !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) &&
                 !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out.push_back('"');
}

void appendDouble(std::string& out, double d) {
    if (!std::isfinite(d)) {
        throw EncodingError("a number that JSON cannot express (infinite or not a number)");
    }
    if (d == std::trunc(d) && std::fabs(d) < 1e15) {
        out += std::to_string(static_cast<long long>(d));
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, res.ptr);
}

void write(std::string& out, const Json& v, JSONStyle style, int depth) {
    const bool pretty = style == JSONStyle::pretty;
    auto newline = [&](int d) {
        if (!pretty)
            return;
        out.push_back('\n');
        out.append(static_cast<std::size_t>(d) * 2, ' ');
    };
    switch (v.type()) {
    case Json::value_t::null:
        out += "null";
        break;
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        break;
    case Json::value_t::number_float:
        appendDouble(out, v.get<double>());
        break;
    case Json::value_t::string:
        appendEscaped(out, v.get_ref<const std::string&>());
        break;
    case Json::value_t::array: {
        if (v.empty()) {
            out += "[]";
            break;
        }
        out.push_back('[');
        bool first = true;
        for (const auto& e : v) {
            if (!first)
                out.push_back(',');
            first = false;
            newline(depth + 1);
            write(out, e, style, depth + 1);
        }
        newline(depth);
        out.push_back(']');
        break;
    }
    case Json::value_t::object: {
        if (v.empty()) {
            out += "{}";
            break;
        }
        out.push_back('{');
        bool first = true;
        // nlohmann's object is a std::map: members come out sorted by key.
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out.push_back(',');
            first = false;
            newline(depth + 1);
            appendEscaped(out, it.key());
            out += pretty ? " : " : ":";
            write(out, it.value(), style, depth + 1);
        }
        newline(depth);
        out.push_back('}');
        break;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        throw EncodingError("a value that JSON cannot express");
    }
}

} // namespace

std::string writeJSON(const Json& value, JSONStyle style) {
    std::string out;
    write(out, value, style, 0);
    return out;
}

Json parseJSON(std::string_view text) {
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) {
        throw DecodingError("the data is not valid JSON");
    }
    return j;
}

int JSONCodec<int>::decode(const Json& j) {
    long long v = JSONCodec<long long>::decode(j);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        throw DecodingError("number out of range");
    }
    return static_cast<int>(v);
}

long long JSONCodec<long long>::decode(const Json& j) {
    if (j.is_number_integer())
        return j.get<long long>();
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()))
            throw DecodingError("number out of range");
        return static_cast<long long>(u);
    }
    if (j.is_number_float()) {
        // An integer written with a zero fraction still counts as that integer.
        double d = j.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return static_cast<long long>(d);
    }
    throw DecodingError("expected an integer");
}

} // namespace nuvik
