// Start-up against a temporary home: settings missing, damaged or unwritable, the installer's
// record of the accepted terms, the screenshot tour and the settings save.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QtTest>

#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Library/ExecutableValidator.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/EnvironmentScope.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Starts AppModel on a temporary home prepared in different states and checks its settings, sheet,
// alert and library afterwards. A test first writes files below the support folder this helper
// names, then points the terms record somewhere, and makes the model last, because the constructor
// reads them. What was saved is read back from disk and not taken from the model, so memory and
// file are told apart. The record's place is an override for the whole process, which is cleared
// after each test.
fs::path support(const TemporaryHome& home) { return fs::path(home.supportFolder().toStdString()); }

void writeSettings(const TemporaryHome& home, const AppSettings& settings) {
    writeText(support(home) / "settings.json", writeJSON(settings.encode(), JSONStyle::pretty));
}

// Opens the file with a store of its own, so the result is what a later start would read. The
// defaults for this home serve as the fallback.
AppSettings storedSettings(const TemporaryHome& home) {
    return JSONFileStore<AppSettings>(support(home) / "settings.json").load(AppSettings(support(home)));
}

} // namespace

class AppModelStartupTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt calls this after a failed test too, so the override cannot reach the next one.
    void cleanup() { SystemPaths::setAcceptedTermsRecordOverride(std::nullopt); }

    void termsRecordDecidesBetweenSavingAndTheWizard() {
        // The current version of the terms is 3. A record of 5 is enough but is saved as 3, and
        // the space and line end around it do not matter. A record of 2, a missing one and one
        // that is no number open the wizard.
        const struct {
            const char* name;
            std::optional<long long> accepted;
            std::optional<std::string> record;
            bool wizard;
            std::optional<long long> saved;
        } cases[] = {
            {"record 3 over accepted 2", 2, "3", false, 3},
            {"record 5 saves the current version", std::nullopt, " 5\n", false, 3},
            {"record 2 is too old", std::nullopt, "2", true, std::nullopt},
            {"no record", std::nullopt, std::nullopt, true, std::nullopt},
            {"unreadable record", std::nullopt, "three", true, std::nullopt},
            {"already accepted", 3, std::nullopt, false, 3},
        };
        for (const auto& c : cases) {
            TemporaryHome home;
            const fs::path record = fs::path(home.path().toStdString()) / "AcceptedTerms";
            if (c.record)
                writeText(record, *c.record);
            // Set even when the row has no record: the path then names a file that does not exist,
            // which keeps a real record on this machine out of the test.
            SystemPaths::setAcceptedTermsRecordOverride(record);
            if (c.accepted) {
                AppSettings settings(support(home));
                settings.acceptedTermsVersion = c.accepted;
                writeSettings(home, settings);
            }
            TestServices services;
            AppModel model(services.make());
            // Compares two truth values, so a wizard that opens without being expected fails as
            // well as one that stays away.
            QVERIFY2((model.sheet() == std::optional<AppSheet>(AppSheet::wizard(WizardPage::welcome))) == c.wizard,
                     c.name);
            // The offer of the setup must still be open in each case, with or without the wizard.
            QVERIFY2(model.offerSetupAfterDiscovery(), c.name);
            QVERIFY2(!model.alert(), c.name);
            // Where the wizard has to ask first, the start must leave no settings file behind,
            // since nothing has been accepted yet.
            if (c.saved)
                QVERIFY2(storedSettings(home).acceptedTermsVersion == c.saved, c.name);
            else
                QVERIFY2(!fs::exists(support(home) / "settings.json"), c.name);
        }
    }

    void missingSettingsGiveTheDefaults() {
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        // The defaults depend on the support folder, so the expected value is built for the same
        // home.
        QCOMPARE(model.settings(), AppSettings(support(home)));
        QCOMPARE(model.library().store().fileURL(), support(home) / "library.json");
    }

    void damagedSettingsAreSetAsideAndTheDefaultsUsed() {
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        writeText(support(home) / "settings.json", "{ not json");
        TestServices services;
        AppModel model(services.make());
        QCOMPARE(model.settings(), AppSettings(support(home)));
        std::optional<fs::path> copy;
        // The end of the copy's name is not known in advance, so the copy is found by the
        // beginning of its name.
        for (const auto& entry : fs::directory_iterator(support(home))) {
            if (entry.path().filename().string().starts_with("settings.json.corrupt-"))
                copy = entry.path();
        }
        QVERIFY(copy);
        // The user is told, with the copy's name.
        QCOMPARE(model.alert()->title, QStringLiteral("Some saved data couldn’t be read"));
        // The file's name must be in the message, since it is how the person can find the copy
        // again.
        QVERIFY(model.alert()->message.contains(QString::fromStdString(copy->filename().string())));
        QVERIFY(model.alert()->message.startsWith(QStringLiteral("“settings.json” was damaged.")));

        // Once: the next start finds the same damage already set aside and says nothing.
        fs::last_write_time(*copy, fs::last_write_time(*copy) - std::chrono::seconds(30));
        AppModel again(services.make());
        QVERIFY(!again.alert());
    }

    void anUnreadableLibraryIsNamedAndNotSavedOver() {
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        // A folder in the library's place exists but cannot be read as a file, which is a
        // different case from damaged JSON. With something inside, it also cannot be replaced by
        // renaming a file over it.
        fs::create_directories(support(home) / "library.json" / "inside");
        TestServices services;
        AppModel model(services.make());
        QVERIFY(model.alert());
        QVERIFY(model.alert()->message.startsWith(QStringLiteral("“library.json” couldn’t be read (")));
        // Adding a game would normally save the library. Here it has to be refused with an alert,
        // because a save would put a list with one game in the place of data that could not be
        // read.
        model.addGame(makeGame("Refused"));
        QCOMPARE(model.alert()->title, QStringLiteral("Could not add game"));
        QVERIFY(fs::is_directory(support(home) / "library.json" / "inside"));
    }

    void unwritableSettingsShowTheAlertAndOpenNoWizard() {
        TemporaryHome home;
        const fs::path record = fs::path(home.path().toStdString()) / "AcceptedTerms";
        // A record of 3 makes the model save the acceptance while it starts, and that is the save
        // that fails here.
        writeText(record, "3");
        SystemPaths::setAcceptedTermsRecordOverride(record);
        // A folder in the file's place cannot be replaced by the atomic write.
        fs::create_directories(support(home) / "settings.json" / "blocker");
        TestServices services;
        AppModel model(services.make());
        QVERIFY(model.alert());
        QCOMPARE(model.alert()->title, QStringLiteral("Could not save settings"));
        // The terms count as accepted through the record even though this could not be stored, so
        // the person sees the alert and is not asked again.
        QVERIFY(!model.sheet());
    }

    void snapshotTourSkipsTheTermsAndTheOffer() {
        // Before the home, so that the variable goes only after the home has waited for the model's
        // background work.
        test::EnvironmentScope tour(std::map<std::string, std::string>{{"NUVIK_SNAPSHOT_DIR", ""}});
        TemporaryHome home;
        // Without a record a start opens the welcome wizard, as the table of cases above shows.
        // The missing sheet below is therefore the work of the tour's variable.
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        QVERIFY(!model.sheet());
        QVERIFY(!model.offerSetupAfterDiscovery());
    }

    void startupLoadsGamesBenchmarksAndEnvironments() {
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        {
            // The block closes the library and the prefix manager before the model opens the same
            // files, so the model can get their contents from disk alone.
            GameLibrary library(support(home) / "library.json");
            library.add(makeGame("Stored"));
            PrefixManager prefixes(support(home), std::nullopt);
            prefixes.createPrefix("Stored env");
        }
        TestServices services;
        AppModel model(services.make());
        QCOMPARE(model.games().size(), std::size_t(1));
        QCOMPARE(model.games()[0].name, std::string("Stored"));
        QCOMPARE(model.prefixes().size(), std::size_t(1));
        QVERIFY(model.benchmarks().empty());
    }

    void startupTakesTraitsFromTheScanCacheWhileTheExecutableIsUnchanged() {
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        const fs::path games = fs::path(home.path().toStdString()) / "games";
        const auto realGame = [&](const std::string& name) {
            // Writes a small file with the MZ signature of a Windows executable, followed by the
            // game's name so that the three files differ.
            writeText(games / name / "game.exe", "MZ" + name);
            return Game(Uuid::random(), name, games / name, "game.exe", std::nullopt);
        };
        const Game cached = realGame("Cached");
        const Game changed = realGame("Changed");
        const Game unscanned = realGame("Unscanned");
        // A trait that differs from the defaults, so a loaded entry cannot be mistaken for an
        // empty one.
        GameTraits unreal;
        unreal.isUnreal = true;
        {
            GameLibrary library(support(home) / "library.json");
            GameScanCache::File file;
            for (const Game& game : {cached, changed, unscanned}) {
                library.add(game);
                // The fingerprints are taken while the files are as first written. Unscanned gets
                // no entry at all.
                if (game.id != unscanned.id)
                    file.entries[game.id] = {*ExecutableValidator::fingerprint(game.executableURL()), unreal};
            }
            JSONFileStore<GameScanCache::File>(support(home) / "game-scans.json").save(file);
        }
        // Comes after the cache was saved, so the stored fingerprint of this game no longer fits
        // its file and its traits must not be used.
        writeText(changed.executableURL(), "MZ a newer build");

        TestServices services;
        AppModel model(services.make());
        // The traits arrive after the constructor has returned, so the test waits for them. Of the
        // three games just Cached may have any: Changed has an outdated entry and Unscanned has
        // none.
        QVERIFY(waitFor([&] { return !model.traits().empty(); }));
        QCOMPARE(model.traits().size(), std::size_t(1));
        QCOMPARE(model.traits().at(cached.id), unreal);
        QVERIFY(model.scans().saved(cached));
    }

    void savingSettingsReopensTheLibraryAndKeepsTraits() {
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        // Lies outside the support folder, so the model cannot have loaded this library when it
        // started.
        const fs::path other = fs::path(home.path().toStdString()) / "other" / "games.json";
        {
            GameLibrary library(other);
            library.add(makeGame("Elsewhere"));
        }
        TestServices services;
        AppModel model(services.make());
        // The id belongs to no game in either library, so its traits would be lost if opening the
        // other library rebuilt them from the games.
        const Uuid known = Uuid::random();
        GameTraits traits;
        traits.isUnreal = true;
        model.setTraits({{known, traits}});
        // Both are set so that the save has something to clear: after it neither the old manifest
        // nor the old error may remain.
        model.setManifest(ComponentManifest{});
        model.setManifestError(QStringLiteral("old"));
        AppSettings settings = model.settings();
        settings.libraryLocation = other;
        model.setSettings(settings);
        model.saveSettings();
        // Saving works on the settings already placed in the model, so the new library location
        // takes effect here and not in setSettings.
        QVERIFY(!model.alert());
        QCOMPARE(model.games().size(), std::size_t(1));
        QCOMPARE(model.games()[0].name, std::string("Elsewhere"));
        QVERIFY(model.traits().count(known));
        QVERIFY(!model.manifest());
        QVERIFY(!model.manifestError());
        QCOMPARE(storedSettings(home).libraryLocation, other);
    }

    void aFailedSaveKeepsTheOldLibrary() {
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        model.addGame(makeGame("Kept"));
        // Put there after the model has started, so reading the settings went normally and just
        // the save meets the obstacle.
        fs::create_directories(support(home) / "settings.json" / "blocker");
        AppSettings settings = model.settings();
        // No library exists at this place, so a model that switched in spite of the failed save
        // would show no games instead of one.
        settings.libraryLocation = fs::path(home.path().toStdString()) / "empty.json";
        model.setSettings(settings);
        model.saveSettings();
        QCOMPARE(model.alert()->title, QStringLiteral("Could not save settings"));
        // The model must go on with the library it had, both in the list of games and in the file
        // it would write next.
        QCOMPARE(model.games().size(), std::size_t(1));
        QCOMPARE(model.library().store().fileURL(), support(home) / "library.json");
    }
};

QTEST_MAIN(AppModelStartupTests)
#include "AppModelStartupTests.moc"
