// Colour, cursor and clear-screen: PC attributes and positions turned into
// AVATAR codes or ANSI sequences for the caller, mirrored on the local console.
#include <cstdio>

#include "kit/core/door.h"
#include "kit/platform/services.h"
#include "kit/term/charset.h"
#include "kit/term/output.h"

using porticora::console;

namespace {

// PC colour number -> ANSI colour offset (the PC swaps red and blue).
constexpr uint8_t kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Builds one SGR sequence (ECMA-48 8.3.117) in a 40-byte buffer.
struct SgrBuilder {
    char buf[40];
    int len = 0;

    void add(int code) {
        const char* lead = door_state.sgr_open ? ";" : "\x1b[";
        door_state.sgr_open = 1;
        const int room = static_cast<int>(sizeof buf) - len;
        const int n = std::snprintf(buf + len, static_cast<size_t>(room), "%s%d", lead, code);
        if (n > 0 && n < room) len += n;
    }
    void send() {
        if (!door_state.sgr_open) return;
        buf[len++] = 'm';
        door_send_control(buf, static_cast<int16_t>(len));
    }
};

}  // namespace

void door_set_colour(uint8_t a) {
    if (door_state.avatar && a != door_state.current_colour) {
        door_state.current_colour = a;
        console().textattr(a);
        const char avt[3] = {0x16, 0x01, static_cast<char>(a)};  // ^V^A attr
        door_send_control(avt, 3);
    }
    if (!door_state.ansi) return;

    door_state.sgr_open = 0;
    SgrBuilder sgr;
    bool unknown = door_state.current_colour == 0xFF;
    const uint8_t prev = door_state.current_colour;
    auto changed = [&](uint8_t mask) { return unknown || ((a ^ prev) & mask) != 0; };

    bool reset_just_sent = false;
    if (changed(0x08)) {
        if (a & 0x08) {
            sgr.add(1);
        } else {
            sgr.add(0);
            unknown = true;
            reset_just_sent = true;
        }
    }
    if (changed(0x80)) {
        if (a & 0x80) {
            sgr.add(5);
        } else if (reset_just_sent) {
            sgr.add(0);
        } else {
            // Only the reset ends blinking, and it ends bright and both colours
            // too: send it, then everything the attribute still needs.
            sgr.add(0);
            unknown = true;
            if (a & 0x08) sgr.add(1);
        }
    }
    if (changed(0x07)) sgr.add(30 + kAnsiColour[a & 0x07]);
    if (changed(0x70)) sgr.add(40 + kAnsiColour[(a >> 4) & 0x07]);
    sgr.send();

    door_state.current_colour = a;
    console().textattr(a);
}

void door_goto(int16_t row, int16_t column) {
    if (door_state.avatar) {
        console().gotoxy(column, row);
        const char avt[4] = {0x16, 0x08, static_cast<char>(row), static_cast<char>(column)};  // ^V^H row col
        door_send_control(avt, 4);
    }
    if (door_state.ansi) {
        char buf[40];
        const int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, column);  // CUP - ECMA-48 8.3.21
        door_send_control(buf, static_cast<int16_t>(n));
        console().gotoxy(column, row);
    }
}

void door_clear_screen() {
    if (!door_state.kit_initialised) door_init();
    if (!(door_state.user_attribute & 0x02)) return;
    // A VT-style terminal takes no form feed as a clear: ED and CUP follow for ANSI.
    if (door_state.ansi)
        door_send_control("\f\x1b[2J\x1b[H", 8);  // ED - ECMA-48 8.3.39, CUP - 8.3.21
    else
        door_send_control("\f", 1);
    console().clrscr();
    // An AVATAR terminal takes ^L as "clear and reset the colour", so the
    // caller's colour is put back to what the local screen shows.
    if (door_state.avatar && door_state.current_colour != 0xFF) {
        const char avt[3] = {0x16, 0x01, static_cast<char>(door_state.current_colour)};
        door_send_control(avt, 3);
    }
}
