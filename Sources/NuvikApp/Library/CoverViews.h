// A game's artwork and the three ways the library presents an entry: the cover card of the games
// grid, the tile of the apps and stores rows, and the spotlight at the top of the library. Most
// games have no artwork, so every cover falls back to a typeset one whose colour the name selects.
#pragma once

#include "NuvikApp/Library/EntryStore.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Library/CoverArt.h"
#include "NuvikCore/Library/Game.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>

class QLabel;
class QPainter;

namespace nuvik {

class AppModel;
class GhostCapsule;
class Kicker;
class PrimaryCapsule;

// The palette index of a name: h = (h × 31 + scalar) mod 65536 over its Unicode scalars, then h mod 6.
int typesetCoverIndex(const QString& name);
QColor typesetCoverColour(const QString& name);

// The decoded image at `path`, when it has been decoded already. Otherwise nothing: the file is
// decoded in the background (once at a time), `requester` is repainted when it is ready, and a file
// that fails to decode is tried again at the next request.
std::optional<QImage> loadCoverImage(const std::optional<std::filesystem::path>& path, QWidget* requester);

void paintTypesetCover(QPainter& painter, const QRectF& rect, const QString& name, bool isStore);
// The portrait scaled to fill `rect`, else the typeset cover.
void paintCoverArt(QPainter& painter, const QRectF& rect, const CoverArt::Images& images, const QString& name,
                   bool isStore, QWidget* requester);
// The hero image, else the portrait blurred and dimmed, else a gradient of the name's colour; then the
// scrims that keep text on the left and bottom readable.
void paintHeroBackdrop(QPainter& painter, const QRectF& rect, const CoverArt::Images& images, const QString& name,
                       QWidget* requester);

// "Compatibility", the play mode's name or "Custom", then " · " and the store's name for an entry
// that starts through a store launcher. The card shows it in capitals.
QString coverCardSubtitle(const Game& game, const std::optional<EntryStore>& store);
// "Open" while running, else "Windows app" or "Game store".
QString storeTileCaption(const Game& game, bool running);
QString spotlightKicker(const Game& game, bool running);
// The graphics in words, then " · Last played " and the relative date when the entry was played.
QString spotlightLine(const Game& game, Date now);
// "yesterday", "3 days ago" and the like.
QString relativeDateText(Date date, Date now);

// A rounded clip of the cover art, for the spotlight and the game page's header.
class CoverArtView : public QWidget {
    Q_OBJECT
public:
    CoverArtView(QSize size, QWidget* parent = nullptr);
    void setCover(const CoverArt::Images& images, const QString& name, bool isStore);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CoverArt::Images images_;
    QString name_;
    bool isStore_ = false;
};

// Paints the backdrop behind its children.
class HeroBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit HeroBackdrop(QWidget* parent = nullptr);
    void setCover(const CoverArt::Images& images, const QString& name);
    const CoverArt::Images& images() const { return images_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CoverArt::Images images_;
    QString name_;
};

// One cell of the games grid: the 2:3 cover, the Play button while hovered, the playing badge, and
// the name over the subtitle. The whole card is the hit area.
class CoverCard : public QWidget {
    Q_OBJECT
public:
    explicit CoverCard(QWidget* parent = nullptr);
    void setEntry(const Game& game, const CoverArt::Images& images, const QString& subtitle, bool running);
    const Game& game() const { return game_; }
    const CoverArt::Images& images() const { return images_; }
    bool isHovering() const { return hovering_; }
    void setHovering(bool hovering);
    // Where the Play button is drawn while hovered.
    QRectF playButtonRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {168, heightForWidth(168)}; }

Q_SIGNALS:
    void selected();
    void playRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF coverRect() const;

    Game game_;
    CoverArt::Images images_;
    QString subtitle_;
    bool running_ = false;
    bool hovering_ = false;
};

// One tile of the apps and stores rows.
class StoreTile : public QWidget {
    Q_OBJECT
public:
    explicit StoreTile(QWidget* parent = nullptr);
    void setEntry(const Game& game, const QString& caption);
    const Game& game() const { return game_; }
    QSize sizeHint() const override { return {220, 60}; }

Q_SIGNALS:
    void selected();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Game game_;
    QString caption_;
    bool hovering_ = false;
};

// The featured entry at the top of the library, 300 points tall.
class Spotlight : public HeroBackdrop {
    Q_OBJECT
public:
    Spotlight(AppModel& model, const Game& game, QWidget* parent = nullptr);
    void refresh();
    PrimaryCapsule* mainButton() const { return main_; }
    GhostCapsule* pageButton() const { return page_; }
    QString kickerText() const;
    QString lineText() const;

private:
    AppModel& model_;
    Game game_;
    CoverArtView* cover_;
    Kicker* kicker_;
    QLabel* name_;
    QLabel* line_;
    PrimaryCapsule* main_;
    GhostCapsule* page_;
};

} // namespace nuvik
