// Reports and file panels through the model: the exported report is redacted and keeps the log's
// tail, a failed write is an alert, the panels hand back what the person chose, and backtrace
// requests of games that do not run are ignored while a running game's are captured beside its log.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"
#include "Support/PlayTestSupport.h"

#include <QtTest>

#include <fstream>
#include <sstream>

#include "NuvikApp/Platform/RevealInFileManager.h"
#include "NuvikCore/Platform/SystemPaths.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

using Fixture = ModelFixture;

// Drives a real AppModel through exporting a report, choosing files, saving thread backtraces and
// reloading benchmarks, and checks what reaches the disk as well as the model's alert. The simpler
// tests use ModelFixture, whose services record panel requests and return prepared answers. The
// backtrace test needs a game that really runs and uses PlayBench with its fake Wine. This helper
// gives back a file's whole text, or an empty string when the file cannot be opened, so a missing
// file shows up as a failed text search.
std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fills in the id and the text, and leaves the other fields of LogLine at their defaults.
LogLine line(std::int64_t id, std::string text) {
    LogLine l;
    l.id = id;
    l.text = std::move(text);
    return l;
}

} // namespace

class AppModelReportsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theReportIsRedactedAndKeepsTheLastLines() {
        Fixture f;
        const std::string home = f.home.path().toStdString();
        Game game = makeGame("Quiet Game");
        game.folder = f.dir() / "Games" / "Quiet Game";
        f.model->library().add(game);
        f.model->setGames(f.model->library().games());

        std::vector<LogLine> lines;
        for (int i = 0; i < 1000; ++i)
            lines.push_back(line(i, "line " + std::to_string(i) + " in " + home + "/Games"));
        f.model->setLogs({{game.id, lines}});
        f.model->setFindings({{game.id, {}}});

        const fs::path report = f.dir() / "out" / "Nuvik-Quiet Game-report.md";
        // The export does not make missing folders, as the second half of the test shows, so the
        // folder for the good case is made here.
        fs::create_directories(report.parent_path());
        f.model->exportReport(game, report);
        // Checked before the failing export, because both use the same model and the alert
        // expected later must come from that second call.
        QVERIFY(!f.model->alert());
        const std::string text = read(report);
        QVERIFY(text.find("~/Games") != std::string::npos);
        QVERIFY(text.find(home) == std::string::npos);
        QVERIFY(text.find("line 999 in") != std::string::npos);
        QVERIFY(text.find("line 600 in") != std::string::npos);
        QVERIFY(text.find("line 599 in") == std::string::npos);

