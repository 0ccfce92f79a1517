// The graphics-stack operations of the model: the manifest, the engine from a loopback manifest and
// from a package file, Rosetta 2, the D3DMetal import's refusals, the one-click setup, and the locks
// that keep them from running twice or over each other.
#include "Support/HostInfoScope.h"
#include "Support/PlayTestSupport.h"

#include <QProcess>
#include <QtTest>

#include <atomic>

#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Installers/RuntimeInstaller.h"
#include "NuvikCore/Platform/HostInfo.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// `python3 -m http.server` on a free loopback port, serving `folder`.
class LoopbackServer {
public:
    // Port 0 lets the system choose a free port, so parallel runs do not collide, and the choice
    // is then read from the server's output. Without -u Python would hold that line in its buffer,
    // since its output is a pipe, and the read below would not end.
    explicit LoopbackServer(const fs::path& folder) {
        process_.setWorkingDirectory(QString::fromStdString(folder.string()));
        process_.start(QStringLiteral("python3"),
                       {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                        QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("0")});
        process_.waitForStarted();
        // Python can take many seconds to start on a busy machine: the port is read once the server
        // prints it, however long that takes, and a server that ends first gives none.
        QByteArray banner;
        while (!banner.contains('\n') && process_.waitForReadyRead(-1))
            banner += process_.readAllStandardOutput();
        const auto words = banner.split(' ');
        for (int i = 0; i + 1 < words.size(); ++i)
            if (words[i] == "port")
                port_ = words[i + 1].toInt();
    }
    // Waits after asking the process to end, so that it is gone before QProcess is destroyed.
    ~LoopbackServer() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    std::string address(const std::string& file) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + file;
    }
    // 0 means that the server never announced itself; callers check this before building an
    // address.
    int port() const { return port_; }

private:
    QProcess process_;
    int port_ = 0;
};

// An engine package: one top folder holding wine/bin/wine.
fs::path makeEnginePackage(const fs::path& folder, const std::string& name) {
    // The tree is staged below the folder and packed from the staging directory, so paths in the
    // archive start at the name: nuvik-engine-1/wine/bin/wine. The archive itself lands directly
    // in the folder, where the loopback server can offer it.
    writeText(folder / "staging" / name / "wine" / "bin" / "wine", fakeWineScript);
    // tar stores the file mode, so the execute bit has to be set before packing for the unpacked
    // wine to be runnable.
    fs::permissions(folder / "staging" / name / "wine" / "bin" / "wine", fs::perms::owner_all);
    const fs::path archive = folder / (name + ".tar.xz");
    const std::string command =
        "tar -cJf '" + archive.string() + "' -C '" + (folder / "staging").string() + "' '" + name + "'";
    // An empty path tells the caller that packing failed.
    if (std::system(command.c_str()) != 0)
        return {};
    return archive;
}

// Tells an engine the model installed from any other runtime by where its root lies. The slash at
// the end of the folder matters: without it "Runtimes-old/x" would count as well. rfind with
// position 0 is a plain starts-with test.
bool hasManagedRuntime(const AppModel& model) {
    const std::string managed = (AppModel::supportDirectory() / "Runtimes").string() + "/";
    return std::any_of(model.runtimes().begin(), model.runtimes().end(),
                       [&](const WineRuntime& r) { return r.root.string().rfind(managed, 0) == 0; });
}

} // namespace

