// Differential fuzz target for lazy drawing: any bytes, fed in pieces of sizes
// drawn from the input with something using the screen now and then between
// them (reading the cursor, the status line's save and restore, a cell
// written directly), once drawn eagerly and once lazily, must leave the same
// screen, cursor, attribute, bells and bytes to the caller.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/platform/services.h"
#include "kit/term/emulator.h"
#include "kit/term/screen_ops.h"
#include "porticora/porticora.h"
#include "tests/support/quiet_services.h"

namespace {

using namespace porticora;

using quiet::Ended;
using quiet::RecordingLine;

// The console and its doubles are shared by both runs; start resets the screen, window, emulator
// state, drawing mode and recorded bytes before each run, so the eager and lazy passes begin
// alike.
TextConsole screen;
quiet::Keys keyboard_double;
quiet::StillClock clock_double;
RecordingLine line_double;
quiet::QuietHost host_double;
// The console counts bells over its whole life, so each run records only the bells rung since its
// start.
uint32_t bells_at_start = 0;

struct Outcome {
    Cell cells[TextConsole::kCols * TextConsole::kRows];
    TextInfo info;
    uint32_t bells;
    std::string sent;
    bool ended;
};

// A narrow run uses a 12-column, 5-row window (columns 30-41, rows 5-9); otherwise rows 1-23,
// leaving rows 24-25 outside the window.
void start(bool narrow, bool lazy) {
    quiet::start_emulator_only(Services{&screen, &keyboard_double, &clock_double, &line_double, &host_double}, 2400);
    door_state.drop_file_type = kDropNone;
    std::strcpy(door_state.user_name, "Fuzz Caller");
    screen.reset();
    if (narrow)
        screen.window(30, 5, 41, 9);
    else
        screen.window(1, 1, 80, 23);
    emu_state_clear();
    screen_set_drawing(lazy ? ScreenDrawing::Lazy : ScreenDrawing::Eager);
    line_double.sent.clear();
    bells_at_start = screen.bells();
}

// Something other than the emulator using the screen between two pieces.
void use_screen(uint32_t which) {
    // Case 2 writes on row 25, outside the emulator's window, between a save and a restore of the
    // local screen. The emulator must then go on from where it was.
    switch (which % 5) {
        case 0:
            break;
        case 1:
            screen.gotoxy(screen.wherex(), screen.wherey());
            break;
        case 2:
            door_save_local();
            screen.window(1, 1, 80, 25);
            screen.gotoxy(70, 25);
            screen.cputs("[x]");
            door_restore_local();
            break;
        case 3:
            screen.poke(80, 24, Cell{'#', 0x70});
            break;
        default:
            screen.textattr(static_cast<uint8_t>(screen.attribute() ^ 0x08));
            break;
    }
}

// Each piece is 1 to 300 bytes, from a linear congruential step on seed. For example, seed 0
// becomes 12345, and 12345 >> 16 is 0, so the first piece is 1 byte. Then use_screen gets 12345 >>
// 8 = 48, and 48 % 5 = 3 pokes a cell. Both runs get the same seed, so they see the same pieces
// and the same uses.
void run(Outcome& o, const uint8_t* data, size_t size, uint32_t seed) {
    bool ended = false;
    try {
        for (size_t at = 0; at < size;) {
            seed = seed * 1103515245u + 12345u;
            const size_t n = std::min<size_t>(size - at, 1 + (seed >> 16) % 300);
            emu_feed(data + at, n);
            // Only the parser is checked between pieces. The full invariants are checked once,
            // after the comparisons.
            if (const char* what = emu_check_parser()) {
                std::fprintf(stderr, "parser invariant broken: %s\n", what);
                std::abort();
            }
            use_screen(seed >> 8);
            at += n;
        }
    } catch (const Ended&) {
        ended = true;
    }
    // The lazy queue must stay within kScreenQueueLimit, even when a Ctrl-K X ended the door
    // mid-piece.
    if (screen_queued() > kScreenQueueLimit) std::abort();
    screen.gettext(1, 1, TextConsole::kCols, TextConsole::kRows, o.cells);
    o.info = screen.gettextinfo();
    o.bells = screen.bells() - bells_at_start;
    o.sent = line_double.sent;
    o.ended = ended;
}

[[noreturn]] void differ(const char* what) {
    std::fprintf(stderr, "lazy drawing differs from eager drawing: %s\n", what);
    std::abort();
}

Outcome eager, lazy;

}  // namespace

// The first byte picks the window and the second seeds the piece sizes. The remaining bytes are
// fed twice, eagerly and then lazily.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool narrow = data[0] & 1;
    const uint32_t seed = data[1];
    data += 2;
    size -= 2;

    start(narrow, false);
    run(eager, data, size, seed);
    start(narrow, true);
    run(lazy, data, size, seed);

    if (std::memcmp(eager.cells, lazy.cells, sizeof eager.cells) != 0) differ("screen cells");
    if (eager.info.curx != lazy.info.curx || eager.info.cury != lazy.info.cury) differ("cursor");
    if (eager.info.attribute != lazy.info.attribute) differ("attribute");
    if (eager.bells != lazy.bells) differ("bells");
    if (eager.sent != lazy.sent) differ("bytes to the caller");
    if (eager.ended != lazy.ended) differ("end of the door");
    if (const char* what = emu_check_invariants()) differ(what);
    return 0;
}
