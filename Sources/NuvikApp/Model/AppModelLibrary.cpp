// The game library operations: adding, sorting a dropped file into the right sheet, removing, extra
// DLLs and the cover-art cache.
#include "NuvikApp/Model/AppModel.h"

#include <QFileInfo>

#include <algorithm>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Installers/WineBehaviour.h"
#include "NuvikCore/Platform/Trash.h"
#include "NuvikCore/Wine/CustomDLLs.h"
#include "NuvikCore/Wine/ShaderCache.h"

namespace nuvik {
namespace {

const QString addGameFailedTitle = QStringLiteral("Could not add game");
const QString removeGameFailedTitle = QStringLiteral("Could not remove game");
const QString saveGameFailedTitle = QStringLiteral("Could not save game");
const QString noEnvironmentTitle = QStringLiteral("No environment");
const QString someFilesFailedTitle = QStringLiteral("Some files weren't added");
const QString droppedDLLsTitle = QStringLiteral("Extra DLLs need adding again");

QString qText(const std::string& text) { return QString::fromStdString(text); }

// The key joins artwork path, arguments and environment ID with "|", and a missing part stays
// empty. Artwork "/a.png", arguments "-w" and "-h" and no environment give "/a.png|-w -h|".
// cover() compares it with the stored key, so an input left out here would not refresh a cached
// cover.
std::string coverKey(const Game& game) {
    std::string arguments;
    for (const auto& argument : game.arguments) {
        if (!arguments.empty())
            arguments += ' ';
        arguments += argument;
    }
    return (game.artwork ? game.artwork->string() : std::string()) + "|" + arguments + "|" +
           (game.prefixID ? game.prefixID->uuidString() : std::string());
}

} // namespace

// The list is refreshed before the selection is set, so the selected ID belongs to a game that is
// already in it. A failed add returns early and leaves list and selection alone.
void AppModel::addGame(const Game& game) {
    try {
        library_->add(game);
    } catch (const std::exception& error) {
        showError(error, addGameFailedTitle);
        return;
    }
    setGames(library_->games());
    // The game's page is part of the library page, whichever page the sheet was opened from.
    setSelection(SidebarItem::library);
    setSelectedGameID(game.id);
}

void AppModel::open(const std::filesystem::path& url) {
    // Sorted by the name alone; nothing is read from the disk.
    QString path = QString::fromStdString(url.string());
    // Trailing slashes would leave QFileInfo with an empty file name, so "/x/Setup.exe/" becomes
    // "/x/Setup.exe". The size check keeps a lone "/" intact.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QFileInfo info(path);
    // suffix() is the text after the last dot and completeBaseName() everything before it.
    // "My.Setup.EXE" gives "exe" and "my.setup", which counts as a setup program below.
    const QString extension = info.suffix().toLower();
    const QString name = info.completeBaseName().toLower();
    // An msi is enough by its extension, while an exe also needs one of the two words anywhere in
    // its name. "setup.zip" matches neither case and goes on to the ordinary add.
    if (extension == QStringLiteral("msi") ||
        (extension == QStringLiteral("exe") &&
         (name.contains(QStringLiteral("setup")) || name.contains(QStringLiteral("install"))))) {
        setPendingSetup(url);
        return;
    }
    setAddingApp(false);
    setPendingAdd(url);
}

// The game is stopped before its record goes. If the library refuses the removal, the list, scan,
// shader cache and selection all stay as they were, but the stop is not undone.
void AppModel::removeGame(const Game& game) {
    launcher_->stop(game.id);
    try {
        library_->remove(game.id);
    } catch (const std::exception& error) {
        showError(error, removeGameFailedTitle);
        return;
    }
    setGames(library_->games());
    scans_->forget(game.id);
    // Only the game's own folder; a failed move leaves it where it is.
    const auto shaders = ShaderCache::directory(game.id, supportDirectory());
    std::error_code error;
    // The error_code overload reports a failed check as false instead of throwing, so an
    // unreadable place is skipped like a missing one.
    if (std::filesystem::exists(shaders, error)) {
        try {
            Trash::moveToTrash(shaders);
        } catch (const std::exception&) {
        }
    }
    if (selectedGameID_ == game.id)
        setSelectedGameID(std::nullopt);
}

void AppModel::chooseDLLs(const Game& game) {
    if (!services_.openPanel)
        return;
    OpenPanelRequest request;
    request.message = QStringLiteral("Choose DLL files for ") + qText(game.name) +
                      QStringLiteral(". Use files from the program's own installer or its maker, not DLL download "
                                     "websites.");
    request.prompt = QStringLiteral("Add");
    request.extensions = {QStringLiteral("dll"), QStringLiteral("sys")};
    request.allowsMultipleSelection = true;
    auto chosen = services_.openPanel(request);
    if (chosen)
        addDLLs(*chosen, game);
}

// Each file is tried on its own, so one that fails does not keep the others from being installed
// and recorded. The messages are gathered and shown together at the end.
void AppModel::addDLLs(const std::vector<std::filesystem::path>& urls, const Game& game) {
    const auto environment = prefix(game.prefixID);
    if (!environment) {
        setAlert(AlertItem::make(noEnvironmentTitle, QStringLiteral("Start ") + qText(game.name) +
                                                         QStringLiteral(" once so Nuvik creates its environment, "
                                                                        "then add DLLs.")));
        return;
    }
    // The record is looked up again by ID because the caller's copy may be older than the
    // library's, and saving that copy would undo newer changes. The caller's copy serves only when
    // the ID is not found.
    Game updated = this->game(game.id).value_or(game);
    QStringList failures;
    for (const auto& url : urls) {
        try {
            const CustomDLL dll = CustomDLLs::install(url, *environment);
            // Erasing first keeps one entry per DLL: adding a to the list a, b gives b, a rather
            // than a second a.
            std::erase(updated.customDLLs, dll);
            updated.customDLLs.push_back(dll);
        } catch (const std::exception& error) {
            failures << errorMessage(error);
        }
    }
    try {
        library_->update(updated);
        setGames(library_->games());
    } catch (const std::exception& error) {
        showError(error, saveGameFailedTitle);
    }
    if (!failures.isEmpty())
        setAlert(AlertItem::make(someFilesFailedTitle, failures.join(QStringLiteral("\n\n"))));
}

// The file goes first and the record second, so a failed deletion leaves the entry in place.
// Without an environment nothing changes, the entry included.
void AppModel::removeDLL(const CustomDLL& dll, const Game& game) {
    const auto environment = prefix(game.prefixID);
    if (!environment)
        return;
    // Games in one environment share its DLL files. If games A and B both list the same DLL there,
    // removing it from A drops only A's entry, and the file stays for B.
    const bool shared = std::any_of(games_.begin(), games_.end(), [&](const Game& other) {
        return other.id != game.id && other.prefixID == game.prefixID &&
               std::find(other.customDLLs.begin(), other.customDLLs.end(), dll) != other.customDLLs.end();
    });
    if (!shared) {
        try {
            CustomDLLs::remove(dll, *environment);
        } catch (const std::exception& error) {
            // The game keeps the entry, so its list still matches the disk.
            showError(error, qText(dll.name) + QStringLiteral(" wasn't removed"));
            return;
        }
    }
    Game updated = this->game(game.id).value_or(game);
    std::erase(updated.customDLLs, dll);
    try {
        library_->update(updated);
        setGames(library_->games());
    } catch (const std::exception& error) {
        showError(error, saveGameFailedTitle);
    }
}

// Returns true only when the record was saved. When the environment changes, the extra DLLs are
// copied before the save, so the stored record names just those that are present in the new
// environment.
bool AppModel::saveGameRecord(const Game& game) {
    Game record = game;
    CarriedDLLs carried;
    const auto stored = this->game(game.id);
    // carryCustomDLLs edits record in place. A game not found in the library, an unchanged
    // environment or an empty DLL list skips it and leaves carried empty.
    if (stored && stored->prefixID != record.prefixID && !record.customDLLs.empty())
        carried = carryCustomDLLs(*stored, record);
    try {
        library_->update(record);
    } catch (const std::exception& error) {
        // The library keeps a failed change in memory for its next save: the move is taken back
        // there too, so no record names the copies, and they leave the new environment again.
        if (!carried.copied.empty()) {
            // Dereferencing stored is valid here: copied can only be filled by the carry above,
            // which runs only when stored has a value.
            try {
                library_->update(*stored);
            } catch (const std::exception&) {
            }
        }
        if (const auto environment = prefix(record.prefixID)) {
            // Only files that this call copied are removed. DLLs that were already there for
            // another game are not in the copied list and stay.
            for (const CustomDLL& dll : carried.copied) {
                try {
                    CustomDLLs::remove(dll, *environment);
                } catch (const std::exception&) {
                }
            }
        }
        showError(error, saveGameFailedTitle);
        return false;
    }
    setGames(library_->games());
    if (!carried.dropped.empty()) {
        QStringList names;
        for (const CustomDLL& dll : carried.dropped)
            names << qText(dll.name);
        const auto environment = prefix(record.prefixID);
        const QString what =
            environment
                ? qText(game.name) + QStringLiteral(" now runs in “") + qText(environment->name) +
                      QStringLiteral("”, and these extra DLLs could not be copied there, so they were taken off it: ") +
                      names.join(QStringLiteral(", ")) + QStringLiteral("\n\nAdd them again on the game's page.")
                : qText(game.name) +
                      QStringLiteral(" has no environment now, so these extra DLLs were taken off it: ") +
                      names.join(QStringLiteral(", ")) +
                      QStringLiteral("\n\nChoose an environment for it, then add them again.");
        setAlert(AlertItem::make(droppedDLLsTitle, what));
    }
    return true;
}

// Every DLL ends up either in the moved record or in dropped, and copied lists the kept ones whose
// file was installed here. If a is shared, b is copied and c is missing, the record keeps a and b,
// copied holds b and dropped holds c.
AppModel::CarriedDLLs AppModel::carryCustomDLLs(const Game& before, Game& moved) {
    CarriedDLLs carried;
    const auto from = prefix(before.prefixID);
    const auto to = prefix(moved.prefixID);
    std::vector<CustomDLL> kept;
    for (const CustomDLL& dll : moved.customDLLs) {
        // It starts as false, so a failed check, a missing environment or an exception all count
        // the DLL as dropped.
        bool arrived = false;
        if (from && to) {
            // Another game of the new environment uses the same DLL: the file there serves both.
            const bool shared = std::any_of(games_.begin(), games_.end(), [&](const Game& other) {
                return other.id != moved.id && other.prefixID == moved.prefixID &&
                       std::find(other.customDLLs.begin(), other.customDLLs.end(), dll) != other.customDLLs.end();
            });
            arrived = shared;
            // The name is checked before it is joined to a folder path, because it comes from the
            // stored record and not from a directory listing.
            if (!shared && CustomDLLs::isPlainDLLName(dll.name)) {
                try {
                    // Copied, never moved: the old environment and its other games keep theirs.
                    const auto source = realFolderBelow(from->path, dll.folder(), false) / dll.name;
                    std::error_code error;
                    // symlink_status does not follow links, so a symbolic link is not taken for a
                    // regular file. The file must also not be one of Wine's builtin DLLs and must
                    // still match the record, or a file replaced since then would be carried under
                    // the old entry.
                    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(source, error)) &&
                        !WineBehaviour::isBuiltinDLL(source) && CustomDLLs::inspect(source) == dll) {
                        CustomDLLs::install(source, *to);
                        // Recorded only after install returns, so the undo in saveGameRecord never
                        // removes a file whose install threw.
                        carried.copied.push_back(dll);
                        arrived = true;
                    }
                } catch (const std::exception&) {
                    // Told below, with the others that stayed behind.
                }
            }
        }
        (arrived ? kept : carried.dropped).push_back(dll);
    }
    moved.customDLLs = std::move(kept);
    return carried;
}

// The cache holds one entry per game: its key and the images made for that key. A changed key
// misses and the new result overwrites the old entry, so old covers do not pile up.
CoverArt::Images AppModel::cover(const Game& game) {
    const std::string key = coverKey(game);
    if (auto cached = covers_.find(game.id); cached != covers_.end() && cached->second.first == key)
        return cached->second.second;
    const auto environment = prefix(game.prefixID);
    // The pointer refers to the local environment and is valid only until this method returns;
    // null stands for no environment.
    CoverArt::Images images = CoverArt::images(game, environment ? &*environment : nullptr);
    covers_[game.id] = {key, images};
    return images;
}

} // namespace nuvik
