// The one process layer: children started with posix_spawn and an explicit environment, close-on-exec
// pipes, the null device as standard input, and reaping of our own process ids only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace nuvik {

// An owned file descriptor, closed on destruction.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Both ends are close-on-exec, so no child inherits a pipe meant for another.
struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
    // Throws std::system_error.
    static Pipe make();
};

// Why a child could not be started, in the platform's words.
class ProcessStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a child ended.
struct ProcessTermination {
    bool bySignal = false;
    // The exit status, or the number of the signal that ended it.
    int status = 0;
    bool operator==(const ProcessTermination&) const = default;
};

class Process {
public:
    struct Options {
        std::filesystem::path executable;
        // Without the program name, which is the executable's path.
        std::vector<std::string> arguments;
        // "NAME=value" entries: the child's whole environment.
        std::vector<std::string> environment;
        std::optional<std::filesystem::path> workingDirectory;
        // Descriptors that become the child's standard output and error; -1 gives the null device.
        int standardOutput = -1;
        int standardError = -1;
        // Starts the child as the leader of a process group of its own, so that what it leaves
        // behind can be stopped with it (signalGroup).
        bool newProcessGroup = false;
    };

    // Starts the child. Throws ProcessStartError when it cannot be started (no such file, no right
    // to run it, no such working folder...).
    static std::shared_ptr<Process> spawn(const Options& options);

    // This process's environment, less every variable whose name starts with one of the prefixes,
    // with `overrides` laid over it (an override wins for a name present in both).
    static std::vector<std::string> environment(std::span<const std::string_view> blockedPrefixes,
                                                const std::map<std::string, std::string>& overrides);

    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }

    // Sends the signal only while the child is ours and not yet reaped, so that a process id the
    // system has already handed to another process is never hit. False when it was not sent.
    bool signal(int signalNumber);
    // The same for the child's whole process group (started with newProcessGroup). While the child
    // is not reaped its id names the group, so the signal reaches only what it started.
    bool signalGroup(int signalNumber);

    // Whether the child has ended, without reaping it.
    bool hasExited() const;
    // Waits at most `timeout` for the child to end, without reaping it; whether it has.
    bool waitForExit(std::chrono::milliseconds timeout) const;

    // Blocks until the child ends, reaps it and says how it ended. Called by one thread only.
    ProcessTermination waitForTermination();

    // Whether the child has been reaped.
    bool hasTerminated() const;
    // Blocks until the child has been reaped or the time is up; true when reaped.
    bool waitUntilTerminated(std::chrono::duration<double> timeout) const;

private:
    explicit Process(pid_t pid) : pid_(pid) {}

    const pid_t pid_;
    mutable std::mutex mutex_;
    mutable std::condition_variable reapedCondition_;
    bool reaped_ = false;
};

} // namespace nuvik
