// Speed of the local terminal emulator on a 1 MiB mixed ANSI stream, headless:
// colour runs, cursor positioning, save/restore, line ends and clears, as BBS
// art is drawn. Once in local mode and once forwarding every byte to a line;
// byte by byte (door_emulate_char) and by lines as a display file is shown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/display/mixed_ansi.h"
#include "kit/core/door_state.h"
#include "kit/platform/services.h"
#include "kit/term/emulator.h"
#include "tests/support/quiet_services.h"

namespace {

using namespace porticora;

// Takes bytes into a buffer as the real line does, never blocking.
class BufferLine : public quiet::SinkLine {
public:
    uint8_t buf[4096];
    size_t n = 0;
    void put(uint8_t b) override {
        buf[n] = b;
        n = (n + 1) & 4095;
    }
    void put_run(const uint8_t* b, size_t count) override {
        while (count > 0) {
            const size_t k = std::min(count, sizeof buf - n);
            std::memcpy(buf + n, b, k);
            n = (n + k) & 4095;
            b += k;
            count -= k;
        }
    }
};

TextConsole screen;
quiet::Keys keys;
quiet::StillClock ticks;
BufferLine caller_line;
quiet::QuietHost quiet_host;

// The emulator alone on a blank window; the kernel stays out.
void start(uint16_t baud) {
    quiet::start_emulator_only(Services{&screen, &keys, &ticks, &caller_line, &quiet_host}, baud);
    screen.window(1, 1, 80, 23);
    emu_state_clear();
}

void run(benchmark::State& state, uint16_t baud) {
    start(baud);
    const std::string stream = mixed_ansi_stream(1u << 20);
    for (auto _ : state) {
        for (unsigned char b : stream) door_emulate_char(b);
        benchmark::DoNotOptimize(screen.generation());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}

// As a display file is shown: lines of up to 255 bytes through emu_feed.
void run_lines(benchmark::State& state, uint16_t baud) {
    start(baud);
    const std::string stream = mixed_ansi_stream(1u << 20);
    std::vector<std::pair<size_t, size_t>> lines;
    for (size_t at = 0; at < stream.size();) {
        size_t n = std::min<size_t>(255, stream.size() - at);
        const size_t lf = stream.find('\n', at);
        if (lf != std::string::npos && lf - at < n) n = lf - at + 1;
        lines.emplace_back(at, n);
        at += n;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    for (auto _ : state) {
        for (const auto& [at, n] : lines) emu_feed(bytes + at, n);
        benchmark::DoNotOptimize(screen.generation());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}

void BM_EmulateLocal(benchmark::State& state) {
    run(state, 0);
}
void BM_EmulateForwarding(benchmark::State& state) {
    run(state, 38400);
}

void BM_FeedLinesLocal(benchmark::State& state) {
    run_lines(state, 0);
}
void BM_FeedLinesForwarding(benchmark::State& state) {
    run_lines(state, 38400);
}

BENCHMARK(BM_EmulateLocal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulateForwarding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedLinesLocal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedLinesForwarding)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
