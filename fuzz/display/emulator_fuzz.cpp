// Fuzz target for the local terminal emulator: any bytes at all, one at a time,
// with the screen's and the emulator's invariants checked after every byte and
// the status rows (outside the window) required to stay as they were.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/platform/services.h"
#include "kit/term/display.h"
#include "kit/term/emulator.h"
#include "tests/support/quiet_services.h"

namespace {

using namespace porticora;

using quiet::Ended;

TextConsole screen;
quiet::Keys keyboard_double;
quiet::StillClock clock_double;
quiet::SinkLine line_double;
quiet::QuietHost host_double;

[[noreturn]] void broken(const char* what, size_t at) {
    std::fprintf(stderr, "invariant broken after byte %zu: %s\n", at, what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quiet::start_emulator_only(Services{&screen, &keyboard_double, &clock_double, &line_double, &host_double}, 2400);
    door_state.drop_file_type = kDropNone;
    std::strcpy(door_state.user_name, "Fuzz Caller");
    std::strcpy(door_state.last_caller, "Prior Caller");
    for (int x = 1; x <= 80; ++x) {
        screen.poke(x, 24, Cell{'=', 0x70});
        screen.poke(x, 25, Cell{'#', 0x1F});
    }
    screen.window(1, 1, 80, 23);
    emu_state_clear();

    Cell status[160];
    screen.gettext(1, 24, 80, 25, status);
    try {
        for (size_t i = 0; i < size; ++i) {
            // Forwarding: every byte goes out once, except a code's lead byte
            // (nothing) and its code byte (the expansion, if any, instead).
            const bool idle = emu_state.ansi_state == AnsiState::Idle;
            const bool lead = idle && emu_state.avt_state == AvtState::Ground && (data[i] == 0x06 || data[i] == 0x0B);
            const bool code =
                idle && (emu_state.avt_state == AvtState::UserCode || emu_state.avt_state == AvtState::SystemCode);
            const size_t before = line_double.bytes;
            door_emulate_char(data[i]);
            const size_t out = line_double.bytes - before;
            if (lead && out != 0) broken("a code's lead byte was forwarded", i);
            if (!lead && !code && out != 1) broken("a byte was not forwarded exactly once", i);
            if (const char* what = emu_check_invariants()) broken(what, i);
            Cell now[160];
            screen.gettext(1, 24, 80, 25, now);
            if (std::memcmp(now, status, sizeof now) != 0) broken("status rows changed", i);
        }
    } catch (const Ended&) {
        return 0;  // Ctrl-K X ended the door
    }
    return 0;
}
