#include "NuvikCore/Library/ExecutableScanner.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <sys/stat.h>

#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

// True when the extension is "exe" in any letter case. Folding ASCII alone is exact here: no other
// character lower-cases to "e" or "x".
bool isExeExtension(std::string_view ext) { return UnicodeText::equalsIgnoringASCIICase(ext, "exe"); }

std::optional<std::string> resolvedPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

int componentCount(std::string_view relative) {
    int count = 0;
    bool inPart = false;
    for (char c : relative) {
        if (c == '/') {
            inPart = false;
        } else if (!inPart) {
            inPart = true;
            ++count;
        }
    }
    return count;
}

std::string_view lastComponent(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

int ExecutableScanner::score(std::string_view relativePath, int depth, std::optional<PEMachine> machine) {
    const std::string name = UnicodeText::lowercased(lastComponent(relativePath));
    const std::string path = UnicodeText::lowercased(relativePath);
    for (std::string_view word : excludedWords) {
        if (name.find(word) != std::string::npos)
            return -100;
    }
    if (path.find("redist") != std::string::npos)
        return -100;

    int result = 50 - 5 * depth;
    if (!machine) {
        result -= 40;
    } else if (*machine == PEMachine::x64) {
        result += 5;
    }
    if (depth == 0)
        result += 20;
    if (name.find("shipping") != std::string::npos)
        result += 10;
    if (path.find("engine/binaries") != std::string::npos)
        result -= 30;
    return result;
}

std::vector<ExecutableScanner::Candidate> ExecutableScanner::scan(const fs::path& folder, int maxDepth) {
    std::string root = standardizedPath(fs::absolute(folder)).string();
    if (auto resolved = resolvedPath(root))
        root = *resolved;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    const std::string rootPrefix = root == "/" ? root : root + "/";

    std::vector<Candidate> candidates;
    // A link to a file of the game names that file again: each file is a candidate once.
    std::set<std::string, std::less<>> listed;
    std::string linkRelative;
    FolderWalker::walk(root, {}, [&](const FolderWalker::Item& item) {
        std::string_view relative = item.relativePath;
        bool regularFile = item.type == FolderWalker::ItemType::file;
        if (item.type == FolderWalker::ItemType::symbolicLink) {
            // Folders are never entered through links, so only a link itself can resolve elsewhere.
            // A link that leads out of the folder is no file of the game: leave it out.
            if (auto target = resolvedPath(std::string(item.path))) {
                if (target->size() <= rootPrefix.size() || target->compare(0, rootPrefix.size(), rootPrefix) != 0) {
                    return FolderWalker::Step::proceed;
                }
                linkRelative = target->substr(rootPrefix.size());
                relative = linkRelative;
                struct stat st {};
                regularFile = ::stat(target->c_str(), &st) == 0 && S_ISREG(st.st_mode);
            }
        }
        const int depthCount = componentCount(relative);
        const FolderWalker::Step step =
            depthCount > maxDepth ? FolderWalker::Step::skipDescendants : FolderWalker::Step::proceed;
        // Folders, FIFOs and devices named *.exe are no programs; a FIFO would not even open.
        if (!isExeExtension(item.extension()) || !regularFile || !listed.emplace(relative).second)
            return step;

        std::optional<PEMachine> machine;
        try {
            machine = PEInspector::inspect(fs::path(item.path)).machine;
        } catch (const std::exception&) {
            machine.reset();
        }
        candidates.push_back({std::string(relative), score(relative, depthCount - 1, machine), machine});
        return step;
    });

    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.relativePath < b.relativePath;
    });
    return candidates;
}

} // namespace nuvik
