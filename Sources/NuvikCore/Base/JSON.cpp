/*
 * Reads JSON text through simdjson and writes it back in one fixed form. JSONDocument parses the
 * text and owns the result; JSONValue and JSONObjectReader are light views into it, so they are
 * usable only while that document lives. parseJSON goes one step further and copies the parsed
 * data into an independent Json tree, which writeJSON turns into text. Reader and writer share one
 * nesting limit, and failures leave as DecodingError or EncodingError. Parsers are reused within a
 * thread: a document takes the spare one when it is made and may hand it back when destroyed.
 */
#include "NuvikCore/Base/JSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <variant>

#include <simdjson.h>

namespace nuvik {

// Gives the path before the message, as in "a" > "b": message, or the message alone when no key
// was recorded.
std::string DecodingError::debugDescription() const {
    std::string text;
    for (const auto& key : codingPath_) {
        if (!text.empty())
            text += " > ";
        text += "\"" + key + "\"";
    }
    return text.empty() ? description() : text + ": " + description();
}

DecodingError DecodingError::tooLarge() { return DecodingError("the data is too large to be held in memory"); }

// Returns a copy with the key put in front. Each enclosing level adds its own key as the error
// rises, so the path reads from the outermost key inward.
DecodingError DecodingError::within(const std::string& key) const {
    std::vector<std::string> path;
    path.reserve(codingPath_.size() + 1);
    path.push_back(key);
    path.insert(path.end(), codingPath_.begin(), codingPath_.end());
    return DecodingError(description(), std::move(path));
}

namespace {

// Writes the string in quotes, so the output is valid UTF-8 whatever bytes come in. Slashes are
// escaped too, and bytes from 0x80 up leave the fast run to be checked as sequences.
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
        // The lead byte tells the length and holds the top bits. A stray continuation byte, or one
        // from 0xF8 up, matches no case and leaves `len` at 0, which fails below.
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
        // The length test comes first, so a sequence cut off by the end of the string is not read
        // past it.
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok) {
            // Refuses overlong forms, surrogates and values past U+10FFFF. C0 AF, for example,
            // decodes to 0x2F, which is below 0x80 and belongs in one byte.
            ok = !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) &&
                 !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            // Only one byte is given up before trying again, so a cut-off E2 82 becomes two
            // replacement characters and a good character after it survives.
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
    // Whole numbers below 1e15 are written without a fraction or exponent: 3.0 becomes "3", and a
    // negative zero becomes "0". They fit a long long exactly, so the cast loses nothing.
    if (d == std::trunc(d) && std::fabs(d) < 1e15) {
        out += std::to_string(static_cast<long long>(d));
        return;
    }
    char buf[64];
    // Gives the shortest text that reads back as the same double, so 0.1 stays "0.1". That is well
    // under 64 characters.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, res.ptr);
}

