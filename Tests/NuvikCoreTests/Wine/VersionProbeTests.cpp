/*
 * Checks that WineBackend::probeVersion reads a version from what a program prints and that a
 * misbehaving program can neither hold it up past its deadline nor leave processes behind. The
 * fixture writes a short shell script in place of Wine, and scripts that may linger append process
 * ids to a pids file. The test then compares the result and the elapsed time, and waits for the
 * listed processes to end.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "NuvikCore/Wine/WineBackend.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// True once the process no longer runs (gone, or a zombie waiting for its parent).
bool processEnded(pid_t pid, std::chrono::milliseconds within) {
    const auto end = Clock::now() + within;
    for (;;) {
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH is required
        // because a refusal such as EPERM would mean that it still does.
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        // The third field of the stat file is the state. Reading by whitespace works while the
        // command name, the second field, has no spaces, as with sh, sleep and yes.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string field;
        std::string state;
        if (stat >> field >> field >> state && state == "Z")
            return true;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

struct VersionProbe : ::testing::Test {
    test::TempDir dir;

    // The path is the same on every call, so a new script replaces the previous one.
    fs::path script(const std::string& body) {
        const fs::path path = dir / "bin" / "wine";
        test::writeFile(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    // The process ids the script wrote, one a line.
    std::vector<pid_t> writtenPids() {
        std::vector<pid_t> pids;
        std::ifstream in(dir / "pids");
        for (pid_t pid; in >> pid;)
            pids.push_back(pid);
        return pids;
    }
};

TEST_F(VersionProbe, ReadsTheVersionFromStandardOutputOnly) {
    const fs::path wine = script("echo 'wine-8.0 (Debian 8.0~repack-4)'\necho wine-noise >&2\n");
    EXPECT_EQ(WineBackend::probeVersion(wine), "8.0 (Debian 8.0~repack-4)");
    // This script prints only when its first argument is --version, so a result proves that the
    // argument was passed.
    EXPECT_EQ(WineBackend::probeVersion(script("[ \"$1\" = --version ] && echo wine-9.1\n")), "9.1");
    EXPECT_EQ(WineBackend::probeVersion(script("echo 'Wine 9.0'\n")), std::nullopt);
}

TEST_F(VersionProbe, NothingWhenTheProgramCannotStart) {
    EXPECT_EQ(WineBackend::probeVersion(dir / "missing"), std::nullopt);
    test::writeFile(dir / "plain", "echo wine-9.0\n"); // not executable
    EXPECT_EQ(WineBackend::probeVersion(dir / "plain"), std::nullopt);
}

TEST_F(VersionProbe, EveryMisbehavingProgramIsStoppedByTheDeadlineAndLeavesNothingRunning) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> expected;
        bool reachesDeadline;
    };
    const std::string pids = (dir / "pids").string();
    const Case cases[] = {
        {"hangs", "echo $$ >> " + pids + "\nexec sleep 60\n", std::nullopt, true},
        {"ignores SIGTERM", "trap '' TERM\necho $$ >> " + pids + "\nwhile :; do sleep 1; done\n", std::nullopt, true},
        {"writes without end", "echo $$ >> " + pids + "\necho wine-1.0\nexec yes\n", std::nullopt, true},
        {"backgrounds a child holding the pipe", "sleep 60 &\necho $! >> " + pids + "\necho wine-1.5\n", "1.5", false},
        {"backgrounds a child that ignores SIGTERM",
         "sh -c \"trap '' TERM; echo \\$\\$ >> " + pids + "; while :; do sleep 1; done\" &\nsleep 0.2\necho wine-1.6\n",
         "1.6", false},
        {"writes 1 MB after its version", "echo wine-2.0\nhead -c 1048576 /dev/zero\n", "2.0", false},
        {"writes 1 MB on both streams", "head -c 1048576 /dev/zero >&2\necho wine-2.1\nhead -c 1048576 /dev/zero\n",
         "2.1", false},
    };
    constexpr auto timeout = 3000ms;
    constexpr auto grace = 300ms;
    for (const auto& c : cases) {
        // Ids from the case before must not be counted for this one.
        fs::remove(dir / "pids");
        const fs::path wine = script(c.body);
        const auto start = Clock::now();
        const auto version = WineBackend::probeVersion(wine, timeout, grace);
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(version, c.expected) << c.name;
        if (c.reachesDeadline) {
            EXPECT_GE(elapsed, timeout) << c.name;
        } else {
            EXPECT_LT(elapsed, timeout) << c.name << ": waited for the deadline";
        }
        // The upper limit is 3000 + 300 + 2000 ms, or 5.3 s, far below the 60 s that some scripts
        // would sleep.
        EXPECT_LT(elapsed, timeout + grace + 2s) << c.name;
        const auto left = writtenPids();
        // A script that should have recorded an id but did not would make the loop below pass
        // without checking anything.
        EXPECT_FALSE(left.empty() && c.body.find(pids) != std::string::npos) << c.name;
        for (pid_t pid : left)
            EXPECT_TRUE(processEnded(pid, 2000ms)) << c.name << ": process " << pid << " still runs";
    }
}

} // namespace
} // namespace nuvik
