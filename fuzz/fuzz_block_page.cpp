// Searches an arbitrary answer body for a web filter's wording under every status a block page may
// carry: never crashes, and what lies past the searched prefix never changes the verdict.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "NuvikCore/Stores/StoreConnectivity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nuvik;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (long status : {200L, 302L, 403L, 404L, 451L, 511L}) {
        const bool verdict = StoreConnectivity::looksLikeBlockPage(status, body);
        std::string longer(body.substr(0, StoreConnectivity::searchedBodyBytes));
        longer.resize(StoreConnectivity::searchedBodyBytes, ' ');
        const bool padded = StoreConnectivity::looksLikeBlockPage(status, longer + "content filter");
        if (body.size() >= StoreConnectivity::searchedBodyBytes && verdict != padded)
            __builtin_trap();
        if (status == 404 && verdict)
            __builtin_trap();
    }
    return 0;
}
