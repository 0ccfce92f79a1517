// The stored JSON form: one writer for every file, and the decoding helpers each record uses.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "NuvikCore/Base/Foundation.h"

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

private:
    std::vector<std::string> codingPath_;
};

// A value that JSON cannot express (an infinite or not-a-number double).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class JSONStyle { pretty, compact };

// Writes the stored text form: keys sorted, every "/" as "\/", pretty form with two-space indent
// and `"key" : value`. Throws EncodingError for a non-finite number.
std::string writeJSON(const Json& value, JSONStyle style = JSONStyle::pretty);

// Parses text into a value; throws DecodingError when it is not JSON.
Json parseJSON(std::string_view text);

// Encoding and decoding of one type; records specialise it or provide `encode()` and `static decode(const Json&)`.
template <class T, class = void> struct JSONCodec {
    static Json encode(const T& v) { return v.encode(); }
    static T decode(const Json& j) { return T::decode(j); }
};

template <> struct JSONCodec<std::string> {
    static Json encode(const std::string& v) { return v; }
    static std::string decode(const Json& j) {
        if (!j.is_string())
            throw DecodingError("expected a string");
        return j.get_ref<const std::string&>();
    }
};

template <> struct JSONCodec<bool> {
    static Json encode(bool v) { return v; }
    static bool decode(const Json& j) {
        if (!j.is_boolean())
            throw DecodingError("expected a Boolean");
        return j.get<bool>();
    }
};

template <> struct JSONCodec<int> {
    static Json encode(int v) { return v; }
    static int decode(const Json& j);
};

template <> struct JSONCodec<long long> {
    static Json encode(long long v) { return v; }
    static long long decode(const Json& j);
};

template <> struct JSONCodec<double> {
    static Json encode(double v) { return v; }
    static double decode(const Json& j) {
        if (!j.is_number())
            throw DecodingError("expected a number");
        return j.get<double>();
    }
};

template <> struct JSONCodec<Date> {
    static Json encode(const Date& v) { return v.timeIntervalSinceReferenceDate(); }
    static Date decode(const Json& j) { return Date::fromReferenceSeconds(JSONCodec<double>::decode(j)); }
};

template <> struct JSONCodec<Uuid> {
    static Json encode(const Uuid& v) { return v.uuidString(); }
    static Uuid decode(const Json& j) {
        auto u = Uuid::fromString(JSONCodec<std::string>::decode(j));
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
    static std::filesystem::path decode(const Json& j) {
        auto p = FileURL::decode(JSONCodec<std::string>::decode(j));
        if (!p)
            throw DecodingError("expected a file URL");
        return *p;
    }
};

template <class T> struct JSONCodec<std::vector<T>> {
    static Json encode(const std::vector<T>& v) {
        Json a = Json::array();
        for (const auto& e : v)
            a.push_back(JSONCodec<T>::encode(e));
        return a;
    }
    static std::vector<T> decode(const Json& j) {
        if (!j.is_array())
            throw DecodingError("expected an array");
        std::vector<T> out;
        out.reserve(j.size());
        for (const auto& e : j)
            out.push_back(JSONCodec<T>::decode(e));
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
    static std::map<std::string, T> decode(const Json& j) {
        if (!j.is_object())
            throw DecodingError("expected an object");
        std::map<std::string, T> out;
        for (auto it = j.begin(); it != j.end(); ++it)
            out.emplace(it.key(), JSONCodec<T>::decode(it.value()));
        return out;
    }
};

// Reads the members of one JSON object with the three rules the records use.
class JSONObjectReader {
public:
    explicit JSONObjectReader(const Json& object) : object_(object) {
        if (!object.is_object())
            throw DecodingError("expected an object");
    }

    // Present and not null (null counts as absent), or nullptr.
    const Json* member(const std::string& key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    // Must be present, not null, and of the right kind.
    template <class T> T required(const std::string& key) const {
        const Json* m = member(key);
        if (!m)
            throw DecodingError("missing key", {key});
        return decodeMember<T>(key, *m);
    }

    // Absent or null gives nothing; a value of the wrong kind fails.
    template <class T> std::optional<T> optional(const std::string& key) const {
        const Json* m = member(key);
        if (!m)
            return std::nullopt;
        return decodeMember<T>(key, *m);
    }

    // Absent or null gives the default; a value of the wrong kind fails.
    template <class T> T lenient(const std::string& key, T fallback) const {
        const Json* m = member(key);
        if (!m)
            return fallback;
        return decodeMember<T>(key, *m);
    }

    std::filesystem::path requiredURL(const std::string& key) const {
        const Json* m = member(key);
        if (!m)
            throw DecodingError("missing key", {key});
        return wrap(key, [&] { return FileURLCodec::decode(*m); });
    }
    std::optional<std::filesystem::path> optionalURL(const std::string& key) const {
        const Json* m = member(key);
        if (!m)
            return std::nullopt;
        return wrap(key, [&] { return FileURLCodec::decode(*m); });
    }

    const Json& json() const { return object_; }

private:
    template <class T> static T decodeMember(const std::string& key, const Json& m) {
        return wrap(key, [&] { return JSONCodec<T>::decode(m); });
    }
    template <class F> static auto wrap(const std::string& key, F f) -> decltype(f()) {
        try {
            return f();
        } catch (const DecodingError& e) {
            throw e.within(key);
        }
    }
    const Json& object_;
};

// Writes an optional member only when it holds a value; no null is ever written.
template <class T> void encodeIfPresent(Json& object, const std::string& key, const std::optional<T>& value) {
    if (value)
        object[key] = JSONCodec<T>::encode(*value);
}

template <class T> Json encodeJSON(const T& value) { return JSONCodec<T>::encode(value); }
template <class T> T decodeJSON(const Json& j) { return JSONCodec<T>::decode(j); }

} // namespace nuvik
