// The local screen's side of the emulator: the operations the parser emits
// and what each does to the text console. They decide only what the sysop's
// screen shows; what the caller receives is decided before they are made.
//
// Operations wait in a bounded queue and are applied when anything uses the
// console (the text console asks before each use), when the queue fills, or
// at once when drawing is eager. Either way the console ends up exactly as if
// each had been applied as it came.
#pragma once

#include <cstddef>
#include <cstdint>

namespace porticora {
class TextConsole;
}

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
    Sgr,            // count, then the parameters
    SetAttribute,   // attribute
    Blink,          // the attribute's blink bit on
    SaveCursor,     //
    RestoreCursor,  //
    InsertShift,    // the rest of the row one cell right
    DeleteChar,     // the rest of the row one cell left
    Scroll,         // count, down, top, left, bottom, right
    AreaFill,       // attribute, char, lines, columns: from the cursor
    Count
};

inline constexpr size_t kScreenQueueLimit = 65536;

namespace screen_queue {
struct Queue {
    // Room beyond the limit for the largest operation that is not text.
    static constexpr size_t kRoom = kScreenQueueLimit + 512;
    size_t used = 0;
    porticora::TextConsole* target = nullptr;
    // The attribute the queued operations leave, followed as they come, and
    // what among them outlasts a clear of the window besides it: a saved
    // cursor, a bell, a row edit that may reach past the window.
    uint8_t attr = 0x07;
    bool saved = false, bell = false, row_edit = false;
    bool lazy = true;
    uint8_t bytes[kRoom];
};
extern Queue queue;
// The slow path of reserve: applies a full queue; the first operation of an
// empty one marks its console as having drawing to do.
uint8_t* make_room(size_t n);
void apply();

// Room for n bytes of operation at the end of the queue.
inline uint8_t* reserve(size_t n) {
    if (queue.used == 0 || queue.used + n > kScreenQueueLimit) [[unlikely]]
        return make_room(n);
    uint8_t* at = queue.bytes + queue.used;
    queue.used += n;
    return at;
}
inline void done() {
    if (!queue.lazy) [[unlikely]]
        apply();
}
}  // namespace screen_queue

// Before operations for the console in use now: what is queued for another
// console (tests swap them) is applied to that one first.
void screen_begin();

// Queues one operation (or applies it at once when drawing is eager).
// Attribute changes are queued as the attribute they leave.
inline void screen_op(ScreenOp op) {
    using screen_queue::queue;
    uint8_t* p = screen_queue::reserve(op == ScreenOp::Blink ? 2 : 1);
    if (op == ScreenOp::Blink) {
        queue.attr |= 0x80;
        p[0] = static_cast<uint8_t>(ScreenOp::SetAttribute);
        p[1] = queue.attr;
    } else {
        if (op == ScreenOp::InsertShift || op == ScreenOp::DeleteChar) queue.row_edit = true;
        p[0] = static_cast<uint8_t>(op);
    }
    screen_queue::done();
}
inline void screen_op(ScreenOp op, uint8_t a) {
    using screen_queue::queue;
    uint8_t* p = screen_queue::reserve(2);
    if (op == ScreenOp::Put && a == 7) queue.bell = true;
    if (op == ScreenOp::SetAttribute) queue.attr = a;
    p[0] = static_cast<uint8_t>(op);
    p[1] = a;
    screen_queue::done();
}
inline void screen_op(ScreenOp op, uint8_t a, uint8_t b) {
    using screen_queue::queue;
    uint8_t* p = screen_queue::reserve(3);
    if (op == ScreenOp::Repeat && a == 7) queue.bell = true;
    p[0] = static_cast<uint8_t>(op);
    p[1] = a;
    p[2] = b;
    screen_queue::done();
}
void screen_op(ScreenOp op, const uint8_t* args, size_t count);
// Glyph text; a run of any length.
void screen_glyphs(const uint8_t* text, size_t count);
void screen_sgr(const uint8_t* params, size_t count);
void screen_pattern(uint8_t count, const uint8_t* bytes, size_t length);
void screen_clear();
void screen_save_cursor();

// Applies everything queued. Harmless when nothing is.
void screen_settle();
// Bytes of operations queued now; applied when it reaches kScreenQueueLimit.
size_t screen_queued();

// Lazy (the default): operations wait until the screen is used. Eager: each is
// applied as it comes. Switching applies what is queued.
void screen_set_lazy(bool lazy);
bool screen_lazy();

// Fills the area (clipped to the window) with ch in the current attribute;
// the cursor stays where it was.
void screen_fill(porticora::TextConsole& c, Rect area, uint8_t ch);
