/*
 * Lists the programs on drive C and turns the new ones into a library entry. The functions keep no
 * state: a caller takes a snapshot before and after the setup runs and passes on just the paths
 * that were added. Those paths vote for an install folder, and that folder is then scanned for a
 * program that can be started. The setup command is only built here, not run, and the suggested
 * name comes from the setup file's name alone, so it is available before anything is installed.
 */
#include "NuvikCore/Stores/GameInstaller.h"

#include <algorithm>
#include <deque>
#include <map>
#include <span>
#include <vector>

#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/WineBehaviour.h"
#include "NuvikCore/Library/ArtworkFinder.h"
#include "NuvikCore/Platform/DisplayInfo.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

// The pieces between separators, empty ones dropped.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    // The views point into the text, so the text must outlive them. At the last piece the end is
    // the text's size, which moves the start one past it and ends the loop; "a//b" gives "a" and
    // "b".
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool isIn(std::string_view name, std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Only the last path component is tested, so a non-game word in a folder name does not count
// against the program. A word matches anywhere inside the lower-cased file name.
bool looksLikeTheGame(std::string_view path) {
    const auto parts = pieces(path, '/');
    const std::string name = UnicodeText::lowercased(parts.empty() ? path : parts.back());
    return std::none_of(GameInstaller::nonGameWords.begin(), GameInstaller::nonGameWords.end(),
                        [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

// Every occurrence of the ASCII word, in any letter case, becomes one space.
std::string replacingIgnoringCase(std::string_view text, std::string_view word) {
    // A single pass from left to right. The space keeps the neighbours apart: removing "setup"
    // from "FooSetupBar" gives "Foo Bar", not "FooBar". The word must not be empty, because an
    // empty match would never advance the index.
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + word.size() <= text.size() && UnicodeText::equalsIgnoringASCIICase(text.substr(i, word.size()), word)) {
            out.push_back(' ');
            i += word.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// A version or build number: only number characters, ".", "(" and ")".
bool isVersionPiece(std::string_view piece) {
    auto isMark = [](char c) { return c == '.' || c == '(' || c == ')'; };
    // "1.2.3" and "(64)" pass, "v1.2" does not because of its letter. An empty piece would pass
    // too, but the splitting has already dropped those.
    if (UnicodeText::isASCII(piece))
        return std::all_of(piece.begin(), piece.end(), [&](char c) { return (c >= '0' && c <= '9') || isMark(c); });
    // Text that cannot be decoded is not taken for a number, so it stays in the name.
    if (!UnicodeText::isWellFormedUTF8(piece))
        return false;
    const icu::UnicodeString wide = UnicodeText::icuString(piece);
    // Each user-perceived character is judged by its first code point. A mark counts only when it
    // stands alone, so a "." carrying a combining accent makes the piece an ordinary word.
    for (const auto& [start, end] : UnicodeText::characterRanges(wide)) {
        const UChar32 first = wide.char32At(start);
        const bool markAlone = end - start == 1 && first < 0x80 && isMark(static_cast<char>(first));
        if (!markAlone && !UnicodeText::isNumeric(static_cast<char32_t>(first)))
            return false;
    }
    return true;
}

} // namespace

GameInstaller::Snapshot GameInstaller::executables(const WinePrefix& prefix, std::size_t limit) {
    Snapshot snapshot;
    std::error_code error;
    // Resolving the path needs the folder to exist, so an environment without a drive C ends here
    // with an empty snapshot.
    const fs::path root = fs::canonical(standardizedPath(fs::absolute(prefix.path / WineBehaviour::driveC)), error);
    if (error)
        return snapshot;

    // Level by level, the usual install folders first: a game's programs lie a few levels down, and a
    // large tree of data files (the game's own, or an earlier install's) must not use up the limit
    // before them, as it would in a walk that finishes each folder before the next.
    std::deque<std::pair<std::string, int>> folders{{std::string(), 0}};
    // Counts the entries of all folders together, whatever their kind, the ignored ones included.
    std::size_t met = 0;
    while (!folders.empty()) {
        // Moved into a local pair before the pop, which destroys the queue's element.
        const auto [relative, level] = std::move(folders.front());
        folders.pop_front();
        auto entries = FolderWalker::list(relative.empty() ? root : root / relative, true);
        // A folder that cannot be listed is skipped and the walk goes on with the rest.
        if (!entries)
            continue;
        if (level == 0) {
            // Stable, so the listing order survives within both groups. Subfolders are queued in
            // this order, which puts the container folders first on the deeper levels as well.
            std::stable_partition(entries->begin(), entries->end(), [](const FolderWalker::Entry& entry) {
                return isIn(UnicodeText::lowercased(entry.name), containerFolders);
            });
        }
        for (const FolderWalker::Entry& entry : *entries) {
            // With a limit of 3 the fourth entry ends the walk, and what was found so far is
            // returned. Callers cannot tell such a snapshot from a complete one.
            if (++met > limit)
                return snapshot;
            // Checked at the top level only: a folder called "windows" inside a game is still
            // walked.
            if (level == 0 && isIn(UnicodeText::lowercased(entry.name), ignoredFolders))
                continue;
            std::string path = relative.empty() ? entry.name : relative + "/" + entry.name;
            // Links are neither followed nor recorded, whatever their names; packages are not entered.
            if (entry.type == FolderWalker::ItemType::directory && !FolderWalker::isPackageName(entry.name))
                folders.emplace_back(std::move(path), level + 1);
            else if (entry.type == FolderWalker::ItemType::file &&
                     UnicodeText::lowercased(fs::path(entry.name).extension().string()) == ".exe")
                snapshot.emplace(std::move(path));
        }
    }
    return snapshot;
}

// Each candidate gives one vote to a folder, and the folder with the most votes wins.
std::optional<std::string> GameInstaller::installFolder(const Snapshot& newExecutables) {
    std::vector<std::string_view> candidates;
    for (const std::string& path : newExecutables) {
        if (looksLikeTheGame(path))
            candidates.push_back(path);
    }
    // Judging by name may reject everything, for example when the game's own program contains an
    // excluded word; then all the new programs vote.
    if (candidates.empty())
        candidates.assign(newExecutables.begin(), newExecutables.end());

    // Keys compare byte by byte: for UTF-8 that is Unicode scalar order, case-sensitive.
    std::map<std::string, int> counts;
    for (std::string_view path : candidates) {
        const auto parts = pieces(path, '/');
        // A program lying directly in drive C has no folder to vote for.
        if (parts.size() < 2)
            continue;
        std::string folder(parts[0]);
        // "Program Files/Foo/bin/foo.exe" votes for "Program Files/Foo", and "Foo/bin/foo.exe" for
        // "Foo". "Games/foo.exe" has no folder below the container, so it votes for "Games"
        // itself.
        if (parts.size() > 2 && isIn(UnicodeText::lowercased(parts[0]), containerFolders))
            folder += "/" + std::string(parts[1]);
        ++counts[folder];
    }
    std::optional<std::string> best;
    int bestCount = 0;
    for (const auto& [folder, count] : counts) {
        // The map iterates in key order, so the strict comparison lets the first of several equal
        // folders keep its place.
        if (count > bestCount) {
            best = folder;
            bestCount = count;
        }
    }
    return best;
}

std::optional<Game> GameInstaller::installedGame(const std::string& name, const Snapshot& newExecutables,
                                                 const WinePrefix& prefix) {
    const std::optional<std::string> folder = installFolder(newExecutables);
    if (!folder)
        return std::nullopt;
    const fs::path gameFolder = prefix.path / WineBehaviour::driveC / *folder;
    // The first candidate that passes both checks is used, so the result depends on the scan
    // returning the best one first.
    for (const ExecutableScanner::Candidate& candidate : ExecutableScanner::scan(gameFolder, scanDepth)) {
        // A candidate without a known machine type must be skipped before the next check reads
        // that value.
        if (candidate.score < 0 || !candidate.machine)
            continue;
        if (*candidate.machine != PEMachine::x86 && *candidate.machine != PEMachine::x64)
            continue;
        // The id is new on every call, so calling this twice for the same installation gives two
        // distinct entries.
        return Game(Uuid::random(), name, gameFolder, candidate.relativePath, prefix.id, std::nullopt, {}, {}, {},
                    ArtworkFinder::find(gameFolder), {}, Date::now());
    }
    return std::nullopt;
}

std::string GameInstaller::windowsPath(const fs::path& file) {
    return WineBehaviour::windowsPath(standardizedPath(file));
}

LaunchCommand GameInstaller::setupCommand(const fs::path& installer, const WinePrefix& prefix,
                                          const WineRuntime& runtime, const WineBackend& backend) {
    // An .msi is a package, not a program, so msiexec has to open it. It runs inside Wine and
    // therefore gets the path in its Windows form.
    if (UnicodeText::lowercased(installer.extension().string()) == ".msi")
        return backend.wineToolCommand({"msiexec", "/i", windowsPath(installer)}, prefix, runtime);

    // A stand-in entry that is never stored: the backend checks and runs the setup file as a game.
    const Game setup(Uuid::random(), "Setup", installer.parent_path(), installer.filename().string(), prefix.id);
    LaunchOptions options;
    options.logLevel = LogLevel::standard;
    options.displayRefreshRate = DisplayInfo::refreshRate();
    options.loadMetricsHUD = false;
    options.shaderCacheDirectory.reset();
    return backend.launchCommand(setup, prefix, runtime, options);
}

std::string GameInstaller::suggestedName(const fs::path& installer) {
    std::string name = installer.stem().string();
    // Runs before "_" and "-" become spaces, because several of the words contain them.
    for (std::string_view word : setupWords)
        name = replacingIgnoringCase(name, word);
    std::replace(name.begin(), name.end(), '_', ' ');
    std::replace(name.begin(), name.end(), '-', ' ');

    std::string result;
    // "setup_foo_bar_1.2.exe" has become " foo bar 1.2" by now; the version is dropped and the
    // remaining pieces are joined with single spaces.
    for (std::string_view piece : pieces(name, ' ')) {
        if (isVersionPiece(piece))
            continue;
        if (!result.empty())
            result.push_back(' ');
        result += UnicodeText::capitalized(piece);
    }
    return result.empty() ? std::string("New Game") : result;
}

} // namespace nuvik
