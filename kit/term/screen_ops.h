// The local screen's side of the emulator: the operations the parser emits
// and what each does to the text console. They decide only what the sysop's
// screen shows; what the caller receives is decided before they are made.
//
// Drawn lazily, operations wait in a bounded queue and are applied when
// anything uses the console (the text console asks before each use) or when
// the queue fills; drawn eagerly, each is applied as it comes. Either way the
// console ends up exactly as if each had been applied as it came.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kit/platform/services.h"

// An area of the screen in screen coordinates, inclusive.
struct Rect {
    int left, top, right, bottom;
};

enum class ScreenOp : uint8_t {
    Glyphs,         // count (2 bytes), then the bytes: drawn as glyphs
    Put,            // byte: one character the console may act on (CR, LF, BS, BEL)
    Repeat,         // char, count
    Pattern,        // count, length, then the bytes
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
    Blink,          // the attribute's blink bit on (queued as SetAttribute)
    SaveCursor,     //
    RestoreCursor,  //
    InsertShift,    // the rest of the row one cell right
    DeleteChar,     // the rest of the row one cell left
    Scroll,         // count, down, top, left, bottom, right
    AreaFill,       // attribute, char, lines, columns: from the cursor
    SaveAt,         // column, row: the saved cursor, as operations before a clear left it
    Count
};

// The screen's invariants (kit/term/emulator.h): checked after every
// operation in debug builds.
const char* emu_check_screen();

namespace screen_queue {

// Operations seldom met, out of line.
void insert_shift(porticora::TextConsole& c);
void delete_char(porticora::TextConsole& c);
void scroll_area(porticora::TextConsole& c, int n, bool down, Rect a);
void area_fill(porticora::TextConsole& c, uint8_t attr, uint8_t ch, int lines, int columns);
void save_cursor(porticora::TextConsole& c);
void restore_cursor(porticora::TextConsole& c);
void save_at(uint8_t col, uint8_t row);

// Relative moves are clamped to the screen, then placed through the window,
// so a target below it is ignored.
inline void move_clamped(porticora::TextConsole& c, int dx, int dy) {
    using porticora::TextConsole;
    const int col = std::clamp(c.wherex() + dx, 1, TextConsole::kCols);
    const int row = std::clamp(c.wherey() + dy, 1, TextConsole::kRows);
    c.gotoxy(col, row);
}

// Bytes of arguments after each operation's code; Glyphs and Pattern carry
// their bytes after these.
inline constexpr std::array<uint8_t, static_cast<size_t>(ScreenOp::Count)> kArgs = [] {
    std::array<uint8_t, static_cast<size_t>(ScreenOp::Count)> t{};
    auto set = [&t](ScreenOp op, uint8_t n) { t[static_cast<size_t>(op)] = n; };
    set(ScreenOp::Glyphs, 2);
    set(ScreenOp::Put, 1);
    set(ScreenOp::Repeat, 2);
    set(ScreenOp::Pattern, 2);
    set(ScreenOp::CursorUp, 1);
    set(ScreenOp::CursorDown, 1);
    set(ScreenOp::CursorRight, 1);
    set(ScreenOp::CursorLeft, 1);
    set(ScreenOp::CursorTo, 2);
    set(ScreenOp::SetAttribute, 1);
    set(ScreenOp::Scroll, 6);
    set(ScreenOp::AreaFill, 4);
    set(ScreenOp::SaveAt, 2);
    return t;
}();

// An operation of at most two argument bytes on c. Inlined where the
// operation is known, so that drawing eagerly costs no dispatch.
[[gnu::always_inline]] inline void apply_simple(porticora::TextConsole& c, ScreenOp op, uint8_t a, uint8_t b) {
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
        case ScreenOp::SaveCursor:
            save_cursor(c);
            break;
        case ScreenOp::RestoreCursor:
            restore_cursor(c);
            break;
        case ScreenOp::InsertShift:
            insert_shift(c);
            break;
        case ScreenOp::DeleteChar:
            delete_char(c);
            break;
        case ScreenOp::SaveAt:
            save_at(a, b);
            break;
        case ScreenOp::Blink:  // only when drawn eagerly: queued as the attribute it leaves
            c.textattr(c.attribute() | 0x80);
            break;
        case ScreenOp::Glyphs:
        case ScreenOp::Pattern:
        case ScreenOp::Scroll:
        case ScreenOp::AreaFill:
        case ScreenOp::Count:
            assert(!"not an operation of two argument bytes");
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

// The attribute a set of SGR parameters leaves; none is a reset.
inline uint8_t sgr_attribute(uint8_t a, const uint8_t* params, size_t count) {
    if (count == 0) return 0x07;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t p = params[i];
        if (p == 7) {
            a = static_cast<uint8_t>((a << 4) | (a >> 4));
        } else {
            a = static_cast<uint8_t>((a & kSgr[p].keep) | kSgr[p].set);
        }
    }
    return a;
}

// One queued operation at p on c; where the next one starts.
inline const uint8_t* apply_one(porticora::TextConsole& c, const uint8_t* p) {
    const auto op = static_cast<ScreenOp>(*p++);
    const uint8_t* a = p;
    p += kArgs[static_cast<size_t>(op)];
    switch (op) {
        case ScreenOp::Glyphs: {
            const size_t n = static_cast<size_t>(a[0] | (a[1] << 8));
            c.put_glyphs(p, n);
            return p + n;
        }
        case ScreenOp::Pattern:
            for (int i = 0; i < a[0]; ++i)
                for (int j = 0; j < a[1]; ++j) c.putch(p[j]);
            return p + a[1];
        case ScreenOp::Scroll:
            scroll_area(c, a[0], a[1] != 0, {a[3], a[2], a[5], a[4]});
            break;
        case ScreenOp::AreaFill:
            area_fill(c, a[0], a[1], a[2], a[3]);
            break;
        default:
            apply_simple(c, op, kArgs[static_cast<size_t>(op)] > 0 ? a[0] : 0,
                         kArgs[static_cast<size_t>(op)] > 1 ? a[1] : 0);
            break;
    }
    return p;
}

}  // namespace screen_queue

