#include "NuvikApp/Shell/AppMenus.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "NuvikApp/Documents/ContactLinks.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Wine/MetricsHUD.h"

namespace nuvik {
namespace {

// A sheet or dialog blocks the main window's shortcuts, Quit's among them, even those of the whole
// application. The Quit key is therefore taken before any window sees it, wherever the focus is.
class QuitKeyFilter : public QObject {
public:
    explicit QuitKeyFilter(QAction* quit) : QObject(quit), quit_(quit) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (QKeySequence(key->keyCombination()) != quit_->shortcut() && !key->matches(QKeySequence::Quit))
            return false;
        // Accepted, so no shortcut fires a second time; the quit waits until the key's delivery is
        // over, since it closes the window the key went to.
        event->accept();
        QMetaObject::invokeMethod(quit_, &QAction::trigger, Qt::QueuedConnection);
        return true;
    }

private:
    QAction* quit_;
};

} // namespace

QString metricsMenuTitle() {
    // The text after the tab shows in the shortcut column without binding a key: the overlay in
    // the game reads the key itself.
    return QStringLiteral("Show or Hide Metrics\tCtrl+Alt+M");
}

AppMenus buildAppMenus(QMenuBar& bar, AppModel& model, AppMenuActions actions) {
    AppMenus menus;
    auto open = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    menus.application = bar.addMenu(QStringLiteral("&Nuvik"));
    menus.about = menus.application->addAction(QStringLiteral("About Nuvik"));
    QObject::connect(menus.about, &QAction::triggered, &bar, [openWindow = actions.openWindow] {
        if (openWindow)
            openWindow(QStringLiteral("about"));
    });
    menus.checkForUpdates = menus.application->addAction(QStringLiteral("Check for Updates…"));
    QObject::connect(menus.checkForUpdates, &QAction::triggered, &bar, [check = actions.checkForUpdates] {
        if (check)
            check();
    });
    menus.application->addSeparator();
    menus.quit = menus.application->addAction(QStringLiteral("Quit Nuvik"));
    // Ctrl+Q itself: the platform's standard Quit key is empty under some key schemes. Shown in
    // the menu; the filter below answers the key in every window, sheet and dialog.
    menus.quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    menus.quit->setShortcutContext(Qt::ApplicationShortcut);
    menus.quit->setMenuRole(QAction::QuitRole);
    QObject::connect(menus.quit, &QAction::triggered, &bar, [] { QApplication::closeAllWindows(); });
    new QuitKeyFilter(menus.quit);

    menus.game = bar.addMenu(QStringLiteral("&Game"));
    menus.metrics = menus.game->addAction(metricsMenuTitle());
    QObject::connect(menus.metrics, &QAction::triggered, &bar, [toggle = actions.toggleMetrics] {
        if (toggle)
            toggle();
    });
    // Installing the overlay while Nuvik runs is noticed the next time the menu opens.
    menus.game->setToolTipsVisible(true);
    QAction* metrics = menus.metrics;
    auto followOverlay = [metrics] {
        const bool hasOverlay = MetricsHUD::overlay() != MetricsHUD::Overlay::none;
        metrics->setEnabled(hasOverlay);
        const QString reason = hasOverlay ? QString() : QString::fromUtf8(MetricsHUD::unavailableReason);
        metrics->setToolTip(reason);
        metrics->setStatusTip(reason);
    };
    QObject::connect(menus.game, &QMenu::aboutToShow, metrics, followOverlay);
    followOverlay();
    menus.game->addSeparator();
    menus.addDLL = menus.game->addAction(QStringLiteral("Add DLL to This Game or App…"));
    QObject::connect(menus.addDLL, &QAction::triggered, &model, [&model] {
        // The open page's game may have left the library meanwhile; then there is nothing to do.
        if (const auto game = model.game(model.selectedGameID()))
            model.chooseDLLs(*game);
    });
    QAction* addDLL = menus.addDLL;
    auto follow = [&model, addDLL] { addDLL->setEnabled(model.selectedGameID().has_value()); };
    QObject::connect(&model, &AppModel::selectedGameIDChanged, addDLL, follow);
    follow();

    menus.help = bar.addMenu(QStringLiteral("&Help"));
    menus.setupGuide = menus.help->addAction(QStringLiteral("Nuvik Setup Guide"));
    QObject::connect(menus.setupGuide, &QAction::triggered, &bar, [open] { open(guideURL()); });
    menus.graphicsGuide = menus.help->addAction(QStringLiteral("Graphics Guide"));
    QObject::connect(menus.graphicsGuide, &QAction::triggered, &model, [&model] { model.setSheet(AppSheet::guide()); });
    menus.help->addSeparator();
    menus.contactSupport = menus.help->addAction(QStringLiteral("Contact Support…"));
    QObject::connect(menus.contactSupport, &QAction::triggered, &bar,
                     [open] { open(supportMailURL(QStringLiteral("Nuvik support"), QString())); });
    menus.reportBug = menus.help->addAction(QStringLiteral("Report a Bug…"));
    QObject::connect(menus.reportBug, &QAction::triggered, &bar, [open] { open(bugReportMailURL()); });
    menus.visitWebsite = menus.help->addAction(QStringLiteral("Visit ") + makerWebsiteHost());
    QObject::connect(menus.visitWebsite, &QAction::triggered, &bar, [open] { open(dovekWebsiteURL()); });
    menus.help->addSeparator();
    menus.terms = menus.help->addAction(QStringLiteral("Terms of Use and Privacy"));
    QObject::connect(menus.terms, &QAction::triggered, &model, [&model] { model.setSheet(AppSheet::terms()); });
    menus.licences = menus.help->addAction(QStringLiteral("Open-Source Licences"));
    QObject::connect(menus.licences, &QAction::triggered, &model, [&model] { model.setSheet(AppSheet::licences()); });
    return menus;
}

} // namespace nuvik
