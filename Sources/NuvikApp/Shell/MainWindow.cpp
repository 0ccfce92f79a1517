/*
 * Joins the root view and the menu bar into one window, saves its geometry on closing and restores
 * it when constructed, and offers an unused Return to the root view.
 */
#include "NuvikApp/Shell/MainWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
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
    // Moves actions, so it comes after the root view has copied openWindow from it.
    menus_ = buildAppMenus(*menuBar(), model, std::move(actions));
    root_->setMinimumSize(minimumContentSize);
    // On a first run the stored array is empty, the restore fails and the first size applies.
    if (!restoreGeometry(QSettings().value(geometryKey).toByteArray()))
        resize(firstSize.expandedTo(minimumSizeHint()));
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter carries KeypadModifier, which must not count as a modifier here.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && root_->triggerDefaultAction()) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QSettings().setValue(geometryKey, saveGeometry());
    QMainWindow::closeEvent(event);
}

} // namespace nuvik