inline constexpr size_t kScreenQueueLimit = 65536;

enum class ScreenDrawing : uint8_t { Auto, Eager, Lazy };

namespace screen_queue {
struct Queue {
    // Room beyond the limit for the largest operation that is not text.
    static constexpr size_t kRoom = kScreenQueueLimit + 512;
    size_t used = 0;
    porticora::TextConsole* target = nullptr;
    // What the queued operations leave: the attribute, the saved cursor
    // (window-relative, in a window of w x h), the bells rung; and whether
    // any saved the cursor, filled an area with bells or edited a row that
    // may reach past the window. A clear of the window takes back
    // everything before it but these, so the operations before it are
    // replaced by them. The cursor (x, y) is that after the operations
    // before `followed`; it is followed only when a clear needs the cursor
    // the last save (at last_save, while save_pending) found.
    uint8_t attr = 0x07;
    int x = 1, y = 1, w = 80, h = 25, saved_x = 1, saved_y = 1;
    size_t followed = 0, last_save = 0;
    bool save_pending = false;
    uint32_t bells = 0;
    bool saved = false, stuck = false, row_edit = false;
    bool lazy = false;
    ScreenDrawing drawing = ScreenDrawing::Auto;
    uint8_t bytes[kRoom];
};
extern Queue queue;
// The slow path of reserve: applies a full queue; the first operation of an
// empty one marks its console as having drawing to do.
uint8_t* make_room(size_t n);
void apply();
// Before queueing for the console in use now: what is queued for another
// console (tests swap them) is applied to that one first. Asked where an
// operation is queued, so that drawing eagerly never asks.
inline void same_console() {
    if (queue.used > 0 && queue.target != porticora::services().console) [[unlikely]]
        apply();
}

// Room for n bytes of operation at the end of the queue.
inline uint8_t* reserve(size_t n) {
    if (queue.used == 0 || queue.used + n > kScreenQueueLimit) [[unlikely]]
        return make_room(n);
    uint8_t* at = queue.bytes + queue.used;
    queue.used += n;
    return at;
}
}  // namespace screen_queue

// Drawing Auto: lazy or eager for what follows, by whether anybody can see
// the screen now (asked once per display file, not per byte).
void screen_choose();

