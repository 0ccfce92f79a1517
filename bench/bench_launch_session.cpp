// A chatty game through a launch session: a child writes 512 MB of 100-byte, Wine-like lines; the
// session (redaction and a log file on) is timed against cat copying the same stream to a file, in
// the same run, interleaved and repeated. Also prints the session's peak memory, which must not grow with the amount
// written.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "BenchSupport.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Launch/LogRedactor.h"

namespace {

namespace fs = std::filesystem;

// The one binary plays both sides: started with --generate it writes the stream to stdout, and
// otherwise it starts itself as the child, either under a LaunchSession or in a shell pipeline
// into cat. Both timings therefore include the cost of generating the text. Two small sessions run
// before the timed rounds, so the peak memory read after them is the base for the growth printed
// at the end. The line count and log size printed are those of the last round.
constexpr long long megabyte = 1024 * 1024;
constexpr std::size_t lineLength = 100;

// One block of lines as Wine and games print them; now and then one holds the home folder or a secret.
std::string wineLikeBlock(const std::string& home) {
    // The general case passes three ints to whichever template is picked, and printf ignores
    // arguments that the format does not use. A new template may thus use at most three int-sized
    // conversions.
    const char* templates[] = {
        "0024:fixme:d3d:wined3d_context_gl_apply_draw_state Ignoring unsupported render state %d",
        "0130:err:ole:CoGetClassObject class {%08x-0000-0000-c000-000000000046} not registered",
        "0024:warn:dxgi:dxgi_output_GetDisplayModeList format %d, flags 0x%x, modes count %d",
        "[Game] Frame %d presented in 16.6 ms, 120 draw calls, 42 pipelines, 3 uploads",
        "0024:trace:loaddll:build_module Loaded L\"C:\\windows\\system32\\d3d11.dll\" at %x",
    };
    std::string block;
    char line[256];
    // Stops before a line would take the block past 65,536 bytes: 655 lines, or 65,500 bytes.
    for (int i = 0; block.size() + lineLength <= 65'536; ++i) {
        int n;
        // Within the 655 lines this picks 7 (13, 110, ... 595) and the next test picks 2 (7 and
        // 338).
        if (i % 97 == 13) {
            n = std::snprintf(line, sizeof line, "0024:err:module:import_dll %s/Games/x%d.dll not found", home.c_str(),
                              i);
        } else if (i % 331 == 7) {
            n = std::snprintf(line, sizeof line, "[Net] login ok, session_id=%08x%08x, user 76561197960287930", i,
                              i * 7);
        } else {
            n = std::snprintf(line, sizeof line, templates[i % 5], i, i * 3, i % 17);
        }
        std::string text(line, static_cast<std::size_t>(std::max(n, 0)));
        // Pads with spaces or cuts to 99 bytes, so that with the newline each line is exactly 100.
        text.resize(lineLength - 1, ' ');
        block += text;
        block += '\n';
    }
    return block;
}

int generate(long long bytes) {
    const std::string block = wineLikeBlock(nuvik::LogRedactor::homePath());
    for (long long written = 0; written < bytes;) {
        // The last chunk is cut so that the total is exact: 512 MB is 8,196 blocks of 65,500 bytes
        // and 32,912 bytes more, which ends the stream 12 bytes into a line.
        const std::size_t chunk = static_cast<std::size_t>(std::min<long long>(block.size(), bytes - written));
        const ssize_t n = ::write(STDOUT_FILENO, block.data(), chunk);
        // The 1 becomes the child's exit code, which runSession does not accept.
        if (n <= 0)
            return 1;
        written += n;
    }
    return 0;
}

long long statusKilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        // The field must include its colon. atoll skips the blanks after it and stops at the unit,
        // so "VmHWM:   5120 kB" gives 5120.
        if (line.rfind(field, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(field));
    }
    return -1;
}

