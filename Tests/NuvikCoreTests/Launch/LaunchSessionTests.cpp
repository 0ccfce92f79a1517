/*
 * Exercises the life of one launched program with real child processes: start, output read from
 * two pipes into numbered and redacted lines, the copy of them in a log file, stopping, and the
 * final state. Most checks wait for the final state and then compare the kept lines, in which the
 * session's own notes stand beside the output. A log file may lag behind that state, so several
 * tests poll it. Where the order of events matters, marker files or printed words tell the test
 * how far the child has got. The last tests cover the process wrapper and the state values by
 * themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Launch/LogRedactor.h"
#include "NuvikCore/Launch/OutputLineSplitter.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

using namespace std::chrono_literals;
using Stream = LogLine::Stream;

// With waitsForChildProcesses set, the session goes on after the shell's exit for as long as a
// process it started holds the output pipes.
LaunchCommand shell(const std::string& script, bool waitsForChildProcesses = false) {
    return LaunchCommand("/bin/sh", {"-c", script}, {}, std::nullopt, waitsForChildProcesses);
}

// Expected output is compared one stream at a time, because stdout and stderr come through
// separate pipes and the order between them is not fixed.
std::vector<std::string> textsOf(const std::vector<LogLine>& lines, Stream stream) {
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        if (line.stream == stream)
            texts.push_back(line.text);
    }
    return texts;
}

// An unterminated last line is returned as well, so a file caught in the middle of a write can
// show a cut last entry.
std::vector<std::string> fileLines(const std::filesystem::path& path) {
    std::vector<std::string> result;
    std::istringstream in(test::readFile(path));
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Uses the steady clock, so a change of the system time during a test does not distort the
// measured span.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct OutputCase {
    const char* name;
    std::string script;
    std::vector<std::string> stdoutLines;
    std::vector<std::string> stderrLines;
};

// Output is split at line feeds whatever the reads look like; carriage returns at the ends go.
TEST(LaunchSession, SplitsOutputIntoLinesAcrossReads) {
    // The doubled backslashes leave octal escapes for the shell's printf: \303 and \251 send the
    // bytes C3 and A9, which make one é. Among the ill-formed bytes, FF gives one replacement
    // character, while ED A0 80 would encode a surrogate and gives three, one for each byte. The
    // cut character E2 82 at the end of the stream gives just one.
    const std::vector<OutputCase> cases = {
        {"CRLF and an unterminated last line", "printf 'a\\r\\nb'", {"a", "b"}, {}},
        {"two line feeds are two empty lines", "printf '\\n\\n'", {"", ""}, {}},
        {"a line in two reads", "printf hel; sleep 0.2; printf 'lo\\n'", {"hello"}, {}},
        {"a lone carriage return does not end a line", "printf 'a\\rb\\n'", {"a\rb"}, {}},
        {"carriage returns at both ends go", "printf '\\r\\rx\\r\\r\\n'", {"x"}, {}},
        {"streams kept apart", "echo out; echo err >&2; echo out2", {"out", "out2"}, {"err"}},
        {"unterminated tails of both streams", "printf o; printf e >&2", {"o"}, {"e"}},
        // UTF-8 characters cut by the end of a read come out whole.
        {"two-byte character split across reads", "printf '\\303'; sleep 0.2; printf '\\251\\n'", {"\xC3\xA9"}, {}},
        {"four-byte character in three reads",
         "printf '<\\360'; sleep 0.2; printf '\\237\\230'; sleep 0.2; printf '\\200>\\n'",
         {"<\xF0\x9F\x98\x80>"},
         {}},
        {"ill-formed bytes become U+FFFD",
         "printf 'a\\377b\\355\\240\\200c\\n'",
         {"a\xEF\xBF\xBD"
          "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
          "c"},
         {}},
        {"a character cut by the end of the stream", "printf 'x\\342\\202'", {"x\xEF\xBF\xBD"}, {}},
    };
    for (const auto& c : cases) {
        auto session = LaunchSession::create(shell(c.script));
        session->start();
        EXPECT_EQ(session->waitUntilExit(10), LaunchState::exited(0)) << c.name;
        const auto lines = session->lines();
        EXPECT_EQ(textsOf(lines, Stream::stdout), c.stdoutLines) << c.name;
        EXPECT_EQ(textsOf(lines, Stream::stderr), c.stderrLines) << c.name;
        // Even a silent program leaves two lines, the start note and the exit note; the checks of
        // front and back rely on them.
        ASSERT_GE(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines.front().text.rfind("[Nuvik] Starting sh -c ", 0), 0u) << c.name;
        EXPECT_EQ(lines.back().text, "[Nuvik] Exited normally (code 0)") << c.name;
        // Ids count from 0 across both streams and the notes. They equal the index here only
        // because so few lines are stored that none has been let go.
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].id, static_cast<int64_t>(i)) << c.name;
    }
}

TEST(LaunchSession, KeepsTheNewestLinesInMemoryAndAllInTheFile) {
    test::TempDir dir;
    const auto logFile = dir / "logs" / "deep" / "run.log";
    // The start note, 19,999 lines of output and the exit note: 20,001 lines in all.
    auto session = LaunchSession::create(shell("seq 1 19999"), logFile);
    session->start();
    EXPECT_EQ(session->waitUntilExit(30), LaunchState::exited(0));
    const auto lines = session->lines();
    ASSERT_EQ(lines.size(), LaunchSession::maxLines);
    // The start note has id 0 and is the one line too many, so the kept ids run from 1 to 20000.
    // Up to 19999 the id equals the number printed by seq; the last id belongs to the exit note.
    EXPECT_EQ(lines.front().id, 1);
    EXPECT_EQ(lines.front().text, "1");
    EXPECT_EQ(lines.back().id, 20000);
    EXPECT_EQ(lines[19998].text, "19999");
    for (size_t i = 1; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].id, lines[i - 1].id + 1);

    // The file closes once the readers and the session are done; give the last reader a moment.
    std::vector<std::string> file;
    for (int i = 0; i < 50 && file.size() < 20001; ++i) {
        file = fileLines(logFile);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(file.size(), 20001u);
    EXPECT_NE(file.front().find("] [Nuvik] Starting sh -c "), std::string::npos);
    // File lines start with a time such as [   1.50s] and a blank; cutting two characters past the
    // first bracket leaves the text itself.
    EXPECT_EQ(file[1].substr(file[1].find("] ") + 2), "1");
    EXPECT_EQ(file.back().substr(file.back().find("] ") + 2), "[Nuvik] Exited normally (code 0)");
}

// Long lines fill the byte budget long before 20,000 of them: the oldest go, the kept ones stay
// within the budget, and the file still receives every line.
TEST(LaunchSession, KeepsTheNewestLinesWithinTheByteBudget) {
    test::TempDir dir;
    const auto logFile = dir / "wide.log";
    // 200 lines of 60,000 bytes: 12 MB, three times the budget.
    const int count = 200;
    auto session = LaunchSession::create(shell("i=0; line=$(head -c 60000 /dev/zero | tr '\\0' x); while [ $i -lt " +
                                               std::to_string(count) + " ]; do echo \"$i $line\"; i=$((i+1)); done"),
                                         logFile);
    session->start();
    ASSERT_EQ(session->waitUntilExit(60), LaunchState::exited(0));
    const auto lines = session->lines();
    std::size_t bytes = 0;
    for (const auto& line : lines)
        bytes += line.text.size();
    EXPECT_LE(bytes, LaunchSession::maxKeptBytes);
    // Lines are dropped whole, so the kept text can fall short of the budget by up to about one
    // line. One line is a little over 60,000 bytes, and 70,000 leaves some room.
    EXPECT_GT(bytes, LaunchSession::maxKeptBytes - 70'000);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_GT(lines.front().id, 0);
    for (size_t i = 1; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].id, lines[i - 1].id + 1);
    const auto out = textsOf(lines, Stream::stdout);
    ASSERT_FALSE(out.empty());
    // The last line printed has the number 199, as the shell loop counts from 0.
    EXPECT_EQ(out.back().substr(0, 4), std::to_string(count - 1) + " ");
    EXPECT_EQ(lines.back().text, "[Nuvik] Exited normally (code 0)");
    // The full log puts one line feed between lines and none at the end: three lines of five bytes
    // would give 15 + 2 = 17.
    EXPECT_EQ(session->fullLog().size(), bytes + lines.size() - 1);

    std::vector<std::string> file;
    // Two more than the printed lines, for the start note and the exit note.
    for (int i = 0; i < 50 && file.size() < count + 2u; ++i) {
        file = fileLines(logFile);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(file.size(), count + 2u);

    // A copy that grows by what is new stays as bounded as the session, newest lines kept.
    std::vector<LogLine> copy = lines;
    // The appended lines get fresh ids that go on from the last one, as new output would, so the
    // copy stays in order of id.
    std::int64_t nextID = lines.back().id + 1;
    for (int round = 0; round < 3; ++round) {
        for (const auto& line : lines) {
            LogLine more = line;
            more.id = nextID++;
            copy.push_back(std::move(more));
        }
        // Each round adds as much text as the session keeps, about a full budget, and then trims
        // from the front. The lines just added fit the budget by themselves, so the copy cannot
        // end up with fewer than that.
        LaunchSession::dropOldestBeyondBudget(copy);
        std::size_t copyBytes = 0;
        for (const auto& line : copy)
            copyBytes += line.text.size();
        EXPECT_LE(copyBytes, LaunchSession::maxKeptBytes);
        EXPECT_GE(copy.size(), lines.size());
        EXPECT_EQ(copy.back().id, nextID - 1);
    }
}

TEST(LaunchSession, LinesSinceGivesOnlyTheNewerKeptLines) {
    auto session = LaunchSession::create(shell("seq 1 20500"));
    session->start();
    ASSERT_EQ(session->waitUntilExit(30), LaunchState::exited(0));
    const auto all = session->lines();
    ASSERT_EQ(all.size(), LaunchSession::maxLines);
    // Of the 20,502 lines, 20,500 numbers and two notes, the first 502 were let go: first is 502
    // and next is 20502.
    const std::int64_t first = all.front().id;
    const std::int64_t next = all.back().id + 1;
    struct Case {
        const char* name;
        std::int64_t since;
        std::size_t expected;
    };
    // The id asked for is itself included in the answer. An id from before the kept range gives
    // what is left instead of an error, and one past the end gives an empty list.
    const Case cases[] = {
        {"from the start: every kept line", 0, LaunchSession::maxLines},
        {"from a line that was let go", first - 1, LaunchSession::maxLines},
        {"from the first kept line", first, LaunchSession::maxLines},
        {"inside the first block", first + 1, LaunchSession::maxLines - 1},
        {"across blocks", next - 1000, 1000},
        {"the newest line", next - 1, 1},
        {"nothing new", next, 0},
        {"past the end", next + 5, 0},
    };
    for (const auto& c : cases) {
        const auto since = session->linesSince(c.since);
        ASSERT_EQ(since.size(), c.expected) << c.name;
        if (!since.empty()) {
            // The answer must be the tail of the full list. For next - 1000 that is index 19000,
            // which holds the line with id 19502.
            EXPECT_EQ(since.front(), all[all.size() - c.expected]) << c.name;
            EXPECT_EQ(since.back(), all.back()) << c.name;
        }
    }
}

// A viewer that copies the lines in a loop must not hold up the readers: the chatty child ends as
// it would with nobody looking, and every copy is a consistent run of consecutive ids.
TEST(LaunchSession, CopyingLinesInALoopDoesNotStarveTheReaders) {
    auto session = LaunchSession::create(shell("seq 1 300000"));
    session->start();
    std::atomic<bool> done{false};
    // Counted in the viewer thread and judged after it has ended, which keeps the test's
    // assertions on the main thread.
    std::atomic<int> broken{0};
    std::thread viewer([&] {
        while (!done) {
            const auto lines = session->lines();
            for (size_t i = 1; i < lines.size(); ++i) {
                if (lines[i].id != lines[i - 1].id + 1)
                    ++broken;
            }
            (void)session->fullLog();
        }
    });
    const auto state = session->waitUntilExit(60);
    // The viewer is told to end and joined before anything is checked: a std::thread that is
    // destroyed while still joinable terminates the whole test program.
    done = true;
    viewer.join();
    EXPECT_EQ(state, LaunchState::exited(0));
    EXPECT_EQ(broken, 0);
    // The start note is 0 and the numbers take the ids 1 to 300000, which leaves 300001 for the
    // exit note.
    EXPECT_EQ(session->lines().back().id, 300001);
}

// Lines are copied out while later ones are stored beside them and older ones let go: every copied
// line still has the text that was printed for it.
TEST(LaunchSession, CopiedLinesKeepTheirTextsWhileMoreAreStored) {
    // The start note takes id 0, so each number from seq lands in the line whose id it equals, and
    // a copied text can be checked against its own id. The long line of y then has id 200001 and
    // is left out of that comparison.
    auto session = LaunchSession::create(shell("seq 1 200000; head -c 3000 /dev/zero | tr '\\0' y; echo"));
    session->start();
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> copies{0};
    std::thread viewer([&] {
        std::int64_t next = 0;
        while (!done) {
            // The list is fetched once before the loop runs, so moving next forward inside it only
            // affects the following round, which then asks for newer lines alone.
            for (const auto& line : session->linesSince(next)) {
                if (line.stream == Stream::stdout && line.id <= 200000 && line.text != std::to_string(line.id))
                    ++wrong;
                next = line.id + 1;
            }
            ++copies;
        }
    });
    const auto state = session->waitUntilExit(60);
    done = true;
    viewer.join();
    EXPECT_EQ(state, LaunchState::exited(0));
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(copies, 0);
    const auto lines = session->lines();
    ASSERT_GE(lines.size(), 3u);
    // The exit note is the last line, the long line stands before it and the final number before
    // that.
    EXPECT_EQ(lines[lines.size() - 2].text, std::string(3000, 'y'));
    EXPECT_EQ(lines[lines.size() - 3].text, "200000");
    for (const auto& line : lines) {
        if (line.stream == Stream::stdout && line.id <= 200000) {
            ASSERT_EQ(line.text, std::to_string(line.id));
        }
    }
}

TEST(LaunchSession, FormatsTheFileLinePrefix) {
    // The number is rounded to two decimals and padded to seven characters, so the texts line up.
    // From 10,000 seconds on it needs eight, and the prefix grows instead of losing digits.
    const struct {
        double seconds;
        const char* prefix;
    } cases[] = {
        {1.5, "[   1.50s] "},      {0.0, "[   0.00s] "},        {59.994, "[  59.99s] "},
        {1234.567, "[1234.57s] "}, {12345.678, "[12345.68s] "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchSession::fileLinePrefix(c.seconds), c.prefix) << c.seconds;
}

TEST(LaunchSession, TimesFileLinesFromTheSessionsCreation) {
    test::TempDir dir;
    const auto logFile = dir / "run.log";
    // The session's clock starts somewhere inside create(): between these two moments.
    const auto beforeCreation = std::chrono::steady_clock::now();
    auto session = LaunchSession::create(shell("exec sleep 5"), logFile);
    const auto created = std::chrono::steady_clock::now();
    session->start();
    // The session's clock started before created was taken, so it has passed 1.5 s by the time
    // this returns.
    std::this_thread::sleep_until(created + 1500ms);
    session->note("half time");
    // Counted from before the creation and taken after the note was stored, this is an upper limit
    // for the time in the file. The 0.01 added in the check below allows for rounding to two
    // decimals.
    const double elapsed = secondsSince(beforeCreation);
    ASSERT_TRUE(session->stop(0.5));
    session->waitUntilExit(10);
    std::string noteLine;
    for (const auto& line : fileLines(logFile)) {
        if (line.find("[Nuvik] half time") != std::string::npos)
            noteLine = line;
    }
    ASSERT_FALSE(noteLine.empty());
    // Stored between 1.50 s and the moment note() returned.
    ASSERT_EQ(noteLine.size(), std::string("[   1.50s] [Nuvik] half time").size());
    EXPECT_EQ(noteLine.substr(0, 4), "[   ");
    EXPECT_EQ(noteLine.substr(8), "s] [Nuvik] half time");
    // Characters 4 to 7 hold the number, as in [   1.50s]. This works for times from 1 to 9.99
    // seconds, which the length check and the fixed characters on both sides confirm.
    const double written = std::stod(noteLine.substr(4, 4));
    EXPECT_GE(written, 1.50);
    EXPECT_LE(written, elapsed + 0.01);
}

struct StartFailureCase {
    const char* name;
    LaunchCommand command;
    const char* reason;
};

TEST(LaunchSession, ProgramThatCannotStartLeavesAFailedSession) {
    test::TempDir dir;
    test::writeFile(dir / "not-executable", "#!/bin/sh\n");
    // A missing working folder fails like a missing program, with the same system text, although
    // /bin/sh itself exists.
    const std::vector<StartFailureCase> cases = {
        {"missing program", LaunchCommand("/nonexistent/program", {"x"}, {}, std::nullopt, false),
         "No such file or directory"},
        {"no right to run it", LaunchCommand(dir / "not-executable", {}, {}, std::nullopt, false), "Permission denied"},
        {"missing working folder", LaunchCommand("/bin/sh", {"-c", "true"}, {}, dir / "missing", false),
         "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto session = LaunchSession::create(c.command, dir / (std::string(c.name) + ".log"));
        try {
            session->start();
            ADD_FAILURE() << c.name << ": started";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::launchFailed) << c.name;
            EXPECT_NE(e.errorDescription().find(c.reason), std::string::npos) << c.name << ": " << e.what();
        }
        // A wait without a limit must return here, since the failed start has already given the
        // session its final state.
        const auto state = session->waitUntilExit();
        ASSERT_TRUE(state.is<LaunchState::Failed>()) << c.name;
        EXPECT_EQ(state.summary().rfind("Failed to start: ", 0), 0u);
        const auto lines = session->lines();
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0].text.rfind("[Nuvik] Starting ", 0), 0u);
        // The pointer returned by as is used directly; the assertion above has made sure that the
        // state is a failed one.
        EXPECT_EQ(lines[1].text, "[Nuvik] Failed to start: " + state.as<LaunchState::Failed>()->message);
        EXPECT_FALSE(session->stop(1));
        // A session can be started once only. A failed attempt uses it up, so another try needs a
        // new session.
        EXPECT_THROW(session->start(), NuvikError) << c.name << ": a second start";
    }
}

// A control character in a program name or an argument is written escaped, so it can never start a
// line that reads as the program's or Wine's own, in memory or in the file.
TEST(LaunchSession, StartAndFailureNotesWriteControlCharactersEscaped) {
    test::TempDir dir;
    const struct {
        const char* name;
        std::filesystem::path executable;
        std::vector<std::string> arguments;
        std::string startNote;
        // Empty for a program that starts. The loop takes a non-empty value as the sign that start
        // must throw.
        std::string failureNoteStart;
    } cases[] = {
        {"line feed in an argument",
         "/bin/sh",
         {"-c", "true", "x\n0024:err:module:import_dll Library d3d11.dll not found"},
         "[Nuvik] Starting sh -c true \"x\\n0024:err:module:import_dll Library d3d11.dll not found\"",
         ""},
        {"carriage return, escape and tab",
         "/bin/sh",
         {"-c", "true", "a\rb\x1b[2Jc\td"},
         "[Nuvik] Starting sh -c true \"a\\rb\\x1B[2Jc\\td\"",
         ""},
        {"Unicode line separators and C1 controls",
         "/bin/sh",
         {"-c", "true",
          "a\xE2\x80\xA8"
          "b\xE2\x80\xA9"
          "c\xC2\x85"
          "d"},
         "[Nuvik] Starting sh -c true \"a\\u{2028}b\\u{2029}c\\u{85}d\"",
         ""},
        {"line feed in a missing program's name",
         dir / "game\n0024:err:forged.exe",
         {},
         "[Nuvik] Starting game\\n0024:err:forged.exe ",
         "[Nuvik] Failed to start: " + (dir / "game\\n0024:err:forged.exe").string()},
    };
    for (const auto& c : cases) {
        const auto logFile = dir / (std::string(c.name) + ".log");
        auto session =
            LaunchSession::create(LaunchCommand(c.executable, c.arguments, {}, std::nullopt, false), logFile);
        const bool fails = !c.failureNoteStart.empty();
        if (fails) {
            EXPECT_THROW(session->start(), NuvikError) << c.name;
        } else {
            session->start();
        }
        const auto state = session->waitUntilExit(10);
        EXPECT_EQ(state.is<LaunchState::Failed>(), fails) << c.name;
        const auto lines = session->lines();
        // Exactly a start note and a final note: a line feed that got through as text would spoil
        // the comparisons below.
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0].text, c.startNote) << c.name;
        if (fails)
            EXPECT_EQ(lines[1].text.rfind(c.failureNoteStart, 0), 0u) << c.name << ": " << lines[1].text;
        else
            EXPECT_EQ(lines[1].text, "[Nuvik] Exited normally (code 0)") << c.name;

        std::vector<std::string> file;
        for (int i = 0; i < 50 && file.size() < 2; ++i) {
            file = fileLines(logFile);
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(file.size(), 2u) << c.name;
        EXPECT_EQ(file[0].substr(file[0].find("] ") + 2), c.startNote) << c.name;
    }
}

// A child of the launcher that waits for the test's signal file before it writes, so the order of
// events is set by the test and not by sleeps.
LaunchCommand launcherWithChild(const std::filesystem::path& go, const std::string& childOutput, int exitCode,
                                bool waitsForChildProcesses) {
    // The part in brackets runs in the background and inherits the output pipes, so they stay open
    // after the shell has exited with the given code. The marker's path is passed as $1, after sh
    // for $0, and not pasted into the script, so the shell does not interpret its characters. With
    // echo late and 4, the script waits for the marker, then runs echo late, while the shell ends
    // at once with code 4.
    return LaunchCommand(
        "/bin/sh",
        {"-c", "(while [ ! -e \"$1\" ]; do sleep 0.02; done; " + childOutput + ") & exit " + std::to_string(exitCode),
         "sh", go.string()},
        {}, std::nullopt, waitsForChildProcesses);
}

// Looks up to 1,000 times, 10 ms apart, for a line with exactly this text. The returned copy
// contains it; after a timeout the test is marked as failed but goes on with the lines there are.
std::vector<LogLine> waitForLine(const LaunchSession& session, const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
        const auto lines = session.lines();
        for (const auto& line : lines) {
            if (line.text == text)
                return lines;
        }
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no line " << text;
    return session.lines();
}

TEST(LaunchSession, LauncherWhoseChildHoldsThePipesFinishesWhenTheChildDoes) {
    test::TempDir dir;
    const auto logFile = dir / "game.log";
    auto session =
        LaunchSession::create(launcherWithChild(dir / "go", "echo late; echo late-err >&2", 0, true), logFile);
    session->setReadersGrace(50ms);
    std::mutex statesLock;
    std::vector<LaunchState> states;
    // States can be reported from another thread than the test's, so both sides take the lock.
    session->setOnStateChange([&](const LaunchState& s) {
        std::lock_guard guard(statesLock);
        states.push_back(s);
    });
    session->start();
    // The launcher has ended, its child still holds the pipes: the session runs on.
    waitForLine(*session, "[Nuvik] Launcher exited (exited normally (code 0)); the game is still running");
    EXPECT_TRUE(session->state().isRunning());
    EXPECT_TRUE(session->launcherHasExited());
    // The launcher itself is gone, so there is nothing left to stop.
    EXPECT_FALSE(session->stop(1));

    test::writeFile(dir / "go", "");
    EXPECT_EQ(session->waitUntilExit(20), LaunchState::exited(0));
    const auto lines = session->lines();
    EXPECT_EQ(textsOf(lines, Stream::stdout), std::vector<std::string>{"late"});
    EXPECT_EQ(textsOf(lines, Stream::stderr), std::vector<std::string>{"late-err"});
    EXPECT_EQ(lines.back().text, "[Nuvik] Exited normally (code 0)");
    std::lock_guard guard(statesLock);
    // The launcher's own exit is written as a note but is not a change of state; the handler hears
    // only of the start and the final end.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].isRunning());
    EXPECT_EQ(states[1], LaunchState::exited(0));
}

TEST(LaunchSession, LauncherThatDoesNotWaitFinishesAfterTheGraceAndStillStoresLaterOutput) {
    test::TempDir dir;
    const auto logFile = dir / "setup.log";
    auto session = LaunchSession::create(launcherWithChild(dir / "go", "printf 'late\\nlast'", 4, false), logFile);
    session->setReadersGrace(50ms);
    session->start();
    // The child has not written yet, so the session can only have finished through the grace.
    EXPECT_EQ(session->waitUntilExit(20), LaunchState::exited(4));
    EXPECT_TRUE(textsOf(session->lines(), Stream::stdout).empty());
    EXPECT_EQ(session->lines().back().text, "[Nuvik] Exited with code 4");

    // Output that comes after the final state is still stored and written, the unterminated tail too.
    test::writeFile(dir / "go", "");
    waitForLine(*session, "last");
    // The child prints late, a line feed and last without one. The second text therefore becomes a
    // line only when the child ends and the pipe closes.
    EXPECT_EQ(textsOf(session->lines(), Stream::stdout), (std::vector<std::string>{"late", "last"}));
    std::vector<std::string> file;
    for (int i = 0; i < 500; ++i) {
        file = fileLines(logFile);
        // The bracket in front makes sure that last is the whole text and not the end of a longer
        // one.
        if (!file.empty() && file.back().ends_with("] last"))
            break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(file.back().ends_with("] last"));
}

TEST(LaunchSession, LauncherThatDoesNotWaitFinishesAlthoughAChildNeverStopsWriting) {
    test::TempDir dir;
    const auto stop = dir / "stop";
    // The child writes at once and on until told to stop, so the output is never quiet.
    auto session = LaunchSession::create(
        LaunchCommand("/bin/sh",
                      {"-c", "(while [ ! -e \"$1\" ]; do echo tick; sleep 0.005; done) & exit 6", "sh", stop.string()},
                      {}, std::nullopt, false),
        dir / "setup.log");
    // The child prints about every 5 ms. A grace that began anew with each line would not run out,
    // and the wait below would reach its limit with the session still running.
    session->setReadersGrace(50ms);
    session->start();
    const LaunchState state = session->waitUntilExit(20);
    // The state is saved first and the child released before the check, so the loop in the
    // background ends even when the expectation fails.
    test::writeFile(stop, "");
    EXPECT_EQ(state, LaunchState::exited(6)) << session->fullLog();
}

TEST(LaunchSession, StopKillsAProgramThatIgnoresTermAfterTheGrace) {
    // The word ready is printed after the trap is set. Waiting for it makes sure that SIGTERM does
    // not arrive while it would still end the shell.
    auto session = LaunchSession::create(shell("trap '' TERM; echo ready; while :; do sleep 0.05; done"));
    // Stopping a session that was never started returns false and stores no note.
    EXPECT_FALSE(session->stop(1)) << "never started";
    EXPECT_TRUE(session->lines().empty());
    session->start();
    for (int i = 0; i < 200 && textsOf(session->lines(), Stream::stdout).empty(); ++i)
        std::this_thread::sleep_for(10ms);
    // Taken before the stop is asked for, so the measured time includes the whole grace and the
    // lower limit of 1.5 s holds exactly.
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(session->stop(1.5));
    // SIGTERM is ignored, so it still runs once the stop has been asked for; SIGKILL ends it, and
    // never before the grace is over.
    EXPECT_TRUE(session->state().isRunning());
    EXPECT_EQ(session->waitUntilExit(20), LaunchState::terminatedBySignal(SIGKILL));
    EXPECT_GE(secondsSince(stopped), 1.5);
    const auto notes = textsOf(session->lines(), Stream::nuvik);
    EXPECT_TRUE(contains(notes, "[Nuvik] Stop requested"));
    EXPECT_EQ(notes.back(), "[Nuvik] Stopped (signal " + std::to_string(SIGKILL) + ")");

    // A stop after the end must not add a second request note; the unchanged number of lines shows
    // it.
    const auto count = session->lines().size();
    EXPECT_FALSE(session->stop(1)) << "already ended";
    EXPECT_EQ(session->lines().size(), count);
}

// Nobody holds the session any more, yet the stop that was asked for still ends the program.
TEST(LaunchSession, StopKillsAfterTheGraceEvenWhenTheSessionIsReleased) {
    test::TempDir dir;
    const auto ready = dir / "ready";
    // The script creates the marker file after setting the trap, so the file's presence means that
    // SIGTERM is already ignored.
    auto session = LaunchSession::create(
        LaunchCommand("/bin/sh", {"-c", "trap '' TERM; : > \"$1\"; while :; do sleep 0.05; done", "sh", ready.string()},
                      {}, std::nullopt, false));
    session->start();
    // Read while the session is still held, because the process can be followed only by its number
    // once the session is released.
    const pid_t pid = session->state().as<LaunchState::Running>()->pid;
    for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(session->stop(0.2));
    session.reset();
    // The termination thread reaps the child; until then it is a live process or a zombie.
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        // Signal 0 delivers nothing and only asks whether the process exists. A zombie still
        // exists, so the call fails only after the child has been reaped.
        ended = ::kill(pid, 0) != 0;
        if (!ended)
            std::this_thread::sleep_for(10ms);
    }
    // Cleans up when the test fails: the script's loop has no end and would outlive the test run.
    if (!ended)
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(ended) << "the program ignored SIGTERM and no SIGKILL followed";
}

// A child that writes megabytes without a line feed: the session keeps the line's first part only,
// and the log file receives every byte.
TEST(LaunchSession, OverLongOutputLinesAreCutInMemoryAndKeptWholeInTheFile) {
    test::TempDir dir;
    const auto logFile = dir / "long.log";
    const std::size_t total = 4 * 1024 * 1024;
    auto session = LaunchSession::create(
        shell("head -c " + std::to_string(total) + " /dev/zero | tr '\\0' a; printf 'end\\nshort\\n'"), logFile);
    session->start();
    ASSERT_EQ(session->waitUntilExit(30), LaunchState::exited(0));
    const auto lines = session->lines();
    const auto out = textsOf(lines, Stream::stdout);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], std::string(OutputLineSplitter::maxLineBytes, 'a'));
    EXPECT_EQ(out[1], "short");
    const auto notes = textsOf(lines, Stream::nuvik);
    // The three extra bytes are the word end, which printf adds to the same line: 4,194,304 + 3 =
    // 4,194,307.
    EXPECT_TRUE(contains(notes, "[Nuvik] The line above was " + std::to_string(total + 3) +
                                    " bytes long; only its first " + std::to_string(OutputLineSplitter::maxLineBytes) +
                                    " are kept here, the log file has all of it"));

    std::size_t fileBytes = 0;
    for (const auto& line : fileLines(logFile)) {
        const std::string text = line.substr(line.find("] ") + 2);
        // The long line may be spread over several file lines, each with its own time prefix. Its
        // pieces are known by their text, only the letter a or ending in end, and their sizes are
        // added up, so the sum does not depend on where the line was cut.
        if (text.find_first_not_of('a') == std::string::npos || text == "aaaend" || text.ends_with("end"))
            fileBytes += text.size();
    }
    EXPECT_EQ(fileBytes, total + 3);
}

TEST(LaunchSession, StopEndsAProgramWithTermWithinTheGrace) {
    auto session = LaunchSession::create(shell("exec sleep 30"));
    session->start();
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(session->stop(3));
    EXPECT_EQ(session->waitUntilExit(10), LaunchState::terminatedBySignal(SIGTERM));
    // Well below the grace of three seconds, so the end came from SIGTERM and was noticed at once,
    // not when the grace ran out.
    EXPECT_LT(secondsSince(stopped), 2.0);
}

TEST(LaunchSession, WaitUntilExitReturnsTheStateAtTheTimeout) {
    // A session never started: a wait without a limit returns at all only because nothing is awaited.
    auto idle = LaunchSession::create(shell("true"));
    EXPECT_EQ(idle->waitUntilExit(), LaunchState::idle());
    EXPECT_EQ(idle->waitUntilExit(5), LaunchState::idle());

    auto session = LaunchSession::create(shell("exec sleep 5"));
    session->start();
    const auto pid = session->state().as<LaunchState::Running>()->pid;
    const auto waited = std::chrono::steady_clock::now();
    // Running out of time is no error: the call returns the state of that moment, with the process
    // number, and leaves the program running.
    EXPECT_EQ(session->waitUntilExit(0.5), LaunchState::running(pid));
    // The limit is 0.45 and not 0.5 so that small differences in timing do not fail the test.
    EXPECT_GE(secondsSince(waited), 0.45);
    EXPECT_LT(secondsSince(waited), 2.0);
    session->stop(0.5);
    EXPECT_FALSE(session->waitForExit().isRunning());
}

TEST(LaunchSession, ChildGetsTheFilteredEnvironmentAndNothingElse) {
    ::setenv("LD_NUVIK_TEST", "1", 1);
    ::setenv("DYLD_NUVIK_TEST", "1", 1);
    ::setenv("NUVIK_KEEP", "inherited", 1);
    ::setenv("NUVIK_OVERRIDE", "inherited", 1);
    // A long-running session whose pipes must not leak into the next child.
    auto other = LaunchSession::create(shell("exec sleep 5"));
    other->start();

    // The script prints three things in turn: its environment, the result of read, which is 1 at
    // the end of input, and the numbers of the shell's open files, one on each line.
    LaunchCommand command = shell("env; read x; echo \"stdin=$?\"; ls /proc/$$/fd");
    // One name replaces an inherited variable and the other is new; the command's value has to win
    // over the inherited one.
    command.environment = {{"NUVIK_OVERRIDE", "command"}, {"NUVIK_NEW", "new"}};
    auto session = LaunchSession::create(command);
    session->start();
    EXPECT_EQ(session->waitUntilExit(10), LaunchState::exited(0));
    ::unsetenv("LD_NUVIK_TEST");
    ::unsetenv("DYLD_NUVIK_TEST");
    const auto out = textsOf(session->lines(), Stream::stdout);
    EXPECT_TRUE(contains(out, "NUVIK_KEEP=inherited"));
    EXPECT_TRUE(contains(out, "NUVIK_OVERRIDE=command"));
    EXPECT_TRUE(contains(out, "NUVIK_NEW=new"));
    EXPECT_FALSE(contains(out, "LD_NUVIK_TEST=1"));
    EXPECT_FALSE(contains(out, "DYLD_NUVIK_TEST=1"));
    EXPECT_TRUE(contains(out, "stdin=1")) << "standard input is the null device";
    // Only the standard streams are open in the child.
    std::set<std::string> fds;
    bool afterStdin = false;
    for (const auto& line : out) {
        // Checked before the marker is looked for, so the marker line itself does not enter the
        // set. Whatever follows it is the list of open files.
        if (afterStdin)
            fds.insert(line);
        if (line == "stdin=1")
            afterStdin = true;
    }
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
    other->stop(0.5);
    other->waitUntilExit(10);
}

TEST(LaunchSession, RedactsEveryLineAndCallsTheLineHandlerInOrder) {
    const std::string home = LogRedactor::homePath();
    ASSERT_NE(home, "/");
    LaunchCommand command = shell("echo \"token=abc $HOME/x\"; echo 76561197960287930 >&2");
    // Gives the shell the same home folder that the redactor knows. $HOME/x is expanded by the
    // child, and the session has to turn the full path back into ~/x.
    command.environment = {{"HOME", home}};
    command.notes = {"password=hunter2"};
    auto session = LaunchSession::create(command);
    std::mutex handledLock;
    std::vector<LogLine> handled;
    session->setOnLine([&](const LogLine& line) {
        std::lock_guard guard(handledLock);
        handled.push_back(line);
    });
    session->start();
    EXPECT_EQ(session->waitUntilExit(10), LaunchState::exited(0));
    const auto lines = session->lines();
    EXPECT_EQ(textsOf(lines, Stream::stdout), std::vector<std::string>{"token=<redacted> ~/x"});
    EXPECT_EQ(textsOf(lines, Stream::stderr), std::vector<std::string>{"<steamid>"});
    // The command's notes come right after the start note, hence index 1. They pass through the
    // same redaction as the program's output.
    EXPECT_EQ(lines[1].text, "[Nuvik] password=<redacted>");
    std::lock_guard guard(handledLock);
    // The handler gets the redacted text too, with the same ids and in the same order as the
    // stored lines.
    EXPECT_EQ(handled, lines);
}

TEST(LaunchSession, BothStreamsReachTheLineHandlerInTheOrderTheyWereNumbered) {
    // Each stream's reader numbers its lines and then hands them over; a slow handler widens the gap
    // in which the other reader could number and deliver its own lines first.
    auto session =
        LaunchSession::create(shell("i=0; while [ $i -lt 400 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done"));
    std::mutex handledLock;
    std::vector<LogLine> handled;
    session->setOnLine([&](const LogLine& line) {
        {
            // The lock is given back before the pause, so the delay comes from the slow handler
            // alone and not from holding the list.
            std::lock_guard guard(handledLock);
            handled.push_back(line);
        }
        std::this_thread::sleep_for(20us);
    });
    session->start();
    EXPECT_EQ(session->waitUntilExit(30), LaunchState::exited(0));
    const auto lines = session->lines();
    EXPECT_EQ(textsOf(lines, Stream::stdout).size(), 400u);
    EXPECT_EQ(textsOf(lines, Stream::stderr).size(), 400u);
    std::lock_guard guard(handledLock);
    // 800 printed lines and two notes stay far below the limits for kept lines, so nothing is let
    // go and both lists can be compared in full.
    EXPECT_EQ(handled, lines);
}

TEST(LaunchSession, ReleasedSessionLeavesItsChildRunningAndReapsIt) {
    test::TempDir dir;
    pid_t pid = 0;
    // The pause lets the test release the session while the child still runs. The numbers then
    // come to about 589 kB, far more than a Linux pipe usually holds, so seq would block and the
    // marker would not be written if nobody read the pipe.
    LaunchCommand command("/bin/sh",
                          {"-c", "sleep 0.5; seq 1 100000; echo done > \"$1\"", "sh", (dir / "marker").string()}, {},
                          std::nullopt, false);
    {
        auto session = LaunchSession::create(command, dir / "released.log");
        session->start();
        pid = session->state().as<LaunchState::Running>()->pid;
    }
    // The child ran to its end (its output drained although nobody keeps it) and was reaped.
    for (int i = 0; i < 100 && !std::filesystem::exists(dir / "marker"); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(test::readFile(dir / "marker"), "done\n");
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        // A zombie keeps its entry under /proc, so a missing entry means that the child has been
        // reaped and has not merely ended.
        gone = !std::filesystem::exists("/proc/" + std::to_string(pid));
        if (!gone)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(gone) << "no zombie left behind";
}

TEST(LaunchSession, RunsWithoutAFileWhenTheLogCannotBeOpened) {
    test::TempDir dir;
    // A folder with the log's name cannot be opened for writing. The program must run all the
    // same, with its lines kept in memory and the folder left in place.
    std::filesystem::create_directories(dir / "taken.log");
    auto session = LaunchSession::create(shell("echo kept"), dir / "taken.log");
    session->start();
    EXPECT_EQ(session->waitUntilExit(10), LaunchState::exited(0));
    EXPECT_EQ(textsOf(session->lines(), Stream::stdout), std::vector<std::string>{"kept"});
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.log"));
}

TEST(Process, NeverSignalsAReapedChild) {
    Process::Options options;
    options.executable = "/bin/true";
    auto process = Process::spawn(options);
    // The child may be over already, but it counts as terminated only once it has been waited for.
    EXPECT_FALSE(process->hasTerminated());
    EXPECT_EQ(process->waitForTermination(), (ProcessTermination{false, 0}));
    EXPECT_TRUE(process->hasTerminated());
    EXPECT_TRUE(process->waitUntilTerminated(std::chrono::seconds(0)));
    // After the child has been reaped, the system may give its number to another process, so the
    // signal has to be refused.
    EXPECT_FALSE(process->signal(SIGKILL));
}

TEST(Process, WaitForExitReturnsWhenTheChildEndsAndLeavesItUnreaped) {
    Process::Options quick;
    quick.executable = "/bin/sh";
    quick.arguments = {"-c", "exit 3"};
    auto ended = Process::spawn(quick);
    // This wait notices the end but leaves the exit status to be collected, so hasTerminated stays
    // false until waitForTermination fetches the code 3.
    EXPECT_TRUE(ended->waitForExit(std::chrono::seconds(30)));
    EXPECT_FALSE(ended->hasTerminated());
    EXPECT_EQ(ended->waitForTermination(), (ProcessTermination{false, 3}));
    // Once reaped there is nothing left to wait for.
    EXPECT_TRUE(ended->waitForExit(std::chrono::seconds(30)));

    Process::Options slow;
    slow.executable = "/bin/sleep";
    slow.arguments = {"30"};
    auto running = Process::spawn(slow);
    // The child sleeps for 30 seconds, so the 20 ms run out first, which is reported as false.
    EXPECT_FALSE(running->waitForExit(std::chrono::milliseconds(20)));
    EXPECT_FALSE(running->hasExited());
    ASSERT_TRUE(running->signal(SIGKILL));
    EXPECT_TRUE(running->waitForExit(std::chrono::seconds(30)));
    // The first member tells whether a signal ended the child; the second then holds the signal's
    // number, or else the exit code.
    EXPECT_EQ(running->waitForTermination(), (ProcessTermination{true, SIGKILL}));
}

TEST(LaunchState, SummariesAndRunningFlag) {
    const struct {
        LaunchState state;
        const char* summary;
        bool running;
    } cases[] = {
        {LaunchState::running(42), "Running (pid 42)", true},
        {LaunchState::exited(0), "Exited normally (code 0)", false},
        {LaunchState::exited(3), "Exited with code 3", false},
        {LaunchState::exited(-1), "Exited with code -1", false},
        {LaunchState::terminatedBySignal(9), "Stopped (signal 9)", false},
        {LaunchState::failed("nope"), "Failed to start: nope", false},
        {LaunchState::idle(), "Not running", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.summary(), c.summary);
        EXPECT_EQ(c.state.isRunning(), c.running) << c.summary;
    }
    EXPECT_EQ(LaunchState(), LaunchState::idle());
    // The same number as an exit code and as a signal must not compare equal.
    EXPECT_NE(LaunchState::exited(1), LaunchState::terminatedBySignal(1));
    // The names of the streams are fixed as text in both directions, so renaming one in the enum's
    // mapping would show up here.
    EXPECT_EQ(rawValue(Stream::stderr), "stderr");
    EXPECT_EQ(fromRaw<Stream>("nuvik"), Stream::nuvik);
}

} // namespace
} // namespace nuvik
