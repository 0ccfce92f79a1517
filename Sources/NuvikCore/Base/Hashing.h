// Feeds record fields to one running hash, so equal records hash alike (std::hash specialisations).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace nuvik {

class Hasher {
public:
    template <class T> void combine(const T& value) { mix(std::hash<T>{}(value)); }
    // 0.0 and -0.0 are equal, so they must hash alike.
    void combine(double value) { mix(std::hash<double>{}(value == 0.0 ? 0.0 : value)); }
    // An absent optional feeds a marker 0, a present one a marker 1 followed by its value.
    template <class T> void combine(const std::optional<T>& value) {
        mix(value ? 1u : 0u);
        if (value)
            combine(*value);
    }
    // A hash computed elsewhere (for types without std::hash, such as paths).
    void combineHash(std::size_t h) { mix(h); }
    std::size_t finalize() const { return state_; }

private:
    void mix(std::size_t h) { state_ ^= h + 0x9e3779b97f4a7c15ull + (state_ << 6) + (state_ >> 2); }
    std::size_t state_ = 0;
};

} // namespace nuvik
