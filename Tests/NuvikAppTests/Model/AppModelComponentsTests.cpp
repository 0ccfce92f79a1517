// Windows component installs through the model with the real installers: the environment's lock,
// progress sentences, failures, installs side by side and what is recorded afterwards. Downloads
// go to a loopback server standing in for Microsoft's.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QThreadPool>
#include <QtTest>

#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/ComponentServer.h"
#include "Support/SyntheticPE.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// The alert title shared by a refused install and a failed one; the message tells them apart.
const QString notInstalled = QStringLiteral("Windows components were not installed");
const QString downloadingX64 = QStringLiteral("Downloading Visual C++ (x64) from Microsoft\u2026");

// A synthetic PE image with the DLL flag added to its characteristics, so the files written with
// it have a library's header and are not mere placeholders.
std::string dll() {
    test::SyntheticPE pe;
    pe.characteristics |= test::SyntheticPE::dllFlag;
    pe.extra = 64;
    return pe.bytes();
}

// Members are destroyed in reverse order, so the model goes before the services and the temporary
// home it works in. The destructor's body runs before any of that and waits for the workers, which
// might otherwise still use them.
struct Fixture {
    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;
    WineRuntime runtime;

    Fixture() {
        // Set before the model is made, and pointing at a file that does not exist, so that a
        // record on the test machine cannot change the outcome.
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        model = std::make_unique<AppModel>(services.make());
        // Start-up's discovery is over before the test puts in its own runtime.
        QThreadPool::globalInstance()->waitForDone();
        // Waiting for the pool is not enough: results that workers have queued for the main thread
        // arrive only when events are processed. Left pending, discovery's result could later
        // replace the runtime set below.
        QCoreApplication::processEvents();
        // The binary is only named and not written here. The tests are built so that each install
        // ends before Wine has to run.
        runtime.wineBinary = dir() / "wine/bin/wine";
        runtime.root = dir() / "wine";
        model->setRuntimes({runtime});
    }
    ~Fixture() { QThreadPool::globalInstance()->waitForDone(); }

    fs::path dir() const { return fs::path(home.path().toStdString()); }

    // An environment far enough set up for the Visual C++ install to start downloading.
    WinePrefix environment(const std::string& name) {
        WinePrefix prefix = *model->createEnvironment(name, runtime);
        writeText(prefix.path / "system.reg", "WINE REGISTRY Version 2\n");
        writeText(prefix.path / "drive_c/windows/syswow64/kernel32.dll", dll());
        return prefix;
    }

    // Leaves both traces of an installed 64-bit runtime: the three DLLs in system32 and the
    // registry key with its version. The new system.reg takes the place of the bare one from
    // environment(). Four backslashes in the source become two in the file, as Wine's registry
    // text escapes them.
    void putMicrosoftsDLLs(const WinePrefix& prefix, const std::string& version) {
        for (const char* name : {"msvcp140.dll", "vcruntime140.dll", "vcruntime140_1.dll"})
            writeText(prefix.path / "drive_c/windows/system32" / name, dll());
        writeText(prefix.path / "system.reg",
                  "[Software\\\\Microsoft\\\\VisualStudio\\\\14.0\\\\VC\\\\Runtimes\\\\X64] 1700000000\n"
                  "\"Installed\"=dword:00000001\n\"Version\"=\"" +
                      version + "\"\n");
    }

    // An empty string means that the environment has no entry and so is not busy. Using find keeps
    // this usable while polling, when an entry may come or go between two calls.
    QString status(const WinePrefix& prefix) const {
        const auto entry = model->componentStatus().find(prefix.id);
        return entry == model->componentStatus().end() ? QString() : entry->second;
    }
};

// Only the kind decides whether an install clears a finding; the title is filler.
DiagnosticFinding finding(DiagnosticFinding::Kind kind) {
    DiagnosticFinding f;
    f.kind = kind;
    f.title = "finding";
    return f;
}

} // namespace

