#include "NuvikCore/Launch/LaunchSession.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Launch/ArgumentParser.h"
#include "NuvikCore/Launch/EnvironmentValidator.h"
#include "NuvikCore/Launch/LogRedactor.h"
#include "NuvikCore/Launch/OutputLineSplitter.h"

namespace nuvik {

namespace {

constexpr std::string_view notePrefix = "[Nuvik] ";
constexpr std::size_t readBlockSize = 256 * 1024;
// The output pipes' room: a chatty child writes on while its reader is busy, and each read takes more
// at once. The system may grant less.
constexpr int pipeBytes = 1024 * 1024;
// A block of kept lines is closed at this many lines, or when its texts' room is full; a dropped
// line's memory is freed with its block, so the memory held stays within the budget plus one block.
constexpr std::size_t blockLines = 256;
// A block's room for texts: sized after the lines before it, between these bounds (or a single
// longer line's size).
constexpr std::size_t minBlockBytes = 4096;
constexpr std::size_t blockBytes = 256 * 1024;
// Log file text gathered before one write, while the output comes in whole blocks.
constexpr std::size_t logBufferBytes = 128 * 1024;

constexpr std::size_t streamIndex(LogLine::Stream stream) { return static_cast<std::size_t>(stream); }

std::string_view trimCarriageReturns(std::string_view text) {
    while (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    while (!text.empty() && text.front() == '\r')
        text.remove_prefix(1);
    return text;
}

template <class Handler, class Value> void callSafely(const Handler& handler, const Value& value) {
    // A throwing handler must not take down a reader thread (and with it the application).
    try {
        handler(value);
    } catch (...) {
    }
}

std::chrono::duration<double> clampedSeconds(double seconds) {
    if (!(seconds > 0))
        return std::chrono::duration<double>(0);
    return std::chrono::duration<double>(std::min(seconds, 1.0e7));
}

} // namespace

// The lines' texts share one allocation per block, so that storing a line allocates nothing.
struct LaunchSession::LineBlock {
    struct Entry {
        std::chrono::system_clock::time_point date;
        std::size_t offset;
        std::size_t size;
        LogLine::Stream stream;
    };

    LineBlock(std::int64_t first, std::size_t room) : firstID(first), capacity(room), text(new char[room]) {
        entries.reserve(blockLines);
    }
    const std::int64_t firstID;
    const std::size_t capacity;
    // Neither is ever reallocated: lines already stored stay where they are while more are added.
    const std::unique_ptr<char[]> text;
    std::vector<Entry> entries;
    std::size_t used = 0;

    bool fits(std::size_t bytes) const { return entries.size() < blockLines && capacity - used >= bytes; }
    std::size_t size() const { return entries.size(); }
    std::string_view textAt(std::size_t index) const {
        return {text.get() + entries[index].offset, entries[index].size};
    }
    LogLine lineAt(std::size_t index) const {
        const Entry& entry = entries[index];
        return LogLine{firstID + static_cast<std::int64_t>(index), entry.date, entry.stream,
                       std::string(textAt(index))};
    }
    void append(std::string_view line, LogLine::Stream stream, std::chrono::system_clock::time_point date) {
        if (!line.empty())
            std::memcpy(text.get() + used, line.data(), line.size());
        entries.push_back({date, used, line.size(), stream});
        used += line.size();
    }
};

// Writes the log file on a thread of its own, so that a busy stream's reader never waits for the
// disk. Full buffers queue up here, a few at most so that memory stays bounded, and are written in
// order; their memory comes back for the next ones. Without a thread it writes at once.
class LaunchSession::LogFileWriter {
public:
    // The thread never allocates: it would take a memory arena of its own for every session.
    explicit LogFileWriter(FileDescriptor file) : file_(std::move(file)) { spare_.reserve(maxSpare); }

    // Starts the thread; it holds the writer, never the session.
    static std::shared_ptr<LogFileWriter> open(FileDescriptor file) {
        auto writer = std::make_shared<LogFileWriter>(std::move(file));
        std::lock_guard guard(writer->mutex_);
        try {
            std::thread([writer] { writer->run(); }).detach();
            writer->threaded_ = true;
        } catch (const std::system_error&) {
        }
        return writer;
    }

