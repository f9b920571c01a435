// Ticks from CLOCK_MONOTONIC, which neither jumps at midnight nor when the
// wall clock is set.
#include "kit/platform/real_clock.h"

#include <time.h>

#include <charconv>
#include <cmath>

namespace porticora {

namespace {

constexpr long double kTicksPerNs = 1193182.0L / 65536.0L / 1e9L;
constexpr double kMaxRate = 1e6;

// Above this step the coarse clock would make timers visibly late.
constexpr uint64_t kMaxCoarseStepNs = 10'000'000;

uint64_t monotonic_ns(int clock_id) {
    timespec ts{};
    clock_gettime(clock_id, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// The coarse clock's step at the usual rate, when it is fine enough; 0 for the
// precise clock (a sped-up clock needs every nanosecond).
uint64_t coarse_step_ns(double rate) {
    timespec res{};
    if (rate != 1.0 || clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0 || res.tv_sec != 0) return 0;
    const auto step = static_cast<uint64_t>(res.tv_nsec);
    return step <= kMaxCoarseStepNs ? step : 0;
}

}  // namespace

std::chrono::steady_clock::time_point coarse_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(ts.tv_sec) +
                                                 std::chrono::nanoseconds(ts.tv_nsec));
}

std::optional<double> clock_parse_rate(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || p != end || !std::isfinite(value) || value <= 0 || value > kMaxRate)
        return std::nullopt;
    return value;
}

uint64_t clock_ticks_at(uint64_t elapsed_ns, double rate) {
    // The usual rate in exact integers, cheaply: the kernel asks on every run.
    // 1193182/65536 ticks a second = 596591 / 2^15; seconds and the nanoseconds
    // beyond them are scaled apart so that nothing overflows.
    if (rate == 1.0) {
        const uint64_t seconds = elapsed_ns / 1000000000u, rest = elapsed_ns % 1000000000u;
        return (seconds * 596591u + rest * 596591u / 1000000000u) >> 15;
    }
    return static_cast<uint64_t>(std::floor(static_cast<long double>(elapsed_ns) * rate * kTicksPerNs));
}

uint64_t clock_ns_for_tick(uint64_t tick, double rate) {
    uint64_t ns = static_cast<uint64_t>(std::ceil(static_cast<long double>(tick) / (rate * kTicksPerNs)));
    // Rounding may land a nanosecond early; step until the count agrees.
    while (clock_ticks_at(ns, rate) < tick) ++ns;
    return ns;
}

RealClock::RealClock(double rate) : margin_ns_(coarse_step_ns(rate)), rate_(rate) {
    clock_id_ = margin_ns_ != 0 ? CLOCK_MONOTONIC_COARSE : CLOCK_MONOTONIC;
    start_ns_ = monotonic_ns(clock_id_);
}

uint64_t RealClock::elapsed_ns() const {
    return monotonic_ns(clock_id_) - start_ns_;
}

uint64_t RealClock::ticks64() {
    const uint64_t ns = elapsed_ns();
    if (ns != last_ns_) {
        last_ns_ = ns;
        last_ticks_ = clock_ticks_at(ns, rate_);
    }
    return last_ticks_;
}

uint64_t RealClock::ns_until(uint64_t tick) {
    const uint64_t now = elapsed_ns();
    if (clock_ticks_at(now, rate_) >= tick) return 0;
    // The coarse reading lags the true time by less than a step, so a sleep
    // one step past the target wakes to a reading that has reached it.
    return clock_ns_for_tick(tick, rate_) - now + margin_ns_;
}

}  // namespace porticora
