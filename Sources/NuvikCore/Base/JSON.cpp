#include "NuvikCore/Base/JSON.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>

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

namespace {

// A reader that builds the value in place, with the grammar, the number types (unsigned, signed,
// then double when out of range), the UTF-8 and surrogate checks, the leading byte-order mark and
// the last-key-wins rule and the end at a NUL byte of the library's own parser, at a fraction of its cost: the stores
// read files of a thousand records at start-up. Nesting is kept on the heap, so depth is not limited by the thread's
// stack.
class JSONReader {
public:
    explicit JSONReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {
        // A NUL byte ends the input: one inside a string would be refused either way.
        if (const void* nul = std::memchr(at_, '\0', text.size()))
            end_ = static_cast<const char*>(nul);
    }

    Json read() {
        static constexpr char byteOrderMark[] = "\xEF\xBB\xBF";
        if (end_ - at_ >= 3 && std::memcmp(at_, byteOrderMark, 3) == 0)
            at_ += 3;
        Json root;
        Json* slot = &root;
        std::vector<Json*> open;
        for (;;) {
            skipSpace();
            // One value into the slot; a container stays open for its members.
            const char c = next();
            if (c == '{') {
                *slot = Json::object();
                skipSpace();
                if (peek() == '}') {
                    ++at_;
                } else {
                    open.push_back(slot);
                    slot = member(*slot);
                    continue;
                }
            } else if (c == '[') {
                *slot = Json::array();
                skipSpace();
                if (peek() == ']') {
                    ++at_;
                } else {
                    open.push_back(slot);
                    auto& items = *slot->get_ptr<Json::array_t*>();
                    slot = &items.emplace_back();
                    continue;
                }
            } else if (c == '"') {
                *slot = string();
            } else if (c == 't') {
                literal("rue");
                *slot = true;
            } else if (c == 'f') {
                literal("alse");
                *slot = false;
            } else if (c == 'n') {
                literal("ull");
                *slot = nullptr;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                --at_;
                *slot = number();
            } else {
                fail();
            }
            // Close what ends here, then take the next member or item.
            for (;;) {
                if (open.empty()) {
                    skipSpace();
                    if (at_ != end_)
                        fail();
                    return root;
                }
                Json& container = *open.back();
                skipSpace();
                const char separator = next();
                if (separator == ',') {
                    if (container.is_object()) {
                        slot = member(container);
                    } else {
                        slot = &container.get_ptr<Json::array_t*>()->emplace_back();
                    }
                    break;
                }
                if (separator != (container.is_object() ? '}' : ']'))
                    fail();
                open.pop_back();
            }
        }
    }

private:
    [[noreturn]] static void fail() { throw DecodingError("the data is not valid JSON"); }

    char peek() const { return at_ == end_ ? '\0' : *at_; }
    char next() {
        if (at_ == end_)
            fail();
        return *at_++;
    }
    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
            ++at_;
    }
    void literal(std::string_view rest) {
        if (static_cast<std::size_t>(end_ - at_) < rest.size() || std::memcmp(at_, rest.data(), rest.size()) != 0)
            fail();
        at_ += rest.size();
    }

