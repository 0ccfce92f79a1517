/*
 * Runs the tool with this process's full environment, gathers its output through a single pipe
 * until the end, and then reaps it for the exit status.
 */
#include "NuvikCore/Platform/SoftwareUpdate.h"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace nuvik::SoftwareUpdate {

Result run(const std::vector<std::string>& arguments, const std::filesystem::path& executable) {
    Pipe pipe;
    try {
        pipe = Pipe::make();
    } catch (const std::system_error& e) {
        // Turned into the start error, so callers handle one type whether the pipe or the spawn
        // failed.
        throw ProcessStartError(executable.string() + ": " + e.code().message());
    }

    Process::Options options;
    options.executable = executable;
    options.arguments = arguments;
    options.environment = Process::environment({}, {});
    options.standardOutput = pipe.writeEnd.get();
    options.standardError = pipe.writeEnd.get();
    const auto process = Process::spawn(options);
    // Only the child holds the write end now, so the read below ends when it closes it.
    pipe.writeEnd.reset();

    Result result;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(pipe.readEnd.get(), buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // Zero means that every write end is closed, including those of the tool's own
            // children. A read error also stops the loop and keeps the output so far; an
            // interrupted read is retried.
            break;
        }
    }
    result.termination = process->waitForTermination();
    return result;
}

} // namespace nuvik::SoftwareUpdate
