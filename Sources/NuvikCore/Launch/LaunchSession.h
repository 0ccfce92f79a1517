// One child process (a game, wineboot, an installer...) with its output captured line by line,
// redacted, time-stamped into an optional log file and kept in memory, and the state it is in.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Launch/LaunchRecords.h"
#include "NuvikCore/Launch/OutputLineSplitter.h"
#include "NuvikCore/Platform/Process.h"

namespace nuvik {

struct LogLine {
    // stdout and stderr are also macros of the C library; glibc defines them as themselves.
    enum class Stream { stdout, stderr, nuvik };

    // The session's sequence number: 0 for the first line stored, never reused.
    std::int64_t id = 0;
    std::chrono::system_clock::time_point date;
    Stream stream = Stream::nuvik;
    // Without its terminator, carriage returns at both ends removed, redacted.
    std::string text;

    bool operator==(const LogLine&) const = default;
};

template <> struct EnumTraits<LogLine::Stream> {
    static constexpr std::pair<LogLine::Stream, std::string_view> raw[] = {
        {LogLine::Stream::stdout, "stdout"}, {LogLine::Stream::stderr, "stderr"}, {LogLine::Stream::nuvik, "nuvik"}};
};

// Whether a session's process runs, how it ended, or why it could not start.
class LaunchState {
public:
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Running {
        std::int32_t pid = 0;
        bool operator==(const Running&) const = default;
    };
    struct Exited {
        std::int32_t code = 0;
        bool operator==(const Exited&) const = default;
    };
    // The number of the signal; compare it with SIGKILL, SIGSEGV... never with a literal number.
    struct TerminatedBySignal {
        std::int32_t signal = 0;
        bool operator==(const TerminatedBySignal&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    using Value = std::variant<Idle, Running, Exited, TerminatedBySignal, Failed>;

    LaunchState() = default;
    static LaunchState idle() { return LaunchState(Idle{}); }
    static LaunchState running(std::int32_t pid) { return LaunchState(Running{pid}); }
    static LaunchState exited(std::int32_t code) { return LaunchState(Exited{code}); }
    static LaunchState terminatedBySignal(std::int32_t signal) { return LaunchState(TerminatedBySignal{signal}); }
    static LaunchState failed(std::string message) { return LaunchState(Failed{std::move(message)}); }

    const Value& value() const { return value_; }
    // The payload when the state is of that case, else null: `state.as<LaunchState::Exited>()`.
    template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }
    template <class Case> bool is() const { return std::holds_alternative<Case>(value_); }

    // "Running (pid 12)", "Exited normally (code 0)", "Exited with code 3", "Stopped (signal 9)",
    // "Failed to start: ...", "Not running".
    std::string summary() const;
    bool isRunning() const { return is<Running>(); }
    // Exited, stopped by a signal, or failed to start.
    bool isFinal() const { return !is<Idle>() && !is<Running>(); }

    bool operator==(const LaunchState&) const = default;

private:
    explicit LaunchState(Value value) : value_(std::move(value)) {}
    Value value_;
};

class LaunchSession : public std::enable_shared_from_this<LaunchSession> {
    struct Token {};

public:
    using LineHandler = std::function<void(const LogLine&)>;
    using StateHandler = std::function<void(const LaunchState&)>;

    // The most lines held in memory, and the most bytes of their texts; when either is passed the
    // oldest lines go. The log file keeps them all.
    static constexpr std::size_t maxLines = 20'000;
    static constexpr std::size_t maxKeptBytes = 4 * 1024 * 1024;
    // How long a launcher's ended process waits for its output to close before it counts as finished,
    // counted from the last output read: on a busy machine what it wrote may still be being read.
    static constexpr std::chrono::milliseconds readersGrace{2000};

    // An idle session: nothing runs and nothing is opened. Sessions are shared between threads and
    // only ever held through shared_ptr; their threads hold them weakly.
    static std::shared_ptr<LaunchSession> create(LaunchCommand command,
                                                 std::optional<std::filesystem::path> logFile = std::nullopt);
    LaunchSession(Token, LaunchCommand command, std::optional<std::filesystem::path> logFile);
    ~LaunchSession();
    LaunchSession(const LaunchSession&) = delete;
    LaunchSession& operator=(const LaunchSession&) = delete;

    // How long an ended launcher waits for its output to close (readersGrace unless set before
    // start(); tests shorten it rather than wait).
    void setReadersGrace(std::chrono::milliseconds grace);

    // Starts the process; throws NuvikError::launchFailed with the platform's reason when it cannot
    // be started (the session then is failed). A session starts at most once; a second call throws.
    void start();

    const LaunchCommand& command() const { return command_; }
    const std::optional<std::filesystem::path>& logFile() const { return logFile_; }
    // When the session was created: the time base of the log file.
    std::chrono::system_clock::time_point started() const { return startedAt_; }

    // The kept lines, oldest first. Lines whose ids start above 0 had older lines before them,
    // which only the log file still holds.
    std::vector<LogLine> lines() const;
    // The kept lines whose id is at least `firstID`: what a viewer that holds the lines before it
    // still lacks. Cheap when few lines are new; the readers' lock is never held while lines are copied.
    std::vector<LogLine> linesSince(std::int64_t firstID) const;
    LaunchState state() const;
    // The kept lines' texts joined with "\n".
    std::string fullLog() const;
    bool launcherHasExited() const;

    // Stores "[Nuvik] " + text as a line of the session's own stream.
    void note(std::string_view text);

    // SIGTERM now and SIGKILL after `grace` seconds if the process still runs; false when the
    // process is not running (never started, or already ended).
    bool stop(double grace);

