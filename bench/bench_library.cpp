// Times loading a 5,000-game library.json through GameLibrary against simdjson's bare parse of the
// same text in the same run (the fastest JSON parser on Debian, with its parser reused as a caller
// that parses often would), prints the ratio (target: 2 or less), and times a save.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <simdjson.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Library/GameLibrary.h"
#include "Support/NumberedID.h"

namespace fs = std::filesystem;
using namespace nuvik;
using nuvik::test::numberedID;

namespace {

// Records shaped like real ones: every optional field in most, a few arguments, variables and DLLs.
Game sampleGame(unsigned n) {
    const std::string num = std::to_string(n);
    Game g(numberedID(n), "Game " + num + " \u2014 Definitive Edition", "/Users/player/Games/Game " + num,
           "Binaries/Win64/Game" + num + "-Shipping.exe", numberedID(1000000 + n % 7),
           "/Applications/Wine Stable.app/Contents/Resources/wine/bin/wine64", {"-windowed", "-nosplash", "-dx11"},
           {{"DXVK_HUD", "fps"}, {"MTL_HUD_ENABLED", "1"}, {"WINEDLLOVERRIDES", "dxgi=n,b"}},
           GraphicsConfiguration(GraphicsBackendKind::dxmt, QualityPreset::highFPS, 120),
           "/Users/player/Library/Application Support/Nuvik/Artwork/" + num + ".png",
           "Played through chapter " + num + ".\nRemember the controller settings.",
           Date::fromReferenceSeconds(700000000.0 + n * 37.125));
    if (n % 4)
        g.lastPlayed = Date::fromReferenceSeconds(720000000.5 + n);
    if (n % 3)
        g.confirmedExecutableFingerprint = "sha256:" + std::string(56, 'a' + static_cast<char>(n % 26));
    g.graphics.frameRateCap = n % 2 ? FrameRateCap::fixed(60) : FrameRateCap::displayMaximum();
    g.graphics.shaderCachePath = "/Users/player/Library/Caches/Nuvik/Shaders/" + num;
    g.customDLLs = {CustomDLL{"d3dx9_43.dll", PEMachine::x64}, CustomDLL{"xinput1_3.dll", PEMachine::x86}};
    return g;
}

} // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("nuvik-bench-library-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "library.json";

    std::vector<Game> games;
    for (unsigned i = 0; i < 5000; ++i)
        games.push_back(sampleGame(i));
    JSONFileStore<GameLibrary::Document>(file).save({1, games});
    const std::string text = *readWholeFile(file);

    const int runs = 11;
    std::size_t sink = 0;
    simdjson::dom::parser parser;
    std::optional<GameLibrary> loaded;
    const auto times = bench::interleaved(
        runs,
        [&] {
            simdjson::dom::object root;
            if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) {
                std::fprintf(stderr, "simdjson refused the library\n");
                std::exit(1);
            }
            sink += root.size();
        },
        [&] {
            // One game looked up, not the whole list copied out: the load is what is timed.
            loaded.emplace(file);
            sink += loaded->game(games[4999].id).has_value();
        },
        // Freeing the games is no part of the load: the program does it once, when it quits.
        [&] { loaded.reset(); });
    const double reference = bench::median(times[0]) * 1000;
    const double load = bench::median(times[1]) * 1000;
    const double release = bench::median(times[2]) * 1000;
    GameLibrary library(file);
    if (library.games() != games) {
        std::fprintf(stderr, "the loaded library differs from the saved one\n");
        return 1;
    }
    Game changed = games[2500];
    int counter = 0;
    std::vector<double> saveTimes;
    for (int i = 0; i < runs; ++i) {
        saveTimes.push_back(bench::secondsOf([&] {
            changed.notes = "edit " + std::to_string(++counter);
            library.update(changed);
        }));
    }
    const double save = bench::median(saveTimes) * 1000;

    std::error_code ec;
    if (!std::getenv("NUVIK_BENCH_KEEP"))
        fs::remove_all(dir, ec);
    std::printf("library.json: 5000 games, %zu bytes (checksum %zu)\n", text.size(), sink % 10);
    std::printf("load (GameLibrary):        %8.2f ms (median of %d, interleaved)\n", load, runs);
    std::printf("simdjson bare parse:       %8.2f ms (median of %d, interleaved)\n", reference, runs);
    std::printf("release (games freed):     %8.2f ms (median of %d, interleaved; not in the ratio)\n", release, runs);
    bench::printRatio("load / parse", load / reference, "<=", 2);
    std::printf("save (one update, whole file): %8.2f ms\n", save);
    return 0;
}