    // Takes the buffer's text, leaving the buffer empty; with `wait`, returns once all text taken
    // so far is in the file.
    void submit(std::string& buffer, bool wait) {
        std::unique_lock guard(mutex_);
        if (!threaded_) {
            // A failed write loses the lines from the file only.
            if (file_ && !buffer.empty())
                writeAll(file_.get(), buffer);
            buffer.clear();
            return;
        }
        if (!buffer.empty()) {
            changed_.wait(guard, [&] { return queued_.size() < maxQueued; });
            queued_.push_back(std::move(buffer));
            buffer.clear();
            if (!spare_.empty()) {
                buffer.swap(spare_.back());
                spare_.pop_back();
            }
            changed_.notify_all();
        }
        if (wait)
            changed_.wait(guard, [&] { return queued_.empty() && !writing_; });
    }

    // Writes the rest and what is queued, ends the thread and closes the file.
    void close(std::string& rest) {
        submit(rest, true);
        std::unique_lock guard(mutex_);
        closed_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return !threaded_; });
        file_.reset();
        spare_.clear();
    }

private:
    static constexpr std::size_t maxQueued = 2;
    static constexpr std::size_t maxSpare = 1;

    void run() {
        std::unique_lock guard(mutex_);
        for (;;) {
            changed_.wait(guard, [&] { return !queued_.empty() || closed_; });
            if (queued_.empty())
                break;
            std::string buffer = std::move(queued_.front());
            queued_.pop_front();
            writing_ = true;
            guard.unlock();
            // A failed write loses the lines from the file only.
            writeAll(file_.get(), buffer);
            buffer.clear();
            guard.lock();
            writing_ = false;
            if (spare_.size() < maxSpare)
                spare_.push_back(std::move(buffer));
            changed_.notify_all();
        }
        threaded_ = false;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    FileDescriptor file_;
    std::deque<std::string> queued_;
    std::vector<std::string> spare_;
    bool threaded_ = false;
    bool writing_ = false;
    bool closed_ = false;
};

// Consecutive kept lines inside one block, as they were when the lock was held.
struct LaunchSession::LineSpan {
    std::shared_ptr<const LineBlock> block;
    std::size_t from;
    std::size_t count;
};

// What a reader reuses from one read to the next, so that a busy stream allocates little. The
// pieces' texts are views of the text read or of `owned`.
struct LaunchSession::Batch {
    std::vector<OutputLineSplitter::PieceView> pieces;
    // The texts the views show that are not the text read: lines begun in an earlier read, lines
    // that redaction changed, notes.
    std::deque<std::string> owned;
    std::vector<LogLine> delivered;
};

// The threads of a session. Each holds the session weakly and never touches it once it is gone.
struct SessionThreads {
    static void reader(std::weak_ptr<LaunchSession> weak, FileDescriptor fd, LogLine::Stream stream) {
        std::unique_ptr<char[]> buffer(new char[readBlockSize]);
        UTF8StreamDecoder decoder;
        std::string decoded;
        LaunchSession::Batch batch;
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer.get(), readBlockSize);
            if (n > 0) {
                // Without the session the bytes are dropped, but the pipe is still drained so
                // that the child never blocks on it.
                if (auto session = weak.lock()) {
                    session->receive(stream, decoder.decodeView(buffer.get(), static_cast<std::size_t>(n), decoded),
                                     batch);
                    // A short read found the pipe empty: the child is quiet for now, so what is
                    // buffered goes to the file. A busy child fills whole blocks, and the file
                    // gets them in large writes.
                    if (static_cast<std::size_t>(n) < readBlockSize)
                        session->flushLog();
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        fd.reset();
        if (auto session = weak.lock()) {
            decoded.clear();
            decoder.finish(decoded);
            if (!decoded.empty())
                session->receive(stream, decoded, batch);
            session->readerEnded(stream);
        }
    }

    static void termination(std::weak_ptr<LaunchSession> weak, std::future<std::shared_ptr<Process>> handOver) {
        std::shared_ptr<Process> process;
        try {
            process = handOver.get();
        } catch (const std::future_error&) {
            return;
        }
        if (!process)
            return;
        // Reaped whether or not the session still exists.
        const ProcessTermination termination = process->waitForTermination();
        if (auto session = weak.lock())
            session->handleTermination(termination);
    }

    // A stop that was asked for ends the process whether or not anyone still holds the session;
    // the process object refuses to signal a child that has already been reaped.
    static void killAfterGrace(std::shared_ptr<Process> process, double grace) {
        if (!process->waitUntilTerminated(clampedSeconds(grace)))
            process->signal(SIGKILL);
    }
};

std::string LaunchState::summary() const {
    struct Describe {
        std::string operator()(const Idle&) const { return "Not running"; }
        std::string operator()(const Running& s) const { return "Running (pid " + std::to_string(s.pid) + ")"; }
        std::string operator()(const Exited& s) const {
            return s.code == 0 ? "Exited normally (code 0)" : "Exited with code " + std::to_string(s.code);
        }
        std::string operator()(const TerminatedBySignal& s) const {
            return "Stopped (signal " + std::to_string(s.signal) + ")";
        }
        std::string operator()(const Failed& s) const { return "Failed to start: " + s.message; }
    };
    return std::visit(Describe{}, value_);
}

std::shared_ptr<LaunchSession> LaunchSession::create(LaunchCommand command,
                                                     std::optional<std::filesystem::path> logFile) {
    return std::make_shared<LaunchSession>(Token{}, std::move(command), std::move(logFile));
}

LaunchSession::LaunchSession(Token, LaunchCommand command, std::optional<std::filesystem::path> logFile)
    : command_(std::move(command)), logFile_(std::move(logFile)), startedAt_(std::chrono::system_clock::now()),
      startedSteady_(std::chrono::steady_clock::now()) {}

LaunchSession::~LaunchSession() {
    // A session released while its process still writes keeps what reached its buffer.
    std::lock_guard guard(logLock_);
    if (logWriter_)
        logWriter_->close(logBuffer_);
}

std::string LaunchSession::fileLinePrefix(double seconds) {
    char digits[64];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 2);
    const std::size_t length = ec == std::errc() ? static_cast<std::size_t>(end - digits) : 0;
    std::string prefix = "[";
    if (length < 7)
        prefix.append(7 - length, ' ');
    prefix.append(digits, length);
    prefix += "s] ";
    return prefix;
}

void LaunchSession::setReadersGrace(std::chrono::milliseconds grace) {
    std::lock_guard guard(lock_);
    readersGrace_ = grace;
}

void LaunchSession::start() {
    {
        std::lock_guard guard(lock_);
        if (startCalled_)
            throw NuvikError::launchFailed("the session has already been started");
        startCalled_ = true;
    }

    Process::Options options;
    options.executable = command_.executable;
    options.arguments = command_.arguments;
    options.workingDirectory = command_.workingDirectory;
    options.environment = Process::environment(EnvironmentValidator::blockedPrefixes, command_.environment);

    std::string setupError;
    Pipe output;
    Pipe error;
    try {
        output = Pipe::make();
        error = Pipe::make();
        ::fcntl(output.readEnd.get(), F_SETPIPE_SZ, pipeBytes);
        ::fcntl(error.readEnd.get(), F_SETPIPE_SZ, pipeBytes);
    } catch (const std::system_error& e) {
        setupError = e.code().message();
    }

    openLogFile();

    if (setupError.empty()) {
        try {
            startReader(LogLine::Stream::stdout, std::move(output.readEnd));
            startReader(LogLine::Stream::stderr, std::move(error.readEnd));
        } catch (const std::system_error& e) {
            setupError = e.code().message();
        }
    }
    // The termination thread exists before the child does, so a started child is always reaped.
    std::promise<std::shared_ptr<Process>> handOver;
    if (setupError.empty()) {
        try {
            std::thread(SessionThreads::termination, weak_from_this(), handOver.get_future()).detach();
        } catch (const std::system_error& e) {
            setupError = e.code().message();
        }
    }

    {
        std::lock_guard guard(lock_);
        exitEntered_ = true;
        ++logWriters_;
    }

    // A line break in a name or an argument must not start a line that reads as the program's own.
    storeLine(LogLine::Stream::nuvik,
              std::string(notePrefix) + "Starting " +
                  UnicodeText::escapingControlCharacters(command_.executable.filename().string() + " " +
                                                         ArgumentParser::join(command_.arguments)));
    for (const auto& text : command_.notes)
        storeLine(LogLine::Stream::nuvik, std::string(notePrefix) + text);

    if (!setupError.empty()) {
        output.writeEnd.reset();
        error.writeEnd.reset();
        failToStart(setupError);
    }

    options.standardOutput = output.writeEnd.get();
    options.standardError = error.writeEnd.get();
    std::shared_ptr<Process> process;
    try {
        process = Process::spawn(options);
    } catch (const std::exception& e) {
        handOver.set_value(nullptr);
        // Both readers see the end of their streams.
        output.writeEnd.reset();
        error.writeEnd.reset();
        failToStart(e.what());
    }
    // Only the child holds the write ends now, so the readers end when it (and its children) close them.
    output.writeEnd.reset();
    error.writeEnd.reset();

    {
        std::lock_guard guard(lock_);
        process_ = process;
    }
    setState(LaunchState::running(process->pid()));
    handOver.set_value(process);
}

void LaunchSession::openLogFile() {
    if (!logFile_)
        return;
    std::error_code ec;
    std::filesystem::create_directories(logFile_->parent_path(), ec);
    const int fd = ::open(logFile_->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    auto writer = LogFileWriter::open(FileDescriptor(fd));
    std::lock_guard guard(logLock_);
    logWriter_ = std::move(writer);
    logOpen_.store(true, std::memory_order_relaxed);
}

void LaunchSession::startReader(LogLine::Stream stream, FileDescriptor readEnd) {
    {
        std::lock_guard guard(lock_);
        ++activeReaders_;
        ++logWriters_;
    }
    try {
        std::thread(SessionThreads::reader, weak_from_this(), std::move(readEnd), stream).detach();
    } catch (...) {
        std::lock_guard guard(lock_);
        --activeReaders_;
        --logWriters_;
        throw;
    }
}

void LaunchSession::failToStart(const std::string& description) {
    storeLine(LogLine::Stream::nuvik,
              std::string(notePrefix) + "Failed to start: " + UnicodeText::escapingControlCharacters(description));
    setState(LaunchState::failed(description));
    {
        std::lock_guard guard(lock_);
        exitReleased_ = true;
    }
    exitCondition_.notify_all();
    leaveLogWriters();
    throw NuvikError::launchFailed(description);
}

void LaunchSession::setState(LaunchState state) {
    std::shared_ptr<const StateHandler> handler;
    {
        std::lock_guard guard(lock_);
        state_ = state;
        handler = onStateChange_;
    }
    if (handler && *handler)
        callSafely(*handler, state);
}

void LaunchSession::receive(LogLine::Stream stream, std::string_view text, Batch& batch) {
    batch.pieces.clear();
    batch.owned.clear();
    {
        std::lock_guard guard(lock_);
        ++reads_;
        splitters_[streamIndex(stream)].split(text, batch.pieces, batch.owned);
    }
    storePieces(stream, batch);
}

void LaunchSession::flushStream(LogLine::Stream stream) {
    Batch batch;
    {
        std::lock_guard guard(lock_);
        splitters_[streamIndex(stream)].finish(batch.pieces, batch.owned);
    }
    storePieces(stream, batch);
}

void LaunchSession::storePieces(LogLine::Stream stream, Batch& batch) {
    using Kind = OutputLineSplitter::Piece::Kind;
    // Each run of lines is stored in one go.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < batch.pieces.size(); ++i) {
        const auto& piece = batch.pieces[i];
        if (piece.kind == Kind::line)
            continue;
        storeLines(stream, std::span(batch.pieces).subspan(runStart, i - runStart), batch);
        runStart = i + 1;
        if (piece.kind == Kind::fileOnly) {
            writeFileOnly(std::string(piece.text));
        } else {
            storeLine(LogLine::Stream::nuvik, std::string(notePrefix) + "The line above was " +
                                                  std::to_string(piece.lineBytes) + " bytes long; only its first " +
                                                  std::to_string(OutputLineSplitter::maxLineBytes) +
                                                  " are kept here, the log file has all of it");
        }
    }
    storeLines(stream, std::span(batch.pieces).subspan(runStart), batch);
    batch.owned.clear();
}

void LaunchSession::writeFileOnly(std::string text) {
    if (!logOpen_.load(std::memory_order_relaxed))
        return;
    LogRedactor::redactInPlace(text, LogRedactor::homePath());
    std::string fileText =
        fileLinePrefix(std::chrono::duration<double>(std::chrono::steady_clock::now() - startedSteady_).count());
    fileText += text;
    fileText += '\n';
    writeToLog(fileText, LogFlush::whenFull);
}

void LaunchSession::writeToLog(std::string_view text, LogFlush flush) {
    std::lock_guard guard(logLock_);
    if (!logWriter_)
        return;
    makeLogRoom(text.size());
    logBuffer_ += text;
    writeLogBufferIfDue(flush);
}

void LaunchSession::makeLogRoom(std::size_t bytes) {
    // A buffer never grows past its size: what it holds goes first.
    if (!logBuffer_.empty() && logBuffer_.size() + bytes > logBufferBytes)
        logWriter_->submit(logBuffer_, false);
    if (logBuffer_.capacity() < logBufferBytes)
        logBuffer_.reserve(logBufferBytes);
}

void LaunchSession::writeLinesToLog(std::string_view prefix, std::span<const OutputLineSplitter::PieceView> lines,
                                    LogFlush flush) {
    std::lock_guard guard(logLock_);
    if (!logWriter_)
        return;
    std::size_t bytes = 0;
    for (const auto& line : lines)
        bytes += prefix.size() + line.text.size() + 1;
    makeLogRoom(bytes);
    // Each line's bytes are copied straight into place, without the checks of a string's appends.
    std::size_t at = logBuffer_.size();
    logBuffer_.resize(at + bytes);
    char* out = logBuffer_.data();
    for (const auto& line : lines) {
        const std::string_view text = line.text;
        std::memcpy(out + at, prefix.data(), prefix.size());
        at += prefix.size();
        if (!text.empty())
            std::memcpy(out + at, text.data(), text.size());
        at += text.size();
        out[at++] = '\n';
    }
    writeLogBufferIfDue(flush);
}

void LaunchSession::writeLogBufferIfDue(LogFlush flush) {
    if (flush != LogFlush::whenFull || logBuffer_.size() >= logBufferBytes)
        logWriter_->submit(logBuffer_, flush == LogFlush::written);
}

void LaunchSession::flushLog() {
    if (!logOpen_.load(std::memory_order_relaxed))
        return;
    writeToLog({}, LogFlush::handOver);
}

void LaunchSession::storeLine(LogLine::Stream stream, std::string text) {
    Batch batch;
    batch.owned.push_back(std::move(text));
    batch.pieces.push_back({OutputLineSplitter::Piece::Kind::line, batch.owned.back(), 0});
    storeLines(stream, batch.pieces, batch);
}

void LaunchSession::storeLines(LogLine::Stream stream, std::span<OutputLineSplitter::PieceView> lines, Batch& batch) {
    if (lines.empty())
        return;
    const std::string& home = LogRedactor::homePath();
    for (auto& line : lines) {
        std::string_view& text = line.text;
        text = trimCarriageReturns(text);
        // Most lines hold nothing to redact and are stored and written from where they were read.
        if (LogRedactor::mayChange(text, home)) {
            std::string& copy = batch.owned.emplace_back(text);
            LogRedactor::redactInPlace(copy, home);
            text = copy;
        }
    }
    // Lines of one read arrived together and share one time.
    const auto now = std::chrono::system_clock::now();
    const bool writesFile = logOpen_.load(std::memory_order_relaxed);

    std::shared_ptr<const LineHandler> handler;
    batch.delivered.clear();
    std::lock_guard delivery(deliveryLock_);
    {
        std::lock_guard guard(lock_);
        handler = onLine_;
        const bool delivers = handler && *handler;
        for (const auto& line : lines) {
            const std::string_view text = line.text;
            const std::size_t bytes = text.size();
            if (blocks_.empty() || !blocks_.back()->fits(bytes)) {
                // Room for as many lines again as the last block held, or twice its room when it filled up.
                std::size_t room = minBlockBytes;
                if (!blocks_.empty()) {
                    const LineBlock& last = *blocks_.back();
                    room = last.size() >= blockLines ? last.used + last.used / 4 : 2 * last.capacity;
                }
                room = std::max(std::clamp(room, minBlockBytes, blockBytes), bytes);
                blocks_.push_back(std::make_shared<LineBlock>(nextID_, room));
            }
            LineBlock& block = *blocks_.back();
            block.append(text, stream, now);
            ++nextID_;
            ++keptLines_;
            keptBytes_ += bytes;
            if (delivers)
                batch.delivered.push_back(block.lineAt(block.size() - 1));
        }
        // The newest line always stays.
        while (keptLines_ > 1 && (keptLines_ > maxLines || keptBytes_ > maxKeptBytes)) {
            const LineBlock& front = *blocks_.front();
            keptBytes_ -= front.entries[frontDropped_].size;
            --keptLines_;
            if (++frontDropped_ == front.size()) {
                // A copier may still read the block's lines: they are freed with its last reference.
                blocks_.pop_front();
                frontDropped_ = 0;
            }
        }
    }

    // The program's own notes reach the file at once; output waits for the end of the read burst.
    if (writesFile) {
        const std::string prefix =
            fileLinePrefix(std::chrono::duration<double>(std::chrono::steady_clock::now() - startedSteady_).count());
        writeLinesToLog(prefix, lines, stream == LogLine::Stream::nuvik ? LogFlush::written : LogFlush::whenFull);
    }

    for (const auto& line : batch.delivered)
        callSafely(*handler, line);
    batch.delivered.clear();
}

void LaunchSession::readerEnded(LogLine::Stream stream) {
    std::function<void()> completion;
    bool released = false;
    {
        std::lock_guard guard(lock_);
        released = exitReleased_;
    }
    // After the final state nothing else flushes this stream, so its last unterminated text would be lost.
    if (released)
        flushStream(stream);
    {
        std::lock_guard guard(lock_);
        --activeReaders_;
        if (activeReaders_ == 0)
            completion = std::exchange(readersCompletion_, nullptr);
    }
    readersCondition_.notify_all();
    if (completion)
        completion();
    leaveLogWriters();
}

void LaunchSession::leaveLogWriters() {
    bool last = false;
    {
        std::lock_guard guard(lock_);
        last = --logWriters_ == 0;
    }
    if (!last)
        return;
    std::lock_guard guard(logLock_);
    logOpen_.store(false, std::memory_order_relaxed);
    if (logWriter_)
        logWriter_->close(logBuffer_);
    logWriter_.reset();
    logBuffer_.clear();
    logBuffer_.shrink_to_fit();
}

void LaunchSession::handleTermination(ProcessTermination termination) {
    const LaunchState finalState = termination.bySignal ? LaunchState::terminatedBySignal(termination.status)
                                                        : LaunchState::exited(termination.status);
    bool readersDone = false;
    {
        std::unique_lock guard(lock_);
        launcherExited_ = true;
        // A launcher that does not wait for its children finishes once its output is quiet for the
        // grace; one that does waits for the readers below anyway. A child left behind that never
        // stops writing must not keep the session running, so the quiet is awaited a bounded time.
        constexpr int mostGraces = 15;
        for (std::uint64_t seen = reads_, round = 1;; seen = reads_, ++round) {
            readersDone = readersCondition_.wait_for(guard, readersGrace_, [&] { return activeReaders_ == 0; });
            if (readersDone || reads_ == seen || command_.waitsForChildProcesses || round == mostGraces)
                break;
        }
    }
    if (readersDone || !command_.waitsForChildProcesses) {
        finish(finalState);
        return;
    }
    storeLine(LogLine::Stream::nuvik, std::string(notePrefix) + "Launcher exited (" +
                                          UnicodeText::asciiLowercased(finalState.summary()) +
                                          "); the game is still running");
    bool finishNow = false;
    {
        std::lock_guard guard(lock_);
        if (activeReaders_ == 0) {
            finishNow = true;
        } else {
            readersCompletion_ = [weak = weak_from_this(), finalState] {
                if (auto session = weak.lock())
                    session->finish(finalState);
            };
        }
    }
    if (finishNow)
        finish(finalState);
}

void LaunchSession::finish(const LaunchState& finalState) {
    for (const auto stream : {LogLine::Stream::stdout, LogLine::Stream::stderr})
        flushStream(stream);
    storeLine(LogLine::Stream::nuvik, std::string(notePrefix) + finalState.summary());
    setState(finalState);
    {
        std::lock_guard guard(lock_);
        exitReleased_ = true;
    }
    exitCondition_.notify_all();
    leaveLogWriters();
}

std::vector<LaunchSession::LineSpan> LaunchSession::spansSince(std::int64_t firstID) const {
    std::vector<LineSpan> spans;
    std::lock_guard guard(lock_);
    // Newest block first, back to the first one that holds wanted lines.
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
        const LineBlock& block = **it;
        const std::int64_t blockEnd = block.firstID + static_cast<std::int64_t>(block.size());
        if (blockEnd <= firstID)
            break;
        std::size_t from = it + 1 == blocks_.rend() ? frontDropped_ : 0;
        if (firstID > block.firstID)
            from = std::max(from, static_cast<std::size_t>(firstID - block.firstID));
        if (from < block.size())
            spans.push_back({*it, from, block.size() - from});
    }
    std::reverse(spans.begin(), spans.end());
    return spans;
}

