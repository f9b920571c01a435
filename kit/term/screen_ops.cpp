// The screen operations and their queue. Cursor positions are relative to the
// window (as the console keeps them); areas and row shifts are in screen
// coordinates.
#include "kit/term/screen_ops.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "kit/platform/services.h"
#include "kit/term/emulator.h"

using porticora::TextConsole;

namespace {

Rect window_of(const TextConsole& c) {
    const porticora::TextInfo t = c.gettextinfo();
    return {t.winleft, t.wintop, t.winright, t.winbottom};
}

}  // namespace

namespace screen_queue {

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

// ^V^J / ^V^K. The area is clipped to the window first, so a display file can
// neither scroll the status line nor write outside the screen.
void scroll_area(TextConsole& c, int n, bool down, Rect a) {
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

// ^V^L / ^V^M: from the cursor, lines + 1 rows of columns + 1 cells.
void area_fill(TextConsole& c, uint8_t attr, uint8_t ch, int lines, int columns) {
    c.textattr(attr);
    const Rect w = window_of(c);
    const int sx = w.left + c.wherex() - 1;
    const int sy = w.top + c.wherey() - 1;
    screen_fill(c, {sx, sy, sx + columns, sy + lines}, ch);
}

void save_cursor(TextConsole& c) {
    emu_state.saved_col = static_cast<uint8_t>(c.wherex());
    emu_state.saved_row = static_cast<uint8_t>(c.wherey());
}

void save_at(uint8_t col, uint8_t row) {
    emu_state.saved_col = col;
    emu_state.saved_row = row;
}

void restore_cursor(TextConsole& c) {
    c.gotoxy(emu_state.saved_col, emu_state.saved_row);
}

}  // namespace screen_queue

namespace screen_queue {

Queue queue;

void apply() {
    if (queue.used == 0) return;
    TextConsole& c = *queue.target;
    c.set_pending(nullptr);  // the console's own calls below must not come back here
    const uint8_t* p = queue.bytes;
    const uint8_t* const end = queue.bytes + queue.used;
    queue.used = 0;
    while (p < end) {
        p = apply_one(c, p);
#ifndef NDEBUG
        assert(emu_check_screen() == nullptr);
#endif
    }
}

// The queue filled without a clear taking back what it held: every operation
// is drawn after all, and queueing it cost more than drawing it at once. Left
// to choose, drawing is eager from here until the next display file asks
// again (screen_choose).
void apply_full() {
    apply();
    if (queue.drawing == ScreenDrawing::Auto) queue.lazy = false;
}

uint8_t* make_room(size_t n) {
    if (queue.used + n > kScreenQueueLimit) apply_full();
    if (queue.used == 0) {
        // Nothing waits for the console: reading it draws nothing here.
        TextConsole& c = *porticora::services().console;
        const porticora::TextInfo t = c.gettextinfo();
        queue.target = &c;
        queue.attr = t.attribute;
        queue.x = t.curx;
        queue.y = t.cury;
        queue.w = t.winright - t.winleft + 1;
        queue.h = t.winbottom - t.wintop + 1;
        queue.saved_x = emu_state.saved_col;
        queue.saved_y = emu_state.saved_row;
        queue.followed = 0;
        queue.save_pending = false;
        queue.bells = 0;
        queue.saved = queue.stuck = queue.row_edit = false;
        c.set_pending(apply);
    }
    uint8_t* at = queue.bytes + queue.used;
    queue.used += n;
    return at;
}

namespace {

// The console's rule: a target outside the window is ignored.
void shadow_goto(int col, int row) {
    if (col < 1 || row < 1 || col > queue.w || row > queue.h) return;
    queue.x = col;
    queue.y = row;
}

void shadow_line_feed(size_t n) {
    // At the bottom the window scrolls (or, with scrolling off, stays).
    queue.y = static_cast<int>(std::min<size_t>(static_cast<size_t>(queue.h), static_cast<size_t>(queue.y) + n));
}

// n glyphs: each moves the cursor on, and one in the window's last column
// wraps to the next row.
void shadow_glyphs(size_t n) {
    const auto room = static_cast<size_t>(queue.w - queue.x);
    if (n <= room) {
        queue.x += static_cast<int>(n);
        return;
    }
    n -= room + 1;
    const auto w = static_cast<size_t>(queue.w);
    shadow_line_feed(1 + n / w);
    queue.x = 1 + static_cast<int>(n % w);
}

// Bells are counted where they are queued.
void shadow_put(uint8_t b) {
    switch (b) {
        case 7:
            break;
        case 8:
            if (queue.x > 1) --queue.x;
            break;
        case 10:
            shadow_line_feed(1);
            break;
        case 13:
            queue.x = 1;
            break;
        default:
            shadow_glyphs(1);
            break;
    }
}

void shadow_move(int dx, int dy) {
    shadow_goto(std::clamp(queue.x + dx, 1, TextConsole::kCols), std::clamp(queue.y + dy, 1, TextConsole::kRows));
}

// Follows the cursor over one queued operation; where the next one starts.
const uint8_t* follow(const uint8_t* op) {
    const uint8_t* a = op + 1;
    switch (static_cast<ScreenOp>(*op)) {
        case ScreenOp::Glyphs: {
            const size_t n = static_cast<size_t>(a[0] | (a[1] << 8));
            shadow_glyphs(n);
            return a + 2 + n;
        }
        case ScreenOp::Put:
            shadow_put(a[0]);
            break;
        case ScreenOp::Repeat:
            for (int i = 0; i < a[1]; ++i) shadow_put(a[0]);
            break;
        case ScreenOp::Pattern:
            for (int i = 0; i < a[0]; ++i)
                for (int j = 0; j < a[1]; ++j) shadow_put(a[2 + j]);
            return a + 2 + a[1];
        case ScreenOp::CursorUp:
            shadow_move(0, -a[0]);
            break;
        case ScreenOp::CursorDown:
            shadow_move(0, a[0]);
            break;
        case ScreenOp::CursorRight:
            shadow_move(a[0], 0);
            break;
        case ScreenOp::CursorLeft:
            shadow_move(-a[0], 0);
            break;
        case ScreenOp::CursorTo:
            shadow_goto(a[0], a[1]);
            break;
        case ScreenOp::StepUp:
            if (queue.y > 1) shadow_goto(queue.x, queue.y - 1);
            break;
        case ScreenOp::StepDown:
            if (queue.y < TextConsole::kRows) shadow_goto(queue.x, queue.y + 1);
            break;
        case ScreenOp::StepLeft:
            if (queue.x > 1) shadow_goto(queue.x - 1, queue.y);
            break;
        case ScreenOp::StepRight:
            if (queue.x < TextConsole::kCols) shadow_goto(queue.x + 1, queue.y);
            break;
        case ScreenOp::ClearScreen:
            queue.x = queue.y = 1;
            break;
        case ScreenOp::SaveCursor:
            queue.saved_x = queue.x;
            queue.saved_y = queue.y;
            queue.saved = true;
            break;
        case ScreenOp::RestoreCursor:
            shadow_goto(queue.saved_x, queue.saved_y);
            break;
        default:
            break;  // the rest leave the cursor
    }
    return a + kArgs[*op];
}

}  // namespace

// The saved cursor as the last save queued found it.
void follow_to_last_save() {
    if (!queue.save_pending || queue.used == 0) return;
    const uint8_t* p = queue.bytes + queue.followed;
    const uint8_t* const end = queue.bytes + queue.last_save + 1;
    while (p < end) p = follow(p);
    queue.followed = queue.last_save + 1;
    queue.save_pending = false;
}

}  // namespace screen_queue

using screen_queue::queue;
using screen_queue::reserve;

void screen_choose() {
    if (queue.drawing != ScreenDrawing::Auto) return;
    const porticora::Services& sv = porticora::services();
    const bool lazy = sv.host && !sv.host->someone_watches();
    if (lazy == queue.lazy) return;
    screen_queue::apply();
    queue.lazy = lazy;
}

void screen_op(ScreenOp op, const uint8_t* args, size_t count) {
    if (!queue.lazy) {
        uint8_t now[16];
        now[0] = static_cast<uint8_t>(op);
        std::memcpy(now + 1, args, std::min(count, sizeof now - 1));
        screen_queue::apply_one(porticora::console(), now);
#ifndef NDEBUG
        assert(emu_check_screen() == nullptr);
#endif
        return;
    }
    screen_queue::same_console();
    uint8_t* p = reserve(1 + count);
    if (op == ScreenOp::AreaFill) {
        queue.attr = args[0];
        if (args[1] == 7) queue.stuck = true;  // a bell for each cell filled
    }
    p[0] = static_cast<uint8_t>(op);
    std::memcpy(p + 1, args, count);
}

void screen_queue_glyphs(const uint8_t* text, size_t count) {
    // Pieces that fit the room left, so the queue never holds more than its limit.
    while (count > 0) {
        if (queue.used > kScreenQueueLimit - 64) {
            screen_queue::apply_full();
            if (!queue.lazy) return porticora::console().put_glyphs(text, count);
        }
        const size_t k = std::min({count, kScreenQueueLimit - queue.used - 3, size_t{0xFFFF}});
        uint8_t* p = reserve(3 + k);
        p[0] = static_cast<uint8_t>(ScreenOp::Glyphs);
        p[1] = static_cast<uint8_t>(k & 0xFF);
        p[2] = static_cast<uint8_t>(k >> 8);
        std::memcpy(p + 3, text, k);
        text += k;
        count -= k;
    }
}

// What came before a clear of the window is replaced by what it leaves
// behind: the window stays as it is while operations wait, and the clear
// blanks it and homes the cursor.
void screen_clear() {
    if (!queue.lazy) return screen_op(ScreenOp::ClearScreen);
    screen_queue::same_console();
    screen_queue::follow_to_last_save();
    if (queue.used > 0 && !queue.stuck && queue.bells <= 255 * 64 &&
        (!queue.row_edit || queue.target->window_right() == TextConsole::kCols)) {
        uint8_t* b = queue.bytes;
        size_t n = 0;
        b[n++] = static_cast<uint8_t>(ScreenOp::SetAttribute);
        b[n++] = queue.attr;
        if (queue.saved) {
            b[n++] = static_cast<uint8_t>(ScreenOp::SaveAt);
            b[n++] = static_cast<uint8_t>(queue.saved_x);
            b[n++] = static_cast<uint8_t>(queue.saved_y);
        }
        for (uint32_t left = queue.bells; left > 0;) {
            const auto k = static_cast<uint8_t>(std::min<uint32_t>(left, 255));
            b[n++] = static_cast<uint8_t>(ScreenOp::Repeat);
            b[n++] = 7;
            b[n++] = k;
            left -= k;
        }
        queue.used = n;
        queue.row_edit = false;
    }
    uint8_t* p = reserve(1);
    p[0] = static_cast<uint8_t>(ScreenOp::ClearScreen);
    queue.x = queue.y = 1;
    queue.followed = queue.used;
}

void screen_save_cursor() {
    screen_op(ScreenOp::SaveCursor);
}

void screen_pattern(uint8_t count, const uint8_t* bytes, size_t length) {
    if (!queue.lazy) {
        TextConsole& c = *porticora::services().console;
        for (int i = 0; i < count; ++i)
            for (size_t j = 0; j < length; ++j) c.putch(bytes[j]);
        return;
    }
    screen_queue::same_console();
    uint8_t* p = reserve(3 + length);
    p[0] = static_cast<uint8_t>(ScreenOp::Pattern);
    p[1] = count;
    p[2] = static_cast<uint8_t>(length);
    std::memcpy(p + 3, bytes, length);
    queue.bells += static_cast<uint32_t>(count * std::count(bytes, bytes + length, uint8_t{7}));
}

void screen_settle() {
    screen_queue::apply();
}

size_t screen_queued() {
    return queue.used;
}

void screen_set_drawing(ScreenDrawing drawing) {
    screen_queue::apply();
    queue.drawing = drawing;
    queue.lazy = drawing == ScreenDrawing::Lazy;
}

bool screen_lazy() {
    return queue.lazy;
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
