// The kit's hottest paths, headless: a kernel run with nothing due (it runs on
// every output call and every poll of a waiting read) and sending a menu-sized
// text to a remote caller and the local screen.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kit/core/door.h"
#include "kit/platform/services.h"
#include "kit/term/output.h"
#include "tests/support/quiet_services.h"

namespace {

using namespace porticora;

struct Kit {
    // Platform stand-ins that cost as little as possible, so the figures are the kit's.
    quiet::Rig rig;

    explicit Kit(uint16_t baud) {
        door_state_clear();
        rig.install();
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
    benchmark::DoNotOptimize(kit.rig.line.bytes);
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
