/*
 * Walks the top two levels of a folder and keeps the image whose name holds the most preferred
 * word. The best rank so far is shared across the walk, so later files can only improve on it.
 */
#include "NuvikCore/Library/ArtworkFinder.h"

#include <algorithm>
#include <string>

#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik {

namespace fs = std::filesystem;

std::optional<fs::path> ArtworkFinder::find(const fs::path& folder) {
    std::optional<std::string> chosen;
    // One past the last rank, so any word beats it.
    std::size_t chosenRank = nameWords.size();
    FolderWalker::walk(folder, {}, [&](const FolderWalker::Item& item) {
        if (item.level >= 3)
            return FolderWalker::Step::skipDescendants;
        const std::string_view ext = item.extension();
        // Only a regular file is a picture: a FIFO would never finish reading, a link may lead anywhere.
        if (ext.empty() || item.type != FolderWalker::ItemType::file)
            return FolderWalker::Step::proceed;
        const std::string lowerExt = UnicodeText::lowercased(ext);
        if (std::find(imageExtensions.begin(), imageExtensions.end(), lowerExt) == imageExtensions.end()) {
            return FolderWalker::Step::proceed;
        }
        // Drops the extension and its dot: "Cover.PNG" has 9 - 3 - 1 = 5 characters left, giving
        // "cover".
        const std::string stem = UnicodeText::lowercased(item.name.substr(0, item.name.size() - ext.size() - 1));
        // Only strictly better ranks are tried, so the first file walked wins a tie. After
        // "icon.png" (7), "logo.png" (6) replaces it.
        for (std::size_t rank = 0; rank < nameWords.size() && rank < chosenRank; ++rank) {
            if (stem.find(nameWords[rank]) != std::string::npos) {
                chosen = std::string(item.relativePath);
                chosenRank = rank;
                break;
            }
        }
        return FolderWalker::Step::proceed;
    });
    if (!chosen)
        return std::nullopt;
    return folder / *chosen;
}

} // namespace nuvik
