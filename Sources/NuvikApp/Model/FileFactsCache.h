// Facts a view shows that come from files (markers, a registry value, whether a file exists), read
// on the thread pool and kept per key until the modification times of the files they depend on
// change. A view asks on each refresh and is told when a fresh reading differs; it never touches
// the disk itself.
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikApp/Model/ModelLifetime.h"

namespace nuvik {

// What identifies one version of a set of files: whether each exists and when it last changed.
using FileStamp = std::vector<std::optional<std::filesystem::file_time_type>>;

inline FileStamp stampOf(const std::vector<std::filesystem::path>& files) {
    FileStamp stamp;
    for (const auto& file : files) {
        std::error_code error;
        const auto time = std::filesystem::last_write_time(file, error);
        stamp.push_back(error ? std::nullopt : std::optional(time));
    }
    return stamp;
}

template <class T> class FileFactsCache {
public:
    // `owner` is the view; `changed` runs on its thread when a reading differs from the one kept.
    FileFactsCache(QObject* owner, std::function<void()> changed)
        : lifetime_(std::make_shared<ModelLifetime>(owner)), changed_(std::move(changed)) {}
    ~FileFactsCache() { lifetime_->end(); }
    FileFactsCache(const FileFactsCache&) = delete;
    FileFactsCache& operator=(const FileFactsCache&) = delete;

    // The last reading for the key (nothing before the first one has come back). Starts a check of
    // the files' times, and a new reading when they moved; one check per key at a time.
    std::optional<T> get(const std::string& key, std::vector<std::filesystem::path> files, std::function<T()> read) {
        Entry& entry = entries_[key];
        if (entry.inFlight) {
            entry.again = true;
        } else {
            start(key, std::move(files), std::move(read));
        }
        return entry.value;
    }

    // Forgets every reading (the next get reads afresh).
    void clear() { entries_.clear(); }

private:
    struct Entry {
        std::optional<T> value;
        std::optional<FileStamp> stamp;
        bool inFlight = false;
        bool again = false;
        std::vector<std::filesystem::path> files;
        std::function<T()> read;
    };

    void start(const std::string& key, std::vector<std::filesystem::path> files, std::function<T()> read) {
        Entry& entry = entries_[key];
        entry.inFlight = true;
        entry.again = false;
        entry.files = files;
        entry.read = read;
        const std::optional<FileStamp> known = entry.stamp;
        runInBackground(
            lifetime_,
            [files, read, known]() -> std::pair<FileStamp, std::optional<T>> {
                FileStamp stamp = stampOf(files);
                if (known && *known == stamp)
                    return {std::move(stamp), std::nullopt};
                return {std::move(stamp), read()};
            },
            [this, key](Outcome<std::pair<FileStamp, std::optional<T>>>& outcome) {
                auto found = entries_.find(key);
                if (found == entries_.end())
                    return;
                Entry& e = found->second;
                e.inFlight = false;
                bool differs = false;
                if (!outcome.failed()) {
                    auto& [stamp, value] = outcome.get();
                    e.stamp = stamp;
                    if (value && (!e.value || !(*e.value == *value))) {
                        e.value = std::move(value);
                        differs = true;
                    }
                }
                if (e.again)
                    start(key, e.files, e.read);
                if (differs && changed_)
                    changed_();
            });
    }

    std::shared_ptr<ModelLifetime> lifetime_;
    std::function<void()> changed_;
    std::map<std::string, Entry> entries_;
};

} // namespace nuvik
