// The main window: "Nuvik", at least 1000 × 640, the root view as its content and the menu bar.
// Its size and place are kept between runs, as desktops expect.
#pragma once

#include <QMainWindow>

#include "NuvikApp/Shell/AppMenus.h"

namespace nuvik {

class AppModel;
class RootView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize minimumContentSize{1000, 640};

    MainWindow(AppModel& model, AppMenuActions actions, QWidget* parent = nullptr);

    RootView* rootView() const { return root_; }
    const AppMenus& menus() const { return menus_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Return that no widget took presses the default button of what shows, as in a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    RootView* root_;
    AppMenus menus_;
};

} // namespace nuvik
