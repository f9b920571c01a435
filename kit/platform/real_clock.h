// The PC tick count from the monotonic clock: 1193182/65536 ticks a second
// (about 18.2), sped up by PORTICORA_CLOCK_RATE for trying time limits.
// At the usual rate the count comes from the coarse monotonic clock (the time
// at the last timer interrupt): a tick is 55 ms, the coarse clock's step 1-4
// ms, and the kernel asks once per line of a display file, where the precise
// clock's cost shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/platform/services.h"

namespace porticora {

// CLOCK_MONOTONIC as of the last timer interrupt: a step of 1-4 ms, read for
// a fraction of the precise clock's cost. For "has a millisecond passed"
// checks that run once per line of a display file.
std::chrono::steady_clock::time_point coarse_now();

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
    uint64_t ticks64();
    // Nanoseconds to sleep until the count reads tick (0 when it does): with
    // the coarse clock, one step of it longer than the precise time left.
    uint64_t ns_until(uint64_t tick);
    double rate() const { return rate_; }

private:
    uint64_t elapsed_ns() const;
    int clock_id_;
    uint64_t margin_ns_ = 0;  // the coarse clock's step; 0 on the precise one
    uint64_t start_ns_;
    double rate_;
    // The coarse clock reads the same for a millisecond or more: its last
    // reading and count are kept.
    uint64_t last_ns_ = UINT64_MAX, last_ticks_ = 0;
};

}  // namespace porticora
