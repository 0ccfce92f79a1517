// Times the executable scan of a large generated game folder against `find` walking the same
// tree to the same depth, in the same run with a warm page cache, and prints the ratio.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "NuvikCore/Library/ExecutableScanner.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string smallPEImage() {
    std::string bytes(256, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    const std::uint32_t e = 64;
    bytes[60] = static_cast<char>(e);
    bytes.replace(e, 4, std::string("PE\0\0", 4));
    bytes[e + 4] = static_cast<char>(0x64); // x86-64
    bytes[e + 5] = static_cast<char>(0x86);
    bytes[e + 24] = 0x0B; // PE32+
    bytes[e + 25] = 0x02;
    bytes[e + 92] = 3; // console
    return bytes;
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// 50,000 files: 40 top folders of 5 sub-folders of 250 files each, every 50th file an .exe
// (alternately a valid header and junk), plus deep chains that go past the depth limit.
int makeTree(const fs::path& root) {
    const std::string pe = smallPEImage();
    const std::string junk = "MZ junk that is not a PE image";
    int files = 0;
    for (int t = 0; t < 40; ++t) {
        for (int s = 0; s < 5; ++s) {
            fs::path dir = root / ("Top" + std::to_string(t)) / ("Content" + std::to_string(s));
            if (t % 10 == 0)
                dir = dir / "Binaries" / "Win64" / "a" / "b" / "c" / "d"; // deeper than the limit
            fs::create_directories(dir);
            for (int f = 0; f < 250; ++f, ++files) {
                if (f % 50 == 0) {
                    writeBytes(dir / ("Game" + std::to_string(f) + ".exe"), (f / 50) % 2 ? junk : pe);
                } else {
                    writeBytes(dir / ("asset_" + std::to_string(f) + (f % 3 ? ".pak" : ".txt")), "");
                }
            }
        }
    }
    return files;
}

double runFind(const fs::path& root, int maxDepth) {
    const std::string dir = root.string();
    const std::string depth = std::to_string(maxDepth);
    std::vector<char*> argv = {const_cast<char*>("find"),
                               const_cast<char*>(dir.c_str()),
                               const_cast<char*>("-maxdepth"),
                               const_cast<char*>(depth.c_str()),
                               const_cast<char*>("-name"),
                               const_cast<char*>("*.exe"),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start find\n");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

} // namespace

int main() {
    char pattern[] = "/tmp/nuvik-bench-scanner-XXXXXX";
    const char* base = mkdtemp(pattern);
    if (!base) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = base;
    const int files = makeTree(root);
    const int maxDepth = nuvik::ExecutableScanner::standardDepth;
    // The scan looks at items one level below its limit, so find gets one level more.
    const int findDepth = maxDepth + 1;

    std::size_t candidates = 0;
    double bestScan = 1e18;
    double bestFind = 1e18;
    for (int round = 0; round < 7; ++round) {
        const auto start = Clock::now();
        const auto found = nuvik::ExecutableScanner::scan(root, maxDepth);
        const auto end = Clock::now();
        candidates = found.size();
        bestScan = std::min(bestScan, std::chrono::duration<double, std::milli>(end - start).count());
        bestFind = std::min(bestFind, runFind(root, findDepth));
    }

    std::error_code ec;
    fs::remove_all(root, ec);

    const double ratio = bestScan / bestFind;
    std::printf("files: %d, candidates: %zu\n", files, candidates);
    std::printf("ExecutableScanner.scan: %.2f ms (best of 7)\n", bestScan);
    std::printf("find -maxdepth %d:      %.2f ms (best of 7)\n", findDepth, bestFind);
    std::printf("ratio scan/find: %.2f (target 2 or less)\n", ratio);
    return 0;
}