std::vector<LogLine> LaunchSession::linesSince(std::int64_t firstID) const {
    const std::vector<LineSpan> spans = spansSince(firstID);
    std::size_t count = 0;
    for (const auto& span : spans)
        count += span.count;
    std::vector<LogLine> result;
    result.reserve(count);
    for (const auto& span : spans) {
        for (std::size_t i = span.from; i < span.from + span.count; ++i)
            result.push_back(span.block->lineAt(i));
    }
    return result;
}

std::vector<LogLine> LaunchSession::lines() const { return linesSince(0); }

void LaunchSession::dropOldestBeyondBudget(std::vector<LogLine>& lines) {
    std::size_t bytes = 0;
    for (const auto& line : lines)
        bytes += line.text.size();
    std::size_t drop = 0;
    while (lines.size() - drop > 1 && (lines.size() - drop > maxLines || bytes > maxKeptBytes))
        bytes -= lines[drop++].text.size();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(drop));
}

LaunchState LaunchSession::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

std::string LaunchSession::fullLog() const {
    const std::vector<LineSpan> spans = spansSince(0);
    std::size_t size = 0;
    for (const auto& span : spans) {
        for (std::size_t i = span.from; i < span.from + span.count; ++i)
            size += span.block->entries[i].size + 1;
    }
    std::string result;
    result.reserve(size);
    bool first = true;
    for (const auto& span : spans) {
        for (std::size_t i = span.from; i < span.from + span.count; ++i) {
            if (!first)
                result += '\n';
            first = false;
            result += span.block->textAt(i);
        }
    }
    return result;
}

