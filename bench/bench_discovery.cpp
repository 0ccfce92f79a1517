// Times runtime discovery over 200 install roots, each with a `wine` script that prints a version,
// against a shell loop that runs the same 200 scripts one after another, in the same run, and
// prints the ratio. Discovery must add little to the probes it has to make.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "NuvikCore/Wine/WineBackend.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rootCount = 200;

std::vector<fs::path> makeRoots(const fs::path& base) {
    std::vector<fs::path> roots;
    for (int i = 0; i < rootCount; ++i) {
        const fs::path root = base / ("wine-" + std::to_string(1000 + i));
        fs::create_directories(root / "bin");
        fs::create_directories(root / "lib/wine/x86_64-unix");
        {
            std::ofstream script(root / "bin/wine");
            script << "#!/bin/sh\necho wine-9." << i << "\n";
        }
        fs::permissions(root / "bin/wine", fs::perms::owner_all);
        std::ofstream(root / "lib/wine/x86_64-unix/ntdll.so") << std::string(64 * 1024, 'n') << "WINEESYNC";
        roots.push_back(root);
    }
    return roots;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main() {
    char pattern[] = "/tmp/nuvik-bench-discovery-XXXXXX";
    const char* base = mkdtemp(pattern);
    if (!base) {
        std::perror("mkdtemp");
        return 1;
    }
    const auto roots = makeRoots(base);
    const nuvik::WineBackend backend({.applicationDirectories = std::vector<fs::path>{}, .installRoots = roots});
    const std::string loop =
        std::string("sh -c 'for f in ") + base + "/wine-*/bin/wine; do \"$f\" --version >/dev/null 2>&1; done'";

    std::size_t found = 0;
    double bestDiscovery = 1e18;
    double bestLoop = 1e18;
    // Interleaved rounds, so both sides see the same machine load.
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        const auto runtimes = backend.discoverRuntimes();
        bestDiscovery = std::min(bestDiscovery, millisecondsSince(start));
        found = static_cast<std::size_t>(
            std::count_if(runtimes.begin(), runtimes.end(), [](const auto& r) { return r.version && r.hasESync; }));

        start = Clock::now();
        if (std::system(loop.c_str()) != 0) {
            std::fprintf(stderr, "the shell loop failed\n");
            return 1;
        }
        bestLoop = std::min(bestLoop, millisecondsSince(start));
    }

    std::error_code ec;
    fs::remove_all(base, ec);

    const double ratio = bestDiscovery / bestLoop;
    std::printf("install roots: %d, runtimes found with version and flags: %zu\n", rootCount, found);
    std::printf("WineBackend.discoverRuntimes: %.1f ms (best of 5)\n", bestDiscovery);
    std::printf("shell loop over the scripts:  %.1f ms (best of 5)\n", bestLoop);
    nuvik::bench::printRatio("discovery / loop", ratio, "<=", 1.2);
    return found == rootCount ? 0 : 1;
}
