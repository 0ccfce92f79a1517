// Times the executable scan of a large generated game folder against `find` walking the same
// tree to the same depth, in the same run with a warm page cache, and prints the ratio.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "NuvikCore/Library/ExecutableScanner.h"

namespace fs = std::filesystem;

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

void runFind(const fs::path& root, int maxDepth) {
    if (nuvik::bench::runTool({"find", root.string(), "-maxdepth", std::to_string(maxDepth), "-name", "*.exe"}) != 0) {
        std::fprintf(stderr, "find failed\n");
        std::exit(1);
    }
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
    const auto times = nuvik::bench::interleaved(
        7, [&] { candidates = nuvik::ExecutableScanner::scan(root, maxDepth).size(); },
        [&] { runFind(root, findDepth); });
    const double bestScan = nuvik::bench::best(times[0]) * 1000;
    const double bestFind = nuvik::bench::best(times[1]) * 1000;

    std::error_code ec;
    fs::remove_all(root, ec);

    const double ratio = bestScan / bestFind;
    std::printf("files: %d, candidates: %zu\n", files, candidates);
    std::printf("ExecutableScanner.scan: %.2f ms (best of 7)\n", bestScan);
    std::printf("find -maxdepth %d (LC_ALL=C): %.2f ms (best of 7)\n", findDepth, bestFind);
    nuvik::bench::printRatio("scan / find", ratio, "<=", 2);
    return 0;
}
