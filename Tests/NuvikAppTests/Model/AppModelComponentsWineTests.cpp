// A Wine Mono install through the model with the real msiexec: its status entry locks the
// environment while it runs, and afterwards the environment holds .NET support.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QThreadPool>
#include <QtTest>

#include <cstdlib>

#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/ComponentServer.h"
#include "Support/TestSupport.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

// One test takes a real install from start to end. The version and hash are planted in the
// runtime, the package is served over loopback, and the status entry is followed until it
// disappears; only then are the environment and the download folder examined.
class AppModelComponentsWineTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The variables are set before the model can start a process, because child processes inherit
    // them. Without a display Wine opens no windows, and the overrides switch off the menu
    // builder, the crash debugger and the prefix's own requests for Mono and Gecko.
    void wineMonoInstallsWhileItsEntryLocksTheEnvironment() {
        TemporaryHome home;
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("WINEDEBUG", "-all", 1);
        ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d", 1);
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();

        // This machine's Wine program, pinning the test package through an applet of its own.
        const fs::path dir = home.path().toStdString();
        // The hash is computed from the package's bytes and used for both the expectation and the
        // applet, so the two agree whenever the fixture is rebuilt.
        const std::string package = test::readFile(test::winFixture("fake-wine-mono.msi"));
        const WineMono::Expectation expectation{"7.4.0", "wine-mono-7.4.0-x86.msi", {test::sha256Of(package)}};
        WineRuntime runtime = model.makeBackend().makeRuntime(RuntimeKind::custom, "/usr/bin/wine", "/usr");
        // The binary remains the machine's, but the root moves to the temporary folder. The applet
        // written below is then the one consulted, and the system's Wine stays untouched.
        runtime.root = dir / "runtime";
        writeText(runtime.root / "lib/wine/x86_64-windows/appwiz.cpl",
                  test::appwizBytes(expectation.fileName, {test::sha256Of(package)}));
        model.setRuntimes({runtime});
        test::ComponentServer server;
        server.publishWineMono(expectation, package);

        // A copy of the test run's initialised prefix, recorded as an environment of this runtime.
        const WinePrefix environment = *model.createEnvironment("Mono env", runtime);
        // The folder has to go first: cp -a into an existing directory would put the copy inside
        // it, as a subfolder named prefix.
        fs::remove_all(environment.path);
        const std::string copy =
            "cp -a '" + (test::wineFixtureDir() / "prefix").string() + "' '" + environment.path.string() + "'";
        QCOMPARE(std::system(copy.c_str()), 0);

        model.installComponents({WindowsComponent::dotNet}, environment);
        QVERIFY(model.componentStatus().contains(environment.id));
        // Ignored without an alert, because the entry is already there. The check near the end
        // that Visual C++ is absent shows that it was not queued for later either.
        model.installComponents({WindowsComponent::visualCpp}, environment);
        QVERIFY(!model.alert());
        // Looks the entry up afresh each time and allows for its absence, as a failed install
        // would remove it before this sentence appears.
        QVERIFY(waitFor([&] {
            const auto entry = model.componentStatus().find(environment.id);
            return entry != model.componentStatus().end() && entry->second.startsWith(QStringLiteral("Installing"));
        }));
        QCOMPARE(model.componentStatus().at(environment.id),
                 QStringLiteral("Installing .NET support (Wine Mono 7.4.0) in Mono env\u2026"));

        // The limit is far above the default because the real msiexec has to finish.
        QVERIFY(waitFor([&] { return model.componentStatus().empty(); }, 240));
        // The message argument may be evaluated even when the check holds, so the alert is
        // dereferenced only if there is one.
        QVERIFY2(!model.alert(), model.alert() ? qPrintable(model.alert()->message) : "");
        QVERIFY(isInstalled(WindowsComponent::dotNet, environment));
        QVERIFY(!isInstalled(WindowsComponent::visualCpp, environment));
        QVERIFY(fs::exists(AppModel::supportDirectory() / "Downloads/wine-mono" / expectation.fileName));

        // Ends what still runs in this prefix before the temporary home is removed. The timeout
        // bounds it, and the exit status is ignored because the server may already have gone.
        const std::string wait = "WINEPREFIX='" + environment.path.string() + "' timeout 30 wineserver -k";
        std::system(wait.c_str());
    }
};

QTEST_MAIN(AppModelComponentsWineTests)
#include "AppModelComponentsWineTests.moc"
