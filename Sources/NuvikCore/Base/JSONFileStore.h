// Reads and writes one JSON file of the program: atomic writes, and a damaged file set aside
// under ".corrupt-<seconds>" while the caller's default is used.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Base/NuvikError.h"

namespace nuvik {

namespace detail {
// The untyped half of the store, shared by every value type.
class JSONFileStoreBase {
public:
    explicit JSONFileStoreBase(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {}
    const std::filesystem::path& fileURL() const { return fileURL_; }

protected:
    std::optional<std::string> readBytes() const;
    // Copies the undecodable bytes aside unless an identical copy exists.
    void setAside(const std::string& bytes) const;
    void writeText(const std::string& text) const;

private:
    std::filesystem::path fileURL_;
};
} // namespace detail

template <class T> class JSONFileStore : public detail::JSONFileStoreBase {
public:
    using detail::JSONFileStoreBase::JSONFileStoreBase;

    // Never throws: a missing, unreadable or undecodable file gives the default, evaluated only then.
    T load(const std::function<T()>& makeDefault) const {
        auto bytes = readBytes();
        if (!bytes)
            return makeDefault();
        try {
            return JSONCodec<T>::decode(parseJSON(*bytes));
        } catch (const std::exception&) {
            setAside(*bytes);
            return makeDefault();
        }
    }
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
};

} // namespace nuvik
