// An Epic item manifest may hold anything: reading it never fails, and what it yields keeps the
// promises the library import and the download list make about launch URLs and ids.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "NuvikCore/Stores/StoreDownloads.h"
#include "NuvikCore/Stores/StoreLibraryScanner.h"

using namespace nuvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto item = StoreLibraryScanner::parseEpicItem(bytes);
    if (!item)
        return 0;
    const auto found = StoreLibraryScanner::epicGame(*item);
    const auto download = StoreDownloads::epicDownload(*item);
    if (found && download)
        std::abort(); // an install is finished or under way, never both
    if (found) {
        const std::string& url = found->launchArgument;
        if (found->store != GameStore::epic || found->name.empty() ||
            !url.starts_with(StoreLibraryScanner::epicLaunchPrefix) ||
            !url.ends_with(StoreLibraryScanner::epicLaunchSuffix))
            std::abort();
        // Nothing but the three checked components (and their separators) lies between prefix and suffix.
        const std::string expected = std::string(StoreLibraryScanner::epicLaunchPrefix) + *item->catalogNamespace +
                                     "%3A" + *item->catalogItemID + "%3A" + *item->appName +
                                     std::string(StoreLibraryScanner::epicLaunchSuffix);
        if (url != expected)
            std::abort();
        for (const auto* part : {&item->catalogNamespace, &item->catalogItemID, &item->appName}) {
            if (!StoreLibraryScanner::isLaunchComponent(**part) ||
                (*part)->find_first_of(" /:?&\"%") != std::string::npos)
                std::abort();
        }
    }
    if (download &&
        (download->store != GameStore::epic || download->name.empty() || download->fraction || download->paused))
        std::abort();
    return 0;
}
