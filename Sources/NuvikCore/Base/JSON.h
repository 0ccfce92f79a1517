// The stored JSON form: one writer for every file, and the decoding helpers each record uses.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/Parallel.h"

namespace nuvik {

using Json = nlohmann::json;

// A record that cannot be decoded. Its description is the record's own text, unchanged (what()
// gives it too); the keys leading to the failing value are kept apart, for logs.
class DecodingError : public std::runtime_error {
public:
    explicit DecodingError(const std::string& description, std::vector<std::string> codingPath = {})
        : std::runtime_error(description), codingPath_(std::move(codingPath)) {}

    std::string description() const { return what(); }
    // From the outermost key to the innermost.
    const std::vector<std::string>& codingPath() const { return codingPath_; }
    // The path and the description, as a log line would show them: "graphics" > "frameRateCap": ...
    std::string debugDescription() const;
    // The same error met one level further out, under `key`.
    DecodingError within(const std::string& key) const;
    // A valid text, or its value, that cannot be held in memory.
    static DecodingError tooLarge();

private:
    std::vector<std::string> codingPath_;
};

// A value that JSON cannot express (an infinite or not-a-number double).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class JSONStyle { pretty, compact };

// The deepest nesting read or written: containers that hold something, one inside the other (an
// empty one adds nothing). Deeper texts are refused and deeper values not written, so every file
// written reads back, and no reader of a value needs a deep stack or memory beyond the text's.
inline constexpr int maximumJSONDepth = 1024;

// Writes the stored text form: keys sorted, every "/" as "\/", pretty form with two-space indent
// and `"key" : value`. Throws EncodingError for a non-finite number or nesting beyond maximumJSONDepth.
std::string writeJSON(const Json& value, JSONStyle style = JSONStyle::pretty);
// The value as the pretty form writes it `depth` levels deep inside a document: its inner lines
// indented for that depth, its first line not; those levels count towards maximumJSONDepth.
std::string writeJSON(const Json& value, int depth);

// Parses text into a value; throws DecodingError when it is not JSON, is nested beyond
// maximumJSONDepth, or is too large to be held in memory (each with its own description).
Json parseJSON(std::string_view text);

class JSONDocument;
struct JSONMember;

// One value of a parsed document, read in place: records decode from it without building a value
// tree. It stays valid as long as its document. Numbers keep the stored form's kinds (an integer
// beyond 64 bits reads as a double); an object's repeated key reads as its last value.
class JSONValue {
public:
    // `integer` is any integer a signed 64 bits hold, `unsignedInteger` one beyond them.
    enum class Kind { null, boolean, integer, unsignedInteger, floating, string, array, object };

    // A value built in memory, read through a parsed copy of its text that this value keeps. Throws
    // EncodingError for a value that writeJSON refuses.
    JSONValue(const Json& value);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::null; }
    bool isBoolean() const { return kind() == Kind::boolean; }
    bool isString() const { return kind() == Kind::string; }
    bool isArray() const { return kind() == Kind::array; }
    bool isObject() const { return kind() == Kind::object; }
    bool isNumber() const {
        const Kind k = kind();
        return k == Kind::integer || k == Kind::unsignedInteger || k == Kind::floating;
    }

    // Each only for a value of its kind.
    bool boolean() const;
    std::string_view string() const;
    std::int64_t integer() const;
    std::uint64_t unsignedInteger() const;
    // Any number, as a double.
    double number() const;

    // An array's elements, in order.
    std::vector<JSONValue> elements() const;
    std::size_t elementCount() const;
    // Calls `visit` with each of an array's elements in order, without collecting them first.
    template <class F> void forEachElement(F&& visit) const {
        visitElements([](void* f, const JSONValue& e) { (*static_cast<std::remove_reference_t<F>*>(f))(e); }, &visit);
    }
    // An object's members sorted by key, a repeated key once with its last value.
    std::vector<JSONMember> members() const;
    // An object's member, or nothing.
    std::optional<JSONValue> find(std::string_view key) const;

private:
    friend class JSONDocument;
    friend class JSONObjectReader;
    friend Json parseJSON(std::string_view text);
    JSONValue() = default;
    void visitElements(void (*visit)(void*, const JSONValue&), void* context) const;

    alignas(8) unsigned char element_[16] = {};
    // Only a value made from a Json keeps its document.
    std::shared_ptr<const JSONDocument> owner_;
};

