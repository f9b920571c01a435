// The PC tick count from the monotonic clock: 1193182/65536 ticks a second
// (about 18.2), sped up by PORTICORA_CLOCK_RATE for trying time limits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/platform/services.h"

namespace porticora {

// A positive finite decimal number ("1", "60", "0.5"); none otherwise.
std::optional<double> clock_parse_rate(std::string_view text);

// Ticks after elapsed_ns nanoseconds at the given rate.
uint64_t clock_ticks_at(uint64_t elapsed_ns, double rate);
// The first nanosecond at which the count reaches tick.
uint64_t clock_ns_for_tick(uint64_t tick, double rate);

class RealClock : public Clock {
public:
    explicit RealClock(double rate = 1.0);
    uint32_t ticks() override { return static_cast<uint32_t>(ticks64()); }
    // The count without the 32-bit wrap, for computing deadlines.
    uint64_t ticks64() const { return clock_ticks_at(elapsed_ns(), rate_); }
    // Nanoseconds from now until the count reaches tick (0 when it has).
    uint64_t ns_until(uint64_t tick) const;
    double rate() const { return rate_; }

private:
    uint64_t elapsed_ns() const;
    uint64_t start_ns_;
    double rate_;
};

}  // namespace porticora
