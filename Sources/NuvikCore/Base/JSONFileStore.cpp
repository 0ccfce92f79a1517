#include "NuvikCore/Base/JSONFileStore.h"

#include <chrono>
#include <mutex>
#include <set>
#include <system_error>

#include "NuvikCore/Base/FileIO.h"

namespace nuvik::detail {

namespace fs = std::filesystem;

namespace {
// Damaged files that could not be copied aside: saving over them would lose the only copy.
std::mutex unsecuredMutex;
std::set<fs::path> unsecuredFiles;

bool copyAside(const fs::path& file, const std::string& bytes) {
    const fs::path dir = file.parent_path();
    const std::string prefix = file.filename().string() + ".corrupt-";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0)
            continue;
        auto other = readWholeFile(it->path());
        if (other && *other == bytes)
            return true;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string base = prefix + std::to_string(seconds);
    // A name already taken by a different file gets a counter, so no earlier copy is overwritten.
    for (int counter = 1; counter < 1000; ++counter) {
        fs::path target = dir / (counter == 1 ? base : base + "-" + std::to_string(counter));
        if (fs::exists(fs::symlink_status(target, ec)))
            continue;
        try {
            // Written from the bytes already read, so the copy is exactly what failed to decode.
            writeFileAtomically(target, bytes);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}
} // namespace

std::optional<std::string> JSONFileStoreBase::readBytes() const { return readWholeFile(fileURL_); }

void JSONFileStoreBase::setAside(const std::string& bytes) const {
    bool secured = copyAside(fileURL_, bytes);
    std::lock_guard lock(unsecuredMutex);
    if (secured) {
        unsecuredFiles.erase(fileURL_);
    } else {
        unsecuredFiles.insert(fileURL_);
    }
}

void JSONFileStoreBase::writeText(const std::string& text) const {
    bool unsecured;
    {
        std::lock_guard lock(unsecuredMutex);
        unsecured = unsecuredFiles.count(fileURL_) > 0;
    }
    if (unsecured) {
        auto bytes = readWholeFile(fileURL_);
        if (bytes && !copyAside(fileURL_, *bytes)) {
            throw NuvikError::persistenceFailed("The damaged file " + fileURL_.filename().string() +
                                                " could not be copied aside, so it was not replaced.");
        }
        std::lock_guard lock(unsecuredMutex);
        unsecuredFiles.erase(fileURL_);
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
