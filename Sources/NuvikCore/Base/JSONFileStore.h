// Reads and writes one JSON file of the program: atomic writes, and a damaged file set aside
// under ".corrupt-<seconds>" while the caller's default is used.
#pragma once

#include <concepts>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Base/NuvikError.h"

namespace nuvik {

// What a load found besides the value, so that the caller can tell the user once.
struct StoreLoadReport {
    // The copy a damaged file was set aside as: made by this load, or an identical one made earlier.
    std::optional<std::filesystem::path> damagedFileCopy;
    // Set when the file exists but could not be read (or was damaged and could not be copied
    // aside): the store then refuses to save over it with this error until a load reads it.
    std::optional<NuvikError> saveRefusal;

    bool operator==(const StoreLoadReport&) const = default;
};

namespace detail {
// The untyped half of the store, shared by every value type.
class JSONFileStoreBase {
public:
    explicit JSONFileStoreBase(std::filesystem::path fileURL);
    const std::filesystem::path& fileURL() const { return fileURL_; }

protected:
    // The file's bytes; nothing when it is missing (report untouched) or cannot be read (the
    // report and the store's refusal say why).
    std::optional<std::string> readBytes(StoreLoadReport& report) const;
    // The file was read: saves over it are no longer refused.
    void noteRead() const;
    // Copies the undecodable bytes aside unless an identical copy exists.
    void setAside(const std::string& bytes, StoreLoadReport& report) const;
    void writeText(const std::string& text) const;

private:
    struct Guard;
    std::filesystem::path fileURL_;
    // Shared by copies of the store: whether saving over the file is refused, and why.
    std::shared_ptr<Guard> guard_;
};
} // namespace detail

template <class T> class JSONFileStore : public detail::JSONFileStoreBase {
public:
    using detail::JSONFileStoreBase::JSONFileStoreBase;

    struct Loaded {
        T value;
        StoreLoadReport report;
    };

    // Never throws: a missing, unreadable or undecodable file gives the default, evaluated only
    // then. The report names a set-aside copy, and says when saves are refused because the file
    // exists but could not be read.
    Loaded loadReporting(const std::function<T()>& makeDefault) const {
        // A record may read a large file in its own writer's form by a faster road, giving nothing
        // for any other file: the whole document is then read and decoded as usual.
        if constexpr (requires(const std::filesystem::path& file) {
                          { T::decodeWrittenFile(file) } -> std::same_as<std::optional<T>>;
                      }) {
            if (std::optional<T> written = T::decodeWrittenFile(fileURL())) {
                noteRead();
                return {std::move(*written), StoreLoadReport{}};
            }
        }
        StoreLoadReport report;
        auto bytes = readBytes(report);
        if (!bytes)
            return {makeDefault(), std::move(report)};
        try {
            return {decodeJSONText<T>(*bytes, bytes->capacity() - bytes->size()), std::move(report)};
        } catch (const std::exception&) {
            setAside(*bytes, report);
            return {makeDefault(), std::move(report)};
        }
    }
    T load(const std::function<T()>& makeDefault) const { return loadReporting(makeDefault).value; }
    T load(const T& fallback) const {
        return load(std::function<T()>([&] { return fallback; }));
    }

    // Throws NuvikError::persistenceFailed; the previous file is then untouched.
    void save(const T& value) const {
        std::string text;
        try {
            text = writeJSON(JSONCodec<T>::encode(value), JSONStyle::pretty);
        } catch (const std::exception& e) {
            throw NuvikError::persistenceFailed(e.what());
        }
        writeText(text);
    }
    // Saves a text already written in the stored form, as `save` would have written it.
    void saveText(const std::string& text) const { writeText(text); }
};

} // namespace nuvik