struct JSONMember {
    std::string_view key;
    JSONValue value;
};

// Parsed text that values are read from in place.
class JSONDocument {
public:
    // Throws DecodingError as parseJSON does, and reads the text as it does: a leading
    // byte-order mark skipped and a NUL byte ending the input. With `roomPastEnd` readable bytes
    // after the text (a file as readWholeFile gives it), the text is parsed where it lies, not copied.
    explicit JSONDocument(std::string_view text, std::size_t roomPastEnd = 0);
    ~JSONDocument();
    JSONDocument(const JSONDocument&) = delete;
    JSONDocument& operator=(const JSONDocument&) = delete;

    const JSONValue& root() const { return root_; }

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
    JSONValue root_;
};

// Encoding and decoding of one type; records specialise it or provide `encode()` and `static decode(const JSONValue&)`.
template <class T, class = void> struct JSONCodec {
    static Json encode(const T& v) { return v.encode(); }
    static T decode(const JSONValue& j) { return T::decode(j); }
};

template <> struct JSONCodec<std::string> {
    static Json encode(const std::string& v) { return v; }
    static std::string decode(const JSONValue& j) {
        if (!j.isString())
            throw DecodingError("expected a string");
        return std::string(j.string());
    }
};

template <> struct JSONCodec<bool> {
    static Json encode(bool v) { return v; }
    static bool decode(const JSONValue& j) {
        if (!j.isBoolean())
            throw DecodingError("expected a Boolean");
        return j.boolean();
    }
};

template <> struct JSONCodec<int> {
    static Json encode(int v) { return v; }
    static int decode(const JSONValue& j);
};

template <> struct JSONCodec<long long> {
    static Json encode(long long v) { return v; }
    static long long decode(const JSONValue& j);
};

template <> struct JSONCodec<double> {
    static Json encode(double v) { return v; }
    static double decode(const JSONValue& j) {
        if (!j.isNumber())
            throw DecodingError("expected a number");
        return j.number();
    }
};

template <> struct JSONCodec<Date> {
    static Json encode(const Date& v) { return v.timeIntervalSinceReferenceDate(); }
    static Date decode(const JSONValue& j) { return Date::fromReferenceSeconds(JSONCodec<double>::decode(j)); }
};

template <> struct JSONCodec<Uuid> {
    static Json encode(const Uuid& v) { return v.uuidString(); }
    static Uuid decode(const JSONValue& j) {
        if (!j.isString())
            throw DecodingError("expected a string");
        auto u = Uuid::fromString(j.string());
        if (!u)
            throw DecodingError("expected a UUID");
        return *u;
    }
};

// A file URL field; folders are written with a trailing "/".
struct FileURLCodec {
    static Json encode(const std::filesystem::path& p, bool isDirectory = false) {
        return FileURL::encode(p, isDirectory);
    }
    static std::filesystem::path decode(const JSONValue& j) {
        if (!j.isString())
            throw DecodingError("expected a string");
        auto p = FileURL::decode(j.string());
        if (!p)
            throw DecodingError("expected a file URL");
        return std::move(*p);
    }
};

template <class T> struct JSONCodec<std::vector<T>> {
    static Json encode(const std::vector<T>& v) {
        Json a = Json::array();
        for (const auto& e : v)
            a.push_back(JSONCodec<T>::encode(e));
        return a;
    }
    static std::vector<T> decode(const JSONValue& j) {
        if (!j.isArray())
            throw DecodingError("expected an array");
        std::vector<T> out;
        out.reserve(j.elementCount());
        j.forEachElement([&out](const JSONValue& e) { out.push_back(JSONCodec<T>::decode(e)); });
        return out;
    }
};

// A long list of records decoded on several threads: the same values and the same first error
// (the one nearest the list's start) as decoding them in turn.
template <class T> struct ParallelElements { std::vector<T> elements; };

template <class T> struct JSONCodec<ParallelElements<T>> {
    static Json encode(const ParallelElements<T>& v) { return JSONCodec<std::vector<T>>::encode(v.elements); }
    static ParallelElements<T> decode(const JSONValue& j) {
        if (!j.isArray())
            throw DecodingError("expected an array");
        const std::size_t runs = parallelRunCount(j.elementCount(), 256);
        if (runs <= 1)
            return {JSONCodec<std::vector<T>>::decode(j)};
        const std::vector<JSONValue> elements = j.elements();
        ParallelElements<T> out;
        out.elements.resize(elements.size());
        std::vector<std::exception_ptr> errors(runs);
        runInParallel(elements.size(), runs, [&](std::size_t index, std::size_t begin, std::size_t end) {
            try {
                for (std::size_t i = begin; i < end; ++i)
                    out.elements[i] = JSONCodec<T>::decode(elements[i]);
            } catch (...) {
                errors[index] = std::current_exception();
            }
        });
        // Each run stops at its own first error, so the earliest run's is the list's first.
        for (const auto& error : errors)
            if (error)
                std::rethrow_exception(error);
        return out;
    }
};

