// The application object: the one model for the life of the process, the main window with its
// menus, and the windows opened by id ("about", "updates"), each made once and brought to the
// front when opened again.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "NuvikApp/Model/AppModelServices.h"

class QWidget;

namespace nuvik {

class AppModel;
class MainWindow;

class NuvikApp : public QObject {
    Q_OBJECT
public:
    explicit NuvikApp(AppModelServices services = AppModelServices::standard(), QObject* parent = nullptr);
    ~NuvikApp() override;

    AppModel& model() { return *model_; }
    MainWindow& mainWindow() { return *mainWindow_; }
    // Gives the core the display mode of the main window's screen.
    DisplayModeFollower& displayMode() { return *displayMode_; }

    // Shows the main window and brings the application to the front once the event loop turns.
    void show();
    // Opens the window with the id, or brings it to the front when it is open.
    void openWindow(const QString& id);
    // The window with the id while it exists.
    QWidget* window(const QString& id) const;
    // The Software Update window, then a manual check.
    void checkForUpdates();

private:
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<MainWindow> mainWindow_;
    DisplayModeFollower* displayMode_ = nullptr;
    QPointer<QWidget> about_;
    QPointer<QWidget> updates_;
};

} // namespace nuvik
