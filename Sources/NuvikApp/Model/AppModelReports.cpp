// Getting files in and out for the diagnostics and editing pages: thread backtraces of a running
// game, the diagnostic report, the benchmark store read afresh, and the file panels.
#include "NuvikApp/Model/AppModel.h"

#include <chrono>

#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikApp/Platform/RevealInFileManager.h"
#include "NuvikCore/Diagnostics/DiagnosticReport.h"
#include "NuvikCore/Diagnostics/Preflight.h"
#include "NuvikCore/Wine/FreezeCapture.h"

namespace nuvik {

namespace {
constexpr double backtraceTimeoutSeconds = 120;
constexpr int reportTailLines = 400;
} // namespace

// Does nothing unless the session exists, is running and has a log file, since the report's path
// is derived from that log. The file is reserved before the background work starts, so a failure
// there is shown at once and nothing is launched.
void AppModel::saveThreadBacktraces(const Uuid& id) {
    auto found = sessions_.find(id);
    if (found == sessions_.end())
        return;
    std::shared_ptr<LaunchSession> session = found->second;
    if (!session->state().isRunning() || !session->logFile())
        return;
    // Reserved (created empty) so that a second request in the same second gets a file of its own.
    std::filesystem::path file;
    try {
        file = FreezeCapture::reserveReportURL(*session->logFile(), std::chrono::system_clock::now());
    } catch (const std::exception& error) {
        showError(error, QStringLiteral("Could not save thread backtraces"));
        return;
    }
    session->note("Saving every thread\u2019s backtrace to " + file.filename().string());
    // The command is read from the session here, before the work is handed over, and both closures
    // hold their own copy of the path. The worker therefore touches neither the session nor the
    // model; errors and the reveal are handled in the second closure.
    runInBackground(
        lifetime_,
        [command = session->command(), file] { FreezeCapture::capture(command, file, backtraceTimeoutSeconds); },
        [this, file](Outcome<Done>& outcome) {
            if (outcome.failed()) {
                showError(outcome.error(), QStringLiteral("Could not save thread backtraces"));
                return;
            }
            revealInFileManager(file);
        },
        BackgroundLane::longWait);
}

std::vector<DiagnosticFinding> AppModel::freshFindings(const Game& game, const std::optional<WineRuntime>& runtime,
                                                       const std::optional<WinePrefix>& prefix) {
    return DiagnosticService::preflight(game, runtime, prefix);
}

// Uses the state, findings and log lines the model already holds, and runs a preflight only when
// no findings are stored for the game.
void AppModel::exportReport(const Game& game, const std::filesystem::path& url) {
    const std::optional<WineRuntime> gameRuntime = runtime(game);
    const std::optional<WinePrefix> environment = prefix(game.prefixID);
    std::optional<LaunchState> state;
    if (auto known = states_.find(game.id); known != states_.end())
        state = known->second;
    std::vector<DiagnosticFinding> gameFindings;
    // A stored but empty list counts as known: the check ran and found nothing, so it is not
    // repeated.
    if (auto known = findings_.find(game.id); known != findings_.end())
        gameFindings = known->second;
    else
        gameFindings = freshFindings(game, gameRuntime, environment);
    std::string log;
    if (auto known = logs_.find(game.id); known != logs_.end()) {
        for (std::size_t i = 0; i < known->second.size(); ++i) {
            // The newline goes between lines only, so "a" and "b" become "a\nb" with none at the
            // end. A game without a log gives an empty string.
            if (i > 0)
                log += '\n';
            log += known->second[i].text;
        }
    }
    try {
        DiagnosticReport(game, gameRuntime, environment, state, std::move(gameFindings), log, reportTailLines)
            .write(url);
    } catch (const std::exception& error) {
        showError(error, QStringLiteral("Export failed"));
    }
}

// A missing panel, a cancelled one and an empty choice all give nullopt. The empty check must come
// before front(), which is undefined on an empty vector.
std::optional<std::filesystem::path> AppModel::chooseFile(const QStringList& types, const QString& prompt) {
    if (!services_.openPanel)
        return std::nullopt;
    OpenPanelRequest request;
    request.prompt = prompt;
    request.extensions = types;
    auto chosen = services_.openPanel(request);
    if (!chosen || chosen->empty())
        return std::nullopt;
    return chosen->front();
}

std::optional<std::filesystem::path> AppModel::chooseSaveLocation(const QString& name) {
    if (!services_.savePanel)
        return std::nullopt;
    return services_.savePanel(name);
}

void AppModel::reloadBenchmarks() {
    // The old store is destroyed by this assignment, so no reference into it may be kept across a
    // reload. The list is then set from the new one.
    benchmarkStore_ = std::make_unique<BenchmarkStore>(supportDirectory() / BenchmarkStore::fileName);
    setBenchmarks(benchmarkStore_->runs());
}

} // namespace nuvik
