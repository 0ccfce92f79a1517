#include "NuvikApp/Shell/MainWindow.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QSettings>

#include "NuvikApp/Shell/RootView.h"

namespace nuvik {
namespace {
const QString geometryKey = QStringLiteral("mainWindowGeometry");
constexpr QSize firstSize(1240, 800);
} // namespace

MainWindow::MainWindow(AppModel& model, AppMenuActions actions, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Nuvik"));
    root_ = new RootView(model, actions.openWindow, this);
    setCentralWidget(root_);
    menus_ = buildAppMenus(*menuBar(), model, std::move(actions));
    root_->setMinimumSize(minimumContentSize);
    if (!restoreGeometry(QSettings().value(geometryKey).toByteArray()))
        resize(firstSize.expandedTo(minimumSizeHint()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QSettings().setValue(geometryKey, saveGeometry());
    QMainWindow::closeEvent(event);
}

} // namespace nuvik