// `depth` is the number of containers around the value: a text the reader refuses is never written.
void write(std::string& out, const Json& v, JSONStyle style, int depth) {
    const bool pretty = style == JSONStyle::pretty;
    // An empty container is let through at the limit because it opens no further level.
    if (v.is_structured() && !v.empty() && depth >= maximumJSONDepth)
        throw EncodingError("a value nested more than " + std::to_string(maximumJSONDepth) + " levels deep");
    // Does nothing in compact style, so the cases below can call it without asking for the style.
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
    // Integers are written from their own 64-bit kinds; going through a double would round those
    // beyond 2^53.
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
        // The closing bracket goes back to the indentation of the line that opened the array.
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

// Pretty text for a value that will sit inside `depth` containers. The first line is not indented,
// the later ones are: at depth 1, [1] puts its element after four spaces and its bracket after
// two. The depth also counts toward the nesting limit.
std::string writeJSON(const Json& value, int depth) {
    std::string out;
    write(out, value, JSONStyle::pretty, depth);
    return out;
}

namespace {

// Turns simdjson's error codes into the few messages that callers see. Running out of memory and
// exceeding the parser's capacity are reported alike.
[[noreturn]] void refuse(simdjson::error_code error) {
    switch (error) {
    case simdjson::CAPACITY:
    case simdjson::MEMALLOC:
        throw DecodingError::tooLarge();
    case simdjson::DEPTH_ERROR:
        throw DecodingError("the data is nested more than " + std::to_string(maximumJSONDepth) + " levels deep");
    default:
        throw DecodingError("the data is not valid JSON");
    }
}

// Files have always been read with a leading byte-order mark skipped and a NUL byte ending the input
// (one inside a string leaves it unterminated); hand-edited files may carry either.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Drops one leading mark at most. Like beforeNul, it returns a view into the same text and copies
// nothing.
std::string_view withoutByteOrderMark(std::string_view text) {
    if (text.starts_with(byteOrderMark))
        text.remove_prefix(byteOrderMark.size());
    return text;
}

std::string_view beforeNul(std::string_view text) {
    if (const void* nul = std::memchr(text.data(), 0, text.size()))
        text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    return text;
}

std::string_view readableText(std::string_view text) { return beforeNul(withoutByteOrderMark(text)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Deliberately loose: a malformed run such as "1-2" is taken as one token, fails the integer test
// and is left unchanged for the parser to refuse.
bool continuesNumber(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Integer tokens the DOM cannot carry as the stored form reads them: "-0" is a signed integer (the DOM
// gives it the sign of "0"), and integers beyond 64 bits are doubles (the DOM refuses them).
struct NumberTokens {
    std::string widenedText;                // integers beyond 64 bits with "e0" added; empty if none
    std::vector<std::size_t> negativeZeros; // ordinals, in document order, of the "-0" integers
};

// Walks the number tokens outside strings. On text that is not JSON it only ever turns an integer
// token into the float token of the same value, so what was refused stays refused.
NumberTokens scanNumberTokens(std::string_view text) {
    NumberTokens tokens;
    // `ordinal` counts number tokens, and `copied` marks how much of the text has already gone
    // into widenedText.
    std::size_t ordinal = 0, copied = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const char c = text[i];
        if (c == '"') {
            // Digits inside strings must not count. A backslash skips the character after it, so
            // an escaped quote does not end the string.
            for (++i; i < n && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
            ++i;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < n && continuesNumber(text[i]))
            ++i;
        const std::string_view token = text.substr(start, i - start);
        const std::string_view digits = token.substr(token[0] == '-' ? 1 : 0);
        const bool integer = !digits.empty() && std::all_of(digits.begin(), digits.end(), isDigit);
        if (token == "-0") {
            tokens.negativeZeros.push_back(ordinal);
        } else if (integer && digits[0] != '0' && digits.size() >= 19) {
            // Fewer than 19 digits always fit in 64 bits, so only longer tokens are tried. A
            // leading zero is not valid JSON and is left alone to be refused.
            bool fits = false;
            if (token[0] == '-') {
                std::int64_t v = 0;
                fits = std::from_chars(token.data(), token.data() + token.size(), v).ec == std::errc();
            } else {
                std::uint64_t v = 0;
                fits = std::from_chars(token.data(), token.data() + token.size(), v).ec == std::errc();
            }
            if (!fits) {
                // Copies everything since the last change and marks the token as a double:
                // 18446744073709551616, one past the unsigned range, becomes
                // 18446744073709551616e0.
                tokens.widenedText.append(text, copied, i - copied).append("e0");
                copied = i;
            }
        }
        // Counts every number token, changed or not, because ValueBuilder counts the parsed
        // numbers the same way and the two must agree.
        ++ordinal;
    }
    // With nothing widened the text stays empty, which tells the caller that another parse would
    // not help.
    if (copied > 0)
        tokens.widenedText.append(text, copied);
    return tokens;
}

// Whether the text may hold a "-0" integer token: checked exactly only when it may.
bool mayHoldNegativeZero(std::string_view text) {
    const auto endsValue = [](char c) {
        return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    const auto startsValue = [](char c) {
        return c == ':' || c == '[' || c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    // A match inside a string, such as "a -0 b", may give a false yes, which costs only the full
    // scan. "-0.5" is passed over because a point does not end a value.
    for (std::size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
        if ((at == 0 || startsValue(text[at - 1])) && (at + 2 == text.size() || endsValue(text[at + 2])))
            return true;
    }
    return false;
}

// Builds the value without recursion, so that nesting as deep as the text allows needs no deep stack.
// Numbers keep the kinds the stored form always had: unsigned for a non-negative integer, signed
// for a negative one, a double for anything with a fraction or an exponent. A repeated key keeps
// its last value.
class ValueBuilder {
public:
    // Keeps a reference, so the list must outlive the builder.
    explicit ValueBuilder(const std::vector<std::size_t>& negativeZeros) : negativeZeros_(negativeZeros) {}

    // Works on the innermost open container until it is used up, then returns to the one around
    // it. Numbers are therefore met in document order, which matching the ordinals depends on.
    Json build(simdjson::dom::element root) {
        Json result;
        place(root, result);
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (auto* array = std::get_if<ArrayFrame>(&frame.members)) {
                if (array->at == array->end) {
                    stack_.pop_back();
                    continue;
                }
                const simdjson::dom::element element = *array->at;
                // The iterator moves on before place() is called, because place() may push a frame
                // and reallocate the stack, leaving `frame` and `array` dangling.
                ++array->at;
                auto& elements = frame.target->get_ref<Json::array_t&>();
                elements.emplace_back();
                place(element, elements.back());
            } else {
                auto& object = std::get<ObjectFrame>(frame.members);
                if (object.at == object.end) {
                    stack_.pop_back();
                    continue;
                }
                const simdjson::dom::key_value_pair member = *object.at;
                ++object.at;
                // For a repeated key, try_emplace hands back the slot already there and place()
                // overwrites it, which is how the last value wins.
                auto& members = frame.target->get_ref<Json::object_t&>();
                // Keys were written sorted, so the end is almost always the right place.
                place(member.value, members.try_emplace(members.end(), std::string(member.key))->second);
            }
        }
        return result;
    }

private:
    struct ArrayFrame {
        simdjson::dom::array::iterator at, end;
    };
    struct ObjectFrame {
        simdjson::dom::object::iterator at, end;
    };
    struct Frame {
        // The pointer holds while the frame is open: the container around the target gains no
        // member until this frame is popped, so the target is not moved.
        Json* target;
        std::variant<ArrayFrame, ObjectFrame> members;
    };

    // Sets `slot` to a scalar, or to an empty container whose members come from a new frame.
    void place(simdjson::dom::element element, Json& slot) {
        using Type = simdjson::dom::element_type;
        switch (element.type()) {
        case Type::ARRAY: {
            const simdjson::dom::array array = element.get_array().value_unsafe();
            slot = Json::array();
            slot.get_ref<Json::array_t&>().reserve(array.size());
            // Members are not read here. build() finds the new frame on top of the stack in its
            // next round, and pops it at once if the container is empty.
            stack_.push_back({&slot, ArrayFrame{array.begin(), array.end()}});
            break;
        }
        case Type::OBJECT: {
            const simdjson::dom::object object = element.get_object().value_unsafe();
            slot = Json::object();
            stack_.push_back({&slot, ObjectFrame{object.begin(), object.end()}});
            break;
        }
        case Type::INT64: {
            const std::int64_t v = element.get_int64().value_unsafe();
            // The parsed value is a plain 0 in both cases, so only the ordinal tells them apart.
            // In [5,-0,0] the list is {1}: the second number stays signed, and the third becomes
            // unsigned because the list is used up.
            const bool negativeZero = v == 0 && nextNegativeZero_ < negativeZeros_.size() &&
                                      negativeZeros_[nextNegativeZero_] == numberOrdinal_;
            if (negativeZero)
                ++nextNegativeZero_;
            // simdjson reports a non-negative integer as signed whenever it fits, so it is turned
            // into the unsigned kind here.
            if (v < 0 || negativeZero)
                slot = v;
            else
                slot = static_cast<std::uint64_t>(v);
            ++numberOrdinal_;
            break;
        }
        case Type::UINT64:
            slot = element.get_uint64().value_unsafe();
            ++numberOrdinal_;
            break;
        case Type::DOUBLE:
            slot = element.get_double().value_unsafe();
            ++numberOrdinal_;
            break;
        case Type::STRING:
            // Copied out of the parser's buffer, so the finished tree does not depend on the
            // document.
            slot = std::string(element.get_string().value_unsafe());
            break;
        case Type::BOOL:
            slot = element.get_bool().value_unsafe();
            break;
        case Type::NULL_VALUE:
            slot = nullptr;
            break;
        }
    }

    const std::vector<std::size_t>& negativeZeros_;
    // Every number kind must advance numberOrdinal_, or later negative zeros would be missed.
    // nextNegativeZero_ only moves forward, which works because the ordinals are ascending.
    std::size_t numberOrdinal_ = 0, nextNegativeZero_ = 0;
    std::vector<Frame> stack_;
};

// A parser per thread keeps its buffers from one file to the next (fresh ones cost more in page
// faults than the parse itself); one grown past a very large library's size is let go.
constexpr std::size_t keptParserCapacity = 16 << 20;
// Empty until a document on this thread returns its parser, and again while one is using it.
thread_local std::unique_ptr<simdjson::dom::parser> spareParser;

// Elements are kept elsewhere as sixteen raw bytes and moved with memcpy, which is valid only
// while this holds.
static_assert(sizeof(simdjson::dom::element) == 16 && std::is_trivially_copyable_v<simdjson::dom::element>);

// Copies the bytes into a real element instead of casting the pointer, which would break the
// aliasing rules. The copy still refers to the parser's memory.
simdjson::dom::element elementFrom(const unsigned char* bytes) {
    simdjson::dom::element element;
    std::memcpy(static_cast<void*>(&element), bytes, sizeof element);
    return element;
}

void storeElement(unsigned char* bytes, simdjson::dom::element element) {
    std::memcpy(bytes, static_cast<const void*>(&element), sizeof element);
}

} // namespace

// Lends a simdjson parser to one document, taking the thread's spare when there is one. The parser
// holds the parsed data, so it cannot serve another text while the document lives.
struct JSONDocument::Parser {
    std::unique_ptr<simdjson::dom::parser> parser;

    // Moving the spare out leaves the slot empty, so a second document alive on the same thread
    // makes a parser of its own.
    Parser() : parser(std::move(spareParser)) {
        if (parser)
            return;
        parser = std::make_unique<simdjson::dom::parser>();
        // Its depth is kept as it grows. simdjson counts the container being opened too.
        if (parser->allocate(0, maximumJSONDepth + 1))
            throw DecodingError::tooLarge();
    }

    ~Parser() {
        // Runs on whichever thread destroys the document, and that thread gets the spare. A parser
        // is freed when the slot is taken or it has grown past the limit.
        if (!spareParser && parser && parser->capacity() <= keptParserCapacity)
            spareParser = std::move(parser);
    }

    // Unless reading in place, simdjson first copies the text into its own padded buffer. `root`
    // points into the parser and is overwritten by the next parse.
    simdjson::error_code parse(std::string_view text, bool inPlace, simdjson::dom::element& root) {
        return parser->parse(text.data(), text.size(), !inPlace).get(root);
    }
};

// Tries the text as it stands, then cut at the first NUL byte, then with oversized integers
// rewritten as doubles. Ordinary files need only the first pass, and the later ones run only after
// an error.
JSONDocument::JSONDocument(std::string_view text, std::size_t roomPastEnd) try : parser_(std::make_unique<Parser>()) {
    // simdjson reads a little past the end of the text, so skipping the copy requires the caller
    // to provide that many readable bytes. Removing the leading mark or cutting at a NUL does not
    // shrink this room.
    const bool inPlace = roomPastEnd >= simdjson::SIMDJSON_PADDING;
    text = withoutByteOrderMark(text);
    simdjson::dom::element root;
    simdjson::error_code error = parser_->parse(text, inPlace, root);
    // The parser refuses every text holding a NUL byte, so only a refused text is looked for one.
    if (error) {
        const std::string_view readable = beforeNul(text);
        if (readable.size() != text.size())
            error = parser_->parse(readable, inPlace, root);
        // The number scan below must see the same text as the parse that failed.
        text = readable;
    }
    if (error == simdjson::NUMBER_ERROR) {
        // Integers beyond 64 bits are read as the doubles they always were.
        const NumberTokens tokens = scanNumberTokens(text);
        // Parsed with a copy, since a std::string promises no padding. The rewritten text may go
        // away afterwards because the strings were decoded into the parser's own buffer.
        if (!tokens.widenedText.empty())
            error = parser_->parse(tokens.widenedText, false, root);
    }
    if (error)
        refuse(error);
    storeElement(root_.element_, root);
} catch (const std::bad_alloc&) {
    // The function-level try also covers creating parser_. A DecodingError thrown inside passes
    // through unchanged.
    throw DecodingError::tooLarge();
}

// Defined here because destroying the parser needs the complete Parser type.
JSONDocument::~JSONDocument() = default;

// Writes the tree as compact text and parses that, so code that reads a JSONValue can take a Json
// too. A value the writer refuses throws EncodingError here.
JSONValue::JSONValue(const Json& value) {
    auto document = std::make_shared<const JSONDocument>(writeJSON(value, JSONStyle::compact));
    *this = document->root();
    // Set last, because the assignment above replaces the whole object. Values taken out of this
    // one do not carry the owner, so it must outlive them.
    owner_ = std::move(document);
}

JSONValue::Kind JSONValue::kind() const {
    using Type = simdjson::dom::element_type;
    switch (elementFrom(element_).type()) {
    case Type::ARRAY:
        return Kind::array;
    case Type::OBJECT:
        return Kind::object;
    case Type::INT64:
        return Kind::integer;
    // Reported only for integers above the signed 64-bit maximum; smaller non-negative ones are
    // Kind::integer.
    case Type::UINT64:
        return Kind::unsignedInteger;
    case Type::DOUBLE:
        return Kind::floating;
    case Type::STRING:
        return Kind::string;
    case Type::BOOL:
        return Kind::boolean;
    case Type::NULL_VALUE:
        break;
    }
    return Kind::null;
}

// These four accessors do not check the type, so kind() must have matched first. The string is a
// view into the document's memory.
bool JSONValue::boolean() const { return elementFrom(element_).get_bool().value_unsafe(); }
std::string_view JSONValue::string() const { return elementFrom(element_).get_string().value_unsafe(); }
std::int64_t JSONValue::integer() const { return elementFrom(element_).get_int64().value_unsafe(); }
std::uint64_t JSONValue::unsignedInteger() const { return elementFrom(element_).get_uint64().value_unsafe(); }

// Accepts each of the three number kinds. Integers beyond 2^53 may be rounded.
double JSONValue::number() const {
    const simdjson::dom::element element = elementFrom(element_);
    switch (element.type()) {
    case simdjson::dom::element_type::INT64:
        return static_cast<double>(element.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return static_cast<double>(element.get_uint64().value_unsafe());
    default:
        return element.get_double().value_unsafe();
    }
}

// Gives an empty list for a value that is not an array, so callers who must tell the two apart
// check the kind first.
std::vector<JSONValue> JSONValue::elements() const {
    simdjson::dom::array array;
    if (elementFrom(element_).get_array().get(array) != simdjson::SUCCESS)
        return {};
    std::vector<JSONValue> out;
    out.reserve(array.size());
    for (const simdjson::dom::element element : array) {
        JSONValue value;
        storeElement(value.element_, element);
        out.push_back(std::move(value));
    }
    return out;
}

std::size_t JSONValue::elementCount() const {
    simdjson::dom::array array;
    return elementFrom(element_).get_array().get(array) == simdjson::SUCCESS ? array.size() : 0;
}

void JSONValue::visitElements(void (*visit)(void*, const JSONValue&), void* context) const {
    simdjson::dom::array array;
    if (elementFrom(element_).get_array().get(array) != simdjson::SUCCESS)
        return;
    // One value is reused for every element, so a visitor that wants to keep an element must copy
    // it, not its address.
    JSONValue value;
    for (const simdjson::dom::element element : array) {
        storeElement(value.element_, element);
        visit(context, value);
    }
}

// Returns the members in ascending key order with each key once, or nothing for a value that is
// not an object.
std::vector<JSONMember> JSONValue::members() const {
    simdjson::dom::object object;
    if (elementFrom(element_).get_object().get(object) != simdjson::SUCCESS)
        return {};
    std::vector<JSONMember> out;
    out.reserve(object.size());
    bool sorted = true;
    for (const simdjson::dom::key_value_pair member : object) {
        // Keys must strictly increase, so a repeated key also counts as unsorted and reaches the
        // clean-up below.
        if (!out.empty() && !(out.back().key < member.key))
            sorted = false;
        out.push_back({member.key, JSONValue()});
        storeElement(out.back().value.element_, member.value);
    }
    if (!sorted) {
        // Hand-edited files: sorted as the keys always were, and a repeated key keeps its last value.
        std::stable_sort(out.begin(), out.end(),
                         [](const JSONMember& a, const JSONMember& b) { return a.key < b.key; });
        // The stable sort keeps equal keys in document order, and going backwards makes unique
        // keep the last of them. From b:1, a:2, a:3 the sort gives a:2, a:3, b:1, and a:3, b:1
        // remain at the back once the front is erased.
        auto last = std::unique(out.rbegin(), out.rend(),
                                [](const JSONMember& a, const JSONMember& b) { return a.key == b.key; });
        out.erase(out.begin(), last.base());
    }
    return out;
}

std::optional<JSONValue> JSONValue::find(std::string_view key) const {
    simdjson::dom::object object;
    if (elementFrom(element_).get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;
    std::optional<JSONValue> found;
    // Goes through to the end even after a match, so a repeated key gives its last value. A null
    // member is returned as a value, not as absent.
    for (const simdjson::dom::key_value_pair member : object) {
        if (member.key == key) {
            found = JSONValue();
            storeElement(found->element_, member.value);
        }
    }
    return found;
}

// Lists the members once, so that looking up many keys need not walk the parsed object each time.
// The first inlineSlots members need no allocation, and the rest go to more_.
JSONObjectReader::JSONObjectReader(const JSONValue& object) : object_(object) {
    if (!object.isObject())
        throw DecodingError("expected an object");
    simdjson::dom::object members;
    if (elementFrom(object.element_).get_object().get(members) != simdjson::SUCCESS)
        throw DecodingError("expected an object");
    for (const simdjson::dom::key_value_pair member : members) {
        // Filled where it lies: a slot built aside and copied in stalls on every member.
        Slot& slot = count_ < inlineSlots ? inline_[count_] : more_.emplace_back();
        // Only the address and length are kept, so the document must outlive the reader.
        slot.key = member.key.data();
        slot.keyLength = static_cast<std::uint32_t>(member.key.size());
        storeElement(slot.element, member.value);
        ++count_;
    }
}

std::optional<JSONValue> JSONObjectReader::find(std::string_view key) const {
    // From the end: a repeated key reads as its last value.
    for (std::size_t i = count_; i-- > 0;) {
        const Slot& slot = i < inlineSlots ? inline_[i] : more_[i - inlineSlots];
        // Comparing lengths first rejects most keys cheaply and keeps memcmp within both of them.
        if (slot.keyLength != key.size() || std::memcmp(slot.key, key.data(), key.size()) != 0)
            continue;
        JSONValue value;
        std::memcpy(value.element_, slot.element, sizeof slot.element);
        return value;
    }
    return std::nullopt;
}

// Treats a null member like a missing one, where find() tells them apart.
std::optional<JSONValue> JSONObjectReader::member(std::string_view key) const {
    auto value = find(key);
    if (value && value->isNull())
        return std::nullopt;
    return value;
}

Json parseJSON(std::string_view text) {
    // Stands outside the try block because the constructor already reports running out of memory
    // as a DecodingError.
    const JSONDocument document(text);
    try {
        // Cut the same way as the document cuts it, so the ordinals counted here match the numbers
        // that were parsed.
        const std::string_view readable = readableText(text);
        // The DOM gives "-0" the sign of "0"; the stored form reads it as a signed integer.
        const std::vector<std::size_t> negativeZeros =
            mayHoldNegativeZero(readable) ? scanNumberTokens(readable).negativeZeros : std::vector<std::size_t>();
        return ValueBuilder(negativeZeros).build(elementFrom(document.root().element_));
    } catch (const std::bad_alloc&) {
        throw DecodingError::tooLarge();
    }
}

// Goes through the long long decoder and so takes 3.0 as 3 as well, then checks the narrower
// range: 2147483648 is refused where int has 32 bits.
int JSONCodec<int>::decode(const JSONValue& j) {
    long long v = JSONCodec<long long>::decode(j);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        throw DecodingError("number out of range");
    }
    return static_cast<int>(v);
}

long long JSONCodec<long long>::decode(const JSONValue& j) {
    switch (j.kind()) {
    case JSONValue::Kind::integer:
        return j.integer();
    // This kind occurs only above the signed maximum, so no such value can fit.
    case JSONValue::Kind::unsignedInteger:
        throw DecodingError("number out of range");
    case JSONValue::Kind::floating: {
        // An integer written with a zero fraction still counts as that integer.
        const double d = j.number();
        // The bound lies just under 2^63, about 9.22e18, so the cast cannot overflow. 1e3 gives
        // 1000, while 1.5 falls through to the error below.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return static_cast<long long>(d);
        break;
    }
    default:
        break;
    }
    throw DecodingError("expected an integer");
}

} // namespace nuvik
