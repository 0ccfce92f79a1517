// Benchmark tool logs are outside text; reading their result record must never fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "NuvikCore/Benchmarks/SuperpositionResult.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view log(reinterpret_cast<const char*>(data), size);
    if (const auto result = nuvik::SuperpositionResult::parse(log)) {
        if (!(result->minFPS <= result->averageFPS && result->averageFPS <= result->maxFPS))
            std::abort();
        if (result->sceneAverages.empty() || result->sceneAverages.size() > 255)
            std::abort();
    }
    return 0;
}
