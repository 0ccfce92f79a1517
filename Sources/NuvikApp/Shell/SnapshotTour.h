// The screenshot tour: with NUVIK_SNAPSHOT_DIR set, it walks the main window through every page,
// Advanced tab, wizard page and sheet (and the first game's page), writes one PNG of each into that
// folder, then one of the About window, and quits. A step whose picture could not be taken is named
// on standard error and the tour still runs to its end; the exit status is then 1.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace nuvik {

class AppModel;

struct SnapshotStep {
    QString name;
    std::function<void()> action;
};

// The steps in order: pages, Advanced tabs, wizard pages, document and store sheets, and "game" when
// the library is not empty.
std::vector<SnapshotStep> snapshotSteps(AppModel& model);

// The window as it shows, with the sheets and alerts open over it drawn in place, as a PNG file.
// False when the picture could not be written.
bool captureWindow(QWidget& window, const QString& file);

struct SnapshotTourOptions {
    // The folder; unset reads NUVIK_SNAPSHOT_DIR, and without it there is no tour.
    std::optional<QString> folder;
    // Multiplies every wait; tests make the tour quick.
    double pace = 1.0;
    // Ends the application with the status; by default the event loop's exit.
    std::function<void(int status)> quit;
};

// Returns at once; the tour runs on the event loop. Does nothing without a folder.
void runSnapshotTour(AppModel& model, SnapshotTourOptions options = {});

} // namespace nuvik
