// The application's entry: one QApplication with the program's typefaces and dark palette, the
// application object with its one model, and the main window.
#include <QApplication>
#include <QIcon>

#include "NuvikApp/Kit/AppIcon.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Platform/PowerProfiles.h"
#include "NuvikApp/Shell/NuvikApp.h"
#include "NuvikCore/Installers/Downloader.h"

#include <cstdlib>
#include <map>
#include <string>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nuvik"));
    QApplication::setOrganizationName(QStringLiteral("Nuvik"));
    // Ties the windows to the installed desktop entry, which names the icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("nuvik"));
    nuvik::Theme::applyTheme(app);
    QIcon icon = QIcon::fromTheme(QStringLiteral("nuvik"));
    if (icon.isNull())
        icon = QIcon(nuvik::appIconImage(256));
    QApplication::setWindowIcon(icon);

    nuvik::PowerProfiles::installLowPowerModeReader();
    // A loopback server may stand in for the download hosts (the end-to-end test's); only loopback
    // targets are taken.
    std::map<std::string, std::string> downloadEnvironment;
    for (const char* name : {nuvik::Downloader::connectToVariable, nuvik::Downloader::caFileVariable}) {
        if (const char* value = std::getenv(name))
            downloadEnvironment[name] = value;
    }
    nuvik::Downloader::useLoopbackFromEnvironment(downloadEnvironment);
    nuvik::NuvikApp nuvikApp(nuvik::AppModelServices::standard());
    nuvikApp.show();
    return QApplication::exec();
}
