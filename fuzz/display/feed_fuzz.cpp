// Differential fuzz target for emu_feed, which draws and forwards plain text in
// runs: any bytes, fed once byte by byte through door_emulate_char and once
// through emu_feed in pieces of sizes drawn from the input, must leave the same
// screen, cursor, attribute, machine states and bytes to the caller (and end
// the door at the same point when a Ctrl-K X comes).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/platform/services.h"
#include "kit/term/display.h"
#include "kit/term/emulator.h"
#include "tests/support/quiet_services.h"

namespace {

using namespace porticora;

using quiet::Ended;
using quiet::RecordingLine;

TextConsole screen;
quiet::Keys keyboard_double;
quiet::StillClock clock_double;
RecordingLine line_double;
quiet::QuietHost host_double;
uint32_t bells_at_start = 0;  // the console counts bells for its whole life

struct Outcome {
    Cell cells[TextConsole::kCols * TextConsole::kRows];
    TextInfo info;
    uint32_t bells;
    std::string sent;
    AnsiState ansi;
    AvtState avatar;
    bool insert, ended;
};

void start(bool narrow) {
    quiet::start_emulator_only(Services{&screen, &keyboard_double, &clock_double, &line_double, &host_double}, 2400);
    door_state.drop_file_type = kDropNone;
    std::strcpy(door_state.user_name, "Fuzz Caller");
    std::strcpy(door_state.last_caller, "Prior Caller");
    if (narrow)
        screen.window(30, 5, 41, 9);
    else
        screen.window(1, 1, 80, 23);
    emu_state_clear();
    line_double.sent.clear();
    bells_at_start = screen.bells();
}

void record(Outcome& o, bool ended) {
    screen.gettext(1, 1, TextConsole::kCols, TextConsole::kRows, o.cells);
    o.info = screen.gettextinfo();
    o.bells = screen.bells() - bells_at_start;
    o.sent = line_double.sent;
    o.ansi = emu_state.ansi_state;
    o.avatar = emu_state.avt_state;
    o.insert = emu_state.insert_mode;
    o.ended = ended;
}

[[noreturn]] void differ(const char* what) {
    std::fprintf(stderr, "emu_feed differs from door_emulate_char: %s\n", what);
    std::abort();
}

Outcome byte_by_byte, in_pieces;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool narrow = data[0] & 1;
    uint32_t seed = data[1];
    data += 2;
    size -= 2;

    start(narrow);
    bool ended = false;
    try {
        for (size_t i = 0; i < size; ++i) door_emulate_char(data[i]);
    } catch (const Ended&) {
        ended = true;
    }
    record(byte_by_byte, ended);

    start(narrow);
    ended = false;
    try {
        for (size_t at = 0; at < size;) {
            seed = seed * 1103515245u + 12345u;
            const size_t n = std::min<size_t>(size - at, 1 + (seed >> 16) % 300);
            emu_feed(data + at, n);
            if (const char* what = emu_check_invariants()) differ(what);
            at += n;
        }
    } catch (const Ended&) {
        ended = true;
    }
    record(in_pieces, ended);

    const Outcome& a = byte_by_byte;
    const Outcome& b = in_pieces;
    if (std::memcmp(a.cells, b.cells, sizeof a.cells) != 0) differ("screen cells");
    if (a.info.curx != b.info.curx || a.info.cury != b.info.cury) differ("cursor");
    if (a.info.attribute != b.info.attribute) differ("attribute");
    if (a.bells != b.bells) differ("bells");
    if (a.sent != b.sent) differ("bytes to the caller");
    if (a.ansi != b.ansi || a.avatar != b.avatar || a.insert != b.insert) differ("machine states");
    if (a.ended != b.ended) differ("end of the door");
    return 0;
}
