// Speed of the local terminal emulator on a 1 MiB mixed ANSI stream, headless:
// colour runs, cursor positioning, save/restore, line ends and clears, as BBS
// art is drawn. Once in local mode and once forwarding every byte to a line;
// byte by byte (door_emulate_char) and by lines as a display file is shown.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// As a display file is shown: lines of up to 255 bytes through emu_feed in
// pieces, to a caller whose character set is `charset`.
void run_lines(benchmark::State& state, uint16_t baud, uint8_t charset = kCharsetCp437,
               const std::string& stream = mixed_ansi_stream(1u << 20)) {
    start(baud);
    door_state.caller_charset = charset;
    // Whole lines in pieces of at most a quarter second of the line, as
    // door_show_file hands them on (paging off).
    const size_t budget = std::max<size_t>(256, baud / 40);
    std::vector<std::pair<size_t, size_t>> lines;
    for (size_t at = 0; at < stream.size();) {
        size_t n = std::min<size_t>(255, stream.size() - at);
        const size_t lf = stream.find('\n', at);
        if (lf != std::string::npos && lf - at < n) n = lf - at + 1;
        if (!lines.empty() && lines.back().first + lines.back().second == at && lines.back().second + n <= budget)
            lines.back().second += n;
        else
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

// A yardstick, not the kit: the fast exact scan of the art, with no screen,
// no caller and no state kept between lines: the parser's own search for the
// end of each run of text and its own reading of each control sequence's
// parameters (unrolled where the sequence has room), each colour folded into an attribute and the cursor's column
// followed. The emulator is held to within twice this.
void BM_ArtScanFloor(benchmark::State& state) {
    const std::string art = art_stream();
    const auto* const begin = reinterpret_cast<const uint8_t*>(art.data());
    const auto* const end = begin + art.size();
    for (auto _ : state) {
        uint8_t attr = 7;
        size_t column = 0;
        for (const uint8_t* p = begin; p < end;) {
            const uint8_t* q = emu_scan::plain_text_end(p, end);
            column += static_cast<size_t>(q - p);
            p = q;
            if (p == end) break;
            const uint8_t b = *p++;
            if (b == '\r') column = 0;
            if (b != 0x1B || p == end || *p != '[') continue;
            CsiParams c;
            uint8_t final = 0;
            ++p;
            const emu_scan::CsiStep step = end - p >= emu_scan::kCsiWholeRoom ? emu_scan::csi_collect_whole(c, p, final)
                                                                              : emu_scan::csi_collect(c, p, end, final);
            if (step != emu_scan::CsiStep::Done) continue;
            if (final == 'm') attr = sgr_attribute(attr, c.values, c.count);
            if (final == 'C') column += c.count ? c.values[0] : 1;
        }
        benchmark::DoNotOptimize(attr);
        benchmark::DoNotOptimize(column);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size()));
}

BENCHMARK(BM_ArtScanFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtToCp437Caller)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtToUtf8Caller)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedLinesForwardingUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulateLocal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulateForwarding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedLinesLocal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedLinesForwarding)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