template <class T> struct JSONCodec<std::map<std::string, T>> {
    static Json encode(const std::map<std::string, T>& v) {
        Json o = Json::object();
        for (const auto& [k, e] : v)
            o[k] = JSONCodec<T>::encode(e);
        return o;
    }
    static std::map<std::string, T> decode(const JSONValue& j) {
        if (!j.isObject())
            throw DecodingError("expected an object");
        std::map<std::string, T> out;
        // Members come sorted, so each goes in at the end.
        for (const auto& [k, e] : j.members())
            out.emplace_hint(out.end(), std::string(k), JSONCodec<T>::decode(e));
        return out;
    }
};

// Reads the members of one JSON object with the three rules the records use.
class JSONObjectReader {
public:
    explicit JSONObjectReader(const JSONValue& object);

    // Present and not null (null counts as absent), or nothing.
    std::optional<JSONValue> member(std::string_view key) const;
    // Present, null included, or nothing.
    std::optional<JSONValue> find(std::string_view key) const;

    // Must be present, not null, and of the right kind.
    template <class T> T required(std::string_view key) const {
        auto m = member(key);
        if (!m)
            throw DecodingError("missing key", {std::string(key)});
        return decodeMember<T>(key, *m);
    }

    // Absent or null gives nothing; a value of the wrong kind fails.
    template <class T> std::optional<T> optional(std::string_view key) const {
        auto m = member(key);
        if (!m)
            return std::nullopt;
        return decodeMember<T>(key, *m);
    }

    // Absent or null gives the default; a value of the wrong kind fails.
    template <class T> T lenient(std::string_view key, T fallback) const {
        auto m = member(key);
        if (!m)
            return fallback;
        return decodeMember<T>(key, *m);
    }

    std::filesystem::path requiredURL(std::string_view key) const {
        auto m = member(key);
        if (!m)
            throw DecodingError("missing key", {std::string(key)});
        return wrap(key, [&] { return FileURLCodec::decode(*m); });
    }
    std::optional<std::filesystem::path> optionalURL(std::string_view key) const {
        auto m = member(key);
        if (!m)
            return std::nullopt;
        return wrap(key, [&] { return FileURLCodec::decode(*m); });
    }

    const JSONValue& json() const { return object_; }

private:
    template <class T> static T decodeMember(std::string_view key, const JSONValue& m) {
        return wrap(key, [&] { return JSONCodec<T>::decode(m); });
    }
    template <class F> static auto wrap(std::string_view key, F f) -> decltype(f()) {
        try {
            return f();
        } catch (const DecodingError& e) {
            throw e.within(std::string(key));
        }
    }

    // The members in document order, read once: records look up most of their keys.
    struct Slot {
        alignas(8) unsigned char element[16];
        const char* key;
        std::uint32_t keyLength;
    };
    static constexpr std::size_t inlineSlots = 24;
    JSONValue object_;
    std::size_t count_ = 0;
    Slot inline_[inlineSlots];
    std::vector<Slot> more_;
};

// Writes an optional member only when it holds a value; no null is ever written.
template <class T> void encodeIfPresent(Json& object, const std::string& key, const std::optional<T>& value) {
    if (value)
        object[key] = JSONCodec<T>::encode(*value);
}

template <class T> Json encodeJSON(const T& value) { return JSONCodec<T>::encode(value); }
template <class T> T decodeJSON(const JSONValue& j) { return JSONCodec<T>::decode(j); }
// Decodes a stored text; throws DecodingError when parseJSON would, or when it is not a T.
template <class T> T decodeJSONText(std::string_view text, std::size_t roomPastEnd = 0) {
    try {
        return JSONCodec<T>::decode(JSONDocument(text, roomPastEnd).root());
    } catch (const std::bad_alloc&) {
        throw DecodingError::tooLarge();
    }
}

} // namespace nuvik
