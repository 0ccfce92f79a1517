// The home page: the featured entry, the games as a grid of covers, the applications and store
// launchers as rows of tiles, a strip with the one background activity worth watching, and a drop
// target for game folders and setup files. While a game is selected it shows that game's page.
#pragma once

#include "NuvikApp/Library/EntryStore.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Library/Game.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace nuvik {

class AppModel;
class GameDetailView;
class StoreDownloadRow;

// ---- Rules

struct LibraryPartition {
    std::vector<Game> games;
    std::vector<Game> apps;
    std::vector<Game> stores;
};

// Three lists in library order; every entry is in exactly one.
LibraryPartition partitionLibrary(const std::vector<Game>& games, const StoreLookup& storeOf = entryStore);

// The games if any, else the stores, else the apps: the first running one, else the most recently
// played (the earliest of equal dates), else the last one.
std::optional<Game> featuredGame(const LibraryPartition& partition, const std::map<Uuid, LaunchState>& states);

// Played before never played, later before earlier, then names in natural order (numbers by value).
bool recentlyPlayedFirst(const Game& a, const Game& b);
// A stable sort by recentlyPlayedFirst.
std::vector<Game> sortedRecentlyPlayedFirst(std::vector<Game> games);

// "%02d": 03, 12, 120.
QString sectionCountText(std::size_t count);

enum class LibraryLayout { welcome, emptyShelf, shelves };
LibraryLayout libraryLayout(bool libraryEmpty, bool hasGameEngine);

// What the activity strip shows: a setup install's text, else a store set-up's text (the first store
// in table order), else the first store download, else nothing.
struct LibraryActivity {
    enum class Kind { none, progress, download };
    Kind kind = Kind::none;
    QString text;
    bool operator==(const LibraryActivity&) const = default;
};
LibraryActivity libraryActivity(const std::optional<QString>& setupInstallStatus,
                                const std::vector<QString>& storeInstallStatuses,
                                const std::optional<QString>& firstDownload);

// The first dropped URL that is a file URL; nothing refuses the drop.
std::optional<std::filesystem::path> firstFileURL(const QList<QUrl>& urls);

// ---- The page

class LibraryView : public QWidget {
    Q_OBJECT
public:
    explicit LibraryView(AppModel& model, QWidget* parent = nullptr);
    void refresh();

    // For tests and the tour.
    bool showsGamePage() const;
    GameDetailView* gamePage() const { return detail_; }
    LibraryLayout layoutShown() const { return layout_; }
    bool dropTargeted() const { return dropTargeted_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildLibrary();
    void fillStrip();
    QString shelvesSignature() const;
    QString stripSignature() const;
    void setDropTargeted(bool targeted);

    AppModel& model_;
    QStackedLayout* stack_;
    QWidget* libraryPage_;
    QVBoxLayout* libraryLayout_;
    QWidget* libraryContent_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* overlay_;
    GameDetailView* detail_ = nullptr;
    // The compact row of the first store download, while the strip shows it.
    QPointer<StoreDownloadRow> downloadRow_;
    // Holds the welcome card and the activity above the shelves.
    QWidget* strip_ = nullptr;
    QString shelvesSignature_;
    QString stripSignature_;
    LibraryLayout layout_ = LibraryLayout::welcome;
    bool dropTargeted_ = false;
};

} // namespace nuvik
