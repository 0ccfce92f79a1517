/*
 * Lists four fixed roots, whether or not they exist, then adds the entries directly in /opt whose
 * names start with "wine-".
 */
#include "NuvikCore/Platform/WinePlaces.h"

#include <algorithm>

#include "NuvikCore/Base/FolderWalker.h"

namespace nuvik::WinePlaces {

std::vector<std::filesystem::path> installRoots() {
    std::vector<std::filesystem::path> roots = {"/usr", "/opt/wine-stable", "/opt/wine-devel", "/opt/wine-staging"};
    // Other builds unpacked beside the packaged ones, such as /opt/wine-9.0.
    FolderWalker::walk("/opt", {}, [&](const FolderWalker::Item& item) {
        const std::filesystem::path path(item.path);
        // The search keeps a packaged folder such as /opt/wine-stable from being listed twice.
        if (item.name.starts_with("wine-") && std::find(roots.begin(), roots.end(), path) == roots.end())
            roots.push_back(path);
        // Returned for each entry, matching or not, so the walk stays at the top level.
        return FolderWalker::Step::skipDescendants;
    });
    return roots;
}

} // namespace nuvik::WinePlaces
