// Speed of the local terminal emulator on a 1 MiB mixed ANSI stream, headless:
// colour runs, cursor positioning, save/restore, line ends and clears, as BBS
// art is drawn. Once in local mode and once forwarding every byte to a line;
// byte by byte (door_emulate_char) and by lines as a display file is shown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/display/mixed_ansi.h"
#include "kit/platform/services.h"
#include "kit/term/display.h"
#include "kit/term/emulator.h"
#include "kit/term/screen_ops.h"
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

// As a display file is shown: lines of up to 255 bytes through emu_feed,
// to a caller whose character set is `charset`.
void run_lines(benchmark::State& state, uint16_t baud, uint8_t charset = kCharsetCp437,
               const std::string& stream = mixed_ansi_stream(1u << 20)) {
    start(baud);
    door_state.caller_charset = charset;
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

// Real CP437 art (the test set's ANSI files, end to end, repeated to 1 MiB)
// to a UTF-8 caller and to a CP437 caller: the translation's cost.
std::string art_stream() {
    std::string one;
    for (const char* name : {"MMENU.ANS", "COOL.ANS", "CONFIG.ANS", "NEWUSER.ANS", "SYSSTATS.ANS", "bs-ansilove.ans"}) {
        std::FILE* f = std::fopen((std::string(ART_DIR "/") + name).c_str(), "rb");
        if (!f) continue;
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) one.append(buf, n);
        std::fclose(f);
    }
    if (one.empty()) one = mixed_ansi_stream(1u << 16);
    std::string s;
    while (s.size() < (1u << 20)) s += one;
    s.resize(1u << 20);
    return s;
}

void BM_ArtToCp437Caller(benchmark::State& state) {
    run_lines(state, 38400, kCharsetCp437, art_stream());
}
void BM_ArtToUtf8Caller(benchmark::State& state) {
    run_lines(state, 38400, kCharsetUtf8, art_stream());
}
void BM_FeedLinesForwardingUtf8(benchmark::State& state) {
    run_lines(state, 38400, kCharsetUtf8);
}

// The same with nobody to see the screen: drawing queued, and done once per
// round (reading the screen at the end of each does it).
void BM_ArtToCp437CallerLazy(benchmark::State& state) {
    screen_set_drawing(ScreenDrawing::Lazy);
    run_lines(state, 38400, kCharsetCp437, art_stream());
    screen_set_drawing(ScreenDrawing::Auto);
}
void BM_FeedLinesForwardingLazy(benchmark::State& state) {
    screen_set_drawing(ScreenDrawing::Lazy);
    run_lines(state, 38400);
    screen_set_drawing(ScreenDrawing::Auto);
}

// A yardstick, not the kit: the least any exact reading of the art costs,
// with no screen, no caller and no state kept between lines. Runs of text are
// passed eight bytes at a time; each control sequence has its digits read and
// its colour folded into an attribute. The whole-program targets leave the
// door less than this per MiB over what cat spends sending it.
void BM_ArtScanFloor(benchmark::State& state) {
    const std::string art = art_stream();
    const auto* const begin = reinterpret_cast<const uint8_t*>(art.data());
    const auto* const end = begin + art.size();
    for (auto _ : state) {
        uint8_t attr = 7;
        size_t text = 0;
        for (const uint8_t* p = begin; p < end;) {
            const uint8_t* q = p;
            while (end - q >= 8) {
                uint64_t w;
                std::memcpy(&w, q, sizeof w);
                const uint64_t below_space = (w - 0x2020202020202020u) & ~w & 0x8080808080808080u;
                if (below_space != 0) {
                    q += std::countr_zero(below_space) >> 3;
                    break;
                }
                q += 8;
            }
            while (q < end && *q >= 0x20) ++q;
            text += static_cast<size_t>(q - p);
            p = q;
            if (p == end) break;
            if (*p++ != 0x1B || p == end || *p != '[') continue;
            unsigned value = 0;
            uint8_t params[10], count = 0;
            for (++p; p < end;) {
                const uint8_t b = *p++;
                if (b >= '0' && b <= '9') {
                    value = value * 10 + (b - '0');
                } else if (b == ';') {
                    if (count < 10) params[count++] = static_cast<uint8_t>(value);
                    value = 0;
                } else {
                    if (count < 10) params[count++] = static_cast<uint8_t>(value);
                    if (b == 'm') attr = screen_queue::sgr_attribute(attr, params, count);
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(attr);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size()));
}

BENCHMARK(BM_ArtScanFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtToCp437Caller)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtToCp437CallerLazy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedLinesForwardingLazy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtToUtf8Caller)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedLinesForwardingUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulateLocal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulateForwarding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedLinesLocal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedLinesForwarding)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
