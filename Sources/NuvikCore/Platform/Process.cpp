/*
 * Starts a child with posix_spawn and follows it until it is reaped. A zombie keeps its process
 * id, so the code separates noticing the end from reaping: hasExited and waitForExit only look,
 * while waitForTermination collects the status. The mutex covers both the reaping and the reaped_
 * flag, which lets the signal methods rely on the id while they hold it. Threads in
 * waitUntilTerminated sleep until waitForTermination sets that flag, so some thread has to call
 * it.
 */
#include "NuvikCore/Platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nuvik {

namespace {

std::string describeErrno(int error) { return std::system_category().message(error); }

// Keeps a descriptor clear of 0, 1 and 2, which a later dup2 in the child would otherwise clobber
// when this process runs without standard streams.
int aboveStandardStreams(int fd) {
    // The caller gives up fd in every case: it comes back unchanged, is replaced by a duplicate,
    // or is closed before the throw.
    if (fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // Saved now because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (moved < 0)
        throw std::system_error(error, std::system_category(), "fcntl");
    return moved;
}

// Ties the two spawn objects to a scope, so that each throw in spawn still destroys them. Copying
// is barred because both copies would destroy the same objects.
class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnAttributes() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

void FileDescriptor::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

Pipe Pipe::make() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::system_category(), "pipe2");
    Pipe pipe;
    try {
        // If this throws, the read end is already closed, but nothing owns the write end yet, so
        // the handler closes it.
        pipe.readEnd = FileDescriptor(aboveStandardStreams(fds[0]));
    } catch (...) {
        ::close(fds[1]);
        throw;
    }
    // A throw here needs no handler: the helper has closed the write end, and the destructor of
    // pipe closes the read end.
    pipe.writeEnd = FileDescriptor(aboveStandardStreams(fds[1]));
    return pipe;
}

std::vector<std::string> Process::environment(std::span<const std::string_view> blockedPrefixes,
                                              const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        // Entries without a name or an equals sign cannot be matched or overridden, so they are
        // dropped.
        if (equals == std::string_view::npos || equals == 0)
            continue;
        const std::string_view name = text.substr(0, equals);
        bool blocked = false;
        for (const auto prefix : blockedPrefixes) {
            if (name.starts_with(prefix)) {
                blocked = true;
                break;
            }
        }
        // Skipping overridden names here keeps each from appearing twice. Overrides are not
        // checked against the prefixes: with "LD_" blocked, an override of LD_PRELOAD still
        // reaches the child.
        if (blocked || overrides.contains(std::string(name)))
            continue;
        result.emplace_back(text);
    }
    for (const auto& [name, value] : overrides)
        result.push_back(name + "=" + value);
    return result;
}

