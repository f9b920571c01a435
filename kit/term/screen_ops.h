// The local screen's side of the emulator: the operations the parser emits
// and what each does to the text console, applied as they come. They decide
// only what the sysop's screen shows; what the caller receives is decided
// before they are made. The cursor a display file saves is kept here.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "kit/platform/services.h"

// An area of the screen in screen coordinates, inclusive.
struct Rect {
    int left, top, right, bottom;
};

enum class ScreenOp : uint8_t {
    Put,            // byte: one character the console may act on (CR, LF, BS, BEL)
    Repeat,         // char, count
    CursorUp,       // n: moved and clamped to the screen
    CursorDown,     // n
    CursorRight,    // n
    CursorLeft,     // n
    CursorTo,       // column, row (window-relative; a target outside it is ignored)
    StepUp,         // one row, only when not on the first
    StepDown,       // one row, only when not on the last
    StepLeft,       // one column, only when not on the first
    StepRight,      // one column, only when not on the last
    ClearScreen,    // the window
    ClearToEnd,     // from the cursor to the end of its row
    SetAttribute,   // attribute
    Blink,          // the attribute's blink bit on
    SaveCursor,     //
    RestoreCursor,  //
    InsertShift,    // the rest of the row one cell right
    DeleteChar,     // the rest of the row one cell left
};

// The screen's invariants (kit/term/emulator.h): checked after every
// operation in debug builds.
const char* emu_check_screen();

// The cursor a display file saved (SCOSC), window-relative; home until one
// is saved. Program-start values again with screen_forget.
struct SavedCursor {
    uint8_t col = 1, row = 1;
};
extern SavedCursor screen_saved_cursor;
void screen_forget();

namespace screen_detail {

// Operations seldom met, out of line.
void insert_shift(porticora::TextConsole& c);
void delete_char(porticora::TextConsole& c);

// Relative moves are clamped to the screen, then placed through the window,
// so a target below it is ignored.
inline void move_clamped(porticora::TextConsole& c, int dx, int dy) {
    using porticora::TextConsole;
    const int col = std::clamp(c.wherex() + dx, 1, TextConsole::kCols);
    const int row = std::clamp(c.wherey() + dy, 1, TextConsole::kRows);
    c.gotoxy(col, row);
}

// Inlined where the operation is known, so that it costs no dispatch.
[[gnu::always_inline]] inline void apply(porticora::TextConsole& c, ScreenOp op, uint8_t a, uint8_t b) {
    using porticora::TextConsole;
    switch (op) {
        case ScreenOp::Put:
            c.putch(a);
            break;
        case ScreenOp::Repeat:
            for (int i = 0; i < b; ++i) c.putch(a);
            break;
        case ScreenOp::CursorUp:
            move_clamped(c, 0, -a);
            break;
        case ScreenOp::CursorDown:
            move_clamped(c, 0, a);
            break;
        case ScreenOp::CursorRight:
            move_clamped(c, a, 0);
            break;
        case ScreenOp::CursorLeft:
            move_clamped(c, -a, 0);
            break;
        case ScreenOp::CursorTo:
            c.gotoxy(a, b);
            break;
        case ScreenOp::StepUp:
            if (c.wherey() > 1) c.gotoxy(c.wherex(), c.wherey() - 1);
            break;
        case ScreenOp::StepDown:
            if (c.wherey() < TextConsole::kRows) c.gotoxy(c.wherex(), c.wherey() + 1);
            break;
        case ScreenOp::StepLeft:
            if (c.wherex() > 1) c.gotoxy(c.wherex() - 1, c.wherey());
            break;
        case ScreenOp::StepRight:
            if (c.wherex() < TextConsole::kCols) c.gotoxy(c.wherex() + 1, c.wherey());
            break;
        case ScreenOp::ClearScreen:
            c.clrscr();
            break;
        case ScreenOp::ClearToEnd:
            c.clreol();
            break;
        case ScreenOp::SetAttribute:
            c.textattr(a);
            break;
        case ScreenOp::Blink:
            c.textattr(c.attribute() | 0x80);
            break;
        case ScreenOp::SaveCursor:
            screen_saved_cursor = {static_cast<uint8_t>(c.wherex()), static_cast<uint8_t>(c.wherey())};
            break;
        case ScreenOp::RestoreCursor:
            c.gotoxy(screen_saved_cursor.col, screen_saved_cursor.row);
            break;
        case ScreenOp::InsertShift:
            insert_shift(c);
            break;
        case ScreenOp::DeleteChar:
            delete_char(c);
            break;
    }
}

// What one SGR parameter does to the attribute: keep the bits of `keep`, then
// set those of `set`. Reverse video (7) swaps the halves and is done apart.
struct SgrEffect {
    uint8_t keep, set;
};

inline constexpr std::array<SgrEffect, 256> kSgr = [] {
    constexpr uint8_t colour_map[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI colour -> PC colour
    std::array<SgrEffect, 256> t{};
    t.fill({0xFF, 0x00});  // other values change nothing
    for (int i = 0; i < 8; ++i) {
        t[static_cast<size_t>(30 + i)] = {0xF8, colour_map[i]};
        t[static_cast<size_t>(40 + i)] = {0x8F, static_cast<uint8_t>(colour_map[i] << 4)};
    }
    t[0] = {0x00, 0x07};
    t[1] = {0xFF, 0x08};
    t[2] = {0xF7, 0x00};
    t[4] = {0xF8, 0x01};
    t[5] = {0xFF, 0x80};
    t[8] = {0x00, 0x00};
    return t;
}();

}  // namespace screen_detail

// The attribute a set of SGR parameters leaves; none is a reset.
inline uint8_t sgr_attribute(uint8_t a, const uint8_t* params, size_t count) {
    if (count == 0) return 0x07;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t p = params[i];
        if (p == 7) {
            a = static_cast<uint8_t>((a << 4) | (a >> 4));
        } else {
            a = static_cast<uint8_t>((a & screen_detail::kSgr[p].keep) | screen_detail::kSgr[p].set);
        }
    }
    return a;
}

// One operation of at most two argument bytes, on the console in use.
[[gnu::always_inline]] inline void screen_op(ScreenOp op, uint8_t a = 0, uint8_t b = 0) {
    screen_detail::apply(porticora::console(), op, a, b);
#ifndef NDEBUG
    assert(emu_check_screen() == nullptr);
#endif
}
// Glyph text; a run of any length.
inline void screen_glyphs(const uint8_t* text, size_t count) {
    porticora::console().put_glyphs(text, count);
}
inline void screen_sgr(const uint8_t* params, size_t count) {
    porticora::TextConsole& c = porticora::console();
    c.textattr(sgr_attribute(c.attribute(), params, count));
}
// count times the bytes of the pattern, each as a character.
void screen_pattern(uint8_t count, const uint8_t* bytes, size_t length);
// ^V^J / ^V^K: n rows of the area (screen coordinates) up or down.
void screen_scroll(int n, bool down, Rect area);
// ^V^L / ^V^M: from the cursor, lines + 1 rows of columns + 1 cells of ch
// in the attribute attr.
void screen_area_fill(uint8_t attr, uint8_t ch, int lines, int columns);

// Fills the area (clipped to the window) with ch in the current attribute;
// the cursor stays where it was.
void screen_fill(porticora::TextConsole& c, Rect area, uint8_t ch);
