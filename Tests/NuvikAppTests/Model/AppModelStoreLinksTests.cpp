// Store links through the model: a running launcher gets the link through a second copy of itself
// and notes it in its log; otherwise the launcher starts through Play with the link last; a store
// without its launcher, and a launcher whose file is no longer a program, are refused.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"
#include "Support/PlayTestSupport.h"

#include <QtTest>

#include <fstream>
#include <sstream>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Stores/StoreGameLink.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

StoreGameLink storeLink(const std::string& text) { return *StoreGameLink::parse(text); }

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stand-in runtime, also writing down every call; a call carrying a store address ends at once,
// as a second launcher copy does once it has passed the address on.
struct LinkBench : PlayBench {
    fs::path calls;

    LinkBench() {
        calls = fs::path(home.path().toStdString()) / "wine-calls";
        writeText(runtime.wineBinary, std::string("#!/bin/sh\necho \"$*\" >> '") + calls.string() +
                                          "'\ncase \"$*\" in *steam://*|*com.epicgames.launcher://*) exit 0 ;; esac\n" +
                                          (fakeWineScript + std::string_view("#!/bin/sh\n").size()));
    }

    std::vector<std::string> linkCalls() const {
        std::vector<std::string> found;
        std::istringstream lines(readAll(calls));
        for (std::string line; std::getline(lines, line);)
            if (line.find("steam://") != std::string::npos || line.find("epicgames") != std::string::npos)
                found.push_back(line);
        return found;
    }

    // The Steam launcher, running in the stand-in environment and tracked by the model.
    Game runningSteam() {
        const Game steam = addGame("steam", {"sleep=30"});
        playAndRun(steam);
        const bool running = waitFor([&] {
            auto state = model->states().find(steam.id);
            return state != model->states().end() && state->second.isRunning();
        });
        if (!running)
            qWarning("the stand-in launcher did not start");
        return steam;
    }

    // The launcher session's notes about store links (it has notes of its own start too).
    std::vector<std::string> linkNotes(const Uuid& id) const {
        std::vector<std::string> found;
        for (const LogLine& line : model->sessions().at(id)->lines())
            if (line.stream == LogLine::Stream::nuvik && line.text.starts_with("[Nuvik] Asked "))
                found.push_back(line.text);
        return found;
    }
};

// As the launcher's log shows it.
const std::string askedSteam = "[Nuvik] Asked Steam to install Steam app 440";

} // namespace

class AppModelStoreLinksTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRunningLauncherGetsTheLinkThroughASecondCopyAndNotesIt() {
        LinkBench bench;
        const Game steam = bench.runningSteam();
        QVERIFY(bench.model->states().at(steam.id).isRunning());
        bench.model->setStorePollTick(7);

        bench.model->installViaStore(storeLink("https://store.steampowered.com/app/440/Team_Fortress_2/"));
        QVERIFY(!bench.model->alert());
        QVERIFY(!bench.model->pendingLaunch());
        QCOMPARE(bench.model->storePollTick(), std::int64_t(0));
        QVERIFY(waitFor([&] { return bench.linkCalls().size() == 1; }));
        // The launcher's own arguments, then the address; nothing of the pasted page.
        QVERIFY2(bench.linkCalls()[0].ends_with("sleep=30 steam://install/440"), bench.linkCalls()[0].c_str());
        // The link launch is not one of the model's sessions: only the launcher is.
        QCOMPARE(bench.model->sessions().size(), std::size_t(1));

        QCOMPARE(bench.linkNotes(steam.id), std::vector<std::string>{askedSteam});
        bench.model->refreshTick();
        const auto& lines = bench.model->logs().at(steam.id);
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const LogLine& l) { return l.text == askedSteam; }));
        const auto logFile = bench.model->sessions().at(steam.id)->logFile();
        QVERIFY(logFile);
        QVERIFY(waitFor([&] { return readAll(*logFile).find(askedSteam) != std::string::npos; }));

        bench.model->stop(steam);
        QVERIFY(bench.finished(steam.id));
    }

    void aRunningLauncherWhoseFileIsNoProgramIsNotRunAgain() {
        LinkBench bench;
        const Game steam = bench.runningSteam();
        writeText(steam.executableURL(), "plain text");

        bench.model->installViaStore(storeLink("440"));
        QVERIFY(bench.model->alert());
        QCOMPARE(bench.model->alert()->title, QStringLiteral("Could not open Steam"));
        QCOMPARE(bench.model->alert()->message,
                 QString::fromStdString(NuvikError::notAWindowsExecutable("steam.exe").errorDescription()));
        QVERIFY(bench.linkNotes(steam.id).empty());
        QThread::msleep(300);
        QVERIFY(bench.linkCalls().empty());

        bench.model->stop(steam);
        QVERIFY(bench.finished(steam.id));
    }

    void otherwiseTheLauncherStartsThroughPlayOrTheLinkIsRefused() {
        const struct {
            const char* name;
            const char* text;
            bool unhook; // the launcher entry has no environment
            QString alertTitle;
            QString alertMessage;
            std::string lastArgument; // of the pending launch, when it shows
            std::int64_t pollTick;
        } cases[] = {
            {"launcher not running",
             "https://store.steampowered.com/app/440/",
             false,
             {},
             {},
             "steam://install/440",
             0},
            {"epic without its launcher",
             "https://store.epicgames.com/en-US/p/fortnite",
             false,
             QStringLiteral("Epic Games Launcher isn't installed"),
             QStringLiteral("Install it from Setup first. Nuvik sets it up in its own environment."),
             {},
             7},
            {"launcher without environment", "440", true, QStringLiteral("No environment selected"), {}, {}, 0},
        };
        for (const auto& c : cases) {
            LinkBench bench;
            Game steam = bench.addGame("steam");
            if (c.unhook) {
                steam.prefixID.reset();
                bench.model->library().update(steam);
                bench.model->setGames(bench.model->library().games());
            }
            bench.model->setStorePollTick(7);
            bench.model->installViaStore(storeLink(c.text));

            QCOMPARE(bench.model->storePollTick(), c.pollTick);
            QVERIFY2(bench.model->sessions().empty(), c.name);
            QVERIFY2(bench.linkCalls().empty(), c.name);
            if (c.alertTitle.isEmpty()) {
                QVERIFY2(!bench.model->alert(), c.name);
                QVERIFY2(bench.model->pendingLaunch(), c.name);
                QCOMPARE(bench.model->pendingLaunch()->game.id, steam.id);
                QCOMPARE(bench.model->pendingLaunch()->command.arguments.back(), c.lastArgument);
            } else {
                QVERIFY2(bench.model->alert(), c.name);
                QCOMPARE(bench.model->alert()->title, c.alertTitle);
                if (!c.alertMessage.isEmpty())
                    QCOMPARE(bench.model->alert()->message, c.alertMessage);
                QVERIFY2(!bench.model->pendingLaunch(), c.name);
            }
        }
    }
};

QTEST_MAIN(AppModelStoreLinksTests)
#include "AppModelStoreLinksTests.moc"
