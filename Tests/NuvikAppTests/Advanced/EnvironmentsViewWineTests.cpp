// The Environments tab with the real Wine: Debian's Wine found through a custom root in the home
// folder shows its path as "~" and its capability grid; an environment made with Create is
// initialised by the real wineboot from its row, stopped from the row's menu and moved to the
// Trash after the confirmation; a failing initialisation shows its failure line; CrossOver bottles
// are listed with Reveal only.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cstdlib>

#include "NuvikApp/Advanced/EnvironmentsView.h"
#include "NuvikApp/Advanced/PrefixRow.h"
#include "NuvikApp/Advanced/RuntimeRow.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Platform/RevealInFileManager.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Platform/Trash.h"
#include "NuvikCore/Wine/PrefixManager.h"
#include "NuvikCore/Wine/WineBackend.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;
using Action = PrefixMenuEntry::Action;

namespace {

PrefixRow* rowOf(EnvironmentsView& view, const Uuid& id) {
    for (PrefixRow* row : view.prefixRows())
        if (row->prefix().id == id)
            return row;
    return nullptr;
}

} // namespace

class EnvironmentsViewWineTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::applyTheme(*qApp); }

    void debiansWineThroughACustomRootAndAnEnvironmentsLife() {
        if (!fs::exists("/usr/bin/wine"))
            QSKIP("Wine is not installed");
        TemporaryHome home;
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("WINEDEBUG", "-all", 1);
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        const fs::path dir = home.path().toStdString();
        writeText(PrefixManager::defaultCrossOverBottles() / "Old Bottle" / "cxbottle.conf",
                  "[Bottle]\n\"BottleID\" = \"6E1F7D0C-7F8A-4E2B-9C3D-2A1B0C9D8E7F\"\n\"WineArch\" = \"win32\"\n");
        TestServices services;
        AppModel model(services.make());
        QSignalSpy discovered(&model, &AppModel::runtimesChanged);
        discovered.wait(60000);

        // Debian's Wine reached through a folder of links in the home folder.
        const fs::path root = dir / "my-wine";
        fs::create_directories(root / "bin");
        fs::create_symlink("/usr/bin/wine", root / "bin" / "wine");
        fs::create_directory_symlink("/usr/lib", root / "lib");
        WineBackend::Places places;
        places.installRoots = std::vector<fs::path>{root};
        places.applicationDirectories = std::vector<fs::path>{};
        const auto found = WineBackend(places).discoverRuntimes();
        QCOMPARE(found.size(), std::size_t(1));
        // A Wine that fails every initialisation.
        const fs::path broken = dir / "broken-wine";
        writeText(broken / "bin" / "wine", "#!/bin/sh\necho \"broken wine: $*\" >&2\nexit 3\n");
        fs::permissions(broken / "bin" / "wine", fs::perms::owner_all);
        const WineRuntime brokenRuntime =
            WineBackend().makeRuntime(RuntimeKind::custom, broken / "bin" / "wine", broken);
        model.setRuntimes({found.front(), brokenRuntime});

        EnvironmentsView view(model);
        view.resize(900, 1400);
        const auto runtimeRows = view.findChildren<RuntimeRow*>();
        QCOMPARE(runtimeRows.size(), 2);
        const RuntimeRowContent& debian = runtimeRows[0]->content();
        QCOMPARE(debian.path, QStringLiteral("~/my-wine/bin/wine"));
        QVERIFY(debian.isDefault);
        QVERIFY(debian.name.contains(QStringLiteral("Debian")));
        // Debian's wine is a shell script; the loader it starts runs 64-bit programs.
        QCOMPARE(debian.architectures, QStringLiteral("x86_64"));
        QCOMPARE(debian.backends.size(), std::size_t(6));
        QCOMPARE(debian.backends[0].name, QStringLiteral("WineD3D (OpenGL)"));
        QVERIFY(debian.backends[0].status.isUsable());
        QVERIFY(!runtimeRows[1]->content().isDefault);

        // The bottle is listed with Reveal only and gets no environment row.
        std::vector<fs::path> revealed;
        setFileManagerHooks({[&](const fs::path& p) { revealed.push_back(p); }, {}});
        QVERIFY(view.prefixRows().empty());
        const auto buttons = view.findChildren<QPushButton*>();
        auto reveal = std::find_if(buttons.begin(), buttons.end(),
                                   [](const QPushButton* b) { return b->text() == QStringLiteral("Reveal"); });
        QVERIFY(reveal != buttons.end());
        (*reveal)->click();
        QCOMPARE(revealed, std::vector<fs::path>{PrefixManager::defaultCrossOverBottles() / "Old Bottle"});
        setFileManagerHooks({});

        // Create takes the first runtime; Initialise runs the real wineboot.
        QTest::keyClicks(view.nameField(), "Real Wine");
        view.createButton()->click();
        QCOMPARE(model.ownPrefixes().size(), std::size_t(1));
        const WinePrefix environment = model.ownPrefixes().front();
        QCOMPARE(environment.runtimeID, std::optional<std::string>(found.front().id()));
        QVERIFY(waitFor([&] { return rowOf(view, environment.id) != nullptr; }));
        PrefixRow* row = rowOf(view, environment.id);
        QVERIFY(waitFor([&] { return row->content().showInitialise; }));
        row->initialiseButton()->click();
        QVERIFY2(!model.alert(), model.alert() ? qPrintable(model.alert()->message) : "");
        QVERIFY(waitFor([&] { return row->content().working; }));
        QVERIFY(!row->initialiseButton()->isVisibleTo(row));
        QVERIFY(waitFor([&] { return model.states().at(environment.id).isFinal(); }, 300));
        QCOMPARE(model.states().at(environment.id), LaunchState::exited(0));

        // Stop from the menu makes Wine's server write the registry; the row then reads "Initialised".
        row = rowOf(view, environment.id);
        row->run(Action::stopAll);
        const std::string wait = "WINEPREFIX='" + environment.path.string() + "' timeout 60 wineserver -w";
        QCOMPARE(std::system(wait.c_str()), 0);
        QVERIFY(waitFor([&] {
            view.refresh();
            PrefixRow* current = rowOf(view, environment.id);
            return current && current->content().statusLine == QStringLiteral("Initialised");
        }));
        row = rowOf(view, environment.id);
        QVERIFY(!row->content().failureLine);
        QVERIFY(!row->content().showInitialise);
        grabToSnapshot(view, "Advanced-Environments-real-wine");

        // An initialisation that fails shows its line on the row.
        const WinePrefix failing = *model.createEnvironment("Broken", brokenRuntime);
        QVERIFY(waitFor([&] { return rowOf(view, failing.id) != nullptr; }));
        model.initializeEnvironment(failing);
        QVERIFY(waitFor([&] { return model.states().count(failing.id) && model.states().at(failing.id).isFinal(); }));
        QVERIFY(waitFor([&] {
            PrefixRow* current = rowOf(view, failing.id);
            return current && current->content().failureLine ==
                                  QStringLiteral("Last operation exited with code 3. See Diagnostics.");
        }));

        // Move to Trash asks first, then the environment goes to the Trash of the home folder.
        std::vector<ConfirmationRequest> asked;
        setConfirmationHook([&](const ConfirmationRequest& request) {
            asked.push_back(request);
            return 0;
        });
        rowOf(view, environment.id)->run(Action::trash);
        setConfirmationHook({});
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked.front().title, QStringLiteral("Move Real Wine to the Trash?"));
        QVERIFY2(!model.alert(), model.alert() ? qPrintable(model.alert()->message) : "");
        QVERIFY(!fs::exists(environment.path));
        QVERIFY(fs::exists(Trash::homeTrashDirectory() / "files" / environment.path.filename()));
        QVERIFY(waitFor([&] { return !rowOf(view, environment.id); }));
        QCOMPARE(model.crossOverBottles().size(), std::size_t(1));
    }
};

QTEST_MAIN(EnvironmentsViewWineTests)
#include "EnvironmentsViewWineTests.moc"
