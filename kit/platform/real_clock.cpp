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

uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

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

RealClock::RealClock(double rate) : start_ns_(monotonic_ns()), rate_(rate) {}

uint64_t RealClock::elapsed_ns() const {
    return monotonic_ns() - start_ns_;
}

uint64_t RealClock::ns_until(uint64_t tick) const {
    const uint64_t target = clock_ns_for_tick(tick, rate_);
    const uint64_t now = elapsed_ns();
    return target > now ? target - now : 0;
}

}  // namespace porticora
