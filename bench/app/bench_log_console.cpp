// Appending a session's 20,000 lines to the log console, 1,000 at a time with a frame drawn after
// each batch, against QPlainTextEdit::appendPlainText of the same lines in the same run.
#include "NuvikApp/Kit/LogConsole.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikCore/Launch/LaunchSession.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<nuvik::LogLine> sessionLines(int count) {
    std::vector<nuvik::LogLine> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        nuvik::LogLine line;
        line.id = i;
        line.stream = i % 7 == 0 ? nuvik::LogLine::Stream::stderr : nuvik::LogLine::Stream::stdout;
        // The parentheses keep the choice of prefix apart from the rest; without them + would bind
        // tighter than ?: and the suffix would go to the second prefix alone.
        line.text =
            (i % 13 == 0 ? "0024:err:module:import_dll Library d3dx9_" : "0024:fixme:ntdll:NtQuerySystemInfo ") +
            std::to_string(i) + " class " + std::string(static_cast<std::size_t>(i % 40), 'x');
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

int main(int argc, char* argv[]) {
    // Must run before QApplication is constructed, which is when Qt picks its platform plugin. A
    // platform set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    nuvik::Theme::applyTheme(app);
    // total has to be a multiple of batch, because each step takes a full batch from the source
    // without checking for its end.
    constexpr int total = 20'000, batch = 1'000, rounds = 3;
    const std::vector<nuvik::LogLine> all = sessionLines(total);
    // Converted ahead of the timing, so the reference is not charged for turning std::string into
    // QString.
    std::vector<QString> texts;
    for (const auto& line : all) {
        texts.push_back(QString::fromStdString(line.text));
    }

    double consoleBest = 1e300, plainBest = 1e300;
    for (int round = 0; round < rounds; ++round) {
        {
            // A new widget per round, so each round starts empty; the block destroys it before the
            // other side is timed.
            nuvik::LogConsole console;
            console.resize(900, 500);
            console.show();
            std::vector<nuvik::LogLine> shown;
            // Keeps the growth of this vector from reallocating inside the timed loop.
            shown.reserve(total);
            const auto start = Clock::now();
            for (int from = 0; from < total; from += batch) {
                shown.insert(shown.end(), all.begin() + from, all.begin() + from + batch);
                // The console is given the whole list so far, not just the new batch: 1,000 lines,
                // then 2,000, up to 20,000, which makes 210,000 lines over the 20 calls.
                console.setLines(shown);
                // repaint() paints at once. update() would only post a request, and no event loop
                // runs here to serve it.
                console.repaint();
            }
            consoleBest =
                std::min(consoleBest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        {
            QPlainTextEdit edit;
            edit.setReadOnly(true);
            edit.setFont(nuvik::Theme::font(11, QFont::Normal, true));
            edit.resize(900, 500);
            edit.show();
            const auto start = Clock::now();
            for (int from = 0; from < total; from += batch) {
                for (int i = from; i < from + batch; ++i) {
                    edit.appendPlainText(texts[static_cast<std::size_t>(i)]);
                }
                edit.repaint();
            }
            plainBest = std::min(plainBest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    const double perBatchConsole = consoleBest / (total / batch);
    const double perBatchPlain = plainBest / (total / batch);
    std::printf("log console: %.3f ms per 1,000 appended lines (20,000 lines, a frame per batch)\n", perBatchConsole);
    std::printf("QPlainTextEdit::appendPlainText: %.3f ms per 1,000 lines\n", perBatchPlain);
    std::printf("ratio (console / reference): %.3f (target at most 2)\n", perBatchConsole / perBatchPlain);
    // The exit status carries the verdict: 0 when the target ratio is met, 1 otherwise.
    return perBatchConsole / perBatchPlain <= 2.0 ? 0 : 1;
}
