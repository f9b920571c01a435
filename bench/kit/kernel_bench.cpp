// The kit's hottest paths, headless: a kernel run with nothing due (it runs on
// every output call and every poll of a waiting read) and sending a menu-sized
// text to a remote caller and the local screen.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kit/core/door_state.h"
#include "kit/platform/services.h"

namespace {

using namespace porticora;

// Platform stand-ins that cost as little as possible, so the figures are the kit's.
class QuietKeyboard : public Keyboard {
public:
    bool key_waiting() override { return false; }
    uint16_t read_key() override { return 0; }
};

class StillClock : public Clock {
public:
    uint32_t ticks() override { return 1000; }
};

class SinkLine : public Line {
public:
    size_t bytes = 0;
    bool open(uint8_t, int) override { return true; }
    void set_rate(uint8_t) override {}
    void put(uint8_t) override { ++bytes; }
    LineStatus status() override { return {true, false}; }
    uint8_t get() override { return 0; }
    void purge_input() override {}
    void lower_dtr() override {}
    void release() override {}
    void flush() override {}
};

class IdleHost : public Host {
public:
    void wait(uint32_t, bool) override {}
    bool termination_requested() override { return false; }
    void run_shell() override {}
    void report(std::string_view) override {}
    [[noreturn]] void end(int) override { std::abort(); }
    std::optional<std::string> env(const char*) override { return std::nullopt; }
    bool is_open_socket(int) override { return false; }
    bool is_open_descriptor(int) override { return false; }
};

struct Kit {
    TextConsole screen;
    QuietKeyboard keys;
    StillClock clock;
    SinkLine line;
    IdleHost host;

    explicit Kit(uint16_t baud) {
        door_state_clear();
        services() = Services{&screen, &keys, &clock, &line, &host};
        door_state.disable_options = kDisableDropFile | kDisableTimeLimit;
        door_state.baud_rate = baud;
        door_init();
        door_state.ansi = 1;
        door_kernel();  // the first run draws the status line; later ones have nothing due
    }
    ~Kit() { services() = Services{}; }
};

void BM_KernelNothingDue(benchmark::State& state) {
    Kit kit(static_cast<uint16_t>(state.range(0)));
    for (auto _ : state) door_kernel();
    state.SetLabel(state.range(0) ? "remote" : "local");
}
BENCHMARK(BM_KernelNothingDue)->Arg(0)->Arg(38400);

// About what the booth's menu screen sends: 22 lines of text.
std::string menu_text() {
    std::string s;
    for (int i = 0; i < 22; ++i)
        s += "  [" + std::to_string(i + 1) + "] A question on the booth, with room for a longer title  \n\r";
    return s;
}

void BM_SendMenu(benchmark::State& state) {
    Kit kit(38400);
    const std::string menu = menu_text();
    for (auto _ : state) door_send_bytes(menu.data(), static_cast<int16_t>(menu.size()), 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(menu.size()));
    benchmark::DoNotOptimize(kit.line.bytes);
}
BENCHMARK(BM_SendMenu);

void BM_SetColourChanges(benchmark::State& state) {
    Kit kit(38400);
    const uint8_t colours[] = {0x0A, 0x0B, 0x0C, 0x0E};
    size_t i = 0;
    for (auto _ : state) door_set_colour(colours[i++ & 3]);
}
BENCHMARK(BM_SetColourChanges);

}  // namespace