    // Reads `"key" :` and returns the slot of its value; a repeated key's later value wins.
    Json* member(Json& object) {
        skipSpace();
        if (next() != '"')
            fail();
        std::string key = string();
        skipSpace();
        if (next() != ':')
            fail();
        auto& members = *object.get_ptr<Json::object_t*>();
        Json& value = members[std::move(key)];
        return &value;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    unsigned codeUnit() {
        if (end_ - at_ < 4)
            fail();
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex(*at_++);
            if (digit < 0)
                fail();
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    }
    static void appendUTF8(std::string& out, unsigned scalar) {
        if (scalar < 0x80) {
            out += static_cast<char>(scalar);
        } else if (scalar < 0x800) {
            out += static_cast<char>(0xC0 | (scalar >> 6));
            out += static_cast<char>(0x80 | (scalar & 0x3F));
        } else if (scalar < 0x10000) {
            out += static_cast<char>(0xE0 | (scalar >> 12));
            out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (scalar & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (scalar >> 18));
            out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (scalar & 0x3F));
        }
    }
    // The length of the well-formed UTF-8 sequence at `at_`, or 0.
    std::size_t sequenceLength() const {
        const auto byte = [&](std::size_t i) -> unsigned {
            return at_ + i < end_ ? static_cast<unsigned char>(at_[i]) : 0x100;
        };
        const auto within = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
        const unsigned lead = byte(0);
        if (within(lead, 0xC2, 0xDF))
            return within(byte(1), 0x80, 0xBF) ? 2 : 0;
        if (within(lead, 0xE0, 0xEF)) {
            const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
            return within(byte(1), low, high) && within(byte(2), 0x80, 0xBF) ? 3 : 0;
        }
        if (within(lead, 0xF0, 0xF4)) {
            const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
            return within(byte(1), low, high) && within(byte(2), 0x80, 0xBF) && within(byte(3), 0x80, 0xBF) ? 4 : 0;
        }
        return 0;
    }

    // The rest of a string whose opening quote has been read.
    std::string string() {
        std::string out;
        for (;;) {
            const char* run = at_;
            while (at_ != end_) {
                const auto c = static_cast<unsigned char>(*at_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++at_;
            }
            out.append(run, static_cast<std::size_t>(at_ - run));
            const auto c = static_cast<unsigned char>(next());
            if (c == '"')
                return out;
            if (c < 0x20)
                fail();
            if (c >= 0x80) {
                --at_;
                const std::size_t length = sequenceLength();
                if (length == 0)
                    fail();
                out.append(at_, length);
                at_ += length;
                continue;
            }
            switch (next()) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned scalar = codeUnit();
                if (scalar >= 0xD800 && scalar <= 0xDBFF) {
                    // A high surrogate needs its low half at once.
                    if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u')
                        fail();
                    at_ += 2;
                    const unsigned low = codeUnit();
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail();
                    scalar = 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00);
                } else if (scalar >= 0xDC00 && scalar <= 0xDFFF) {
                    fail();
                }
                appendUTF8(out, scalar);
                break;
            }
            default:
                fail();
            }
        }
    }

    Json number() {
        const char* start = at_;
        const auto digits = [&] {
            const char* from = at_;
            while (at_ != end_ && *at_ >= '0' && *at_ <= '9')
                ++at_;
            return at_ != from;
        };
        const bool negative = peek() == '-';
        if (negative)
            ++at_;
        if (peek() == '0') {
            ++at_;
        } else if (!digits()) {
            fail();
        }
        bool integral = true;
        if (peek() == '.') {
            ++at_;
            if (!digits())
                fail();
            integral = false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-')
                ++at_;
            if (!digits())
                fail();
            integral = false;
        }
        if (integral) {
            if (negative) {
                std::int64_t value = 0;
                if (std::from_chars(start, at_, value).ec == std::errc())
                    return Json(static_cast<Json::number_integer_t>(value));
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(start, at_, value).ec == std::errc())
                    return Json(static_cast<Json::number_unsigned_t>(value));
            }
        }
        double value = 0;
        const auto result = std::from_chars(start, at_, value);
        if (result.ec == std::errc::result_out_of_range)
            value = outOfRange(start, at_);
        else if (result.ec != std::errc())
            fail();
        // Too large for a double is an error; too small reads as zero.
        if (!std::isfinite(value))
            fail();
        return Json(static_cast<Json::number_float_t>(value));
    }

    // What strtod in the C locale gives for a number beyond double's range.
    static double outOfRange(const char* start, const char* end) {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (!cLocale)
            fail();
        const std::string copy(start, end);
        return strtod_l(copy.c_str(), nullptr, cLocale);
    }

    const char* at_;
    const char* end_;
};

} // namespace

Json parseJSON(std::string_view text) { return JSONReader(text).read(); }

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