std::shared_ptr<Process> Process::spawn(const Options& options) {
    // The child resolves a relative path after changing folder; resolve it against ours, as the
    // caller meant it.
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::absolute(options.executable, ec);
    if (ec || options.executable.empty()) {
        throw ProcessStartError(options.executable.string() + ": " + describeErrno(ENOENT));
    }
    // Checked up front so that the error names the folder; posix_spawn returns a single code,
    // which would be reported against the program.
    if (options.workingDirectory) {
        struct stat info {};
        if (::stat(options.workingDirectory->c_str(), &info) != 0) {
            throw ProcessStartError(options.workingDirectory->string() + ": " + describeErrno(errno));
        }
        if (!S_ISDIR(info.st_mode)) {
            throw ProcessStartError(options.workingDirectory->string() + ": " + describeErrno(ENOTDIR));
        }
    }

    SpawnAttributes spawn;
    // Ignored signals and blocked masks survive exec; a child must not inherit ours.
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    ::posix_spawnattr_setsigmask(&spawn.attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // Group 0 means a new group numbered like the child, which is the id signalGroup negates.
    if (options.newProcessGroup) {
        ::posix_spawnattr_setpgroup(&spawn.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(&spawn.attributes, flags);

    ::posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The actions run in the order they are added, and descriptor 0 has been replaced by this
    // point, so callers pass descriptors above 2, as Pipe::make supplies. The duplicate does not
    // carry close-on-exec and so survives into the program.
    const auto attach = [&](int fd, int target) {
        if (fd >= 0) {
            ::posix_spawn_file_actions_adddup2(&spawn.actions, fd, target);
        } else {
            ::posix_spawn_file_actions_addopen(&spawn.actions, target, "/dev/null", O_WRONLY, 0);
        }
    };
    attach(options.standardOutput, STDOUT_FILENO);
    attach(options.standardError, STDERR_FILENO);
    // Only the three standard streams reach the child, whatever else this process holds open
    // without close-on-exec.
    ::posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    if (options.workingDirectory) {
        ::posix_spawn_file_actions_addchdir_np(&spawn.actions, options.workingDirectory->c_str());
    }

    const std::string program = executable.string();
    // These arrays borrow the text of program and options, which must stay unchanged until
    // posix_spawn returns. The two extra places are for the program name and the closing null.
    std::vector<char*> argv;
    argv.reserve(options.arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : options.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(options.environment.size() + 1);
    for (const auto& entry : options.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    // The error is the return value, not errno. The path is used as given, without a PATH search.
    const int rc = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attributes, argv.data(), envp.data());
    if (rc != 0)
        throw ProcessStartError(program + ": " + describeErrno(rc));
    return std::shared_ptr<Process>(new Process(pid));
}

// Destruction neither stops nor reaps the child; without waitForTermination it runs on, and stays
// a zombie once it ends.
Process::~Process() = default;

bool Process::signal(int signalNumber) {
    std::lock_guard guard(mutex_);
    // Until we reap it, the child's id stays ours (a zombie keeps it), so the signal cannot reach a stranger.
    if (reaped_)
        return false;
    return ::kill(pid_, signalNumber) == 0;
}

// A negative id addresses the whole group. Once the leader is reaped this refuses, even if other
// members still run, so stop them before waitForTermination collects it.
bool Process::signalGroup(int signalNumber) {
    std::lock_guard guard(mutex_);
    if (reaped_)
        return false;
    return ::kill(-pid_, signalNumber) == 0;
}

bool Process::hasExited() const {
    std::lock_guard guard(mutex_);
    if (reaped_)
        return true;
    // Must start zeroed: with WNOHANG, waitid also succeeds when the child still runs, and only a
    // non-zero si_pid tells the two apart.
    siginfo_t info{};
    // A failure such as ECHILD means there is no child left to wait for, which counts as ended; an
    // interrupted call proves nothing.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid != 0;
}

bool Process::waitForExit(std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    FileDescriptor exitEvent;
    {
        std::lock_guard guard(mutex_);
        // Opened while the id is still ours (not reaped), so it cannot name another process.
        if (!reaped_)
            exitEvent.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    }
    if (exitEvent) {
        // The descriptor becomes readable the moment the child ends.
        for (;;) {
            // Rounded up so that 0.4 ms left waits 1 ms instead of spinning or returning early.
            // Below, a passed deadline is clamped to 0, since poll takes a negative timeout as no
            // limit.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd fd{exitEvent.get(), POLLIN, 0};
            const int ready = ::poll(&fd, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (ready >= 0 || errno != EINTR)
                break;
        }
        // Asks for the child's state whether poll saw an event, timed out or failed, so the result
        // never rests on poll alone.
        return hasExited();
    }
    // Without process descriptors: look again soon, then less often.
    int wait = 1;
    // A child already reaped also comes here, and the first test returns true. Otherwise the
    // pauses run 1, 2, 4, 8, 16, 32 and then 50 ms, each cut to the time left.
    while (!hasExited()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(wait, left)));
        wait = std::min(wait * 2, 50);
    }
    return true;
}

ProcessTermination Process::waitForTermination() {
    // Wait without reaping, so that signal() never races a reaped, reusable id.
    siginfo_t info{};
    // Waits without the lock, so other threads can still signal or query the child while it runs.
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0)
            break;
        if (errno == EINTR)
            continue;
        // Someone else reaped it (or children are reaped automatically): the status is lost.
        {
            std::lock_guard guard(mutex_);
            // Set even though the status is unknown, so that signals are refused from now on and
            // waiters wake.
            reaped_ = true;
        }
        reapedCondition_.notify_all();
        return {false, -1};
    }
    int status = 0;
    pid_t reaped = -1;
    {
        // The child has already ended, so the lock is held only briefly. Reaping and setting the
        // flag under one lock leaves no moment when signal could use a freed id.
        std::lock_guard guard(mutex_);
        do {
            reaped = ::waitpid(pid_, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        reaped_ = true;
    }
    reapedCondition_.notify_all();
    if (reaped < 0)
        return {false, -1};
    if (WIFSIGNALED(status))
        return {true, WTERMSIG(status)};
    // Exit status 3 gives {false, 3}, death by SIGKILL gives {true, 9}, and a lost status gives
    // {false, -1}.
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

bool Process::hasTerminated() const {
    std::lock_guard guard(mutex_);
    return reaped_;
}

bool Process::waitUntilTerminated(std::chrono::duration<double> timeout) const {
    std::unique_lock guard(mutex_);
    // The predicate is tested before sleeping too, so a child reaped earlier returns true at once.
    return reapedCondition_.wait_for(guard, timeout, [&] { return reaped_; });
}

} // namespace nuvik
