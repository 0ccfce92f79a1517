#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "NuvikCore/Launch/LogRedactor.h"

namespace nuvik {
namespace {

struct RedactionCase {
    const char* name;
    std::string home;
    std::string text;
    std::string expected;
};

const std::vector<RedactionCase>& redactionCases() {
    static const std::vector<RedactionCase> cases = {
        {"home folder becomes tilde", "/Users/player", "/Users/player/Games/x.exe", "~/Games/x.exe"},
        {"home folder has no boundary check", "/Users/player", "/Users/player2/y", "~2/y"},
        {"every home occurrence", "/Users/player", "a /Users/player b /Users/player", "a ~ b ~"},
        {"root home replaces nothing", "/", "/Users/player/x", "/Users/player/x"},
        {"empty home replaces nothing", "", "/Users/player/x", "/Users/player/x"},
        {"home search is case-sensitive", "/Users/player", "/users/PLAYER/x", "/users/PLAYER/x"},
        {"upper-case key keeps key and separator", "", "login PASSWORD : hunter2 done",
         "login PASSWORD : <redacted> done"},
        {"quoted value goes with its quotes", "", "password=\"two words\" next", "password=<redacted> next"},
        {"only first word of an unquoted value", "", "token=abc def", "token=<redacted> def"},
        {"key word inside a longer word", "", "mytoken=abc", "mytoken=abc"},
        {"key word followed by letters", "", "tokens=abc", "tokens=abc"},
        {"api_key", "", "api_key=1", "api_key=<redacted>"},
        {"api-key", "", "api-key: 1", "api-key: <redacted>"},
        {"apikey", "", "apikey=1", "apikey=<redacted>"},
        {"auth_code", "", "auth_code=1", "auth_code=<redacted>"},
        {"authcode", "", "authcode=1", "authcode=<redacted>"},
        {"session-id", "", "session-id=1", "session-id=<redacted>"},
        {"sessionid", "", "sessionid=1", "sessionid=<redacted>"},
        {"passwd and pwd and secret", "", "passwd=a pwd=b secret=c",
         "passwd=<redacted> pwd=<redacted> secret=<redacted>"},
        {"steam id alone", "", "user 76561197960287930 joined", "user <steamid> joined"},
        {"steam id at the end of a sentence", "", "id=76561197960287930.", "id=<steamid>."},
        {"18 digits are not a steam id", "", "765611979602879301", "765611979602879301"},
        {"steam id inside a word", "", "x76561197960287930", "x76561197960287930"},
        {"steam id as secret value is a secret", "", "token=76561197960287930", "token=<redacted>"},
        {"home removed before the patterns run", "/home/pass", "/home/pass:word", "~:word"},
        {"empty text", "/Users/player", "", ""},
        {"no match unchanged", "/Users/player", "0024:fixme:d3d:wined3d_init stub", "0024:fixme:d3d:wined3d_init stub"},
        // A quote between the key and the separator, as JSON writes it.
        {"json password", "", R"({"password": "x", "user": "me"})", R"({"password": <redacted>, "user": "me"})"},
        {"json api key with spaces", "", R"("api_key" : "abc")", R"("api_key" : <redacted>)"},
        {"single-quoted key", "", "'token': 'abc'", "'token': <redacted>"},
        // Authorisation headers carry their credentials after the scheme.
        {"bearer header", "", "Authorization: Bearer eyJhb.c-d_e", "Authorization: Bearer <redacted>"},
        {"lower-case bearer header", "", "> authorization: bearer abc123\r", "> authorization: bearer <redacted>\r"},
        {"basic header", "", "Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic <redacted>"},
        {"header without scheme", "", "Authorization=abc", "Authorization=<redacted>"},
        {"json bearer header", "", R"("Authorization": "Bearer abc")", R"("Authorization": "Bearer <redacted>")"},
        {"proxy authorisation", "", "Proxy-Authorization: Bearer abc", "Proxy-Authorization: Bearer <redacted>"},
        {"non-ASCII text around a secret", "/home/jos\xC3\xA9",
         "\xD0\x9F /home/jos\xC3\xA9/x password=\xC3\xBC"
         "1 ok",
         "\xD0\x9F ~/x password=<redacted> ok"},
        {"letter before key word is not a boundary", "", "\xC3\xA9password=x", "\xC3\xA9password=x"},
        {"ill-formed bytes outside a match are kept", "", "\xFF token=a \xC3", "\xFF token=<redacted> \xC3"},
        // Key words ending a longer name.
        {"upper-case name with a key word part", "", "DB_PASSWORD=hunter2", "DB_PASSWORD=<redacted>"},
        {"access token", "", "access_token=ya29.a0Af", "access_token=<redacted>"},
        {"refresh token with a colon", "", "refresh_token: 1//0gX", "refresh_token: <redacted>"},
        {"client secret", "", "client_secret=GOCSPX-x", "client_secret=<redacted>"},
        {"private key", "", "private_key=MIIEv", "private_key=<redacted>"},
        {"passphrase", "", "passphrase=correct-horse", "passphrase=<redacted>"},
        {"dotted and dashed names", "", "db.password=a x-api-key: b", "db.password=<redacted> x-api-key: <redacted>"},
        {"aws secret access key", "", "aws_secret_access_key=wJalr", "aws_secret_access_key=<redacted>"},
        {"camel-case names", "", R"({"accessToken":"abc","clientSecret":"d e"})",
         R"({"accessToken":<redacted>,"clientSecret":<redacted>})"},
        {"environment line", "", "export GITHUB_TOKEN=ghp_x; echo ok", "export GITHUB_TOKEN=<redacted> echo ok"},
        {"a key word before other name parts is not a secret name", "", "token_count=5 password_hint:x",
         "token_count=5 password_hint:x"},
        {"lower-case run before the key word is one word", "", "dbpassword=x accesstoken=y",
         "dbpassword=x accesstoken=y"},
        {"all capitals are one word", "", "MYTOKEN=x", "MYTOKEN=x"},
        // Quoted values with blanks.
        {"single-quoted value with a blank", "", "password='my secret' next", "password=<redacted> next"},
        {"double-quoted value with an escaped quote", "", R"("password": "a \" b", "u": 1)",
         R"("password": <redacted>, "u": 1)"},
        {"unclosed quote runs to the end of the line", "", "token=\"my secret\r", "token=<redacted>\r"},
        // User information in addresses.
        {"password in a URL", "", "GET https://al:hunter2@example.com/x", "GET https://al:<redacted>@example.com/x"},
        {"password with an at sign", "", "ftp://al:p@ss@host:21/", "ftp://al:<redacted>@host:21/"},
        {"URL with only a user name or a port", "", "https://al@host/ http://host:8080/a@b",
         "https://al@host/ http://host:8080/a@b"},
        // Two-part arguments.
        {"option and value", "", "game.exe -password hunter2 -windowed", "game.exe -password <redacted> -windowed"},
        {"double-dash token", "", "--token x --verbose", "--token <redacted> --verbose"},
        {"long option name and quoted value", "", "--db-password \"my secret\" -x", "--db-password <redacted> -x"},
        {"Windows-style option", "", "setup.exe /passphrase s3cr3t /quiet", "setup.exe /passphrase <redacted> /quiet"},
        {"option inside a word or path is not an option", "", "a-token b /x/token c --tokens d",
         "a-token b /x/token c --tokens d"},
        // The home folder as Wine writes it.
        {"drive with backslashes", "/home/al", R"(err:module:import_dll Z:\home\al\Games\x.exe)",
         R"(err:module:import_dll ~\Games\x.exe)"},
        {"lower-case drive with slashes", "/home/al", "z:/home/al/x and Z:/home/al", "~/x and ~"},
        {"NT paths", "/home/al", R"(\\?\unix\home\al\x \??\unix\home\al \\?\Z:\home\al\y \??\z:\home\al)",
         R"(~\x ~ ~\y ~)"},
        {"debug escapes double the backslashes", "/home/al", R"(L"Z:\\home\\al\\drive_c" L"\\\\?\\unix\\home\\al")",
         R"(L"~\\drive_c" L"~")"},
        {"drive-relative path", "/home/al", R"(\home\al\x)", R"(~\x)"},
        {"trailing slash in the home path", "/home/al/", R"(Z:\home\al\x)", R"(~\x)"},
        {"Wine spelling has no end boundary either", "/home/al", R"(Z:\home\al2\x)", R"(~2\x)"},
        {"other users stay", "/home/al", R"(Z:\home\bo\x Z:\homes\al \home\alpha)", R"(Z:\home\bo\x Z:\homes\al ~pha)"},
        {"drive letter inside a word is not a drive", "/home/al", "xZ:/home/al", "xZ:~"},
        // Secrets that sign-ins leave in addresses, cookies and command lines.
        {"sign-in code in an address", "", "GET https://example.com/cb?code=4/0AdQt8q&state=xyz HTTP/1.1",
         "GET https://example.com/cb?code=<redacted>&state=xyz HTTP/1.1"},
        {"sign-in code after another parameter", "", "redirect to /auth?client_id=app&CODE=abc#frag",
         "redirect to /auth?client_id=app&CODE=<redacted>#frag"},
        {"steam sign-in cookie", "", "Cookie: steamLoginSecure=76561198000000000%7C%7CeyJhbGci; lang=en",
         "Cookie: steamLoginSecure=<redacted> lang=en"},
        {"store client sign-in", "", "steam.exe -login alice hunter2 -silent",
         "steam.exe -login alice <redacted> -silent"},
        {"console client sign-in", "", "steamcmd +login alice \"two words\" +quit",
         "steamcmd +login alice <redacted> +quit"},
        {"sign-in with a user name only", "", "steam.exe -login alice -silent", "steam.exe -login alice -silent"},
        // Key words written to slip past a plain search.
        {"full-width key word", "",
         "\xEF\xBD\x90\xEF\xBD\x81\xEF\xBD\x93\xEF\xBD\x93\xEF\xBD\x97\xEF\xBD\x8F"
         "\xEF\xBD\x92\xEF\xBD\x84=hunter2 ok",
         "\xEF\xBD\x90\xEF\xBD\x81\xEF\xBD\x93\xEF\xBD\x93\xEF\xBD\x97\xEF\xBD\x8F\xEF\xBD\x92\xEF\xBD\x84=<redacted> "
         "ok"},
        {"full-width capitals and separator", "",
         "\xEF\xBC\xB0\xEF\xBC\xA1\xEF\xBC\xB3\xEF\xBC\xB3\xEF\xBC\xB7"
         "\xEF\xBC\xAF\xEF\xBC\xB2\xEF\xBC\xA4\xEF\xBC\x9Ahunter2",
         "\xEF\xBC\xB0\xEF\xBC\xA1\xEF\xBC\xB3\xEF\xBC\xB3\xEF\xBC\xB7\xEF\xBC\xAF\xEF\xBC\xB2\xEF\xBC\xA4\xEF\xBC\x9A"
         "<redacted>"},
        {"zero-width space inside the key word", "", "pass\xE2\x80\x8Bword=hunter2", "pass\xE2\x80\x8Bword=<redacted>"},
        {"zero-width joiner and soft hyphen", "", "pa\xE2\x80\x8Dss\xC2\xADword: hunter2",
         "pa\xE2\x80\x8Dss\xC2\xADword: <redacted>"},
        {"zero-width in an option", "", "-to\xE2\x81\xA0ken abc", "-to\xE2\x81\xA0ken <redacted>"},
        // The home folder spelled another way.
        {"encoded home folder", "/home/al", "GET /open?path=%2Fhome%2Fal%2FGames%2Fx.exe",
         "GET /open?path=~%2FGames%2Fx.exe"},
        {"lower-case encoding", "/home/al", "p=%2fhome%2fal", "p=~"},
        {"doubled separators", "/home/al", "open //home//al/x", "open /~/x"},
        {"doubled separators inside only", "/home/al", "cd /home//al", "cd ~"},
        {"dot part inside", "/home/al", "/home/./al/x and /home/al/./y", "~/x and ~/./y"},
        {"file address keeps its slashes", "/home/al", "file:///home/al/x", "file://~/x"},
        {"other spellings of other users stay", "/home/al", "%2Fhome%2Fbo //home//alpha", "%2Fhome%2Fbo /~pha"},
        // Steam accounts in their text forms.
        {"steam text id", "", "player STEAM_0:1:4491990 joined", "player <steamid> joined"},
        {"steam account id", "", "auth ok for [U:1:8983981]", "auth ok for <steamid>"},
        {"steam account id with an instance", "", "[U:1:8983981:1]", "<steamid>"},
        {"text that only looks like a steam id", "", "STEAM_RUNTIME=1 [U:2:5] steam_0:1",
         "STEAM_RUNTIME=1 [U:2:5] steam_0:1"},
        {"a code that is not in an address", "", "Exited with code 3; error code=0x5 login ok",
         "Exited with code 3; error code=0x5 login ok"},
        // Harmless text stays as it is.
        {"Wine debug line", "/home/al",
         "0024:err:module:import_dll Library d3d11.dll (which is needed by L\"C:\\\\windows\\\\x.exe\") not found",
         "0024:err:module:import_dll Library d3d11.dll (which is needed by L\"C:\\\\windows\\\\x.exe\") not found"},
        {"game output with options and addresses", "/home/al",
         "LogInit: Command Line: -dx11 -log -ExecCmds=\"r.x 1\" http://cdn.example.com:443/a?b=c",
         "LogInit: Command Line: -dx11 -log -ExecCmds=\"r.x 1\" http://cdn.example.com:443/a?b=c"},
        {"key words without a value", "", "token expired; password incorrect; secret key rotated",
         "token expired; password incorrect; secret key rotated"},
    };
    return cases;
}

TEST(LogRedactor, RedactsTheTableOfCases) {
    for (const auto& c : redactionCases()) {
        EXPECT_EQ(LogRedactor::redact(c.text, c.home), c.expected) << c.name;
        std::string inPlace = c.text;
        EXPECT_EQ(LogRedactor::redactInPlace(inPlace, c.home), c.expected != c.text) << c.name;
        EXPECT_EQ(inPlace, c.expected) << c.name;
    }
}

// The quick screening only decides whether the patterns run; it must never change a result.
TEST(LogRedactor, ScreeningNeverChangesAResult) {
    std::vector<std::string> texts;
    for (const auto& c : redactionCases())
        texts.push_back(c.text);
    // Case folding maps the Kelvin sign onto k and the long s onto s.
    texts.push_back("to\xE2\x84\xAA"
                    "en=abc");
    texts.push_back("\xC5\xBF"
                    "ecret=abc");
    texts.push_back("SESSION_ID=1 AUTH-CODE=2 Api_Key=3");
    texts.push_back("a=1 b:2 keyless passage tok en");
    for (const char* text : {"token\t= a",
                             "api-key\"\t: b",
                             "x id=1",
                             "sessionid :2",
                             "AUTHORIZATION:Bearer x",
                             "Authorization = Basic y",
                             "pwd\v=x",
                             "secret\x1c=y",
                             "code=1 auth-code=2",
                             "=:=:",
                             "'--token' x",
                             "\"-pwd\"\ty",
                             "-passphrase\fz",
                             "/secret-key\rw",
                             "-x.api_key v",
                             "s://a:b@",
                             "x://@ a:b@c",
                             "--",
                             "-token",
                             "a -PASSWORD\tb",
                             "camelToken=1",
                             "x?Code=1 &code=",
                             "+LOGIN a b",
                             "-login  a\tb",
                             "STEAM_5:0:1",
                             "[u:1:2] [U:1:2]",
                             "steamloginsecure=1",
                             "%2fhome%2fal /home//al"}) {
        texts.push_back(text);
    }
    for (const auto& text : texts) {
        EXPECT_EQ(LogRedactor::redact(text, "/Users/player"),
                  LogRedactor::detail::redactWithoutScreening(text, "/Users/player"))
            << text;
    }
}

// The screen takes several positions a step and the last few one by one: a secret, the home folder
// or a byte past ASCII anywhere in a line of any length still lets the redaction run.
TEST(LogRedactor, ScreeningFindsTextsAtEveryPositionOfALine) {
    const char* secrets[] = {"pwd=x",   "api_key=y",  "s://a:b@h",       "76561197960287930",
                             "[U:1:2]", "/home/al/x", "Z:\\home\\al\\y", "-login a b"};
    for (const char* home : {"/home/al", "/al"}) {
        for (const char* secret : secrets) {
            for (std::size_t before = 0; before < 14; ++before) {
                for (std::size_t after = 0; after < 8; ++after) {
                    const std::string text = std::string(before, 'q') + " " + secret + " " + std::string(after, 'q');
                    const std::string expected = LogRedactor::detail::redactWithoutScreening(text, home);
                    EXPECT_EQ(LogRedactor::redact(text, home), expected) << text << " with home " << home;
                    if (std::string_view(secret).find("home") == std::string_view::npos || home[1] == 'h') {
                        EXPECT_NE(expected, text) << text << " with home " << home;
                    }
                }
            }
        }
        // A case-insensitive pattern may fold a character past ASCII onto a letter of its key word.
        for (std::size_t at = 0; at < 20; ++at) {
            std::string text = std::string(20, 'q') + " to\xE2\x84\xAA"
                                                      "en=abc";
            text.insert(at, "\xC3\xA9");
            EXPECT_EQ(LogRedactor::redact(text, home), LogRedactor::detail::redactWithoutScreening(text, home))
                << "at " << at;
        }
    }
}

TEST(LogRedactor, IsSafeFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                for (const auto& c : redactionCases()) {
                    if (LogRedactor::redact(c.text, c.home) != c.expected)
                        ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

TEST(LogRedactor, HomePathIsReadOnceWithoutTrailingSlash) {
    const std::string& first = LogRedactor::homePath();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first.front(), '/');
    if (first.size() > 1) {
        EXPECT_NE(first.back(), '/');
    }
    EXPECT_EQ(&first, &LogRedactor::homePath());
}

} // namespace
} // namespace nuvik
