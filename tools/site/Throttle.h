// One pace for every request body the site reads, as a creator's uplink
// would set it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zelvo::site {

class Throttle {
public:
    explicit Throttle(std::int64_t bytesPerSecond) : rate_(static_cast<double>(bytesPerSecond)) {}

    // Waits until `bytes` more may be read; returns how long it waited.
    std::chrono::steady_clock::duration take(std::size_t bytes);
    // The largest piece to read at once, so the pace stays even.
    std::size_t piece() const;

private:
    std::mutex mutex_;
    double rate_;
    std::chrono::steady_clock::time_point next_{};
};

} // namespace zelvo::site
