/*
 * Checks how AppSettings finds its defaults, turns into JSON and back, and reacts to bad stored
 * data, both through encode and decode and through JSONFileStore on real files. The fixture
 * redirects XDG_DATA_HOME because the support folder is derived from it, and defaults() gives the
 * settings that most comparisons start from. The expected file texts are spelled out whole, so a
 * change in key order, spacing or URL escaping fails here.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

#include "NuvikCore/Base/JSONFileStore.h"
#include "NuvikCore/Library/AppSettings.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Points the application data folder at a temporary folder for the test's lifetime.
class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        // Copied before setenv runs, since changing the environment may invalidate the pointer
        // that getenv returned.
        if (old)
            saved_ = old;
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    }
    void TearDown() override {
        // An empty optional means the variable was not set, so it is removed again; one that was
        // set to "" comes back as "".
        if (saved_) {
            ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    // Built from the temporary folder without asking AppSettings, so supportDirectory() can be
    // compared with an independent value.
    fs::path support() const { return data_.path() / "Nuvik"; }
    AppSettings defaults() const { return AppSettings(support()); }

    // A fixture member outlives TearDown, so the variable is restored before this object is
    // destroyed.
    TempDir data_;
    std::optional<std::string> saved_;
};

TEST_F(AppSettingsTest, SupportDirectoryIsNuvikInTheDataFolderAndIsNotCreated) {
    EXPECT_EQ(AppSettings::supportDirectory(), support());
    // Checked after the lookup above, so a supportDirectory() that created the folder would fail
    // here.
    EXPECT_FALSE(fs::exists(support()));
    const AppSettings s(support());
    EXPECT_EQ(s.libraryLocation, support() / "library.json");
    EXPECT_EQ(s.prefixStorageLocation, support());
    EXPECT_EQ(s.logLevel, LogLevel::standard);
    EXPECT_TRUE(s.autoInstallComponents && s.metricsShortcut && s.checkForUpdates);
    EXPECT_TRUE(s.customRuntimeRoots.empty());
    EXPECT_FALSE(s.defaultRuntimeID || s.dxvkLocation || s.componentsURLOverride || s.acceptedTermsVersion);
}

TEST_F(AppSettingsTest, SavedDefaultsMatchTheStoredFormByteForByte) {
    TempDir dir;
    JSONFileStore<AppSettings> store(dir / "settings.json");
    // A fixed path instead of the temporary folder keeps the expected bytes the same on every run.
    store.save(AppSettings("/home/u/.local/share/Nuvik"));
    // Optional settings without a value leave no key at all. The prefix folder gains a closing
    // slash that the given path did not have, while the library file gets none.
    EXPECT_EQ(test::readFile(dir / "settings.json"), R"({
  "autoInstallComponents" : true,
  "checkForUpdates" : true,
  "customRuntimeRoots" : [],
  "libraryLocation" : "file:\/\/\/home\/u\/.local\/share\/Nuvik\/library.json",
  "logLevel" : "standard",
  "metricsShortcut" : true,
  "prefixStorageLocation" : "file:\/\/\/home\/u\/.local\/share\/Nuvik\/"
})");
}

TEST_F(AppSettingsTest, SavedFullSettingsMatchTheStoredFormAndRoundTrip) {
    TempDir dir;
    AppSettings s("/home/u/.local/share/Nuvik");
    // Every field gets a value unlike its default, so one that is lost in saving or loading breaks
    // the comparison at the end.
    s.defaultRuntimeID = "/opt/wine-stable/bin/wine";
    s.libraryLocation = "/data/My Games/library.json";
    s.prefixStorageLocation = "/data/Envs";
    s.logLevel = LogLevel::verbose;
    s.customRuntimeRoots = {"/opt/wines", "/home/u/Wine Builds"};
    s.dxvkLocation = "/home/u/dxvk-2.3";
    s.autoInstallComponents = false;
    s.componentsURLOverride = "https://example.org/nuvik/components.json";
    s.acceptedTermsVersion = 3;
    s.metricsShortcut = false;
    s.checkForUpdates = false;
    JSONFileStore<AppSettings> store(dir / "settings.json");
    store.save(s);
    // Locations are stored as file URLs, so "My Games" becomes "My%20Games"; defaultRuntimeID
    // looks like a path but is stored as plain text.
    EXPECT_EQ(test::readFile(dir / "settings.json"), R"({
  "acceptedTermsVersion" : 3,
  "autoInstallComponents" : false,
  "checkForUpdates" : false,
  "componentsURLOverride" : "https:\/\/example.org\/nuvik\/components.json",
  "customRuntimeRoots" : [
    "file:\/\/\/opt\/wines\/",
    "file:\/\/\/home\/u\/Wine%20Builds\/"
  ],
  "defaultRuntimeID" : "\/opt\/wine-stable\/bin\/wine",
  "dxvkLocation" : "file:\/\/\/home\/u\/dxvk-2.3\/",
  "libraryLocation" : "file:\/\/\/data\/My%20Games\/library.json",
  "logLevel" : "verbose",
  "metricsShortcut" : false,
  "prefixStorageLocation" : "file:\/\/\/data\/Envs\/"
})");
    // The fallback differs from s in every field, so a load that failed and fell back could not
    // pass.
    EXPECT_EQ(store.load(defaults()), s);
}

TEST_F(AppSettingsTest, EmptyObjectDecodesToTheDefaultsOfTheCurrentSupportFolder) {
    // decode is given no folder, so its location defaults must come from the redirected data
    // folder by themselves.
    EXPECT_EQ(AppSettings::decode(Json::object()), defaults());
}

TEST_F(AppSettingsTest, AbsentOrNullKeysTakeDefaultsAndWrongKindsFailTheRecord) {
    struct Case {
        const char* key;
        Json present;            // a valid value that differs from the default
        std::vector<Json> wrong; // values that make the whole record undecodable
    };
    const Case cases[] = {
        {"defaultRuntimeID", "/opt/wine/bin/wine", {5, true, Json::array()}},
        {"libraryLocation", "file:///x/library.json", {"not a url", "relative/library.json", 1, "https://x/y"}},
        {"prefixStorageLocation", "file:///x/", {false, "x y"}},
        {"logLevel", "errors", {"Standard", "", "loud", 0}},
        {"customRuntimeRoots",
         Json::array({"file:///opt/w/"}),
         {"file:///opt/w/", Json::array({3}), Json::array({"w"})}},
        {"dxvkLocation", "file:///d/", {7, "dxvk"}},
        {"autoInstallComponents", false, {"false", 0}},
        {"componentsURLOverride", "https://example.org/c.json", {"has space", "", 3, "1http://x"}},
        {"acceptedTermsVersion", 3, {"3", 3.5, true}},
        {"metricsShortcut", false, {"no"}},
        {"checkForUpdates", false, {Json::object()}},
    };
    const AppSettings expectedDefaults = defaults();
    for (const auto& c : cases) {
        EXPECT_EQ(AppSettings::decode(Json::object({{c.key, nullptr}})), expectedDefaults) << c.key;
        // Unknown keys and differently cased names are ignored.
        std::string upper = c.key;
        // Turns "logLevel" into "LogLevel", so a valid value under the wrong name must change
        // nothing.
        upper[0] = static_cast<char>(std::toupper(upper[0]));
        EXPECT_EQ(AppSettings::decode(Json::object({{upper, c.present}, {"unknownKey", 1}})), expectedDefaults)
            << c.key;
        const AppSettings decoded = AppSettings::decode(Json::object({{c.key, c.present}}));
        // Proves that the key is really read; without this, a decode that ignored it would pass
        // the checks above.
        EXPECT_NE(decoded, expectedDefaults) << c.key;
        EXPECT_EQ(AppSettings::decode(decoded.encode()), decoded) << c.key;
        // A valid second key goes with each wrong value to show that the whole record fails, not
        // just the bad entry. In the checkForUpdates row both entries share one key, and the check
        // relies on the first, wrong one being kept.
        for (const auto& w : c.wrong) {
            EXPECT_THROW(AppSettings::decode(Json::object({{c.key, w}, {"checkForUpdates", false}})), DecodingError)
                << c.key << " = " << w.dump();
        }
    }
    EXPECT_FALSE(AppSettings::decode(Json::object({{"autoInstallComponents", false}})).autoInstallComponents);
    EXPECT_TRUE(AppSettings::decode(Json::object({{"autoInstallComponents", nullptr}})).autoInstallComponents);
    EXPECT_THROW(AppSettings::decode(Json::array()), DecodingError);
}

TEST_F(AppSettingsTest, UndecodableFileIsSetAsideAndDefaultsAreUsed) {
    // Settings do not create their folder, so the test has to do it before writing the file.
    fs::create_directories(support());
    const fs::path file = support() / "settings.json";
    // A bad log level loses every other key too.
    const std::string bytes = R"({"logLevel" : "loud", "autoInstallComponents" : false})";
    test::writeFile(file, bytes);
    JSONFileStore<AppSettings> store(file);
    // The two clock readings bracket the load, because the copy's name ends in the time at which
    // it was made.
    const auto before = std::chrono::system_clock::now();
    const AppSettings loaded = store.load([] { return AppSettings(AppSettings::supportDirectory()); });
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(loaded, defaults());
    std::vector<fs::path> copies;
    for (const auto& e : fs::directory_iterator(support())) {
        if (e.path().filename().string().starts_with("settings.json.corrupt-"))
            copies.push_back(e.path());
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(test::readFile(copies[0]), bytes);
    // The rest of the name is read as whole seconds since the epoch:
    // "settings.json.corrupt-1700000000" gives 1700000000.
    const long long secs =
        std::stoll(copies[0].filename().string().substr(std::string("settings.json.corrupt-").size()));
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    // Both bounds are cut to whole seconds like the name: a load from 10.2 to 10.9 gives 10 on all
    // sides and passes, where an uncut lower bound would fail.
    EXPECT_GE(secs, duration_cast<seconds>(before.time_since_epoch()).count());
    EXPECT_LE(secs, duration_cast<seconds>(after.time_since_epoch()).count());
    // The bad file is copied, not moved: the original keeps its bytes until something is saved
    // over it.
    EXPECT_EQ(test::readFile(file), bytes);

    // An extra key is dropped by the next save.
    test::writeFile(file, R"({"logLevel" : "errors", "someday" : 1})");
    AppSettings s = store.load(defaults());
    EXPECT_EQ(s.logLevel, LogLevel::errors);
    store.save(s);
    EXPECT_EQ(test::readFile(file).find("someday"), std::string::npos);
}

TEST_F(AppSettingsTest, SavingDefaultsWritesExactlyTheNonOptionalKeys) {
    const Json encoded = defaults().encode();
    std::vector<std::string> keys;
    for (auto it = encoded.begin(); it != encoded.end(); ++it)
        keys.push_back(it.key());
    // The four optional settings are left out rather than written as null. The order matters as
    // well: keys come out alphabetically, as in the saved file.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"autoInstallComponents", "checkForUpdates", "customRuntimeRoots",
                                        "libraryLocation", "logLevel", "metricsShortcut", "prefixStorageLocation"}));
}

TEST_F(AppSettingsTest, ComponentsURLPrefersTheOverrideThenTheBuiltInValue) {
    struct Case {
        std::optional<std::string> override;
        std::string builtIn;
        std::optional<std::string> expected;
    };
    // An empty built-in value counts as none, so without an override the result is nullopt, not
    // "".
    const Case cases[] = {
        {"https://mirror.example/c.json", "https://release.example/c.json", "https://mirror.example/c.json"},
        {"https://mirror.example/c.json", "", "https://mirror.example/c.json"},
        {std::nullopt, "https://release.example/c.json", "https://release.example/c.json"},
        {std::nullopt, "", std::nullopt},
        // Not trimmed, so blanks make it unusable.
        {std::nullopt, " https://release.example/c.json", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppSettings::resolveComponentsURL(c.override, c.builtIn), c.expected) << c.builtIn;
    }
    // With an override set, the member function's answer does not depend on the built-in value.
    AppSettings s = defaults();
    s.componentsURLOverride = "https://mirror.example/c.json";
    EXPECT_EQ(s.componentsURL(), "https://mirror.example/c.json");
}

TEST_F(AppSettingsTest, SettingsDifferingOnlyInAcceptedTermsAreUnequal) {
    AppSettings a = defaults();
    AppSettings b = defaults();
    // If equality skipped this field, the round-trip checks above could not notice its loss.
    b.acceptedTermsVersion = 3;
    EXPECT_NE(a, b);
    a.acceptedTermsVersion = 3;
    EXPECT_EQ(a, b);
}

} // namespace
} // namespace nuvik
