// The local terminal emulator: draws display-file bytes on the sysop's screen
// (a subset of ANSI X3.64 and AVATAR level 0+) and forwards them to the caller.
// Two machines read the bytes: the ANSI parser (a transition table and a sorted
// final-byte table) and the AVATAR machine (one case per state). Both act only
// through the screen operations below, which act on the text console.
#include "kit/term/emulator.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "kit/core/protocol.h"
#include "kit/platform/services.h"
#include "kit/serial/fossil.h"
#include "kit/term/charset.h"
#include "kit/term/display.h"

EmuState emu_state;

void emu_state_clear() {
    emu_state = EmuState{};
}

namespace {

using porticora::TextConsole;

TextConsole& con() {
    return porticora::console();
}

using ctrl::kCtrlF;
using ctrl::kCtrlK;
using ctrl::kEsc;
using ctrl::kFormFeed;
constexpr uint8_t kCtrlV = avatar::kLead;
constexpr uint8_t kCtrlY = avatar::kRepeat;

// ANSI colour number -> PC colour number.
constexpr uint8_t colour_map[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ---------------------------------------------------------------------------
// Screen operations. Cursor positions are relative to the window (as the
// console keeps them); areas and row shifts are in screen coordinates.

struct Origin {
    int left, top, right, bottom;
};

Origin window_of(const TextConsole& c) {
    const porticora::TextInfo t = c.gettextinfo();
    return {t.winleft, t.wintop, t.winright, t.winbottom};
}

// The console ignores targets outside the window, which is the rule wanted.
void cursor_to(int col, int row) {
    con().gotoxy(col, row);
}

// AVATAR insert mode: the rest of the cursor's row moves one cell right; what
// stood in column 80 is lost.
void insert_shift() {
    TextConsole& c = con();
    const Origin w = window_of(c);
    const int sx = w.left + c.wherex() - 1;
    const int sy = w.top + c.wherey() - 1;
    if (sx < TextConsole::kCols) c.movetext(sx, sy, TextConsole::kCols - 1, sy, sx + 1, sy);
}

// ^V^N: the rest of the row moves one cell left and column 80 becomes blank.
void delete_char() {
    TextConsole& c = con();
    const Origin w = window_of(c);
    const int sx = w.left + c.wherex() - 1;
    const int sy = w.top + c.wherey() - 1;
    if (sx < TextConsole::kCols) c.movetext(sx + 1, sy, TextConsole::kCols, sy, sx, sy);
    c.poke(TextConsole::kCols, sy, porticora::Cell{' ', c.attribute()});
}

// ^V^J / ^V^K. The area is clipped to the window first, so a display file can
// neither scroll the status line nor write outside the screen.
void scroll_area(int n, bool down, int top, int left, int bottom, int right) {
    TextConsole& c = con();
    const Origin w = window_of(c);
    left = std::max(left, w.left);
    top = std::max(top, w.top);
    right = std::min(right, w.right);
    bottom = std::min(bottom, w.bottom);
    if (left > right || top > bottom) return;
    if (n == 0 || n > bottom - top) {
        emu_fill_area(left, top, right, bottom, ' ');
        return;
    }
    if (down) {
        c.movetext(left, top, right, bottom - n, left, top + n);
        emu_fill_area(left, top, right, top + n - 1, ' ');
    } else {
        c.movetext(left, top + n, right, bottom, left, top);
        emu_fill_area(left, bottom - n + 1, right, bottom, ' ');
    }
}

// ^V^L / ^V^M: from the cursor, lines + 1 rows of columns + 1 cells.
void area_fill(uint8_t attr, uint8_t ch, int lines, int columns) {
    TextConsole& c = con();
    c.textattr(attr);
    const Origin w = window_of(c);
    const int sx = w.left + c.wherex() - 1;
    const int sy = w.top + c.wherey() - 1;
    emu_fill_area(sx, sy, sx + columns, sy + lines, ch);
}

void repeat_char(uint8_t ch, int count) {
    TextConsole& c = con();
    for (int i = 0; i < count; ++i) c.putch(ch);
}

// ---------------------------------------------------------------------------
// ANSI parser.

using CsiHandler = void (*)(const uint8_t* p, int n);

int count_param(const uint8_t* p, int n) {
    return n > 0 ? p[0] : 1;
}

// CUU/CUD/CUF/CUB - ECMA-48 8.3.22, 8.3.19, 8.3.20, 8.3.18. Clamped to the
// screen, then placed through the window, so a target below it is ignored.
void csi_cursor_up(const uint8_t* p, int n) {
    const int row = std::clamp(con().wherey() - count_param(p, n), 1, TextConsole::kRows);
    cursor_to(con().wherex(), row);
}
void csi_cursor_down(const uint8_t* p, int n) {
    const int row = std::clamp(con().wherey() + count_param(p, n), 1, TextConsole::kRows);
    cursor_to(con().wherex(), row);
}
void csi_cursor_right(const uint8_t* p, int n) {
    const int col = std::clamp(con().wherex() + count_param(p, n), 1, TextConsole::kCols);
    cursor_to(col, con().wherey());
}
void csi_cursor_left(const uint8_t* p, int n) {
    const int col = std::clamp(con().wherex() - count_param(p, n), 1, TextConsole::kCols);
    cursor_to(col, con().wherey());
}

// CUP - ECMA-48 8.3.21; HVP - 8.3.63.
void csi_cursor_position(const uint8_t* p, int n) {
    if (n >= 2) {
        cursor_to(p[1], p[0] == 255 ? 1 : p[0]);
    } else if (n == 1) {
        cursor_to(1, p[0]);
    } else {
        cursor_to(1, 1);
    }
}

// ED - ECMA-48 8.3.39: only the whole-screen form.
void csi_erase_display(const uint8_t* p, int n) {
    if (n >= 1 && p[0] == 2) con().clrscr();
}

// EL - ECMA-48 8.3.41: always from the cursor to the right edge.
void csi_erase_line(const uint8_t*, int) {
    con().clreol();
}

// What one SGR parameter does to the attribute: keep the bits of `keep`, then
// set those of `set`. Reverse video (7) swaps the halves and is done apart.
struct SgrEffect {
    uint8_t keep, set;
};

constexpr std::array<SgrEffect, 256> kSgr = [] {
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

uint8_t sgr_apply(uint8_t a, uint8_t p) {
    if (p == 7) return static_cast<uint8_t>((a << 4) | (a >> 4));
    const SgrEffect e = kSgr[p];
    return static_cast<uint8_t>((a & e.keep) | e.set);
}

// SGR - ECMA-48 8.3.117, mapped onto the PC attribute byte.
void csi_set_attributes(const uint8_t* p, int n) {
    TextConsole& c = con();
    uint8_t a = c.attribute();
    if (n == 0) a = sgr_apply(a, 0);
    for (int i = 0; i < n; ++i) a = sgr_apply(a, p[i]);
    c.textattr(a);
}

// SCOSC / SCORC: save and restore the cursor.
void csi_save_cursor(const uint8_t*, int) {
    emu_state.saved_col = static_cast<uint8_t>(con().wherex());
    emu_state.saved_row = static_cast<uint8_t>(con().wherey());
}
void csi_restore_cursor(const uint8_t*, int) {
    cursor_to(emu_state.saved_col, emu_state.saved_row);
}

struct CsiEntry {
    uint8_t final;
    CsiHandler handler;
};

constexpr CsiEntry kCsiTable[] = {
    {'A', csi_cursor_up},       {'B', csi_cursor_down},   {'C', csi_cursor_right},   {'D', csi_cursor_left},
    {'H', csi_cursor_position}, {'J', csi_erase_display}, {'K', csi_erase_line},     {'f', csi_cursor_position},
    {'m', csi_set_attributes},  {'s', csi_save_cursor},   {'u', csi_restore_cursor},
};
static_assert(std::is_sorted(std::begin(kCsiTable), std::end(kCsiTable),
                             [](const CsiEntry& a, const CsiEntry& b) { return a.final < b.final; }),
              "final-byte table must stay sorted");

// The sorted table spread over all 256 byte values, so dispatch is one load.
constexpr std::array<CsiHandler, 256> kCsiByFinal = [] {
    std::array<CsiHandler, 256> t{};
    for (const CsiEntry& e : kCsiTable) t[e.final] = e.handler;
    return t;
}();

// What a byte does inside a control sequence.
enum class CsiClass : uint8_t { Final, Digit, Separator };

constexpr std::array<CsiClass, 256> kCsiClass = [] {
    std::array<CsiClass, 256> t{};
    for (int b = '0'; b <= '9'; ++b) t[static_cast<size_t>(b)] = CsiClass::Digit;
    t[';'] = CsiClass::Separator;
    return t;
}();

void clear_digits() {
    emu_state.digit_count = 0;
    emu_state.digit_value = 0;
    emu_state.ansi_digits[0] = '\0';
}

void csi_begin() {
    emu_state.ansi_state = AnsiState::Inside;
    clear_digits();
    emu_state.ansi_param_count = 0;
}

// Bytes inside a control sequence, up to its end or the end of the bytes;
// where it stopped. The number being read lives in locals while the bytes
// last and goes back to the state, so a sequence may go on in the next call.
const uint8_t* csi_run(const uint8_t* p, const uint8_t* end) {
    EmuState& s = emu_state;
    int digits = s.digit_count;
    int value = s.digit_value;
    uint8_t count = s.ansi_param_count;
    while (p < end) {
        const uint8_t byte = *p++;
        switch (kCsiClass[byte]) {
            case CsiClass::Digit:
                if (digits < EmuState::kMaxDigits) {
                    s.ansi_digits[digits++] = static_cast<char>(byte);
                    value = value * 10 + (byte - '0');
                    continue;
                }
                s.ansi_state = AnsiState::Idle;  // a fourth digit ends the sequence unheard
                break;
            case CsiClass::Separator:
                if (count < EmuState::kMaxParams) {
                    s.ansi_params[count++] = digits ? static_cast<uint8_t>(value & 0xFF) : 255;
                    digits = value = 0;
                    continue;
                }
                s.ansi_state = AnsiState::Idle;
                break;
            case CsiClass::Final:
                s.ansi_state = AnsiState::Idle;
                if (digits && count < EmuState::kMaxParams) s.ansi_params[count++] = static_cast<uint8_t>(value & 0xFF);
                s.ansi_param_count = count;
                clear_digits();
                if (CsiHandler h = kCsiByFinal[byte]) h(s.ansi_params, count);
                return p;
        }
        break;
    }
    s.ansi_param_count = count;
    s.digit_count = static_cast<uint8_t>(digits);
    s.digit_value = static_cast<uint16_t>(value);
    s.ansi_digits[digits] = '\0';
    return p;
}

// A control sequence whose final byte lies before end, read straight into the
// parameters and acted on: what csi_run does byte by byte, without keeping
// the state between bytes. Returns nullptr when the sequence is cut off by
// end or is one csi_run drops (a fourth digit, an eleventh parameter); csi_run
// then reads it again from its start, to the same parameters.
const uint8_t* csi_whole(const uint8_t* p, const uint8_t* end) {
    EmuState& s = emu_state;
    int count = 0;
    for (;;) {
        int digits = 0, value = 0;
        for (;; ++p, ++digits) {
            if (p == end) return nullptr;
            const unsigned d = static_cast<unsigned>(*p - '0');
            if (d > 9) break;
            if (digits == EmuState::kMaxDigits) return nullptr;
            value = value * 10 + static_cast<int>(d);
        }
        const uint8_t byte = *p++;
        if (byte == ';') {
            if (count == EmuState::kMaxParams) return nullptr;
            s.ansi_params[count++] = digits ? static_cast<uint8_t>(value & 0xFF) : 255;
            continue;
        }
        if (digits && count < EmuState::kMaxParams) s.ansi_params[count++] = static_cast<uint8_t>(value & 0xFF);
        s.ansi_state = AnsiState::Idle;
        s.ansi_param_count = static_cast<uint8_t>(count);
        clear_digits();
        if (CsiHandler h = kCsiByFinal[byte]) h(s.ansi_params, count);
        return p;
    }
}

void ansi_feed(uint8_t byte) {
    EmuState& s = emu_state;
    if (s.ansi_state == AnsiState::Escape) {
        if (byte == '[') {
            csi_begin();
            return;
        }
        // Not a control sequence: both bytes are plain characters.
        s.ansi_state = AnsiState::Idle;
        con().putch(kEsc);
        con().putch(byte);
        return;
    }
    csi_run(&byte, &byte + 1);
}

// ---------------------------------------------------------------------------
// AVATAR machine and the control-code leads.

// Bytes that are not plain text in the ground state.
constexpr std::array<bool, 256> kGroundSpecial = [] {
    std::array<bool, 256> t{};
    t[0] = t[kCtrlF] = t[kCtrlK] = t[kFormFeed] = t[kCtrlV] = t[kCtrlY] = true;
    return t;
}();

void avt_text(uint8_t byte) {
    if (emu_state.insert_mode) insert_shift();
    con().putch(byte);
}

// Bytes drawn as their glyph in the ground state of both machines: not an
// escape, not a lead of either table, not one the console acts on.
constexpr std::array<bool, 256> kPlainText = [] {
    std::array<bool, 256> t{};
    t.fill(true);
    for (uint8_t b : {uint8_t{0}, uint8_t{7}, uint8_t{8}, uint8_t{10}, uint8_t{13}, kEsc, kCtrlF, kCtrlK, kFormFeed,
                      kCtrlV, kCtrlY})
        t[b] = false;
    return t;
}();

// Where the run of plain text starting at p ends. Every byte that is not
// plain text is below 0x20, so eight bytes at a time are passed over while
// none of them is.
const uint8_t* plain_text_end(const uint8_t* p, const uint8_t* end) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    for (;;) {
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            if (((w - kOnes * 0x20) & ~w & kHighBits) != 0) break;  // a byte below 0x20
            p += 8;
        }
        const uint8_t* const stop = end - p > 8 ? p + 8 : end;
        while (p < stop && kPlainText[*p]) ++p;
        if (p < stop || p == end) return p;
    }
}

// The ^V command byte: commands without parameters act here.
void avt_command(uint8_t cmd) {
    EmuState& s = emu_state;
    TextConsole& c = con();
    s.avt_state = AVT_GROUND;
    switch (cmd) {
        case avatar::kSetAttribute:
            s.avt_state = AVT_SET_ATTR;
            return;
        case avatar::kBlinkOn:
            s.insert_mode = false;
            c.textattr(c.attribute() | 0x80);
            return;
        case avatar::kUp:
            s.insert_mode = false;
            if (c.wherey() > 1) cursor_to(c.wherex(), c.wherey() - 1);
            return;
        case avatar::kDown:
            s.insert_mode = false;
            if (c.wherey() < TextConsole::kRows) cursor_to(c.wherex(), c.wherey() + 1);
            return;
        case avatar::kLeft:
            s.insert_mode = false;
            if (c.wherex() > 1) cursor_to(c.wherex() - 1, c.wherey());
            return;
        case avatar::kRight:
            s.insert_mode = false;
            if (c.wherex() < TextConsole::kCols) cursor_to(c.wherex() + 1, c.wherey());
            return;
        case avatar::kClearToEol:
            s.insert_mode = false;
            c.clreol();
            return;
        case avatar::kGoto:
            s.avt_state = AVT_GOTO_ROW;
            return;
        case avatar::kInsertOn:
            s.insert_mode = true;
            return;
        case avatar::kScrollUp:
        case avatar::kScrollDown:
            s.scroll_down = cmd == avatar::kScrollDown;
            s.avt_state = AVT_SCROLL_COUNT;
            return;
        case avatar::kClearArea:
            s.avt_state = AVT_CLEAR_ATTR;
            return;
        case avatar::kFillArea:
            s.avt_state = AVT_FILL_ATTR;
            return;
        case avatar::kDeleteChar:
            delete_char();
            return;
        case avatar::kRepeatPattern:
            s.avt_state = AVT_PATTERN_LENGTH;
            return;
        default:
            return;  // unknown commands are consumed
    }
}

void write_pattern(int count) {
    const EmuState& s = emu_state;
    // Written as a string: a NUL in the pattern cuts each repetition there.
    const size_t len = ::strnlen(reinterpret_cast<const char*>(s.pattern), s.pattern_length);
    TextConsole& c = con();
    for (int i = 0; i < count; ++i)
        for (size_t j = 0; j < len; ++j) c.putch(s.pattern[j]);
}

// One byte in a state other than ground; true when the byte is withheld.
bool avt_parameter(uint8_t byte) {
    EmuState& s = emu_state;
    TextConsole& c = con();
    switch (s.avt_state) {
        case AVT_GROUND:
            break;  // handled by the caller
        case AVT_REPEAT_CHAR:
            s.held = byte;
            s.avt_state = AVT_REPEAT_COUNT;
            return false;
        case AVT_REPEAT_COUNT:
            s.avt_state = AVT_GROUND;
            repeat_char(s.held, byte);
            return false;
        case AVT_COMMAND:
            avt_command(byte);
            return false;
        case AVT_SET_ATTR:
            s.avt_state = AVT_GROUND;
            s.insert_mode = false;
            c.textattr(byte);
            return false;
        case AVT_GOTO_ROW:
            s.held = byte;
            s.avt_state = AVT_GOTO_COL;
            return false;
        case AVT_GOTO_COL:
            s.avt_state = AVT_GROUND;
            s.insert_mode = false;
            cursor_to(byte, s.held);
            return false;
        case AVT_SCROLL_COUNT:
            s.scroll_count = byte;
            s.avt_state = AVT_SCROLL_TOP;
            return false;
        case AVT_SCROLL_TOP:
            s.scroll_top = byte;
            s.avt_state = AVT_SCROLL_LEFT;
            return false;
        case AVT_SCROLL_LEFT:
            s.scroll_left = byte;
            s.avt_state = AVT_SCROLL_BOTTOM;
            return false;
        case AVT_SCROLL_BOTTOM:
            s.scroll_bottom = byte;
            s.avt_state = AVT_SCROLL_RIGHT;
            return false;
        case AVT_SCROLL_RIGHT:
            s.avt_state = AVT_GROUND;
            scroll_area(s.scroll_count, s.scroll_down, s.scroll_top, s.scroll_left, s.scroll_bottom, byte);
            return false;
        case AVT_CLEAR_ATTR:
            s.area_attr = byte & 0x7F;
            s.area_char = ' ';
            s.avt_state = AVT_AREA_LINES;
            return false;
        case AVT_FILL_ATTR:
            s.area_attr = byte & 0x7F;
            s.avt_state = AVT_FILL_CHAR;
            return false;
        case AVT_FILL_CHAR:
            s.area_char = byte;
            s.avt_state = AVT_AREA_LINES;
            return false;
        case AVT_AREA_LINES:
            s.area_lines = byte;
            s.avt_state = AVT_AREA_COLUMNS;
            return false;
        case AVT_AREA_COLUMNS:
            s.avt_state = AVT_GROUND;
            area_fill(s.area_attr, s.area_char, s.area_lines, byte);
            return false;
        case AVT_PATTERN_LENGTH:
            s.pattern_length = byte & 0x7F;
            s.pattern_index = 0;
            s.pattern[0] = 0;
            s.avt_state = AVT_PATTERN_BODY;
            return false;
        case AVT_PATTERN_BODY:
            if (s.pattern_index < s.pattern_length) {
                s.pattern[s.pattern_index++] = byte;
                s.pattern[s.pattern_index] = 0;
                return false;
            }
            s.avt_state = AVT_GROUND;
            write_pattern(byte);
            return false;
        case AVT_USER_CODE:
        case AVT_SYSTEM_CODE: {
            const uint8_t lead = s.avt_state == AVT_USER_CODE ? kCtrlF : kCtrlK;
            s.avt_state = AVT_GROUND;  // before the expansion, which may end the program
            emu_expand_code(lead, byte);
            return true;
        }
        case AVT_STATE_COUNT:
            break;
    }
    assert(!"no such AVATAR state");
    s.avt_state = AVT_GROUND;
    return false;
}

// A byte in the ground state that is not plain text; true when withheld.
bool avt_ground_special(uint8_t byte) {
    EmuState& s = emu_state;
    switch (byte) {
        case 0:
            return false;  // text that draws nothing here; the caller's terminal decides
        case kCtrlF:
            s.avt_state = AVT_USER_CODE;
            return true;
        case kCtrlK:
            s.avt_state = AVT_SYSTEM_CODE;
            return true;
        case kFormFeed:
            s.insert_mode = false;
            con().textattr(pc_attr::kNormal);
            con().clrscr();
            return false;
        case kCtrlV:
            s.avt_state = AVT_COMMAND;
            return false;
        case kCtrlY:
            s.insert_mode = false;
            s.avt_state = AVT_REPEAT_CHAR;
            return false;
        default:
            avt_text(byte);
            return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void emu_fill_area(int left, int top, int right, int bottom, uint8_t ch) {
    TextConsole& c = con();
    const Origin w = window_of(c);
    const int l = std::max(left, w.left), r = std::min(right, w.right);
    const int t = std::max(top, w.top), b = std::min(bottom, w.bottom);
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

void emu_reset() {
    emu_state.ansi_state = AnsiState::Idle;
    emu_state.avt_state = AVT_GROUND;
    emu_state.insert_mode = false;
}

namespace {

// One byte through both machines; true when it is withheld from the caller.
inline bool emulate_step(uint8_t byte) {
    EmuState& s = emu_state;
    if (s.ansi_state != AnsiState::Idle) {
        ansi_feed(byte);
        return false;
    }
    if (s.avt_state != AVT_GROUND) return avt_parameter(byte);
    if (byte == kEsc) {
        s.ansi_state = AnsiState::Escape;
        return false;
    }
    if (!kGroundSpecial[byte]) {
        avt_text(byte);
        return false;
    }
    return avt_ground_special(byte);
}

void forward(const uint8_t* from, const uint8_t* to) {
    if (to > from && door_state.baud_rate != 0) fossil_put_run(from, static_cast<size_t>(to - from));
}

// For a caller whose character set differs from the file's, what goes to the
// line is gathered here, text translated as it comes, and handed over in one
// piece per feed (and before anything else may send: a control code's expansion).
struct Staged {
    static constexpr size_t kRoom = 8192;
    uint8_t bytes[kRoom];
    size_t count = 0;
} staged;

void flush_staged() {
    if (staged.count > 0 && door_state.baud_rate != 0) fossil_put_run(staged.bytes, staged.count);
    staged.count = 0;
}

void stage_raw(const uint8_t* from, const uint8_t* to) {
    const auto n = static_cast<size_t>(to - from);
    if (staged.count + n > Staged::kRoom) flush_staged();
    if (n > Staged::kRoom) {
        forward(from, to);
        return;
    }
    std::memcpy(staged.bytes + staged.count, from, n);
    staged.count += n;
}

// Ground-state text: the one place display-file text is translated.
void forward_text(const uint8_t* from, const uint8_t* to) {
    while (from < to) {
        size_t k = std::min(static_cast<size_t>(to - from), (Staged::kRoom - staged.count - 1) / 3);
        if (k == 0) {
            flush_staged();
            continue;
        }
        staged.count += charset_translate(from, k, staged.bytes + staged.count);
        from += k;
    }
}

// The common ground-state bytes, while both machines stay in their ground
// state and insert mode is off: plain text in runs, whole control sequences,
// CR and LF. None of them can leave that state. Stops at the end or at the
// first byte the general path must take.
// kTranslate: the bytes taken also go to the caller, text translated. The
// sequences taken here hold only digits, ';' and a final byte, which the
// translation leaves alone unless the final is above 0x7E: so everything is
// translated in one go, except such a final's sequence, which goes apart.
template <bool kTranslate>
const uint8_t* ground_run(const uint8_t* p, const uint8_t* end) {
    TextConsole& c = con();
    [[maybe_unused]] const uint8_t* untranslated = p;
    while (p < end) {
        const uint8_t byte = *p;
        if (kPlainText[byte]) {
            const uint8_t* q = plain_text_end(p + 1, end);
            c.put_glyphs(p, static_cast<size_t>(q - p));
            p = q;
        } else if (byte == kEsc && end - p >= 2 && p[1] == '[') {
            const uint8_t* q = csi_whole(p + 2, end);
            if (!q) break;
            if constexpr (kTranslate) {
                if (!charset_byte_unchanged(q[-1])) {
                    forward_text(untranslated, p);
                    stage_raw(p, q);
                    untranslated = q;
                }
            }
            p = q;
        } else if (byte == '\r' || byte == '\n') {
            c.putch(byte);
            ++p;
        } else {
            break;
        }
#ifndef NDEBUG
        assert(emu_check_invariants() == nullptr);
#endif
    }
    if constexpr (kTranslate) forward_text(untranslated, p);
    return p;
}

// One byte for a caller whose text is translated: text through the
// translation, everything else as it is. An AVATAR repeat of a character the
// translation changes is withheld and sent as its run of characters.
void emulate_translated(uint8_t byte) {
    EmuState& s = emu_state;
    if (s.avt_state == AVT_USER_CODE || s.avt_state == AVT_SYSTEM_CODE) flush_staged();  // its text follows
    if (s.ansi_state == AnsiState::Idle) {
        if (s.avt_state == AVT_REPEAT_CHAR) {
            emulate_step(byte);
            return;
        }
        if (s.avt_state == AVT_REPEAT_COUNT) {
            const uint8_t ch = s.held;
            emulate_step(byte);
            if (charset_byte_unchanged(ch)) {
                const uint8_t avt[3] = {kCtrlY, ch, byte};
                stage_raw(avt, avt + 3);
            } else {
                uint8_t run[255];
                std::memset(run, ch, byte);
                forward_text(run, run + byte);
            }
            return;
        }
        if (s.avt_state == AVT_GROUND && byte == kCtrlY) {
            emulate_step(byte);
            return;
        }
    }
    const bool text =
        s.ansi_state == AnsiState::Idle && s.avt_state == AVT_GROUND && byte != kEsc && !kGroundSpecial[byte];
    if (emulate_step(byte)) return;
    if (text)
        forward_text(&byte, &byte + 1);
    else
        stage_raw(&byte, &byte + 1);
}

void feed_translated(const uint8_t* p, const uint8_t* const end) {
    const EmuState& s = emu_state;
    staged.count = 0;  // anything left belongs to a feed the end of the program cut short
    while (p < end) {
        if (s.ansi_state == AnsiState::Idle && s.avt_state == AVT_GROUND && !s.insert_mode) {
            p = ground_run<true>(p, end);
            if (p == end) break;
            if (*p == kEsc && end - p >= 2 && p[1] == '[') {
                csi_begin();
                const uint8_t* q = csi_run(p + 2, end);
                stage_raw(p, q);
                p = q;
                continue;
            }
        }
        if (s.ansi_state == AnsiState::Inside) {
            const uint8_t* q = csi_run(p, end);
            stage_raw(p, q);
            p = q;
        } else {
            emulate_translated(*p++);
        }
#ifndef NDEBUG
        assert(emu_check_invariants() == nullptr);
#endif
    }
    flush_staged();
}

}  // namespace

void door_emulate_char(uint8_t byte) {
    if (door_state.baud_rate != 0 && !charset_passthrough()) {
        staged.count = 0;
        emulate_translated(byte);
        flush_staged();
#ifndef NDEBUG
        assert(emu_check_invariants() == nullptr);
#endif
        return;
    }
    const bool withheld = emulate_step(byte);
#ifndef NDEBUG
    assert(emu_check_invariants() == nullptr);
#endif
    if (door_state.baud_rate != 0 && !withheld) fossil_put(byte);
}

// Bytes are forwarded in pieces between the withheld ones; a piece goes out
// before the lead of a control code, so an expansion (or the end of the
// door) always follows everything shown before it.
void emu_feed(const uint8_t* bytes, size_t count) {
    if (door_state.baud_rate != 0 && !charset_passthrough()) {
        feed_translated(bytes, bytes + count);
        return;
    }
    const EmuState& s = emu_state;
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + count;
    const uint8_t* unsent = bytes;
    while (p < end) {
        if (s.ansi_state == AnsiState::Idle && s.avt_state == AVT_GROUND && !s.insert_mode) {
            p = ground_run<false>(p, end);
            if (p == end) break;
            if (*p == kEsc && end - p >= 2 && p[1] == '[') {  // a sequence the end of the bytes cuts off
                csi_begin();
                p = csi_run(p + 2, end);
                continue;
            }
        }
        if (s.ansi_state == AnsiState::Inside) {
            p = csi_run(p, end);
        } else {
            if (emulate_step(*p)) {
                forward(unsent, p);
                unsent = p + 1;
            }
            ++p;
        }
#ifndef NDEBUG
        assert(emu_check_invariants() == nullptr);
#endif
    }
    forward(unsent, end);
}

const char* emu_check_invariants() {
    const porticora::Services& sv = porticora::services();
    if (sv.console) {
        const porticora::TextInfo t = sv.console->gettextinfo();
        if (t.winleft < 1 || t.wintop < 1 || t.winright > TextConsole::kCols || t.winbottom > TextConsole::kRows ||
            t.winleft > t.winright || t.wintop > t.winbottom)
            return "window outside the screen";
        if (t.curx < 1 || t.cury < 1 || t.curx > t.winright - t.winleft + 1 || t.cury > t.winbottom - t.wintop + 1)
            return "cursor outside the window";
    }
    const EmuState& s = emu_state;
    if (static_cast<uint8_t>(s.ansi_state) > 2) return "ANSI state out of range";
    if (s.digit_count > EmuState::kMaxDigits || s.ansi_digits[s.digit_count] != '\0') return "digit buffer broken";
    int value = 0;
    for (int i = 0; i < s.digit_count; ++i) {
        if (s.ansi_digits[i] < '0' || s.ansi_digits[i] > '9') return "non-digit held";
        value = value * 10 + (s.ansi_digits[i] - '0');
    }
    if (value != s.digit_value) return "digit value out of step";
    if (s.ansi_param_count > EmuState::kMaxParams) return "too many parameters";
    if (s.avt_state >= AVT_STATE_COUNT) return "AVATAR state out of range";
    if (s.pattern_length > EmuState::kPatternMax || s.pattern_index > s.pattern_length) return "pattern overrun";
    if (s.saved_col < 1 || s.saved_col > TextConsole::kCols || s.saved_row < 1 || s.saved_row > TextConsole::kRows)
        return "saved cursor off the screen";
    return nullptr;
}
