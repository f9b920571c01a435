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
    bool open = false;  // a parameter is in: the sequence is sent

    void add(int code) {
        const char* lead = open ? ";" : ansi::kCsi;
        open = true;
        const int room = static_cast<int>(sizeof buf) - len;
        const int n = std::snprintf(buf + len, static_cast<size_t>(room), "%s%d", lead, code);
        if (n > 0 && n < room) len += n;
    }
    void send() {
        if (!open) return;
        buf[len++] = 'm';
        door_send_control(buf, static_cast<int16_t>(len));
    }
};

}  // namespace

void door_set_colour(uint8_t a) {
    if (door_state.avatar && a != door_state.current_colour) {
        door_state.current_colour = a;
        console().textattr(a);
        const char avt[3] = {avatar::kLead, avatar::kSetAttribute, static_cast<char>(a)};
        door_send_control(avt, 3);
    }
    if (!door_state.ansi) return;

    SgrBuilder sgr;
    bool unknown = door_state.current_colour == kNoColourSent;
    const uint8_t prev = door_state.current_colour;
    auto changed = [&](uint8_t mask) { return unknown || ((a ^ prev) & mask) != 0; };

    bool reset_just_sent = false;
    if (changed(pc_attr::kBright)) {
        if (a & pc_attr::kBright) {
            sgr.add(ansi::kSgrBold);
        } else {
            sgr.add(ansi::kSgrReset);
            unknown = true;
            reset_just_sent = true;
        }
    }
    if (changed(pc_attr::kBlink)) {
        if (a & pc_attr::kBlink) {
            sgr.add(ansi::kSgrBlink);
        } else if (reset_just_sent) {
            sgr.add(ansi::kSgrReset);
        } else {
            // Only the reset ends blinking, and it ends bright and both colours
            // too: send it, then everything the attribute still needs.
            sgr.add(ansi::kSgrReset);
            unknown = true;
            if (a & pc_attr::kBright) sgr.add(ansi::kSgrBold);
        }
    }
    if (changed(pc_attr::kForeground)) sgr.add(ansi::kSgrForeground + kAnsiColour[a & pc_attr::kForeground]);
    if (changed(pc_attr::kBackground)) sgr.add(ansi::kSgrBackground + kAnsiColour[(a & pc_attr::kBackground) >> 4]);
    sgr.send();

    door_state.current_colour = a;
    console().textattr(a);
}

void door_goto(int16_t row, int16_t column) {
    if (door_state.avatar) {
        console().gotoxy(column, row);
        const char avt[4] = {avatar::kLead, avatar::kGoto, static_cast<char>(row), static_cast<char>(column)};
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
    door_ensure_started();
    if (!(door_state.user_attribute & kAttrClearScreen)) return;
    // A VT-style terminal takes no form feed as a clear: ED and CUP follow for ANSI.
    if (door_state.ansi)
        door_send_control(ansi::kClearScreen, sizeof ansi::kClearScreen - 1);
    else
        door_send_control("\f", 1);
    console().clrscr();
    // An AVATAR terminal takes ^L as "clear and reset the colour", so the
    // caller's colour is put back to what the local screen shows.
    if (door_state.avatar && door_state.current_colour != kNoColourSent) {
        const char avt[3] = {avatar::kLead, avatar::kSetAttribute, static_cast<char>(door_state.current_colour)};
        door_send_control(avt, 3);
    }
}
