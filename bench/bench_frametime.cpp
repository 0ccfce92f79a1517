// Times reading, parsing and reducing a 100 MB frame-time capture against `wc -l` counting the
// lines of the same file, in the same run with a warm page cache, and prints the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Benchmarks/FrameTimeStatistics.h"

namespace fs = std::filesystem;
using Clock = nuvik::bench::Clock;

namespace {

// A lower bound for the text: writing stops at the first row that reaches it, so the file can be
// slightly larger.
constexpr std::size_t captureBytes = 100u * 1000 * 1000;
constexpr int rounds = 5;

// A capture shaped like a MangoHud log: system lines, the metrics header, then one row per frame.
std::size_t writeCapture(const fs::path& path) {
    std::string text =
        "os,cpu,gpu,ram,kernel,driver,cpuscheduler\n"
        "Debian GNU/Linux 12,AMD Ryzen 7 5800X 8-Core Processor,AMD Radeon RX 6800 XT,32768,6.1.0-13-amd64,"
        "Mesa 22.3.6,performance\n"
        "--------------------FRAME METRICS--------------------\n"
        "fps,frametime,cpu_load,gpu_load,cpu_temp,gpu_temp,gpu_core_clock,gpu_mem_clock,gpu_vram_used,gpu_power,"
        "ram_used,swap_used,process_rss,elapsed\n";
    // The 256 spare bytes hold the last row's overshoot. A row is shorter than the line buffer, so
    // the string does not reallocate while it grows.
    text.reserve(captureBytes + 256);
    std::mt19937_64 rng(1);
    // The median is e^2.8, about 16.4 ms or 61 FPS. A log-normal value is above zero, which the
    // division 1000 / ms below relies on.
    std::lognormal_distribution<double> frameTime(2.8, 0.25);
    std::uniform_real_distribution<double> load(5, 100);
    std::size_t frames = 0;
    double elapsed = 0;
    char line[256];
    while (text.size() < captureBytes) {
        const double ms = frameTime(rng);
        // Running total in nanoseconds: a frame of 16.4 ms adds 16,400,000.
        elapsed += ms * 1e6;
        // The 14 fields must stay in the order of the metrics header above. The fixed numbers are
        // columns that do not vary from frame to frame.
        const int n = std::snprintf(line, sizeof line, "%.4f,%.4f,%.1f,%.0f,61,72,2450,1000,5.1,%.0f,11.2,0,3.4,%.0f\n",
                                    1000 / ms, ms, load(rng), load(rng), 200 + load(rng), elapsed);
        // n is the row's length without the terminating zero, so no zero byte gets into the text.
        text.append(line, static_cast<std::size_t>(n));
        ++frames;
    }
    nuvik::writeFileAtomically(path, text);
    return frames;
}

void countLines(const fs::path& path) {
    if (nuvik::bench::runTool({"wc", "-l", path.string()}) != 0) {
        std::fprintf(stderr, "wc failed\n");
        std::exit(1);
    }
}

} // namespace

int main() {
    const fs::path path = fs::temp_directory_path() / ("nuvik-bench-frametime-" + std::to_string(getpid()) + ".csv");
    const std::size_t frames = writeCapture(path);
    countLines(path); // warms the page cache

    // Declared outside the lambda, so that the last round's result is still there for the check
    // and the output.
    std::optional<nuvik::FrameTimeStatistics> stats;
    std::vector<double> parsingTimes, reducingTimes;
    const auto times = nuvik::bench::interleaved(
        rounds, [&] { countLines(path); },
        [&] {
            const auto start = Clock::now();
            const auto values = nuvik::FrameTimeCSV::parseFile(path);
            if (!values) {
                std::fprintf(stderr, "cannot read the capture\n");
                std::exit(1);
            }
            // One clock reading ends the parsing and starts the reducing, so no work falls between
            // the two parts.
            const auto parsed = Clock::now();
            // 1000.0 / 60 is about 16.67 ms, the length of one frame at 60 FPS.
            stats = nuvik::FrameTimeStatistics::make(*values, 1000.0 / 60);
            parsingTimes.push_back(std::chrono::duration<double>(parsed - start).count());
            reducingTimes.push_back(std::chrono::duration<double>(Clock::now() - parsed).count());
        });
    const double reference = nuvik::bench::best(times[0]);
    const double ours = nuvik::bench::best(times[1]);
    // The two parts get their best separately, perhaps from different rounds, so their sum can be
    // less than the best whole time.
    const double parsing = nuvik::bench::best(parsingTimes);
    const double reducing = nuvik::bench::best(reducingTimes);
    fs::remove(path);

    // Guards the timing: a parser that dropped rows or took a header line for a frame would give
    // another count. stats is tested first, because reading an empty optional is undefined.
    if (!stats || static_cast<std::size_t>(stats->frameCount) != frames) {
        std::fprintf(stderr, "wrong frame count: %lld of %zu\n",
                     stats ? static_cast<long long>(stats->frameCount) : 0LL, frames);
        return 1;
    }
    std::printf("capture: %zu bytes, %zu frames; average %.2f FPS, 1%% low %.2f FPS\n", captureBytes, frames,
                stats->averageFPS, stats->onePercentLowFPS);
    std::printf("wc -l (LC_ALL=C):      %.1f ms (best of %d, interleaved)\n", reference * 1000, rounds);
    std::printf("read, parse, reduce:   %.1f ms (best of %d, interleaved)\n", ours * 1000, rounds);
    std::printf("  of which read and parse %.1f ms, reduce %.1f ms (each best of %d)\n", parsing * 1000,
                reducing * 1000, rounds);
    // Both times are in seconds, so the units cancel. The reference includes starting the wc
    // process.
    nuvik::bench::printRatio("read, parse, reduce / wc -l", ours / reference, "<=", 3);
    return 0;
}