        // A place that cannot be written: the alert, and nothing left there.
        f.model->exportReport(game, f.dir() / "missing" / "folder" / "r.md");
        QVERIFY(f.model->alert());
        QCOMPARE(f.model->alert()->title, QStringLiteral("Export failed"));
        QVERIFY(!fs::exists(f.dir() / "missing"));
    }

    void thePanelsHandBackWhatWasChosen() {
        Fixture f;
        // No answer has been prepared yet, which acts like a panel the person dismissed: the model
        // returns nothing, but the request is still recorded for the checks that follow.
        QCOMPARE(f.model->chooseFile({"csv", "txt"}, "Import"), std::optional<fs::path>());
        QCOMPARE(f.services.panelRequests.back().prompt, QStringLiteral("Import"));
        QCOMPARE(f.services.panelRequests.back().extensions, (QStringList{"csv", "txt"}));
        QVERIFY(!f.services.panelRequests.back().allowsMultipleSelection);
        // The panel answers with a list, even for a single choice, and chooseFile hands back its
        // one entry. The file does not have to exist.
        f.services.panelAnswer = std::vector<fs::path>{"/tmp/capture.csv"};
        QCOMPARE(f.model->chooseFile({}, "Install"), std::optional<fs::path>("/tmp/capture.csv"));

        QCOMPARE(f.model->chooseSaveLocation("Nuvik-A-report.md"), std::optional<fs::path>());
        f.services.savePanelAnswer = fs::path("/tmp/r.md");
        QCOMPARE(f.model->chooseSaveLocation("Nuvik-B-report.md"), std::optional<fs::path>("/tmp/r.md"));
        // Both suggested names are recorded in the order of the calls, including the one whose
        // panel gave no answer.
        QCOMPARE(f.services.savePanelNames, (std::vector<QString>{"Nuvik-A-report.md", "Nuvik-B-report.md"}));
    }

    // Goes through three reasons to ignore a request: no session, a session without a log file,
    // and a session that has ended. A capture would add a line to the session's log, as the next
    // test shows, so an unchanged number of lines means none was begun.
    void backtracesOfGamesThatDoNotRunAreIgnored() {
        Fixture f;
        const Game game = makeGame("Stopped");
        // No session.
        f.model->saveThreadBacktraces(game.id);
        // A session without a log file.
        auto session = startShell("sleep 30");
        f.model->track(session, game.id);
        const std::size_t before = session->lines().size();
        f.model->saveThreadBacktraces(game.id);
        QCOMPARE(session->lines().size(), before);
        // A session with a log file that has ended.
        const fs::path log = f.dir() / "Logs" / "stopped.log";
        auto ended = LaunchSession::create(LaunchCommand("/bin/sh", {"-c", "exit 0"}, {}, std::nullopt, false), log);
        ended->start();
        // The session must have ended before the model is asked, or the request would meet a
        // running game with a log file and be carried out.
        ended->waitForExit();
        // A new id, because game.id still belongs to the sleeping session.
        const Uuid other = Uuid::random();
        f.model->track(ended, other);
        const std::size_t endedBefore = ended->lines().size();
        f.model->saveThreadBacktraces(other);
        QCOMPARE(ended->lines().size(), endedBefore);
        QVERIFY(!f.model->alert());
        // Ends the shell here; it would otherwise sleep on for up to 30 seconds after the test.
        session->stop(0);
    }

    void backtracesOfARunningGameAreCapturedBesideItsLogAndShown() {
        PlayBench bench;
        std::vector<fs::path> revealed;
        // Replaces the file manager, so that showing a file adds its path to the vector and opens
        // no window. The hook holds a reference to the local vector and has to be taken out again
        // before the function returns.
        setFileManagerHooks({[&](const fs::path& item) { revealed.push_back(item); }, {}});
        const Game game = bench.addGame("Hung", {"sleep=30"});
        bench.playAndRun(game);
        // A request made before the game counts as running would be ignored, and the wait for a
        // shown file would then run out.
        QVERIFY(waitFor([&] {
            auto state = bench.model->states().find(game.id);
            return state != bench.model->states().end() && state->second.isRunning();
        }));
        const auto session = bench.model->sessions().at(game.id);
        const fs::path log = *session->logFile();

        bench.model->saveThreadBacktraces(game.id);
        // The file is shown after it has been written, so this wait also makes it ready to be read
        // below.
        QVERIFY(waitFor([&] { return !revealed.empty(); }));
        QVERIFY(!bench.model->alert());
        const fs::path file = revealed.front();
        // "<log name>-threads-HHmmss.txt" in the log's folder.
        QCOMPARE(file.parent_path(), log.parent_path());
        const std::string name = file.filename().string();
        const std::string lead = log.stem().string() + "-threads-";
        // The 10 characters after the lead are six digits of time and the four of ".txt", as in
        // 142530.txt.
        QVERIFY2(name.starts_with(lead) && name.ends_with(".txt") && name.size() == lead.size() + 10, name.c_str());
        // The debugger ran through the game's own Wine and environment, and its output is the file.
        QVERIFY2(read(file).find("fake wine: winedbg --command bt all") != std::string::npos, read(file).c_str());
        // The session's own log must name the file, so that someone reading the log can find the
        // backtraces.
        bool noted = false;
        for (const LogLine& line : session->lines())
            noted = noted || line.text.find("Saving every thread\u2019s backtrace to " + name) != std::string::npos;
        QVERIFY(noted);

        // A debugger that cannot be started is an alert, and nothing is shown.
        revealed.clear();
        // With no execute bit left even root cannot start the binary, so the failure does not
        // depend on who runs the tests.
        fs::permissions(bench.runtime.wineBinary, fs::perms::none);
        bench.model->saveThreadBacktraces(game.id);
        QVERIFY(waitFor([&] { return bench.model->alert().has_value(); }));
        QCOMPARE(bench.model->alert()->title, QStringLiteral("Could not save thread backtraces"));
        QVERIFY(revealed.empty());
        // Gives the fake Wine its permissions back before the game is stopped and the bench cleans
        // up.
        fs::permissions(bench.runtime.wineBinary, fs::perms::owner_all);
        setFileManagerHooks({});
        // Stopping is not immediate, so the test waits for the end of the game before the bench
        // and its folders go away.
        bench.model->stop(game);
        QVERIFY(bench.finished(game.id));
    }

    // The store has written one run to the file, and the model's own map is then emptied. The one
    // run found after the reload can therefore have come from nowhere but the file.
    void aReloadShowsWhatTheBenchmarkFileHolds() {
        Fixture f;
        const Uuid game = Uuid::random();
        BenchmarkRun run;
        run.id = Uuid::random();
        run.label = "High";
        f.model->benchmarkStore().add(run, game);
        // In memory, a run the file does not hold.
        f.model->setBenchmarks({});
        f.model->reloadBenchmarks();
        QCOMPARE(f.model->benchmarks().at(game).size(), std::size_t(1));
        QCOMPARE(f.model->benchmarkStore().runs().at(game).front().label, std::string("High"));
    }
};

QTEST_MAIN(AppModelReportsTests)
#include "AppModelReportsTests.moc"
