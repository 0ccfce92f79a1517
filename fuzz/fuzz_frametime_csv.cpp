// Frame-time captures are files the user picks; whatever they hold must parse without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "NuvikCore/Benchmarks/FrameTimeStatistics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto values = nuvik::FrameTimeCSV::parse(text);
    // At most one value per line, and a line holds at least one byte.
    if (values.size() > size)
        std::abort();
    if (const auto stats = nuvik::FrameTimeStatistics::make(values, 1000.0 / 60)) {
        if (stats->frameCount < 10 || static_cast<std::size_t>(stats->frameCount) > values.size())
            std::abort();
        if (stats->overBudgetRatio < 0 || stats->overBudgetRatio > 1)
            std::abort();
        if (stats->stutterCount > stats->frameCount)
            std::abort();
        (void)stats->meetsTarget(60);
    }
    return 0;
}