    // Blocks until the session has reached its final state, or until `timeout` seconds have passed,
    // and returns the state at that moment. A session never started returns at once.
    LaunchState waitUntilExit(std::optional<double> timeout = std::nullopt) const;
    // Blocks without limit and returns the final state.
    LaunchState waitForExit() const { return waitUntilExit(std::nullopt); }
    // Waits like waitUntilExit(timeout); a process still running then is stopped (SIGTERM, SIGKILL
    // after `grace` seconds) and waited for a little longer. Returns the state the first wait ended with.
    LaunchState waitUntilExitOrStop(double timeout, double grace);

    // Replaceable at any time; a handler read just before a replacement may still be called once.
    // Handlers run on the thread that produced the line or state, with no lock held.
    LineHandler onLine() const;
    void setOnLine(LineHandler handler);
    StateHandler onStateChange() const;
    void setOnStateChange(StateHandler handler);

    // The log file's line start for a line stored `seconds` after the session's creation: "[   1.50s] ".
    static std::string fileLinePrefix(double seconds);

    // Drops the oldest of consecutive lines of one session until they fit in maxLines and
    // maxKeptBytes, as the session itself does; a copy kept elsewhere stays as bounded as the session.
    static void dropOldestBeyondBudget(std::vector<LogLine>& lines);

private:
    struct Batch;
    // Kept lines in blocks that are only ever appended to, so that a copy can be taken out of them
    // after the lock is released: the lock covers only taking the blocks and counts.
    struct LineBlock;
    struct LineSpan;
    std::vector<LineSpan> spansSince(std::int64_t firstID) const;
    friend struct SessionThreads;

    static constexpr std::size_t streamCount = 3;

    void openLogFile();
    void startReader(LogLine::Stream stream, FileDescriptor readEnd);
    [[noreturn]] void failToStart(const std::string& description);
    void setState(LaunchState state);

    // Bytes read from a stream, already decoded; splits them and stores the complete lines.
    void receive(LogLine::Stream stream, std::string_view text, Batch& batch);
    // Stores what the splitter made of a read: lines, bytes for the file only, cut notes.
    void storePieces(LogLine::Stream stream, Batch& batch);
    // Stores a stream's unterminated last line, if any.
    void flushStream(LogLine::Stream stream);
    // More of an over-long line: redacted and written to the log file only.
    void writeFileOnly(std::string text);
    // When the log file's buffer goes to the file: once it is full; now, without waiting for the
    // write; now, returning once it is written.
    enum class LogFlush { whenFull, handOver, written };
    class LogFileWriter;
    // Adds text for the log file to its buffer, and hands the buffer to the writer as `flush` says.
    void writeToLog(std::string_view text, LogFlush flush);
    // The same for lines of one read, each after `prefix` and ended with a line feed.
    void writeLinesToLog(std::string_view prefix, std::span<const OutputLineSplitter::PieceView> lines, LogFlush flush);
    // logLock_ is held.
    void writeLogBufferIfDue(LogFlush flush);
    // Hands the buffer over first when `bytes` more would not fit; logLock_ is held.
    void makeLogRoom(std::size_t bytes);
    void flushLog();
    // Stores the lines of one read (or one note), in order; their texts become what was stored.
    void storeLines(LogLine::Stream stream, std::span<OutputLineSplitter::PieceView> lines, Batch& batch);
    void storeLine(LogLine::Stream stream, std::string text);

    void readerEnded(LogLine::Stream stream);
    void leaveLogWriters();
    void handleTermination(ProcessTermination termination);
    void finish(const LaunchState& finalState);

    const LaunchCommand command_;
    const std::optional<std::filesystem::path> logFile_;
    const std::chrono::system_clock::time_point startedAt_;
    const std::chrono::steady_clock::time_point startedSteady_;

    // Held from numbering a batch of lines to handing them to the line handler, so the two output
    // readers hand lines over in the order they were numbered; recursive for a handler that adds a note.
    std::recursive_mutex deliveryLock_;
    // Guards everything down to the log lock.
    mutable std::mutex lock_;
    mutable std::condition_variable exitCondition_;
    std::condition_variable readersCondition_;
    std::shared_ptr<const LineHandler> onLine_;
    std::shared_ptr<const StateHandler> onStateChange_;
    std::deque<std::shared_ptr<LineBlock>> blocks_;
    // Lines at the start of the first block that are no longer kept.
    std::size_t frontDropped_ = 0;
    std::size_t keptLines_ = 0;
    std::size_t keptBytes_ = 0;
    LaunchState state_;
    std::int64_t nextID_ = 0;
    bool launcherExited_ = false;
    // The unterminated tail of each stream, bounded however long a line is.
    OutputLineSplitter splitters_[streamCount];
    bool startCalled_ = false;
    bool exitEntered_ = false;
    bool exitReleased_ = false;
    int activeReaders_ = 0;
    // Output reads received, so that the grace can tell output still arriving from a quiet pipe.
    std::uint64_t reads_ = 0;
    std::chrono::milliseconds readersGrace_ = readersGrace;
    // Runs once the last reader has ended (the late finish of a launcher whose children held the output).
    std::function<void()> readersCompletion_;
    std::shared_ptr<Process> process_;

    // Guards the log file's buffer and writer; never held together with lock_.
    std::mutex logLock_;
    std::shared_ptr<LogFileWriter> logWriter_;
    std::string logBuffer_;
    // Whether lines need formatting for the file at all; the file itself is checked under logLock_.
    std::atomic<bool> logOpen_{false};
    // One per reader plus one for the session until its final state; the file closes at zero.
    int logWriters_ = 0;
};

// Throws `error` with `how` the session ended and what it printed nested in it as its cause, for a
// log or a test to show, while the message stays the one users read.
[[noreturn]] void throwWithOutputOf(const LaunchSession& session, const std::string& how, const NuvikError& error);

} // namespace nuvik
