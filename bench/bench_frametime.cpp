// Times reading, parsing and reducing a 100 MB frame-time capture against `wc -l` counting the
// lines of the same file, in the same run with a warm page cache, and prints the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Benchmarks/FrameTimeStatistics.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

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
    text.reserve(captureBytes + 256);
    std::mt19937_64 rng(1);
    std::lognormal_distribution<double> frameTime(2.8, 0.25);
    std::uniform_real_distribution<double> load(5, 100);
    std::size_t frames = 0;
    double elapsed = 0;
    char line[256];
    while (text.size() < captureBytes) {
        const double ms = frameTime(rng);
        elapsed += ms * 1e6;
        const int n = std::snprintf(line, sizeof line, "%.4f,%.4f,%.1f,%.0f,61,72,2450,1000,5.1,%.0f,11.2,0,3.4,%.0f\n",
                                    1000 / ms, ms, load(rng), load(rng), 200 + load(rng), elapsed);
        text.append(line, static_cast<std::size_t>(n));
        ++frames;
    }
    nuvik::writeFileAtomically(path, text);
    return frames;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double timeWordCount(const fs::path& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string file = path.string();
    char wc[] = "wc";
    char lines[] = "-l";
    char* argv[] = {wc, lines, file.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot run wc\n");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = secondsSince(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "wc failed\n");
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main() {
    const fs::path path = fs::temp_directory_path() / ("nuvik-bench-frametime-" + std::to_string(getpid()) + ".csv");
    const std::size_t frames = writeCapture(path);
    timeWordCount(path); // warms the page cache

    double reference = 1e9;
    double ours = 1e9;
    double parsing = 1e9;
    double reducing = 1e9;
    std::optional<nuvik::FrameTimeStatistics> stats;
    for (int i = 0; i < rounds; ++i) {
        reference = std::min(reference, timeWordCount(path));
        const auto start = Clock::now();
        const auto values = nuvik::FrameTimeCSV::parseFile(path);
        if (!values) {
            std::fprintf(stderr, "cannot read the capture\n");
            return 1;
        }
        const auto parsed = Clock::now();
        stats = nuvik::FrameTimeStatistics::make(*values, 1000.0 / 60);
        ours = std::min(ours, secondsSince(start));
        parsing = std::min(parsing, std::chrono::duration<double>(parsed - start).count());
        reducing = std::min(reducing, secondsSince(parsed));
    }
    fs::remove(path);

    if (!stats || static_cast<std::size_t>(stats->frameCount) != frames) {
        std::fprintf(stderr, "wrong frame count: %lld of %zu\n",
                     stats ? static_cast<long long>(stats->frameCount) : 0LL, frames);
        return 1;
    }
    std::printf("capture: %zu bytes, %zu frames; average %.2f FPS, 1%% low %.2f FPS\n", captureBytes, frames,
                stats->averageFPS, stats->onePercentLowFPS);
    std::printf("wc -l:                 %.1f ms (best of %d)\n", reference * 1000, rounds);
    std::printf("read, parse, reduce:   %.1f ms (best of %d)\n", ours * 1000, rounds);
    std::printf("  of which read and parse %.1f ms, reduce %.1f ms (each best of %d)\n", parsing * 1000,
                reducing * 1000, rounds);
    std::printf("ratio: %.2f (target 10 or less)\n", ours / reference);
    return 0;
}
