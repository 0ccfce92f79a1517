// One store download under way: its name, how far it is, and a progress bar; a compact form names
// the store for the library page.
#pragma once

#include "NuvikCore/Stores/StoreDownloads.h"

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace nuvik {

// ---- Rules

// The name alone, or, compact, "Epic: " or "Steam: " before it.
QString storeDownloadTitle(const StoreDownload& download, bool compact);
// "Paused", else the whole percentage cut down ("99%" for 0.999), else "Installing".
QString storeDownloadStatusText(const StoreDownload& download);
// Per mille for the bar, or nothing for a bar that only moves (unknown size).
std::optional<int> storeDownloadPerMille(const StoreDownload& download);

// ---- View

class StoreDownloadRow : public QWidget {
    Q_OBJECT
public:
    StoreDownloadRow(const StoreDownload& download, bool compact, QWidget* parent = nullptr);
    void setDownload(const StoreDownload& download);
    const StoreDownload& download() const { return download_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* statusLabel() const { return status_; }
    QProgressBar* bar() const { return bar_; }

private:
    StoreDownload download_;
    bool compact_;
    QLabel* title_;
    QLabel* status_;
    QProgressBar* bar_;
};

} // namespace nuvik
