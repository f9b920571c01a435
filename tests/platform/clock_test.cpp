// The tick clock's arithmetic and its rate setting.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kit/platform/real_clock.h"

namespace porticora {
namespace {

TEST(ClockRate, Parse) {
    const std::pair<const char*, double> good[] = {{"1", 1.0},     {"60", 60.0},     {"0.5", 0.5},
                                                   {"2.25", 2.25}, {"1000", 1000.0}, {"1e3", -1}};
    for (auto [text, want] : good) {
        if (want < 0)
            EXPECT_FALSE(clock_parse_rate(text)) << text;
        else
            EXPECT_EQ(clock_parse_rate(text), want) << text;
    }
    for (const char* bad : {"", "0", "-1", "abc", "2x", " 2", "inf", "nan", "1,5", "9999999"})
        EXPECT_FALSE(clock_parse_rate(bad)) << bad;
}

TEST(ClockTicks, PcTickLength) {
    EXPECT_EQ(clock_ticks_at(0, 1), 0u);
    EXPECT_EQ(clock_ticks_at(1'000'000'000, 1), 18u);              // 18.2 a second
    EXPECT_EQ(clock_ticks_at(60'000'000'000, 1), 1092u);           // the kit's minute
    EXPECT_EQ(clock_ticks_at(3600'000'000'000ull, 1), 65543u);     // an hour
    EXPECT_EQ(clock_ticks_at(86400'000'000'000ull, 1), 1573042u);  // a day, and on past it: no midnight wrap
    EXPECT_EQ(clock_ticks_at(54'925'000, 1), 0u);                  // just under one tick (54.9254 ms)
    EXPECT_EQ(clock_ticks_at(54'926'000, 1), 1u);
    EXPECT_EQ(clock_ticks_at(1'000'000'000, 60), 1092u);  // rate 60: a minute a second
    EXPECT_EQ(clock_ticks_at(2'000'000'000, 0.5), 18u);
}

TEST(ClockTicks, FirstNanosecondOfATick) {
    for (double rate : {1.0, 3.0, 0.5, 1000.0}) {
        for (uint64_t tick : {1ull, 2ull, 18ull, 1092ull, 123456ull, 5'000'000'000ull}) {
            const uint64_t ns = clock_ns_for_tick(tick, rate);
            EXPECT_EQ(clock_ticks_at(ns, rate), tick) << rate << " " << tick;
            EXPECT_EQ(clock_ticks_at(ns - 1, rate), tick - 1) << rate << " " << tick;
        }
    }
}

TEST(ClockTicks, CountsOnPastThirtyTwoBitsWithoutJumping) {
    RealClock clock(1);
    const uint64_t a = clock.ticks64();
    const uint64_t b = clock.ticks64();
    EXPECT_LE(a, b);
    EXPECT_EQ(clock.ticks(), static_cast<uint32_t>(clock.ticks64()));
    EXPECT_EQ(clock.ns_until(0), 0u);
    EXPECT_GT(clock.ns_until(clock.ticks64() + 2), 54'000'000u);
}

// At the usual rate the count comes from the coarse clock, which lags the true
// time by up to a step: a sleep as long as ns_until says must still wake to a
// count that has reached the tick, or a waiting door would wake twice a tick.
TEST(ClockTicks, ASleepAsLongAsAskedReachesTheTick) {
    RealClock clock(1);
    for (int i = 0; i < 5; ++i) {
        const uint64_t target = clock.ticks64() + 1;
        const uint64_t ns = clock.ns_until(target);
        EXPECT_GT(ns, 0u);
        EXPECT_LT(ns, 70'000'000u);  // a tick (55 ms) and a coarse step at most
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
        EXPECT_GE(clock.ticks64(), target) << i;
    }
}

}  // namespace
}  // namespace porticora
