/*
 * Runs shell commands through SoftwareUpdate::run and checks the merged output, the exit status or
 * signal, and the error for a missing tool.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Platform/SoftwareUpdate.h"

namespace nuvik {
namespace {

TEST(SoftwareUpdate, RunMergesBothStreamsAndKeepsTheStatus) {
    const auto result =
        SoftwareUpdate::run({"-c", "printf 'out\\n'; printf 'err\\n' >&2; printf 'more\\n'; exit 3"}, "/bin/sh");
    // The flag tells a signal from a normal exit, so 3 is an exit status here.
    EXPECT_EQ(result.termination, (ProcessTermination{false, 3}));
    EXPECT_EQ(result.output, "out\nerr\nmore\n");
}

TEST(SoftwareUpdate, RunReadsOutputLargerThanThePipe) {
    // Several megabytes would fill the pipe if the wait came before the read.
    const auto result = SoftwareUpdate::run({"-c", "head -c 4000000 /dev/zero | tr '\\0' x; echo"}, "/bin/sh");
    EXPECT_EQ(result.termination, (ProcessTermination{false, 0}));
    // Four million letters and the newline from echo.
    EXPECT_EQ(result.output.size(), 4'000'001u);
}

TEST(SoftwareUpdate, RunReportsAStopBySignal) {
    const auto result = SoftwareUpdate::run({"-c", "kill -TERM $$"}, "/bin/sh");
    // $$ is the shell's own process id, and 15 is SIGTERM.
    EXPECT_EQ(result.termination, (ProcessTermination{true, 15}));
}

TEST(SoftwareUpdate, MissingToolCannotBeStarted) {
    EXPECT_THROW(SoftwareUpdate::run({"--install-rosetta"}, "/nonexistent/softwareupdate"), ProcessStartError);
}

} // namespace
} // namespace nuvik
