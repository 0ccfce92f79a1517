/*
 * Shows one store download as a title, a status text and a bar. Three free functions turn the
 * download into what is displayed, and setDownload applies them to the widgets. The constructor
 * builds the layout and then calls setDownload, so the first display and later updates take the
 * same path.
 */
#include "NuvikApp/Library/StoreDownloadRow.h"

#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nuvik {

QString storeDownloadTitle(const StoreDownload& download, bool compact) {
    const QString name = QString::fromStdString(download.name);
    if (!compact)
        return name;
    // Any store other than Epic gets the Steam prefix, so a further store would need its own case
    // here.
    return (download.store == GameStore::epic ? QStringLiteral("Epic: ") : QStringLiteral("Steam: ")) + name;
}

QString storeDownloadStatusText(const StoreDownload& download) {
    // Paused comes before the fraction, so a paused download hides its percentage in the text; the
    // bar ignores the pause and keeps its position.
    if (download.paused)
        return QStringLiteral("Paused");
    if (download.fraction) {
        // Cut, not rounded; the small allowance keeps 0.29 from reading as 28.
        const double percent = std::clamp(*download.fraction, 0.0, 1.0) * 100.0;
        return QString::number(static_cast<int>(std::floor(percent + 1e-9))) + QLatin1Char('%');
    }
    return QStringLiteral("Installing");
}

std::optional<int> storeDownloadPerMille(const StoreDownload& download) {
    if (!download.fraction)
        return std::nullopt;
    // Clamped like the text but rounded, so the two can differ slightly near the end: 0.9996 fills
    // the bar to 1000 while the text still reads 99%.
    return static_cast<int>(std::lround(std::clamp(*download.fraction, 0.0, 1.0) * 1000.0));
}

StoreDownloadRow::StoreDownloadRow(const StoreDownload& download, bool compact, QWidget* parent)
    : QWidget(parent), compact_(compact) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const Theme::TextStyle style = compact ? Theme::TextStyle::callout : Theme::TextStyle::body;
    title_ = lineLabel({}, style);
    // An ignored width hint lets a long name be squeezed into the space the status leaves instead
    // of widening the row; the tooltip set in setDownload carries the full name.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_ = lineLabel({}, style, Color::secondaryStyle);
    // Figures of one width, so the percentage does not jitter as it counts.
    status_->setFont(Theme::font(Theme::font(style).pointSizeF(), QFont::Normal, true));
    row->addWidget(title_, 1);
    row->addWidget(status_);
    column->addLayout(row);
    bar_ = new QProgressBar;
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    column->addWidget(bar_);
    setDownload(download);
}

void StoreDownloadRow::setDownload(const StoreDownload& download) {
    download_ = download;
    title_->setText(storeDownloadTitle(download, compact_));
    title_->setToolTip(QString::fromStdString(download.name));
    status_->setText(storeDownloadStatusText(download));
    if (const auto perMille = storeDownloadPerMille(download)) {
        // The range is set on each update because an earlier download without a fraction may have
        // left it at 0 to 0.
        bar_->setRange(0, 1000);
        bar_->setValue(*perMille);
    } else {
        // A range of nothing makes the bar move on its own.
        bar_->setRange(0, 0);
    }
}

} // namespace nuvik
