// The screen operations. Cursor positions are relative to the window (as the
// console keeps them); areas and row shifts are in screen coordinates.
#include "kit/term/screen_ops.h"

#include <algorithm>

#include "kit/platform/services.h"

using porticora::TextConsole;

SavedCursor screen_saved_cursor;

void screen_forget() {
    screen_saved_cursor = SavedCursor{};
}

namespace {

Rect window_of(const TextConsole& c) {
    const porticora::TextInfo t = c.gettextinfo();
    return {t.winleft, t.wintop, t.winright, t.winbottom};
}

}  // namespace

namespace screen_detail {

// AVATAR insert mode: the rest of the cursor's row moves one cell right; what
// stood in column 80 is lost.
void insert_shift(TextConsole& c) {
    const porticora::TextInfo w = c.gettextinfo();
    const int sx = w.winleft + c.wherex() - 1;
    const int sy = w.wintop + c.wherey() - 1;
    if (sx < TextConsole::kCols) c.movetext(sx, sy, TextConsole::kCols - 1, sy, sx + 1, sy);
}

// ^V^N: the rest of the row moves one cell left and column 80 becomes blank.
void delete_char(TextConsole& c) {
    const porticora::TextInfo w = c.gettextinfo();
    const int sx = w.winleft + c.wherex() - 1;
    const int sy = w.wintop + c.wherey() - 1;
    if (sx < TextConsole::kCols) c.movetext(sx + 1, sy, TextConsole::kCols, sy, sx, sy);
    c.poke(TextConsole::kCols, sy, porticora::Cell{' ', c.attribute()});
}

}  // namespace screen_detail

void screen_pattern(uint8_t count, const uint8_t* bytes, size_t length) {
    TextConsole& c = porticora::console();
    for (int i = 0; i < count; ++i)
        for (size_t j = 0; j < length; ++j) c.putch(bytes[j]);
}

// The area is clipped to the window first, so a display file can neither
// scroll the status line nor write outside the screen.
void screen_scroll(int n, bool down, Rect a) {
    TextConsole& c = porticora::console();
    const Rect w = window_of(c);
    a.left = std::max(a.left, w.left);
    a.top = std::max(a.top, w.top);
    a.right = std::min(a.right, w.right);
    a.bottom = std::min(a.bottom, w.bottom);
    if (a.left > a.right || a.top > a.bottom) return;
    if (n == 0 || n > a.bottom - a.top) {
        screen_fill(c, a, ' ');
        return;
    }
    if (down) {
        c.movetext(a.left, a.top, a.right, a.bottom - n, a.left, a.top + n);
        screen_fill(c, {a.left, a.top, a.right, a.top + n - 1}, ' ');
    } else {
        c.movetext(a.left, a.top + n, a.right, a.bottom, a.left, a.top);
        screen_fill(c, {a.left, a.bottom - n + 1, a.right, a.bottom}, ' ');
    }
}

void screen_area_fill(uint8_t attr, uint8_t ch, int lines, int columns) {
    TextConsole& c = porticora::console();
    c.textattr(attr);
    const Rect w = window_of(c);
    const int sx = w.left + c.wherex() - 1;
    const int sy = w.top + c.wherey() - 1;
    screen_fill(c, {sx, sy, sx + columns, sy + lines}, ch);
}

void screen_fill(TextConsole& c, Rect area, uint8_t ch) {
    const Rect w = window_of(c);
    const int l = std::max(area.left, w.left), r = std::min(area.right, w.right);
    const int t = std::max(area.top, w.top), b = std::min(area.bottom, w.bottom);
    if (ch == 0 || l > r || t > b) return;  // a NUL row is an empty string
    const int save_x = c.wherex(), save_y = c.wherey();
    const bool scrolling = c.scrolling();
    c.set_scrolling(false);  // the window's last cell must not scroll it
    for (int y = t; y <= b; ++y) {
        c.gotoxy(l - w.left + 1, y - w.top + 1);
        for (int x = l; x <= r; ++x) c.putch(ch);
    }
    c.gotoxy(save_x, save_y);
    c.set_scrolling(scrolling);
}
