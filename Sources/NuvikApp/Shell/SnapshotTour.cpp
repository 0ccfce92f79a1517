/*
 * Steps the main window through a list of model changes and saves a PNG after each one.
 * snapshotSteps() names the changes; runSnapshotTour() turns each into a queue of small operations
 * that close an open sheet, act, wait and take the picture. advance() works through that queue
 * from timers, so the event loop can lay out and paint between operations. One shared Tour holds
 * the queue and the failures; a failed step adds a line there, and the last operation turns the
 * list into the exit status.
 */
#include "NuvikApp/Shell/SnapshotTour.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

#include <memory>

#include "NuvikApp/Documents/AboutNuvikView.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Model/AppModel.h"

namespace nuvik {
namespace {

constexpr const char* snapshotVariable = "NUVIK_SNAPSHOT_DIR";

// Waits, in milliseconds.
constexpr int settleWait = 2000;
constexpr int sheetCloseWait = 600;
constexpr int gamePrepareWait = 500;
constexpr int stepWait = 1200;
constexpr int aboutWait = 2500;
constexpr int quitWait = 600;

// A top-level window of its own: not a sheet, dialog, menu or tooltip.
bool isPlainWindow(const QWidget& widget) {
    return widget.isWindow() && widget.isVisible() && widget.windowType() == Qt::Window && !widget.parentWidget();
}

// Looked up again for every picture, so no window pointer is kept across a wait. The About window
// opens after the last of these pictures and so is never a candidate.
QWidget* firstWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (isPlainWindow(*widget))
            return widget;
    }
    return nullptr;
}

// One run of the tour: its remaining operations, each returning how long to wait before the next.
struct Tour {
    AppModel* model;
    QString folder;
    double pace;
    std::function<void(int)> quit;
    std::vector<std::function<int()>> operations;
    std::size_t next = 0;
    QStringList failures;
    // Becomes null by itself when the window is deleted on close, so later operations test it
    // before use.
    QPointer<AboutNuvikView> about;

    QString file(const QString& name) const { return QDir(folder).filePath(name + QStringLiteral(".png")); }

    void picture(const QString& name) {
        QWidget* window = firstWindow();
        if (!window) {
            failures << QStringLiteral("step “%1” failed: no window was showing").arg(name);
            return;
        }
        if (!captureWindow(*window, file(name)))
            failures << QStringLiteral("step “%1” failed: could not write %2").arg(name, file(name));
    }
};

// Operations that return 0 run straight on in the same loop; a positive wait sets a timer and
// returns. The timer's lambda holds the shared pointer that keeps the Tour alive between
// operations, and the Tour is freed once the queue has run out.
void advance(const std::shared_ptr<Tour>& tour) {
    while (tour->next < tour->operations.size()) {
        const int wait = tour->operations[tour->next++]();
        if (wait > 0) {
            // With the model as the timer's context, a pending step is dropped if the model is
            // destroyed first. A pace of 0.5 makes a wait of 1200 into 600 ms.
            QTimer::singleShot(int(wait * tour->pace), tour->model, [tour] { advance(tour); });
            return;
        }
    }
}

} // namespace

// Each name also becomes the picture's file name. The actions keep a plain pointer to the model,
// so the model must outlive the returned steps.
std::vector<SnapshotStep> snapshotSteps(AppModel& model) {
    std::vector<SnapshotStep> steps;
    AppModel* m = &model;
    for (const auto& [item, name] : EnumTraits<SidebarItem>::raw) {
        steps.push_back(
            {QString::fromUtf8(name.data(), qsizetype(name.size())), [m, item = item] { m->setSelection(item); }});
    }
    for (const auto& [tab, name] : EnumTraits<AdvancedTab>::raw) {
        steps.push_back(
            {QStringLiteral("advanced-") + QString::fromUtf8(name.data(), qsizetype(name.size())), [m, tab = tab] {
                 // The tab goes first, so the model already holds it when the page is selected.
                 m->setAdvancedTab(tab);
                 m->setSelection(SidebarItem::advanced);
             }});
    }
    const std::pair<WizardPage, const char*> pages[] = {{WizardPage::welcome, "welcome"},
                                                        {WizardPage::terms, "terms"},
                                                        {WizardPage::install, "install"},
                                                        {WizardPage::done, "ready"}};
    for (const auto& [page, title] : pages) {
        steps.push_back({QStringLiteral("wizard-") + QLatin1String(title),
                         [m, page = page] { m->setSheet(AppSheet::wizard(page)); }});
    }
    steps.push_back({QStringLiteral("guide"), [m] { m->setSheet(AppSheet::guide()); }});
    steps.push_back({QStringLiteral("terms"), [m] { m->setSheet(AppSheet::terms()); }});
    steps.push_back({QStringLiteral("licences"), [m] { m->setSheet(AppSheet::licences()); }});
    steps.push_back({QStringLiteral("store-game"), [m] { m->setSheet(AppSheet::storeGame()); }});
    // Tested now to decide whether the step exists, and again when it runs, because the library
    // may have emptied by then; the action then changes nothing.
    if (!model.games().empty()) {
        steps.push_back({QStringLiteral("game"), [m] {
                             if (!m->games().empty())
                                 m->setSelectedGameID(m->games().front().id);
                         }});
    }
    return steps;
}