// The operations share a pattern: the call sets a flag or a progress value before it returns, the
// work goes on in the background, and clearing that value marks the end. The tests check the lock
// between those two points and the alert or the recorded state after them. Network, Rosetta and
// folder choice are replaced through the model's services or served over loopback.
class AppModelEngineTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void manifestNeedsAnAddress() {
        // The engine package road is the Mac's; elsewhere the engine is the Wine discovery finds.
        test::HostInfoScope host;
        // Set before the bench makes its model, so the model sees an Apple silicon host from the
        // start.
        host.appleSilicon(true);
        PlayBench bench;
        AppSettings settings = bench.model->settings();
        // Without an override only an address built into the application is left. If there is one,
        // the refusal cannot occur and the test is skipped rather than failed.
        settings.componentsURLOverride.reset();
        bench.model->setSettings(settings);
        if (bench.model->settings().componentsURL())
            QSKIP("this build carries a components address");
        bench.model->fetchEngineManifest();
        // Read straight after the call: the missing address is noticed at once, with nothing to
        // wait for.
        QCOMPARE(*bench.model->manifestError(),
                 QStringLiteral("This copy of Nuvik was built without a download address for the game engine. "
                                "Install it from a package file instead."));
    }

    void engineFromALoopbackManifestIsDiscoveredAfterItsInstall() {
        // The engine package road is the Mac's; elsewhere the engine is the Wine discovery finds.
        test::HostInfoScope host;
        host.appleSilicon(true);
        PlayBench bench;
        const fs::path served = bench.home.path().toStdString() + "/served";
        const fs::path archive = makeEnginePackage(served, "nuvik-engine-1");
        QVERIFY(!archive.empty());
        LoopbackServer server(served);
        // A port of 0 would make every request below fail for a reason that has nothing to do with
        // the engine.
        QVERIFY(server.port() > 0);
        Json package = Json::object();
        package["id"] = "engine";
        package["name"] = "Nuvik Engine";
        package["version"] = "1";
        package["url"] = "nuvik-engine-1.tar.xz";
        package["sha256"] = *RuntimeInstaller::sha256Hex(archive);
        package["downloadBytes"] = static_cast<long long>(fs::file_size(archive));
        package["installedBytes"] = 1000;
        Json manifestFile = Json::object();
        manifestFile["formatVersion"] = 1;
        manifestFile["runtimes"] = Json::array({package});
        const std::string manifest = manifestFile.dump();
        // The server is already running, which does no harm: it reads a file when it is requested.
        writeText(served / "components.json", manifest);

        AppSettings settings = bench.model->settings();
        settings.componentsURLOverride = server.address("components.json");
        bench.model->setSettings(settings);
        bench.model->fetchEngineManifest();
        // Waits for either outcome, so a failed fetch ends the wait at once and the next line
        // prints its reason.
        QVERIFY(waitFor([&] { return bench.model->manifest() || bench.model->manifestError(); }));
        QVERIFY2(bench.model->manifest(), qPrintable(bench.model->manifestError().value_or(QString())));
        QCOMPARE(bench.model->manifest()->runtimes.size(), std::size_t(1));

        bench.model->installEngine(bench.model->manifest()->runtimes.front());
        // Set before the call returns, so the setup attempt below is certain to meet a running
        // install.
        QVERIFY(bench.model->engineProgress());
        // The install holds the lock the one-click setup checks.
        bench.model->runSetupInstallingRosetta();
        QVERIFY(!bench.model->runningSetup());
        QVERIFY(waitFor([&] { return !bench.model->engineProgress(); }, 60));
        QVERIFY2(!bench.model->alert(), bench.model->alert() ? qPrintable(bench.model->alert()->message) : "");
        // A wait of its own, because discovery runs after the install and may finish later than
        // the progress value disappears.
        QVERIFY(waitFor([&] { return hasManagedRuntime(*bench.model); }, 60));
    }

    void aPackageFileThatIsNoEngineEndsWithTheAlert() {
        PlayBench bench;
        const fs::path bad = bench.home.path().toStdString() + "/bad.tar.xz";
        // The archive is well formed but holds only a text file, so it fails for lacking an engine
        // and not for being unreadable.
        writeText(bench.home.path().toStdString() + "/loose/readme.txt", "no engine here");
        QCOMPARE(std::system(
                     ("tar -cJf '" + bad.string() + "' -C '" + bench.home.path().toStdString() + "/loose' readme.txt")
                         .c_str()),
                 0);
        bench.model->installEngine(bad);
        // No events have run yet, so this is the first sentence, built from the file's name
        // without its folder.
        QCOMPARE(bench.model->engineProgress()->second, QStringLiteral("Unpacking bad.tar.xz\u2026"));
        QVERIFY(waitFor([&] { return !bench.model->engineProgress(); }, 30));
        QCOMPARE(bench.model->alert()->title, QStringLiteral("The game engine was not installed"));

        // A good one installs and is discovered.
        const fs::path good = makeEnginePackage(bench.home.path().toStdString() + "/pkg", "nuvik-engine-2");
        // The alert from the bad package would otherwise still be there and fail the check below.
        bench.model->setAlert(std::nullopt);
        bench.model->installEngine(good);
        QVERIFY(waitFor([&] { return !bench.model->engineProgress(); }, 30));
        QVERIFY(!bench.model->alert());
        QVERIFY(waitFor([&] { return hasManagedRuntime(*bench.model); }, 60));
    }

    void aFailedRosettaInstallSaysSoAndRereadsThePresence() {
        HostInfo::setAppleSiliconOverride(true);
        TestServices services;
        TemporaryHome home;
        // Atomic because the counter is raised by the installer's callback, which can run on a
        // worker thread, and is read by the test.
        std::atomic<int> runs{0};
        Rosetta::System system;
        // Rosetta is never found, so any fresh look at the system gives "not installed".
        system.fileExists = [](const fs::path&) { return false; };
        system.softwareUpdate = [&](const std::vector<std::string>&) {
            ++runs;
            return SoftwareUpdate::Result{ProcessTermination{false, 1}, "Installing Rosetta 2 failed."};
        };
        AppModelServices made = services.make();
        made.rosetta = system;
        AppModel model(made);
        // Deliberately wrong: the value can only become false again if the model looks afresh
        // after the failed install.
        model.setRosettaInstalled(true);
        model.installRosetta();
        QVERIFY(model.installingRosetta());
        // Comes while the first install runs and must be dropped; the run count of 1 below proves
        // it.
        model.installRosetta();
        QVERIFY(waitFor([&] { return !model.installingRosetta(); }));
        QCOMPARE(runs.load(), 1);
        QVERIFY(!model.rosettaInstalled());
        QCOMPARE(model.alert()->title, QStringLiteral("Rosetta 2 was not installed"));
        HostInfo::setAppleSiliconOverride(std::nullopt);
    }

    void d3dMetalImportRefusals() {
        PlayBench bench;
        std::vector<QString> prompts;
        // Captured by reference, so a new value here changes what the folder panel answers next.
        // Empty stands for a cancelled panel.
        std::optional<fs::path> answer;
        AppModelServices made = bench.services.make();
        made.folderPanel = [&](const QString& prompt) {
            prompts.push_back(prompt);
            return answer;
        };
        // A model of its own, because the folder panel has to be in the services when the model is
        // made. It is given the bench's runtime, which does not count as a Game Porting Toolkit
        // build.
        AppModel model(made);
        model.setRuntimes({bench.runtime});

        model.importD3DMetal();
        // Cancelling is no failure: the user was asked once and gets no alert.
        QCOMPARE(prompts, std::vector<QString>{QStringLiteral("Use This Toolkit")});
        QVERIFY(!model.alert());

        // An existing folder without the toolkit's layout, so the import stops at its first check.
        answer = fs::path(bench.home.path().toStdString());
        model.importD3DMetal();
        QCOMPARE(model.alert()->title, QStringLiteral("D3DMetal not found"));

        const fs::path toolkit = bench.home.path().toStdString() + "/GPTK";
        // Empty files are enough to get past the "not found" refusal, so the toolkit is recognised
        // by its paths. The import then stops at the next condition, the missing Wine build.
        writeText(toolkit / "redist" / "lib" / "external" / "D3DMetal.framework" / "D3DMetal", "");
        writeText(toolkit / "redist" / "lib" / "external" / "libd3dshared.dylib", "");
        answer = toolkit;
        model.importD3DMetal();
        QCOMPARE(model.alert()->title, QStringLiteral("No Game Porting Toolkit Wine build"));
        QVERIFY(model.alert()->message.startsWith(
            QStringLiteral("D3DMetal needs a Wine build made from Apple's Game Porting Toolkit sources. Install one")));
        QVERIFY(model.alert()->message.endsWith(QStringLiteral(", then try again.")));

        // A second import while one runs returns at once, without asking for a folder.
        model.setImportingD3DMetal(true);
        model.importD3DMetal();
        // One prompt each for the cancelled panel, the wrong folder and the toolkit; the locked
        // call adds no fourth.
        QCOMPARE(prompts.size(), std::size_t(3));
    }

    void oneClickSetupPublishesItsStatesAndExcludesTheManualInstalls() {
        // The engine package road is the Mac's; elsewhere the engine is the Wine discovery finds.
        test::HostInfoScope host;
        host.appleSilicon(true);
        TemporaryHome home;
        TestServices services;
        // The Mac check measures free space; this run must not depend on the machine's disk.
        HostInfo::setAvailableCapacityOverride(
            [](const fs::path&) { return std::optional<std::int64_t>(100'000'000'000); });
        // Holds the engine step in mid-download until the test has checked the locks. Atomic
        // because the worker polls it while the main thread sets it.
        std::atomic<bool> release{false};
        SetupRunner::Services runner;
        // With Rosetta found, its step needs no install and the setup gets on to the engine.
        runner.rosetta.fileExists = [](const fs::path&) { return true; };
        // Answers without the network. The placeholder hash and address are never put to use,
        // since the engine's installer is replaced as well.
        runner.fetchManifest = [](const URL&) {
            ComponentManifest manifest;
            manifest.runtimes.push_back(RuntimePackage{"engine", "Engine", "1", *URL::parse("https://example.com/e"),
                                                       std::string(64, 'a'), 1, 1, std::nullopt});
            return manifest;
        };
        // No markers means that no engine is installed, so the engine step has work to do.
        runner.installedMarkers = [](const fs::path&) { return std::map<std::string, RuntimeInstaller::Marker>{}; };
        // Reports one fraction, waits for the release and then throws. The step is thus observable
        // for as long as needed and ends in a known failure.
        runner.installEngine = [&](const RuntimePackage&, const fs::path&, const fs::path&,
                                   const RuntimeInstaller::Progress& progress) -> fs::path {
            progress(0.25, "Downloading 1 MB of 4 MB");
            while (!release)
                QThread::msleep(10);
            throw NuvikError::downloadFailed("the test ended the download");
        };
        AppModelServices made = services.make();
        made.setupRunnerServices = runner;
        AppModel model(made);
        AppSettings settings = model.settings();
        settings.componentsURLOverride = "https://example.com/components.json";
        model.setSettings(settings);

        model.runSetupInstallingRosetta();
        QVERIFY(model.runningSetup());
        // A second start while the first runs has to be ignored.
        model.runSetupInstallingRosetta();
        // The step reports "Checking…" with no fraction before the download's own report.
        QVERIFY(waitFor([&] { return model.engineProgress() && model.engineProgress()->first > 0; }));
        QCOMPARE(model.engineProgress()->first, 0.25);
        QCOMPARE(model.engineProgress()->second, QStringLiteral("Downloading 1 MB of 4 MB"));
        // A copy, not a reference, so it can be compared later with what the model holds by then.
        const auto live = model.setupStates();
        QCOMPARE(live.at(SetupRunner::Step::engine).kind, SetupRunner::State::Kind::working);
        // Neither a refresh nor a manual install gets in while the setup runs.
        model.refreshSetupStates();
        // If this got past the lock, the file that does not exist would raise the alert that the
        // end of the test rules out.
        model.installEngine(fs::path("/nonexistent.tar.xz"));
        model.installRosetta();
        QVERIFY(!model.installingRosetta());
        // Gives a wrongly admitted refresh or install time to deliver its result; comparing at
        // once could pass too early.
        QTest::qWait(300);
        QCOMPARE(model.setupStates(), live);

        // The worker loops until this is set, so the setup cannot end before it.
        release = true;
        QVERIFY(waitFor([&] { return !model.runningSetup(); }, 30));
        QVERIFY(!model.engineProgress());
        QVERIFY(!model.installingRosetta());
        QCOMPARE(model.setupStates().at(SetupRunner::Step::engine).kind, SetupRunner::State::Kind::failed);
        // No alert: the failure is the step's state.
        QVERIFY(!model.alert() || model.alert()->title != QStringLiteral("The game engine was not installed"));
        // The capacity override is process-wide, so it is emptied once the setup has finished
        // measuring.
        HostInfo::setAvailableCapacityOverride({});
    }
};

QTEST_MAIN(AppModelEngineTests)
#include "AppModelEngineTests.moc"