void runSession(const fs::path& self, long long bytes, const fs::path& log, std::size_t& lines) {
    nuvik::LaunchCommand command(self, {"--generate", std::to_string(bytes)}, {}, std::nullopt, false);
    auto session = nuvik::LaunchSession::create(command, log);
    session->start();
    const auto state = session->waitUntilExit();
    if (state != nuvik::LaunchState::exited(0)) {
        std::fprintf(stderr, "generator ended with: %s\n", state.summary().c_str());
        std::exit(1);
    }
    // The last id plus one is the line count only while ids rise by one from 0, and back() needs
    // at least one line to be there.
    lines = static_cast<std::size_t>(session->lines().back().id + 1);
}

void runCat(const fs::path& self, long long bytes, const fs::path& out) {
    const std::string pipeline = "'" + self.string() + "' --generate " + std::to_string(bytes) + " | cat";
    if (nuvik::bench::runTool({"sh", "-c", pipeline}, out.string()) != 0) {
        std::fprintf(stderr, "reference pipeline failed\n");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Must come first: the child may write nothing but the stream and must not start sessions of
    // its own.
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0)
        return generate(std::atoll(argv[2]));

    // Resolved here because /proc/self/exe, used inside the shell pipeline, would name the shell
    // instead.
    const fs::path self = fs::canonical("/proc/self/exe");
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("nuvik-bench-session-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    const long long small = 64 * megabyte;
    const long long large = 512 * megabyte;
    std::size_t lines = 0;

    const long long baseline = statusKilobytes("VmHWM:");
    // VmHWM is a high-water mark that never falls, so the reading after both small runs is the
    // higher of their peaks.
    runSession(self, small, dir / "small.log", lines);
    fs::remove(dir / "small.log");
    runSession(self, small, dir / "small.log", lines);
    fs::remove(dir / "small.log");
    const long long afterSmall = statusKilobytes("VmHWM:");

    // Three rounds, each copying with cat and then reading through a session, best of each.
    const int rounds = 3;
    std::uintmax_t logBytes = 0;
    const char* keepLog = std::getenv("NUVIK_BENCH_KEEP_LOG");
    const auto times = nuvik::bench::interleaved(
        rounds,
        [&] {
            runCat(self, large, dir / "cat.out");
            fs::remove(dir / "cat.out");
        },
        [&] {
            runSession(self, large, dir / "large.log", lines);
            // The size has to be read before the log is moved or removed below.
            logBytes = fs::file_size(dir / "large.log");
            // NUVIK_BENCH_KEEP_LOG keeps the last round's log file there, to compare two builds' output.
            if (keepLog && *keepLog)
                fs::rename(dir / "large.log", keepLog);
            else
                fs::remove(dir / "large.log");
        });
    // The results come in the order of the lambdas above: cat first, then the session.
    const double catSeconds = nuvik::bench::best(times[0]);
    const double sessionSeconds = nuvik::bench::best(times[1]);
    const long long afterLarge = statusKilobytes("VmHWM:");
    fs::remove_all(dir);

    const double mb = static_cast<double>(large) / megabyte;
    std::printf("session: %lld MB, %zu lines in %.2f s = %.0f MB/s (log file %.0f MB; best of %d, interleaved)\n",
                large / megabyte, lines, sessionSeconds, mb / sessionSeconds, static_cast<double>(logBytes) / megabyte,
                rounds);
    std::printf("cat:     %lld MB in %.2f s = %.0f MB/s (best of %d, interleaved)\n", large / megabyte, catSeconds,
                mb / catSeconds, rounds);
    // Both sides handle the same bytes, so the throughput ratio is the inverse ratio of the times:
    // cat at 2.0 s and the session at 2.5 s give 0.80.
    nuvik::bench::printRatio("session / cat throughput", catSeconds / sessionSeconds, ">=", 0.5);
    std::printf("peak memory (VmHWM): %lld kB at start, %lld kB after 64 MB, %lld kB after 512 MB more "
                "(growth from 64 MB to 512 MB: %lld kB)\n",
                baseline, afterSmall, afterLarge, afterLarge - afterSmall);
    return 0;
}
