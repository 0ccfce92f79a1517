// The Software Update window: its words and buttons for every updater state, the start-up check,
// and a picture of each state.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QPushButton>
#include <QtTest>

#include "NuvikApp/Documents/ContactLinks.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Platform/RevealInFileManager.h"
#include "NuvikApp/Shell/SoftwareUpdateWindow.h"
#include "NuvikCore/Base/SHA256.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/HostInfoScope.h"
#include "Support/LoopbackServer.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;
using State = Updater::State;
using Action = UpdateViewContent::Action;

namespace {

// Fields are filled by position, so their order must follow AppRelease. Passing `{}` for the notes
// gives an absent list, while an empty vector gives a list that is present but has no entries; the
// tests use both. The checksum "ab" matches no file, so these releases suit states that are only
// shown, not ones whose download must succeed.
AppRelease release(std::optional<std::vector<std::string>> notes = std::nullopt,
                   std::optional<std::string> minimum = std::nullopt) {
    return {"2.0", {}, *URL::parse("https://x.example/Nuvik-2.0.zip"), "ab", {}, std::move(notes), std::move(minimum)};
}

// Flattens the buttons into strings that a table row can hold: "*" marks the default button and
// "(off)" a disabled one, so a default Done reads "Done*" and a disabled Close reads "Close(off)".
// Order is kept, so comparing the lists also checks which button comes first.
QStringList titles(const UpdateViewContent& c) {
    QStringList out;
    for (const auto& b : c.buttons)
        out << b.title + (b.isDefault ? "*" : "") + (b.enabled ? "" : "(off)");
    return out;
}

} // namespace

