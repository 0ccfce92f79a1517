// Distinct, readable record ids for fixtures and benchmarks: the number sits in the last bytes of an
// otherwise fixed version-4 UUID, so the same number always gives the same id.
#pragma once

#include <cstdint>

#include "NuvikCore/Base/Foundation.h"

namespace nuvik::test {

inline Uuid numberedID(unsigned n) {
    Uuid u = *Uuid::fromString("00000000-0000-4000-8000-000000000000");
    for (int i = 0; i < 4; ++i)
        u.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    return u;
}

} // namespace nuvik::test
