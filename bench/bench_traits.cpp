// Times the game-traits inspection of a game whose executable is 512 MB against `cat file >
// /dev/null` on the same file, in the same run with the page cache warm for both, and prints the
// ratio of cat's time to ours.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GameTraits.h"
#include "Support/SyntheticPE.h"

// Writes the large executable once, reads it once each way to fill the page cache, then runs five
// rounds of cat, the full inspection and a single DirectX search. The three take turns within a
// round, so a slow spell of the machine is less likely to fall on just one of them. The least time
// of each is kept, in milliseconds. The time for cat includes starting the process and waiting for
// it, while the other two run inside this one.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Keep this a multiple of 1 MiB: the file is written in whole blocks, so any other size would be
// rounded up.
constexpr std::size_t fileSize = 512u * 1024 * 1024;

// A PE header followed by pseudo-random bytes that hold none of the markers, so every search runs
// to its byte limit: the slowest case.
bool writeExecutable(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<std::uint64_t> block(1 << 17); // 1 MiB
    // A fixed seed gives the same file on every run. It must not be 0, because the shifts and xors
    // below would then yield only zeros.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const std::string header = nuvik::test::SyntheticPE().bytes();
    for (std::size_t written = 0; written < fileSize;) {
        // The block is refilled for each write with the state carried on, so the file is not one
        // block repeated.
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        char* bytes = reinterpret_cast<char*>(block.data());
        // Only the first block gets the header, laid over its first bytes; the random data follows
        // it.
        if (written == 0)
            std::copy(header.begin(), header.end(), bytes);
        const std::size_t size = block.size() * sizeof(std::uint64_t);
        // A short write counts as a failure too, just like -1.
        if (::write(fd, bytes, size) != static_cast<ssize_t>(size)) {
            ::close(fd);
            return false;
        }
        written += size;
    }
    // Some write errors are only reported on close, so its result decides as well.
    return ::close(fd) == 0;
}

double runCat(const fs::path& file) {
    const std::string path = file.string();
    // The argument list needs non-const pointers and a null at its end; path has to outlive the
    // spawn call.
    std::vector<char*> argv = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects stdout in the child only, so this program can still print.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    // Returns an error number instead of setting errno, hence the plain message without perror.
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start cat\n");
        std::exit(1);
    }
    int status = 0;
    // Waiting makes the measured time cover cat's whole run and reaps the child.
    waitpid(pid, &status, 0);
    const auto end = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

template <class F> double timed(F f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nuvik-bench-traits-XXXXXX";
    // mkdtemp replaces the X's inside the string, which from then on holds the folder's real name.
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    const fs::path executable = root / "Game.exe";
    if (!writeExecutable(executable)) {
        std::perror("write");
        return 1;
    }
    const nuvik::Game game(nuvik::Uuid::random(), "Bench", root, "Game.exe");

    // Warm the page cache for both.
    runCat(executable);
    nuvik::GameTraits traits = nuvik::GameTraits::inspect(game);

    // Larger than any real time, so the first round always replaces it.
    double bestCat = 1e18;
    double bestInspect = 1e18;
    double bestDirectX = 1e18;
    for (int round = 0; round < 5; ++round) {
        bestCat = std::min(bestCat, runCat(executable));
        bestInspect = std::min(bestInspect, timed([&] { traits = nuvik::GameTraits::inspect(game); }));
        bestDirectX = std::min(bestDirectX, timed([&] {
                                   (void)nuvik::DirectXUsage::detect(executable, nuvik::DirectXUsage::maxBytesPerFile);
                               }));
    }

    std::error_code ec;
    fs::remove_all(root, ec);

    std::printf("file: %zu MB, usage %lld, machine %s\n", fileSize >> 20, static_cast<long long>(traits.usage.rawValue),
                std::string(nuvik::rawValue(traits.machine)).c_str());
    std::printf("cat file > /dev/null:        %8.1f ms (best of 5)\n", bestCat);
    std::printf("GameTraits.inspect:          %8.1f ms (best of 5; one pass for all seven markers)\n", bestInspect);
    std::printf("DirectXUsage.detect (512 MB): %7.1f ms (best of 5)\n", bestDirectX);
    // Above 1 means the inspection beat cat: 80 ms for cat and 100 ms for the inspection give
    // 0.80, just on target. The ratio is only printed and does not change the exit code.
    std::printf("ratio cat/inspect: %.2f (target >= 0.80)\n", bestCat / bestInspect);
    std::printf("ratio cat/one 512 MB search: %.2f\n", bestCat / bestDirectX);
    return 0;
}