// Queues one operation (or applies it at once when drawing is eager).
// Attribute changes are queued as the attribute they leave; bells are
// counted and the cursor is followed only where a clear needs it.
[[gnu::always_inline]] inline void screen_op(ScreenOp op, uint8_t a = 0, uint8_t b = 0) {
    using screen_queue::queue;
    if (!queue.lazy) {
        screen_queue::apply_simple(porticora::console(), op, a, b);
#ifndef NDEBUG
        assert(emu_check_screen() == nullptr);
#endif
        return;
    }
    screen_queue::same_console();
    const ScreenOp queued = op == ScreenOp::Blink ? ScreenOp::SetAttribute : op;
    const size_t args = screen_queue::kArgs[static_cast<size_t>(queued)];
    uint8_t* p = screen_queue::reserve(1 + args);  // first: it may start the queue afresh
    if (op == ScreenOp::Blink) a = static_cast<uint8_t>(queue.attr | 0x80);
    op = queued;
    p[0] = static_cast<uint8_t>(op);
    if (args > 0) p[1] = a;
    if (args > 1) p[2] = b;
    switch (op) {
        case ScreenOp::SetAttribute:
            queue.attr = a;
            break;
        case ScreenOp::Put:
            if (a == 7) ++queue.bells;
            break;
        case ScreenOp::Repeat:
            if (a == 7) queue.bells += b;
            break;
        case ScreenOp::SaveCursor:
            queue.saved = queue.save_pending = true;
            queue.last_save = static_cast<size_t>(p - queue.bytes);
            break;
        case ScreenOp::InsertShift:
        case ScreenOp::DeleteChar:
            queue.row_edit = true;
            break;
        default:
            break;
    }
}
void screen_op(ScreenOp op, const uint8_t* args, size_t count);
// Glyph text; a run of any length.
void screen_queue_glyphs(const uint8_t* text, size_t count);
inline void screen_glyphs(const uint8_t* text, size_t count) {
    using screen_queue::queue;
    // Nothing is queued while drawing eagerly: straight onto the console.
    if (!queue.lazy) return porticora::console().put_glyphs(text, count);
    screen_queue::same_console();
    if (queue.used == 0 || queue.used + 3 + count > kScreenQueueLimit) [[unlikely]]
        return screen_queue_glyphs(text, count);
    uint8_t* p = queue.bytes + queue.used;
    queue.used += 3 + count;
    p[0] = static_cast<uint8_t>(ScreenOp::Glyphs);
    p[1] = static_cast<uint8_t>(count & 0xFF);
    p[2] = static_cast<uint8_t>(count >> 8);
    std::memcpy(p + 3, text, count);
}
inline void screen_sgr(const uint8_t* params, size_t count) {
    using screen_queue::queue;
    if (queue.lazy) {
        screen_queue::same_console();
        uint8_t* p = screen_queue::reserve(2);  // first: it may start the queue afresh
        queue.attr = screen_queue::sgr_attribute(queue.attr, params, count);
        p[0] = static_cast<uint8_t>(ScreenOp::SetAttribute);
        p[1] = queue.attr;
        return;
    }
    porticora::TextConsole& c = porticora::console();
    c.textattr(screen_queue::sgr_attribute(c.attribute(), params, count));
}
void screen_pattern(uint8_t count, const uint8_t* bytes, size_t length);
void screen_clear();
void screen_save_cursor();

// Applies everything queued. Harmless when nothing is.
void screen_settle();
// Bytes of operations queued now; applied when it reaches kScreenQueueLimit.
size_t screen_queued();

// Auto (the default) draws lazily while nobody can see the screen (no view,
// no sysop console) and eagerly while somebody can: the work is all done
// then anyway, and eagerly it costs no queue. A queue that fills up without a
// clear is drawn whole, so Auto draws the rest of that display file eagerly.
// Switching applies what is queued.
void screen_set_drawing(ScreenDrawing drawing);
bool screen_lazy();

// Fills the area (clipped to the window) with ch in the current attribute;
// the cursor stays where it was.
void screen_fill(porticora::TextConsole& c, Rect area, uint8_t ch);