// The first two tests call updateViewContent with states built by hand and need no window or
// network. The last two put a real SoftwareUpdateWindow over an Updater whose Services are swapped
// for local ones, then drive it by presenting states and clicking its buttons.
class SoftwareUpdateWindowTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test, so every window that is pictured or checked for clipped
    // text already has the theme.
    void initTestCase() { Theme::applyTheme(*qApp); }

    // The Part's words, read on a simulated Mac.
    void eachStateHasItsWordsAndButtons() {
        // Must come before the calls to updateViewContent and last as long as they do: they leave
        // out the fifth argument, so the Mac wording they expect rests on this simulated host.
        test::HostInfoScope mac;
        mac.appleSilicon(false).system("macOS", 14, 6, 0);
        const QString open = QStringLiteral("Open ") + makerWebsiteHost();
        // Two more than the window lists, so that the cut after five can be seen.
        const std::vector<std::string> seven = {"a", "b", "c", "d", "e", "f", "g"};
        // Each row pairs a state with the words expected when the running version is 1.2. The two
        // "available" rows differ only in canReplace, which turns "Install and Restart" into
        // "Download". In "older published" the feed's 1.1 is behind 1.2, which still counts as up
        // to date, and the text names both versions.
        const struct {
            const char* name;
            State state;
            bool canReplace;
            QString title;
            QString secondary;
            QStringList buttons;
        } cases[] = {
            {"idle", State::idle(), true, "Checking for updates…", "", {"Close(off)"}},
            {"checking", State::checking(), true, "Checking for updates…", "", {"Close(off)"}},
            {"up to date",
             State::upToDate("1.2"),
             true,
             "Nuvik is up to date",
             "Version 1.2 is the latest.",
             {"Done*"}},
            {"older published",
             State::upToDate("1.1"),
             true,
             "Nuvik is up to date",
             "Version 1.2 is the latest (newest published: 1.1).",
             {"Done*"}},
            {"available",
             State::available(release()),
             true,
             "Nuvik 2.0 is available",
             "You have version 1.2.",
             {"Later", "Install and Restart*"}},
            {"available, read-only place",
             State::available(release()),
             false,
             "Nuvik 2.0 is available",
             "You have version 1.2.",
             {"Later", "Download*"}},
            {"needs newer macOS",
             State::needsNewerMacOS(release({}, "15.0")),
             true,
             "Nuvik 2.0 needs a newer macOS",
             "It needs macOS 15.0 or later. This version of Nuvik keeps working.",
             {"Done*"}},
            {"needs newer macOS, no minimum",
             State::needsNewerMacOS(release()),
             true,
             "Nuvik 2.0 needs a newer macOS",
             "It needs macOS  or later. This version of Nuvik keeps working.",
             {"Done*"}},
            {"downloading", State::downloading(release(), 0.4), true, "Downloading Nuvik 2.0…", "", {}},
            {"installing",
             State::installing(release()),
             true,
             "Installing Nuvik 2.0…",
             "Nuvik will restart in a moment.",
             {}},
            {"failed",
             State::failed("Quit your games first.", release()),
             true,
             "The update didn't finish",
             "Quit your games first.",
             {open, "Try Again*"}},
        };
        // The fourth argument says whether daily checks are on. It is true for each row, so the
        // footer must read the same whatever the state is.
        for (const auto& c : cases) {
            const UpdateViewContent content = updateViewContent(c.state, "1.2", c.canReplace, true);
            QVERIFY2(content.title == c.title, c.name);
            QVERIFY2(content.secondary == c.secondary, qPrintable(content.secondary));
            QVERIFY2(titles(content) == c.buttons, qPrintable(titles(content).join(",")));
            QCOMPARE(content.footerNote, QStringLiteral("Nuvik also checks once a day."));
        }
        QCOMPARE(updateViewContent(State::idle(), "1.2", true, false).footerNote,
                 QStringLiteral("Daily checks are off in Settings."));

        // Notes: the first five; none for an absent or empty list. The caption follows the place.
        auto notes = updateViewContent(State::available(release(seven)), "1.2", true, true);
        // Of the seven notes "a" to "g", "f" and "g" are dropped and the order is kept.
        QCOMPARE(notes.notes, (QStringList{"a", "b", "c", "d", "e"}));
        QCOMPARE(notes.caption,
                 QStringLiteral("Nuvik restarts to finish. Your games, settings and game engine stay as they are."));
        // This list is present but empty, unlike the absent one release() gives by default; both
        // must leave the window without notes.
        QVERIFY(updateViewContent(State::available(release(std::vector<std::string>{})), "1.2", true, true)
                    .notes.isEmpty());
        // Only canReplace changes here, and the caption then explains the manual install instead
        // of the restart.
        QCOMPARE(updateViewContent(State::available(release()), "1.2", false, true).caption,
                 QStringLiteral("Nuvik can't replace itself from where it is. Download the new version and drag it "
                                "into Applications."));
        // The fraction is handed on unrounded, as an optional, so 0.4 in the state is 0.4 in the
        // content.
        QCOMPARE(updateViewContent(State::downloading(release(), 0.4), "1.2", true, true).progress,
                 std::optional<double>(0.4));
        QVERIFY(updateViewContent(State::checking(), "1.2", true, true).spinner);
    }

    // Passes true as the fifth argument of updateViewContent, which selects the wording for a host
    // where the update ends with a downloaded archive. No host is simulated, because the argument
    // settles it.
    void offTheMacTheUpdateStopsAtItsArchive() {
        // Both "available" rows expect the same buttons although canReplace differs: with the
        // fifth argument true, a writable place no longer leads to "Install and Restart".
        const struct {
            const char* name;
            State state;
            bool canReplace;
            QString title;
            QString secondary;
            QStringList buttons;
        } cases[] = {
            // Whether or not the place is writable, nothing is replaced or restarted.
            {"available",
             State::available(release()),
             true,
             "Nuvik 2.0 is available",
             "You have version 1.2.",
             {"Later", "Download*"}},
            {"available, read-only place",
             State::available(release()),
             false,
             "Nuvik 2.0 is available",
             "You have version 1.2.",
             {"Later", "Download*"}},
            {"downloading", State::downloading(release(), 0.4), true, "Downloading Nuvik 2.0…", "", {}},
            {"downloaded",
             State::downloaded(release(), "/home/ada/Downloads/Nuvik-2.0.zip"),
             true,
             "Nuvik 2.0 is downloaded",
             "The checked archive is at /home/ada/Downloads/Nuvik-2.0.zip",
             {"Show in File Manager", "Done*"}},
            {"failed",
             State::failed("No network.", release()),
             true,
             "The update didn't finish",
             "No network.",
             {QStringLiteral("Open ") + makerWebsiteHost(), "Try Again*"}},
        };
        for (const auto& c : cases) {
            const UpdateViewContent content = updateViewContent(c.state, "1.2", c.canReplace, true, true);
            QVERIFY2(content.title == c.title, c.name);
            QVERIFY2(content.secondary == c.secondary, qPrintable(content.secondary));
            QVERIFY2(titles(content) == c.buttons, qPrintable(titles(content).join(",")));
            // The search is case-sensitive, which is why "restart" and "Restart" are both listed.
            // A state with an empty caption passes.
            for (const QString& mac : {QStringLiteral("Applications"), QStringLiteral("restart"),
                                       QStringLiteral("Restart"), QStringLiteral("drag")})
                QVERIFY2(!content.caption.contains(mac), qPrintable(c.name + QStringLiteral(": ") + content.caption));
        }
        QCOMPARE(updateViewContent(State::available(release()), "1.2", false, true, true).caption,
                 QStringLiteral("Nuvik downloads the new version and checks it against its published checksum. You "
                                "then install it yourself; your games, settings and Wine stay as they are."));
        // With daily checks off as well, the last button is still the download; the setting
        // changes the footer, not the choice of buttons.
        QCOMPARE(updateViewContent(State::available(release()), "1.2", false, true, false).buttons.back().title,
                 QStringLiteral("Download"));
    }

    // This host as it is: the window's Download fetches the archive from a loopback server into the
    // downloads folder, says where it is and shows it in the file manager; nothing asks to restart.
    void theWindowOnThisHostEndsWithTheArchive() {
        // A precondition for all that follows: on a host that replaces the running copy the test
        // stops here, before any window or download exists.
        QVERIFY(Updater::stopsAtArchive());
        // Declared first so that it is destroyed last, after the model, server, updater and window
        // that use paths inside it.
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        test::LoopbackServer server;
        // An end-of-archive record with nothing before it, 4 + 18 = 22 bytes, which is the
        // smallest valid ZIP. The zeros are added by count because a string built from a plain
        // literal would stop at the first one.
        const std::string zip = "PK\x05\x06" + std::string(18, '\0');
        test::writeFile(server.root() / "Nuvik-2.0.zip", zip);
        // The checksum is computed from the very file the server hands out, so this release passes
        // the check; the altered copy further down does not.
        const AppRelease published{"2.0",
                                   {},
                                   *URL::parse(server.https("files/Nuvik-2.0.zip")),
                                   *SHA256::hexOfFile(server.root() / "Nuvik-2.0.zip"),
                                   {},
                                   {},
                                   {}};
        const fs::path downloads = fs::path(home.path().toStdString()) / "Downloads";
        Updater::Services s;
        s.currentVersion = [] { return QStringLiteral("1.0"); };
        // An empty environment keeps variables set on the test machine, such as NUVIK_UPDATE_FEED,
        // out of the updater.
        s.environment = [] { return std::map<std::string, std::string>{}; };
        s.bundleLocation = fs::path(home.path().toStdString()) / "Apps" / "Nuvik.app";
        fs::create_directories(s.bundleLocation);
        // Throwing means a call cannot pass for a finished update. The return type is spelled out
        // because a lambda that only throws would otherwise be deduced to return void.
        s.replace = [](const fs::path&, const fs::path&) -> std::optional<fs::path> {
            throw std::logic_error("nothing is replaced off the Mac");
        };
        // Counts requests to quit. It is declared before the updater that holds a reference to it,
        // and must still be 0 after the download and the reveal.
        int quits = 0;
        s.quit = [&] { ++quits; };
        s.archiveFolder = downloads;
        Updater updater(std::move(s));
        std::vector<fs::path> revealed;
        // Records the path instead of opening a file manager. The hook outlives this call and
        // refers to the local vector, so the test clears it at its end.
        setFileManagerHooks({[&](const fs::path& item) { revealed.push_back(item); }, {}});

        SoftwareUpdateWindow window(model, updater);
        // Presenting a state skips the feed check. The window is read only after events have been
        // processed, so that it has caught up with the new state.
        updater.present(State::available(published));
        QCoreApplication::processEvents();
        QVERIFY(!window.button("Install and Restart"));
        grabToSnapshot(window, "SoftwareUpdate-linux-available");
        // The click only starts the download, so the test waits for the state to change before it
        // looks at the file.
        window.button("Download")->click();
        QVERIFY(waitFor([&] { return updater.state().kind == State::Kind::downloaded; }));
        QCOMPARE(updater.state().archive, downloads / "Nuvik-2.0.zip");
        QCOMPARE(test::readFile(downloads / "Nuvik-2.0.zip"), zip);
        QCoreApplication::processEvents();
        QVERIFY(window.content().secondary.contains(QString::fromStdString((downloads / "Nuvik-2.0.zip").string())));
        // The secondary text now holds a full path inside the temporary home, which can be long,
        // so this is where clipping would show.
        QCOMPARE(clippedTexts(window), QStringList());
        grabToSnapshot(window, "SoftwareUpdate-linux-downloaded");
        window.button("Show in File Manager")->click();
        QCOMPARE(revealed, std::vector<fs::path>{downloads / "Nuvik-2.0.zip"});
        QCOMPARE(quits, 0);

        // A file that does not match its checksum is not kept, and "Try Again" downloads again.
        AppRelease wrong = published;
        // 64 hex digits is the right length for a SHA-256, so the failure comes from the
        // comparison and not from a malformed value.
        wrong.sha256 = std::string(64, 'a');
        // The archive from the first download has to go, or the check below that no file was kept
        // would find the old one.
        fs::remove(downloads / "Nuvik-2.0.zip");
        updater.present(State::available(wrong));
        QCoreApplication::processEvents();
        window.button("Download")->click();
        QVERIFY(waitFor([&] { return updater.state().kind == State::Kind::failed; }));
        QVERIFY(!fs::exists(downloads / "Nuvik-2.0.zip"));
        // The failed state now carries the release with the right checksum. "Try Again" works from
        // the release in the state, not from the one that failed before, so this download
        // succeeds.
        updater.present(State::failed("x", published));
        QCoreApplication::processEvents();
        window.button("Try Again")->click();
        QVERIFY(waitFor([&] { return updater.state().kind == State::Kind::downloaded; }));
        setFileManagerHooks({});
    }

    void theWindowShowsEveryStateAndTriesAgain() {
        // Replacing the running copy and restarting is the Mac's road.
        test::HostInfoScope host;
        // Without this simulated host the updater would stop at the archive, and the retried
        // install below could not be reached.
        host.appleSilicon(true);
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        const fs::path app = fs::path(home.path().toStdString()) / "Apps" / "Nuvik.app";
        fs::create_directories(app);
        Updater::Services s;
        s.currentVersion = [] { return QStringLiteral("1.0"); };
        // A feed nobody answers: the start-up check fails quickly.
        s.environment = [] {
            return std::map<std::string, std::string>{{"NUVIK_UPDATE_FEED", "http://127.0.0.1:9/latest.json"}};
        };
        s.bundleLocation = app;
        Updater updater(std::move(s));

        SoftwareUpdateWindow window(model, updater);
        QCOMPARE(window.size(), QSize(500, 300));
        // Shown while idle: one check starts, and the window follows it to its end.
        window.show();
        // Read straight after show() with no events processed in between, so the check has to
        // start within the show call itself.
        QCOMPARE(updater.state().kind, State::Kind::checking);
        grabToSnapshot(window, "SoftwareUpdate-checking");
        QVERIFY(waitFor([&] { return updater.state().kind == State::Kind::failed; }));
        QCOMPARE(window.content().title, QStringLiteral("The update didn't finish"));

        // States for the pictures only. They are presented directly, so "downloading" and
        // "installing" start no transfer and no install.
        const struct {
            const char* name;
            State state;
        } pictures[] = {
            {"up-to-date", State::upToDate("1.0")},
            {"available", State::available(release(
                              std::vector<std::string>{"Games start faster", "The library remembers its sort order",
                                                       "Clearer messages when the network blocks a store"}))},
            {"needs-newer-macos", State::needsNewerMacOS(release({}, "15.0"))},
            {"downloading", State::downloading(release(), 0.42)},
            {"installing", State::installing(release())},
            {"failed", State::failed("The downloaded update didn't match the published checksum, so it wasn't "
                                     "installed.",
                                     release())},
        };
        for (const auto& p : pictures) {
            updater.present(p.state);
            QCoreApplication::processEvents();
            grabToSnapshot(window, QStringLiteral("SoftwareUpdate-") + p.name);
        }
        // Reopening with a result shown starts no new check.
        window.hide();
        // The first show found the updater idle and moved it to checking at once. Here a result is
        // in place before show(), so a new check would already be visible in the comparison that
        // follows.
        updater.present(State::upToDate("1.0"));
        window.show();
        QCOMPARE(updater.state(), State::upToDate("1.0"));

        // "Try Again" after a refused install tries the install again, which the model refuses again.
        model.setStates({{Uuid::random(), LaunchState::running(7)}});
        // One game is now running, which is what makes the model refuse. The message "x" is there
        // to be replaced, which proves that the click really tried again.
        updater.present(State::failed("x", release()));
        QCoreApplication::processEvents();
        QPushButton* again = window.button("Try Again");
        QVERIFY(again);
        again->click();
        // The refusal arrives during the click, so nothing is awaited. The release stays in the
        // failed state, which lets the user retry after quitting the game.
        QCOMPARE(updater.state(),
                 State::failed("Quit your games first. Nuvik restarts to finish the update.", release()));
        // Without a release "Try Again" checks.
        updater.present(State::failed("x", std::nullopt));
        QCoreApplication::processEvents();
        // With no release in the state there is nothing to install, so the same button goes back
        // to the feed.
        window.button("Try Again")->click();
        QCOMPARE(updater.state().kind, State::Kind::checking);
        // Lets the check finish first, so that its late result cannot replace the downloading
        // state presented next.
        QVERIFY(waitFor([&] { return updater.state().kind == State::Kind::failed; }));
        // No buttons while downloading.
        updater.present(State::downloading(release(), 0.1));
        QCoreApplication::processEvents();
        QVERIFY(window.content().buttons.empty());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated .moc has to be included here,
// after the class.
QTEST_MAIN(SoftwareUpdateWindowTests)
#include "SoftwareUpdateWindowTests.moc"