// An install sets the environment's status entry before installComponents returns, works in the
// background and removes the entry when it ends. The tests use that entry both as the sign of the
// lock and, through waitFor, as the sign of completion, and read alerts and recorded versions only
// after it has gone.
class AppModelComponentsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutARuntimeTheUserIsSentToSetup() {
        Fixture f;
        // The environment is made while a runtime is still set, so the missing runtime is first
        // met by the install itself.
        const WinePrefix prefix = f.environment("Games");
        f.model->setRuntimes({});
        f.model->installComponents({WindowsComponent::visualCpp}, prefix);
        QCOMPARE(f.model->alert()->title, QStringLiteral("No game engine"));
        QCOMPARE(f.model->alert()->message, QStringLiteral("Install the game engine from Setup first."));
        // A refusal must leave no entry behind, since an entry would keep the environment locked.
        QVERIFY(f.model->componentStatus().empty());
    }

    void nothingToInstallAndBottlesAreNeverChanged() {
        Fixture f;
        const WinePrefix prefix = f.environment("Games");
        // An empty list is no error: neither an entry nor an alert appears.
        f.model->installComponents({}, prefix);
        QVERIFY(f.model->componentStatus().empty());
        QVERIFY(!f.model->alert());

        // The same record with another origin, so the origin alone is the cause of the refusal.
        WinePrefix bottle = prefix;
        bottle.origin = PrefixOrigin::crossover;
        f.model->installComponents({WindowsComponent::dotNet}, bottle);
        QCOMPARE(f.model->alert()->title, notInstalled);
        QCOMPARE(f.model->alert()->message,
                 QString::fromStdString(NuvikError::prefixReadOnly("Games").errorDescription()));
        QVERIFY(f.model->componentStatus().empty());
    }

    void anInstalledRuntimeIsSkippedAndItsVersionRecorded() {
        Fixture f;
        const WinePrefix prefix = f.environment("Games");
        const WinePrefix other = f.environment("Other");
        f.putMicrosoftsDLLs(prefix, "v14.42.34433.00");
        Game inside = makeGame("Inside", prefix.id);
        Game outside = makeGame("Outside", other.id);
        f.model->setGames({inside, outside});
        // Each game starts with two findings. The install should clear the missing component and
        // keep the crash, taking the inside game from two to one.
        const std::vector<DiagnosticFinding> found{finding(DiagnosticFinding::Kind::missingRuntimeComponent),
                                                   finding(DiagnosticFinding::Kind::crash)};
        f.model->setFindings({{inside.id, found}, {outside.id, found}});

        f.model->installComponents({WindowsComponent::visualCpp}, prefix);
        // No events have been processed since the call, so this shows that the entry is set at
        // once and not by the worker.
        QCOMPARE(f.status(prefix), QStringLiteral("Preparing\u2026"));
        // No component server exists in this test: the runtime has to be recognised from the files
        // and the registry, before any download.
        QVERIFY(waitFor([&] { return f.model->componentStatus().empty(); }));
        QVERIFY(!f.model->alert());
        QCOMPARE(f.model->visualCppInstalled().at(prefix.id), QStringLiteral("v14.42.34433.00"));
        QCOMPARE(f.model->findings().at(inside.id).size(), std::size_t(1));
        QCOMPARE(f.model->findings().at(inside.id)[0].kind, DiagnosticFinding::Kind::crash);
        // Another environment's game keeps its findings.
        QCOMPARE(f.model->findings().at(outside.id).size(), std::size_t(2));

        // Without Microsoft's 64-bit runtime the recorded version stays as it was.
        f.model->refreshComponents(other);
        QVERIFY(!f.model->visualCppInstalled().contains(other.id));
        // One of the three DLLs is enough to make the runtime incomplete. The refresh then records
        // nothing new, but it does not erase the earlier version either.
        fs::remove(prefix.path / "drive_c/windows/system32/vcruntime140_1.dll");
        f.model->refreshComponents(prefix);
        QCOMPARE(f.model->visualCppInstalled().at(prefix.id), QStringLiteral("v14.42.34433.00"));
    }

    void anInstallLocksItsEnvironmentAndAFailureStopsTheList() {
        // Declared before the fixture and so destroyed after it: the fixture's destructor waits
        // for the workers while the server is still there to answer them.
        test::ComponentServer server;
        // The short link answers with headers and then nothing, until the transfer gives up.
        writeText(server.root() / "big.bin", std::string(100000, 'b'));
        server.answerVisualCpp(VisualCppRuntime::Architecture::x64, "/stall/99/10/k/files/big.bin");
        // Copied and changed in one field, so the other download settings stay as they were. Three
        // seconds leave time to see both installs downloading, yet let the stalled transfer give
        // up well within the wait below.
        Downloader::Settings patient = Downloader::settings();
        patient.idleTimeout = std::chrono::seconds(3);
        Downloader::setSettings(patient);

        Fixture f;
        const WinePrefix first = f.environment("First");
        const WinePrefix second = f.environment("Second");
        // The order matters: Visual C++ comes first and fails, so Wine Mono after it must not be
        // started.
        f.model->installComponents({WindowsComponent::visualCpp, WindowsComponent::dotNet}, first);
        f.model->installComponents({WindowsComponent::visualCpp}, second);
        // Side by side, each with its own sentence.
        QVERIFY(waitFor([&] { return f.status(first) == downloadingX64 && f.status(second) == downloadingX64; }));

        // A second request for a busy environment does nothing, even for another component.
        f.model->installComponents({WindowsComponent::dotNet}, first);
        QCOMPARE(f.status(first), downloadingX64);
        QVERIFY(!f.model->alert());

        QVERIFY(waitFor([&] { return f.model->componentStatus().empty(); }, 60));
        QCOMPARE(f.model->alert()->title, notInstalled);
        // Only the start is fixed, because the text after the colon is the transfer's own error.
        QVERIFY2(f.model->alert()->message.startsWith(QStringLiteral("Could not download Visual C++ (x64): ")),
                 qPrintable(f.model->alert()->message));
        // Wine Mono was never tried: no expectation was read, nothing was asked of WineHQ.
        for (const auto& request : server.requests())
            QVERIFY2(!QString::fromStdString(request).contains(QStringLiteral("wine-mono")), request.c_str());
        QVERIFY(!fs::exists(first.path / "drive_c/windows/mono"));
        QVERIFY(!f.model->visualCppInstalled().contains(first.id));

        // Once the entry is gone the environment takes a new request.
        f.model->setAlert(std::nullopt);
        f.model->installComponents({WindowsComponent::dotNet}, first);
        QCOMPARE(f.status(first), QStringLiteral("Preparing\u2026"));
        QVERIFY(waitFor([&] { return f.model->componentStatus().empty(); }));
        // The fixture's runtime holds no files that name a Wine Mono version, so the request ends
        // here. This also shows what alert the first list would have ended with, had it gone on
        // after the failure.
        QVERIFY2(f.model->alert()->message.contains(QStringLiteral("does not say which Wine Mono version it needs")),
                 qPrintable(f.model->alert()->message));
    }
};

QTEST_MAIN(AppModelComponentsTests)
#include "AppModelComponentsTests.moc"
