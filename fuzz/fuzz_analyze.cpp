// Log analysis over arbitrary log text: it must never crash, and the screened analysis must give
// exactly what the full analysis (every pattern on every line) gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "NuvikCore/Diagnostics/DiagnosticService.h"

using namespace nuvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the exit state and the requested backend; the rest is the log.
    const uint8_t choice = data[0];
    const std::string_view log(reinterpret_cast<const char*>(data + 1), size - 1);

    std::optional<LaunchState> state;
    switch (choice & 3) {
    case 0:
        break;
    case 1:
        state = LaunchState::exited(0);
        break;
    case 2:
        state = LaunchState::exited(static_cast<std::int32_t>(choice) - 128);
        break;
    default:
        state = LaunchState::terminatedBySignal(9);
    }
    std::optional<GraphicsBackendKind> backend;
    const auto backends = allCases<GraphicsBackendKind>();
    if (const auto pick = (choice >> 2) % (backends.size() + 1); pick < backends.size())
        backend = backends[pick];

    const auto findings = DiagnosticService::analyze(log, state, backend);
    if (findings != DiagnosticService::detail::analyzeWithoutScreening(log, state, backend))
        std::abort();
    for (std::size_t i = 1; i < findings.size(); ++i) {
        if (findings[i - 1].severity < findings[i].severity)
            std::abort();
    }
    return 0;
}