bool LaunchSession::launcherHasExited() const {
    std::lock_guard guard(lock_);
    return launcherExited_;
}

void LaunchSession::note(std::string_view text) {
    storeLine(LogLine::Stream::nuvik, std::string(notePrefix) + std::string(text));
}

bool LaunchSession::stop(double grace) {
    std::shared_ptr<Process> process;
    {
        std::lock_guard guard(lock_);
        process = process_;
    }
    if (!process || process->hasTerminated())
        return false;
    note("Stop requested");
    process->signal(SIGTERM);
    try {
        std::thread(SessionThreads::killAfterGrace, process, grace).detach();
    } catch (const std::system_error&) {
        // Without a thread for the delay the process still got SIGTERM.
    }
    return true;
}

LaunchState LaunchSession::waitUntilExit(std::optional<double> timeout) const {
    std::unique_lock guard(lock_);
    const auto released = [&] { return !exitEntered_ || exitReleased_; };
    if (timeout && *timeout < 1.0e7) {
        exitCondition_.wait_for(guard, clampedSeconds(*timeout), released);
    } else {
        exitCondition_.wait(guard, released);
    }
    return state_;
}

LaunchSession::LineHandler LaunchSession::onLine() const {
    std::lock_guard guard(lock_);
    return onLine_ ? *onLine_ : LineHandler();
}

void LaunchSession::setOnLine(LineHandler handler) {
    auto shared = handler ? std::make_shared<const LineHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(lock_);
    onLine_ = std::move(shared);
}

LaunchSession::StateHandler LaunchSession::onStateChange() const {
    std::lock_guard guard(lock_);
    return onStateChange_ ? *onStateChange_ : StateHandler();
}

void LaunchSession::setOnStateChange(StateHandler handler) {
    auto shared = handler ? std::make_shared<const StateHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(lock_);
    onStateChange_ = std::move(shared);
}

LaunchState LaunchSession::waitUntilExitOrStop(double timeout, double grace) {
    const LaunchState state = waitUntilExit(timeout);
    if (state.isRunning()) {
        stop(grace);
        waitUntilExit(grace + 5);
    }
    return state;
}

void throwWithOutputOf(const LaunchSession& session, const std::string& how, const NuvikError& error) {
    try {
        throw std::runtime_error(how + "\n" + session.fullLog());
    } catch (const std::runtime_error&) {
        std::throw_with_nested(error);
    }
}

} // namespace nuvik
