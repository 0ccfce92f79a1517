#include "NuvikCore/Base/JSONFileStore.h"

#include <chrono>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/FolderWalker.h"

namespace nuvik::detail {

namespace fs = std::filesystem;

namespace {

// The copy holding `bytes`: an identical one already there, or a new one; nothing when no copy
// could be made.
std::optional<fs::path> copyAside(const fs::path& file, const std::string& bytes) {
    const fs::path dir = file.parent_path();
    const std::string prefix = file.filename().string() + ".corrupt-";
    for (const auto& entry : FolderWalker::list(dir).value_or(std::vector<FolderWalker::Entry>{})) {
        if (!entry.name.starts_with(prefix))
            continue;
        auto other = readWholeFile(dir / entry.name);
        if (other && *other == bytes)
            return dir / entry.name;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string base = prefix + std::to_string(seconds);
    // A name already taken by a different file gets a counter, so no earlier copy is overwritten.
    std::error_code ec;
    for (int counter = 1; counter < 1000; ++counter) {
        fs::path target = dir / (counter == 1 ? base : base + "-" + std::to_string(counter));
        if (fs::exists(fs::symlink_status(target, ec)))
            continue;
        try {
            // Written from the bytes already read, so the copy is exactly what failed to decode.
            writeFileAtomically(target, bytes, LinkHandling::replaceLink);
            return target;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool isMissing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

} // namespace

struct JSONFileStoreBase::Guard {
    std::mutex mutex;
    // Why saving over the file is refused; nothing while saving is allowed.
    std::optional<NuvikError> refusal;
    // The refusal is for a damaged file without a copy: a save copies it aside first.
    bool damagedWithoutCopy = false;
};

JSONFileStoreBase::JSONFileStoreBase(fs::path fileURL)
    : fileURL_(std::move(fileURL)), guard_(std::make_shared<Guard>()) {}

std::optional<std::string> JSONFileStoreBase::readBytes(StoreLoadReport& report) const {
    std::error_code error;
    auto bytes = readWholeFile(fileURL_, error);
    if (bytes || isMissing(error)) {
        noteRead();
        return bytes;
    }
    std::lock_guard lock(guard_->mutex);
    // Treating such a file as missing would let the next save replace a whole library with the
    // defaults: it stays as it is until a load can read it.
    guard_->refusal = NuvikError::persistenceFailed(fileURL_.string() + " exists but could not be read (" +
                                                    describeError(error) + "), so it was not replaced.");
    guard_->damagedWithoutCopy = false;
    report.saveRefusal = guard_->refusal;
    return std::nullopt;
}

void JSONFileStoreBase::noteRead() const {
    std::lock_guard lock(guard_->mutex);
    guard_->refusal.reset();
    guard_->damagedWithoutCopy = false;
}

void JSONFileStoreBase::setAside(const std::string& bytes, StoreLoadReport& report) const {
    auto copy = copyAside(fileURL_, bytes);
    std::lock_guard lock(guard_->mutex);
    if (copy) {
        report.damagedFileCopy = std::move(copy);
        guard_->refusal.reset();
        guard_->damagedWithoutCopy = false;
    } else {
        guard_->refusal = NuvikError::persistenceFailed("The damaged file " + fileURL_.filename().string() +
                                                        " could not be copied aside, so it was not replaced.");
        guard_->damagedWithoutCopy = true;
        report.saveRefusal = guard_->refusal;
    }
}

void JSONFileStoreBase::writeText(const std::string& text) const {
    std::optional<NuvikError> refusal;
    bool damagedWithoutCopy = false;
    {
        std::lock_guard lock(guard_->mutex);
        refusal = guard_->refusal;
        damagedWithoutCopy = guard_->damagedWithoutCopy;
    }
    if (refusal) {
        std::error_code error;
        auto bytes = readWholeFile(fileURL_, error);
        // A file that has gone holds nothing to lose; a damaged one may go once it has a copy.
        const bool released =
            (!bytes && isMissing(error)) || (bytes && damagedWithoutCopy && copyAside(fileURL_, *bytes));
        if (!released)
            throw *refusal;
        std::lock_guard lock(guard_->mutex);
        guard_->refusal.reset();
        guard_->damagedWithoutCopy = false;
    }
    try {
        std::error_code ec;
        const fs::path dir = fileURL_.parent_path();
        if (!dir.empty()) {
            fs::create_directories(dir, ec);
            if (ec)
                throw std::system_error(ec);
        }
        writeFileAtomically(fileURL_, text);
    } catch (const std::system_error& e) {
        throw NuvikError::persistenceFailed(describeError(e.code()));
    }
}

} // namespace nuvik::detail
