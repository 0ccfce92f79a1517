// The Diagnostics tab: the report name and summary rules, the findings shown (the model's list,
// even empty, before any fresh check), the log, the backtrace button only while running, the
// export through the save panel, and the Logs folder.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QAccessible>
#include <QPushButton>
#include <QtTest>

#include "NuvikApp/Advanced/DiagnosticsView.h"
#include "NuvikApp/Kit/ElidedText.h"
#include "NuvikApp/Kit/LogConsole.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Platform/RevealInFileManager.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Wine/PrefixManager.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

using Fixture = ModelFixture;

DiagnosticFinding finding(std::string subject, DiagnosticFinding::Severity severity, std::string title) {
    DiagnosticFinding f;
    f.subject = std::move(subject);
    f.severity = severity;
    f.title = std::move(title);
    f.detail = "The game stopped while loading its graphics.";
    f.suggestion = "Try DirectX 11 mode.";
    return f;
}

LogLine line(std::int64_t id, std::string text, LogLine::Stream stream = LogLine::Stream::stdout) {
    LogLine l;
    l.id = id;
    l.stream = stream;
    l.text = std::move(text);
    return l;
}

} // namespace

class DiagnosticsViewTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::applyTheme(*qApp); }

    void reportNamesAndSummaries() {
        QCOMPARE(suggestedReportName("Space Game 2"), QStringLiteral("Nuvik-Space Game 2-report.md"));
        QCOMPARE(suggestedReportName("AC/DC Live"), QStringLiteral("Nuvik-AC-DC Live-report.md"));
        QCOMPARE(suggestedReportName(std::string("a\0b", 3)), QStringLiteral("Nuvik-a-b-report.md"));

        Game game = makeGame("Summary");
        game.graphics.backend = GraphicsBackendKind::dxmt;
        const auto none = diagnosticsSummary(game, std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(none.runtime, QStringLiteral("None"));
        QCOMPARE(none.environment, QStringLiteral("None"));
        QCOMPARE(none.graphics, QStringLiteral("DXMT (D3D10/11 → Metal) (requested)"));
        QCOMPARE(none.state.summary(), std::string("Not running"));
        WinePrefix prefix;
        prefix.name = "Shooters";
        const auto some = diagnosticsSummary(game, std::nullopt, prefix, LaunchState::exited(3));
        QCOMPARE(some.environment, QStringLiteral("Shooters"));
        QCOMPARE(some.state, LaunchState::exited(3));
    }

    // A name from a long folder is cut to the Summary's width, whole in its tooltip and for a screen
    // reader, and the page keeps its width; a short one shows whole, with no tooltip.
    void longNamesAreCutToTheSummary() {
        Fixture f;
        const std::string longName =
            "The Extraordinarily Long Chronicle of the Lantern Keepers " + std::string(300, 'X') + " Remastered";
        for (const std::string& name : {longName, std::string("Shooters")}) {
            const auto prefix = f.model->prefixManager().createPrefix(name);
            f.model->setPrefixes(f.model->prefixManager().allPrefixes());
            Game game = makeGame(name, prefix.id);
            f.model->addGame(game);
            f.model->setSelectedGameID(game.id);
            DiagnosticsView view(*f.model);
            view.resize(900, 700);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            ElidedLabel* environment = view.environmentValue();
            const QString full = QString::fromStdString(name);
            QCOMPARE(environment->text(), full);
            QCOMPARE(QAccessible::queryAccessibleInterface(environment)->text(QAccessible::Name), full);
            const bool cut = name == longName;
            QVERIFY2(environment->isElided() == cut, qPrintable(environment->shownLines().join(u'|')));
            QCOMPARE(environment->toolTip(), cut ? full : QString());
            QVERIFY2(controlsOutside(view).isEmpty(), qPrintable(controlsOutside(view).join(u'\n')));
            // The runtime's name, whatever this host's runtime is called, fits at this width.
            QVERIFY2(!view.runtimeValue()->isElided(), qPrintable(view.runtimeValue()->text()));
            grabToSnapshot(view, QStringLiteral("Advanced-Diagnostics-%1-name").arg(cut ? "long" : "short"));
        }
    }

    void aGameWithFindingsLogAndExport() {
        Fixture f;
        {
            DiagnosticsView empty(*f.model);
            empty.resize(900, 700);
            QVERIFY(!empty.showsGame());
            grabToSnapshot(empty, "Advanced-Diagnostics-no-game");
        }
        Game game = makeGame("Harbour Racer");
        f.model->addGame(game);
        f.model->setSelectedGameID(game.id);
        DiagnosticsView view(*f.model);
        view.resize(1000, 1300);
        QVERIFY(view.showsGame());
        QVERIFY(view.backtracesButton()->isHidden());

        // An empty list from the model is shown as it is: no fresh checks.
        f.model->setFindings({{game.id, {}}});
        QCoreApplication::processEvents();
        QVERIFY(view.shownFindings().empty());
        grabToSnapshot(view, "Advanced-Diagnostics-no-findings");

        f.model->setFindings({{game.id,
                               {finding("crash", DiagnosticFinding::Severity::error, "The game crashed"),
                                finding("note", DiagnosticFinding::Severity::info, "Shader cache is cold")}}});
        f.model->setLogs(
            {{game.id,
              {line(0, "[Nuvik] Starting Harbour Racer", LogLine::Stream::nuvik), line(1, "wine: loading d3d11"),
               line(2, "err:d3d: device lost", LogLine::Stream::stderr)}}});
        auto session = startShell("sleep 30");
        f.model->track(session, game.id);
        // track() takes the session's own (empty) lines and clears the findings; put ours back.
        f.model->setFindings({{game.id,
                               {finding("crash", DiagnosticFinding::Severity::error, "The game crashed"),
                                finding("note", DiagnosticFinding::Severity::info, "Shader cache is cold")}}});
        f.model->setLogs(
            {{game.id,
              {line(0, "[Nuvik] Starting Harbour Racer", LogLine::Stream::nuvik), line(1, "wine: loading d3d11"),
               line(2, "err:d3d: device lost", LogLine::Stream::stderr)}}});
        QCoreApplication::processEvents();
        QCOMPARE(view.shownFindings().size(), std::size_t(2));
        QCOMPARE(view.console()->rowCount(), 3);
        QVERIFY(!view.backtracesButton()->isHidden());
        QVERIFY(view.summary().state.isRunning());
        grabToSnapshot(view, "Advanced-Diagnostics-full");
        session->stop(0);
        QVERIFY(waitFor([&] { return view.backtracesButton()->isHidden(); }));

        // Export: the suggested name, a cancelled panel writes nothing, a chosen place gets the report.
        view.exportReport();
        QCOMPARE(f.services.savePanelNames.back(), QStringLiteral("Nuvik-Harbour Racer-report.md"));
        const fs::path report = f.dir() / "report.md";
        f.services.savePanelAnswer = report;
        view.exportReport();
        QVERIFY(fs::exists(report));

        // The Logs folder is made when missing, then opened.
        std::vector<QUrl> opened;
        setFileManagerHooks({{}, [&](const QUrl& url) { opened.push_back(url); }});
        view.openLogsFolder();
        setFileManagerHooks({});
        const fs::path logs = AppSettings::supportDirectory() / "Logs";
        QVERIFY(fs::is_directory(logs));
        QCOMPARE(opened, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(logs.string()))});

        // A removed game leaves the placeholder.
        f.model->removeGame(game);
        QCoreApplication::processEvents();
        QVERIFY(!view.showsGame());
    }
};

QTEST_MAIN(DiagnosticsViewTests)
#include "DiagnosticsViewTests.moc"
