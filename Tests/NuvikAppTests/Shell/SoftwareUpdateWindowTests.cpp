// The Software Update window: its words and buttons for every updater state, the start-up check,
// and a picture of each state.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QPushButton>
#include <QtTest>

#include "NuvikApp/Documents/ContactLinks.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Shell/SoftwareUpdateWindow.h"
#include "NuvikCore/Platform/SystemPaths.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;
using State = Updater::State;
using Action = UpdateViewContent::Action;

namespace {

AppRelease release(std::optional<std::vector<std::string>> notes = std::nullopt,
                   std::optional<std::string> minimum = std::nullopt) {
    return {"2.0", {}, *URL::parse("https://x.example/Nuvik-2.0.zip"), "ab", {}, std::move(notes), std::move(minimum)};
}

QStringList titles(const UpdateViewContent& c) {
    QStringList out;
    for (const auto& b : c.buttons)
        out << b.title + (b.isDefault ? "*" : "") + (b.enabled ? "" : "(off)");
    return out;
}

} // namespace

class SoftwareUpdateWindowTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::applyTheme(*qApp); }

    void eachStateHasItsWordsAndButtons() {
        const QString open = QStringLiteral("Open ") + makerWebsiteHost();
        const std::vector<std::string> seven = {"a", "b", "c", "d", "e", "f", "g"};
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
        QCOMPARE(notes.notes, (QStringList{"a", "b", "c", "d", "e"}));
        QCOMPARE(notes.caption,
                 QStringLiteral("Nuvik restarts to finish. Your games, settings and game engine stay as they are."));
        QVERIFY(updateViewContent(State::available(release(std::vector<std::string>{})), "1.2", true, true)
                    .notes.isEmpty());
        QCOMPARE(updateViewContent(State::available(release()), "1.2", false, true).caption,
                 QStringLiteral("Nuvik can't replace itself from where it is. Download the new version and drag it "
                                "into Applications."));
        QCOMPARE(updateViewContent(State::downloading(release(), 0.4), "1.2", true, true).progress,
                 std::optional<double>(0.4));
        QVERIFY(updateViewContent(State::checking(), "1.2", true, true).spinner);
    }

    void theWindowShowsEveryStateAndTriesAgain() {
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
        QCOMPARE(updater.state().kind, State::Kind::checking);
        grabToSnapshot(window, "SoftwareUpdate-checking");
        QVERIFY(waitFor([&] { return updater.state().kind == State::Kind::failed; }));
        QCOMPARE(window.content().title, QStringLiteral("The update didn't finish"));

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
        updater.present(State::upToDate("1.0"));
        window.show();
        QCOMPARE(updater.state(), State::upToDate("1.0"));

        // "Try Again" after a refused install tries the install again, which the model refuses again.
        model.setStates({{Uuid::random(), LaunchState::running(7)}});
        updater.present(State::failed("x", release()));
        QCoreApplication::processEvents();
        QPushButton* again = window.button("Try Again");
        QVERIFY(again);
        again->click();
        QCOMPARE(updater.state(),
                 State::failed("Quit your games first. Nuvik restarts to finish the update.", release()));
        // Without a release "Try Again" checks.
        updater.present(State::failed("x", std::nullopt));
        QCoreApplication::processEvents();
        window.button("Try Again")->click();
        QCOMPARE(updater.state().kind, State::Kind::checking);
        QVERIFY(waitFor([&] { return updater.state().kind == State::Kind::failed; }));
        // No buttons while downloading.
        updater.present(State::downloading(release(), 0.1));
        QCoreApplication::processEvents();
        QVERIFY(window.content().buttons.empty());
    }
};

QTEST_MAIN(SoftwareUpdateWindowTests)
#include "SoftwareUpdateWindowTests.moc"
