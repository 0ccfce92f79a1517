/*
 * Checks which variable names a launch may set. The validator returns quietly when it accepts a
 * map and throws an error carrying the offending name otherwise; one test goes through names one
 * by one, one fixes the wording of both errors, and one shows that values play no part.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Launch/EnvironmentValidator.h"

using namespace nuvik;

TEST(EnvironmentValidator, AcceptsOrRefusesEachName) {
    enum class Outcome { valid, invalid, blocked };
    struct Case {
        std::string name;
        Outcome outcome;
    };
    // DYLD_ and LD_ are refused in upper, lower and mixed case but only at the start of a name, so
    // LDFLAGS and MY_LD_PATH pass. The two Wine names are refused only as spelled here. The form
    // of a name is judged before the block: LD_-X is invalid, not blocked.
    const Case cases[] = {
        {"DXVK_HUD", Outcome::valid},
        {"_X", Outcome::valid},
        {"Foo9", Outcome::valid},
        {"WINEDLLOVERRIDES", Outcome::valid},
        {"LDFLAGS", Outcome::valid},
        {"winedebug", Outcome::valid},
        {"wineprefix", Outcome::valid},
        {"MY_LD_PATH", Outcome::valid},
        {"", Outcome::invalid},
        {"9LIVES", Outcome::invalid},
        {"MY-VAR", Outcome::invalid},
        {"MY VAR", Outcome::invalid},
        {"CAF\u00c9", Outcome::invalid},
        {"FOO\n", Outcome::invalid},
        {"FOO\r\n", Outcome::invalid},
        {"\nFOO", Outcome::invalid},
        {std::string("FOO\0BAR", 7), Outcome::invalid},
        {"LD_-X", Outcome::invalid},
        {"FOO=BAR", Outcome::invalid},
        {"LD_LIBRARY_PATH", Outcome::blocked},
        {"LD_PRELOAD", Outcome::blocked},
        {"ld_preload", Outcome::blocked},
        {"dyld_library_path", Outcome::blocked},
        {"Dyld_Insert_Libraries", Outcome::blocked},
        {"LD_", Outcome::blocked},
        {"WINEDEBUG", Outcome::blocked},
        {"WINEPREFIX", Outcome::blocked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<std::string, std::string> environment = {{c.name, "value"}};
        try {
            EnvironmentValidator::validate(environment);
            EXPECT_EQ(c.outcome, Outcome::valid);
        } catch (const NuvikError& e) {
            // Stops here when a valid name was refused, since the comparison below knows only the
            // two kinds of refusal.
            ASSERT_NE(c.outcome, Outcome::valid) << e.what();
            EXPECT_EQ(e, c.outcome == Outcome::invalid ? NuvikError::invalidEnvironmentKey(c.name)
                                                       : NuvikError::blockedEnvironmentKey(c.name));
        }
    }
}

TEST(EnvironmentValidator, MessagesNameTheVariableInCurlyQuotes) {
    try {
        // The message repeats the name as the caller wrote it, in lower case, although the prefix
        // it matched is in capitals.
        EnvironmentValidator::validate({{"OK", "1"}, {"ld_preload", "/tmp/x.so"}});
        FAIL() << "accepted";
    } catch (const NuvikError& e) {
        EXPECT_STREQ(e.what(), "\u201Cld_preload\u201D is blocked for security reasons.");
    }
    try {
        EnvironmentValidator::validate({{"BAD-NAME", ""}});
        FAIL() << "accepted";
    } catch (const NuvikError& e) {
        EXPECT_STREQ(e.what(), "\u201C"
                               "BAD-NAME\u201D is not a valid environment variable name.");
    }
}

// A blocked name, a line break or shell syntax is accepted as a value. Both prefixes are needed in
// the list: a name starting with DYLD_ does not start with LD_.
TEST(EnvironmentValidator, EmptyEnvironmentAndValuesAreNotExamined) {
    EXPECT_NO_THROW(EnvironmentValidator::validate({}));
    EXPECT_NO_THROW(EnvironmentValidator::validate({{"A", "LD_PRELOAD=x"}, {"B", "\n\"'$(rm -rf /)"}, {"C", ""}}));
    EXPECT_EQ(EnvironmentValidator::blockedPrefixes[0], "DYLD_");
    EXPECT_EQ(EnvironmentValidator::blockedPrefixes[1], "LD_");
}
