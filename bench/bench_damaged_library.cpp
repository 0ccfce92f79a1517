// Loads hostile library.json files through GameLibrary: 100 MB of "[" that never closes (alone, and
// with one "]" at the end, which passes the parser's first check) and 50 MB of `{"a":` closed once.
// Each must be set aside and the empty library used. Prints the load's peak memory as a
// multiple of the text's size (target: 6 or less) and its time against reading the file whole and
// writing its copy atomically, which setting it aside needs at the least.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchSupport.h"
#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Library/GameLibrary.h"

namespace fs = std::filesystem;
using namespace nuvik;

namespace {

// A field of /proc/self/status, in bytes.
std::size_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":"))
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    std::fprintf(stderr, "no %s in /proc/self/status\n", field.c_str());
    std::exit(1);
}

// Sets the peak resident size back to the current one.
void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    if (!clear) {
        std::fprintf(stderr, "cannot reset the peak resident size\n");
        std::exit(1);
    }
}

void writeRepeated(const fs::path& file, const std::string& unit, std::size_t size, const std::string& tail) {
    std::string chunk;
    while (chunk.size() < (1 << 20))
        chunk += unit;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (std::size_t written = 0; written < size; written += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - written)));
    out << tail;
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        std::exit(1);
    }
}

void removeCopies(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("library.json.corrupt-"))
            fs::remove(entry.path());
}

void measure(const fs::path& dir, const char* name, const std::string& unit, std::size_t count,
             const std::string& tail = "") {
    const fs::path file = dir / "library.json";
    const std::size_t size = unit.size() * count + tail.size();
    writeRepeated(file, unit, unit.size() * count, tail);
    const int runs = 5;
    std::vector<double> peaks;
    const auto times = bench::interleaved(
        runs,
        [&] {
            const std::size_t before = statusBytes("VmRSS");
            resetPeak();
            const GameLibrary library(file);
            peaks.push_back(double(statusBytes("VmHWM") - before) / double(size));
            if (!library.games().empty() || !library.loadReport().damagedFileCopy) {
                std::fprintf(stderr, "%s: the file was not set aside\n", name);
                std::exit(1);
            }
        },
        [&] { writeFileAtomically(dir / "copy", readWholeFile(file).value()); },
        // Every load makes its copy anew, as the first load of a damaged file does.
        [&] { removeCopies(dir); });
    const double load = bench::median(times[0]) * 1000, copy = bench::median(times[1]) * 1000;
    std::printf("%s: %zu bytes\n", name, size);
    std::printf("load (GameLibrary, set aside): %8.2f ms (median of %d, interleaved)\n", load, runs);
    std::printf("read and atomic copy:          %8.2f ms (median of %d, interleaved)\n", copy, runs);
    const std::string peakName = std::string("peak memory / size, ") + name;
    bench::printRatio(peakName.c_str(), bench::median(peaks), "<=", 6);
    // Shown, not judged: syncing 100 MB to disk takes from a third to twice as long from one run to
    // the next here, so the copy is no steady yardstick.
    std::printf("ratio load / copy, %s: %.2f\n", name, load / copy);
}

} // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("nuvik-bench-damaged-" + std::to_string(getpid()));
    fs::create_directories(dir);
    measure(dir, "unclosed [", "[", 100'000'000);
    measure(dir, "[ closed once", "[", 100'000'000, "]");
    measure(dir, "{\"a\": closed once", "{\"a\":", 10'000'000, "1}");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
