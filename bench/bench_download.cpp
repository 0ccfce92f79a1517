// Download and verification of a 1 GB file from a loopback HTTP server: our download, which hashes
// the bytes while they arrive, against `curl -o` followed by `sha256sum` on the same file, both timed
// in this run. The target is a ratio of 1.0 or less: hashing while streaming saves the second read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Installers/Downloader.h"
#include "NuvikCore/Platform/Process.h"
#include "Support/LoopbackServer.h"

using namespace nuvik;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t fileSize = 1'000'000'000;

void writeRandomFile(const fs::path& path) {
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(1 << 17);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::size_t written = 0; written < fileSize;) {
        for (auto& word : block)
            word = random();
        const std::size_t n = std::min(block.size() * sizeof(std::uint64_t), fileSize - written);
        if (!writeAll(fd, std::string_view(reinterpret_cast<const char*>(block.data()), n)))
            break;
        written += n;
    }
    ::close(fd);
}

// Runs a tool with its standard output captured; returns that output, or nothing when it failed.
std::optional<std::string> run(const std::string& program, const std::vector<std::string>& arguments) {
    Pipe out = Pipe::make();
    auto process =
        Process::spawn({program, arguments, Process::environment({}, {}), std::nullopt, out.writeEnd.get(), -1});
    out.writeEnd.reset();
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out.readEnd.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    const ProcessTermination end = process->waitForTermination();
    if (end.bySignal || end.status != 0)
        return std::nullopt;
    return text;
}

} // namespace

int main() {
    test::LoopbackServer server;
    writeRandomFile(server.root() / "big.bin");
    const std::string expected =
        run("/usr/bin/sha256sum", {(server.root() / "big.bin").string()}).value_or("").substr(0, 64);
    const std::string address = server.http("files/big.bin");
    test::TempDir out;
    const fs::path ours = out / "ours.bin";
    const fs::path theirs = out / "theirs.bin";

    Downloader::Options options;
    options.checkAddress = Downloader::httpsOnly(
        [](const URL& url) { return NuvikError::downloadFailed(url.absoluteString() + " refused"); });
    options.verify = Downloader::expectSHA256(expected, NuvikError::downloadFailed("checksum differs"));
    options.destination = ours;

    double bestOurs = 1e30;
    double bestTheirs = 1e30;
    // Interleaved, so that both see the same state of the machine.
    for (int i = 0; i < 3; ++i) {
        fs::remove(ours);
        fs::remove(theirs);
        auto start = Clock::now();
        Downloader::download(*URL::parse(address), options);
        bestOurs = std::min(bestOurs, std::chrono::duration<double>(Clock::now() - start).count());

        start = Clock::now();
        const bool fetched = run("/usr/bin/curl", {"-s", "-f", "-o", theirs.string(), address}).has_value();
        const std::string digest = run("/usr/bin/sha256sum", {theirs.string()}).value_or("").substr(0, 64);
        bestTheirs = std::min(bestTheirs, std::chrono::duration<double>(Clock::now() - start).count());
        if (!fetched || digest != expected) {
            std::fprintf(stderr, "the reference download did not verify\n");
            return 1;
        }
    }
    std::printf("file: %zu bytes over loopback HTTP\n", fileSize);
    std::printf("download with streaming SHA-256:  %.3f s\n", bestOurs);
    std::printf("curl -o, then sha256sum:          %.3f s\n", bestTheirs);
    std::printf("ratio ours / curl+sha256sum: %.2f (target 1.0 or less)\n", bestOurs / bestTheirs);
    return 0;
}