bool captureWindow(QWidget& window, const QString& file) {
    // Filled first: a translucent page over a part no widget paints must not show stale memory.
    const qreal ratio = window.devicePixelRatioF();
    // The pixmap is sized in device pixels but drawn on in window coordinates: at ratio 2, an 800
    // by 600 window gives a 1600 by 1200 picture.
    QPixmap picture(window.size() * ratio);
    if (picture.isNull())
        return false;
    picture.setDevicePixelRatio(ratio);
    picture.fill(Color::backdropBlack);
    window.render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // Sheets and alerts are windows of their own here, placed by the window manager; draw each in the
    // middle of the window, where a sheet belongs.
    QPainter painter(&picture);
    // Only visible dialogs whose parent lies in this window are added; the wizard is a child
    // widget and was drawn by render(). A 600-wide sheet over a 1000-wide window lands at x = 200.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* sheet = qobject_cast<QDialog*>(widget);
        if (!sheet || !sheet->isVisible() || !sheet->parentWidget() || sheet->parentWidget()->window() != &window)
            continue;
        painter.drawPixmap(QPoint((window.width() - sheet->width()) / 2, (window.height() - sheet->height()) / 2),
                           sheet->grab());
    }
    painter.end();
    return picture.save(file, "PNG");
}

void runSnapshotTour(AppModel& model, SnapshotTourOptions options) {
    if (!options.folder) {
        if (!qEnvironmentVariableIsSet(snapshotVariable))
            return;
        // Taken as it is; the tour does not make the folder.
        options.folder = qEnvironmentVariable(snapshotVariable);
    }
    auto tour = std::make_shared<Tour>();
    tour->model = &model;
    tour->folder = *options.folder;
    tour->pace = options.pace;
    tour->quit = options.quit ? options.quit : [](int status) { QCoreApplication::exit(status); };

    auto& ops = tour->operations;
    // The operations capture this plain pointer. A shared one would make the Tour own itself
    // through its own queue, and it would never be freed.
    Tour* t = tour.get();
    ops.push_back([] { return settleWait; });
    for (SnapshotStep& step : snapshotSteps(model)) {
        if (step.name == QStringLiteral("game")) {
            ops.push_back([t] {
                t->model->setSheet(std::nullopt);
                t->model->setSelection(SidebarItem::library);
                return gamePrepareWait;
            });
        } else {
            // Waits only when there was a sheet to close; otherwise 0 lets the next operation
            // follow at once. The "game" step above always waits, since it also moves to the
            // library page.
            ops.push_back([t] {
                if (!t->model->sheet())
                    return 0;
                t->model->setSheet(std::nullopt);
                return sheetCloseWait;
            });
        }
        // An exception is recorded and the tour goes on, so the picture is still taken. Taking it
        // is an operation of its own, which puts stepWait between the change and the capture.
        ops.push_back([t, action = std::move(step.action), name = step.name] {
            try {
                action();
            } catch (const std::exception& error) {
                t->failures << QStringLiteral("step “%1” failed: %2").arg(name, QString::fromUtf8(error.what()));
            }
            return stepWait;
        });
        ops.push_back([t, name = step.name] {
            t->picture(name);
            return 0;
        });
    }
    ops.push_back([t] {
        auto* about = new AboutNuvikView;
        about->setAttribute(Qt::WA_DeleteOnClose);
        // Closing this window must not count as closing the last one, which could end the
        // application before the final operation sets the exit status.
        about->setAttribute(Qt::WA_QuitOnClose, false);
        about->setWindowTitle(QStringLiteral("About Nuvik"));
        about->show();
        about->raise();
        about->activateWindow();
        t->about = about;
        return aboutWait;
    });
    ops.push_back([t] {
        if (!t->about || !captureWindow(*t->about, t->file(QStringLiteral("about"))))
            t->failures
                << QStringLiteral("step “about” failed: could not write %1").arg(t->file(QStringLiteral("about")));
        return 0;
    });
    ops.push_back([t] {
        if (t->about)
            t->about->close();
        t->model->setSheet(std::nullopt);
        return quitWait;
    });
    ops.push_back([t] {
        QTextStream err(stderr);
        for (const QString& failure : t->failures)
            err << "nuvik: screenshot tour: " << failure << '\n';
        err.flush();
        t->quit(t->failures.isEmpty() ? 0 : 1);
        return 0;
    });
    // Even the first operation waits for the event loop, and this lambda takes over ownership of
    // the Tour when the function returns.
    QTimer::singleShot(0, &model, [tour] { advance(tour); });
}

} // namespace nuvik
