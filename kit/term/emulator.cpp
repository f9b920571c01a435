// The local terminal emulator's parser: reads display-file bytes (a subset of
// ANSI X3.64 and AVATAR level 0+), decides what the caller receives and emits
// what the local screen is to show as screen operations (kit/term/screen_ops.h),
// drawn as they come. Written by hand as two machines that
// share the ground state. ANSI has three states (ground, after ESC, inside a
// control sequence), one loop that reads the parameters, and the final byte
// looked up in a 256-entry handler table built from a sorted list. AVATAR is
// one switch case per state. Runs of plain text and control sequences that lie
// whole in the bytes fed skip the byte-at-a-time step: text is drawn and
// forwarded in bulk, a sequence read in one go.
#include "kit/term/emulator.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "kit/core/protocol.h"
#include "kit/platform/services.h"
#include "kit/term/charset.h"
#include "kit/term/display.h"
#include "kit/term/screen_ops.h"

EmuState emu_state;

void emu_state_clear() {
    emu_state = EmuState{};
    screen_forget();
}

namespace {

using porticora::TextConsole;

using ctrl::kCtrlF;
using ctrl::kCtrlK;
using ctrl::kEsc;
using ctrl::kFormFeed;
constexpr uint8_t kCtrlV = avatar::kLead;
constexpr uint8_t kCtrlY = avatar::kRepeat;

// ---------------------------------------------------------------------------
// ANSI parser.

using CsiHandler = void (*)(const uint8_t* p, int n);

uint8_t count_param(const uint8_t* p, int n) {
    return n > 0 ? p[0] : 1;
}

// CUU/CUD/CUF/CUB - ECMA-48 8.3.22, 8.3.19, 8.3.20, 8.3.18.
void csi_cursor_up(const uint8_t* p, int n) {
    screen_op(ScreenOp::CursorUp, count_param(p, n));
}
void csi_cursor_down(const uint8_t* p, int n) {
    screen_op(ScreenOp::CursorDown, count_param(p, n));
}
void csi_cursor_right(const uint8_t* p, int n) {
    screen_op(ScreenOp::CursorRight, count_param(p, n));
}
void csi_cursor_left(const uint8_t* p, int n) {
    screen_op(ScreenOp::CursorLeft, count_param(p, n));
}

// CUP - ECMA-48 8.3.21; HVP - 8.3.63.
void csi_cursor_position(const uint8_t* p, int n) {
    if (n >= 2) {
        screen_op(ScreenOp::CursorTo, p[1], p[0] == 255 ? 1 : p[0]);
    } else if (n == 1) {
        screen_op(ScreenOp::CursorTo, 1, p[0]);
    } else {
        screen_op(ScreenOp::CursorTo, 1, 1);
    }
}

// ED - ECMA-48 8.3.39: only the whole-screen form.
void csi_erase_display(const uint8_t* p, int n) {
    if (n >= 1 && p[0] == 2) screen_op(ScreenOp::ClearScreen);
}

// EL - ECMA-48 8.3.41: always from the cursor to the right edge.
void csi_erase_line(const uint8_t*, int) {
    screen_op(ScreenOp::ClearToEnd);
}

// SGR - ECMA-48 8.3.117, mapped onto the PC attribute byte.
void csi_set_attributes(const uint8_t* p, int n) {
    screen_sgr(p, static_cast<size_t>(n));
}

// SCOSC / SCORC: save and restore the cursor.
void csi_save_cursor(const uint8_t*, int) {
    screen_op(ScreenOp::SaveCursor);
}
void csi_restore_cursor(const uint8_t*, int) {
    screen_op(ScreenOp::RestoreCursor);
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

void csi_dispatch(uint8_t final, const CsiParams& c) {
    if (CsiHandler h = kCsiByFinal[final]) h(c.values, c.count);
}

using emu_scan::csi_collect;
using emu_scan::CsiStep;

void csi_begin() {
    emu_state.ansi_state = AnsiState::Inside;
    emu_state.csi = CsiParams{};
}

// Bytes inside a control sequence, up to its end or the end of the bytes;
// where it stopped. A sequence cut off goes on in the next call.
const uint8_t* csi_run(const uint8_t* p, const uint8_t* end) {
    EmuState& s = emu_state;
    uint8_t final = 0;
    const CsiStep step = csi_collect(s.csi, p, end, final);
    if (step == CsiStep::More) return p;
    s.ansi_state = AnsiState::Idle;  // a dropped sequence ends unheard
    if (step == CsiStep::Done) csi_dispatch(final, s.csi);
    return p;
}

// A control sequence whose final byte lies before end, read and acted on
// without keeping the state between bytes. Returns nullptr when the sequence
// is cut off by end or is one that is dropped; csi_run then reads it again
// from its start, to the same parameters.
const uint8_t* csi_whole(const uint8_t* p, const uint8_t* end) {
    CsiParams& c = emu_state.csi;  // what is left on a return of nullptr, csi_begin clears
    uint8_t final = 0;
    if (end - p >= emu_scan::kCsiWholeRoom) {
        if (emu_scan::csi_collect_whole(c, p, final) != CsiStep::Done) return nullptr;
    } else {
        c.count = c.digits = 0;
        c.value = 0;
        if (csi_collect(c, p, end, final) != CsiStep::Done) return nullptr;
    }
    // A colour change is most of what art's sequences are: no call through the table.
    if (final == 'm') {
        screen_sgr(c.values, c.count);
    } else {
        csi_dispatch(final, c);
    }
    return p;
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
        screen_op(ScreenOp::Put, kEsc);
        screen_op(ScreenOp::Put, byte);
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
    if (emu_state.insert_mode) screen_op(ScreenOp::InsertShift);
    screen_op(ScreenOp::Put, byte);
}

using emu_scan::kPlainText;
using emu_scan::plain_text_end;

// The ^V command byte: commands without parameters act here.
void avt_command(uint8_t cmd) {
    EmuState& s = emu_state;
    s.avt_state = AvtState::Ground;
    switch (cmd) {
        case avatar::kSetAttribute:
            s.avt_state = AvtState::SetAttr;
            return;
        case avatar::kBlinkOn:
            s.insert_mode = false;
            screen_op(ScreenOp::Blink);
            return;
        case avatar::kUp:
            s.insert_mode = false;
            screen_op(ScreenOp::StepUp);
            return;
        case avatar::kDown:
            s.insert_mode = false;
            screen_op(ScreenOp::StepDown);
            return;
        case avatar::kLeft:
            s.insert_mode = false;
            screen_op(ScreenOp::StepLeft);
            return;
        case avatar::kRight:
            s.insert_mode = false;
            screen_op(ScreenOp::StepRight);
            return;
        case avatar::kClearToEol:
            s.insert_mode = false;
            screen_op(ScreenOp::ClearToEnd);
            return;
        case avatar::kGoto:
            s.avt_state = AvtState::GotoRow;
            return;
        case avatar::kInsertOn:
            s.insert_mode = true;
            return;
        case avatar::kScrollUp:
        case avatar::kScrollDown:
            s.scroll_down = cmd == avatar::kScrollDown;
            s.avt_state = AvtState::ScrollCount;
            return;
        case avatar::kClearArea:
            s.avt_state = AvtState::ClearAttr;
            return;
        case avatar::kFillArea:
            s.avt_state = AvtState::FillAttr;
            return;
        case avatar::kDeleteChar:
            screen_op(ScreenOp::DeleteChar);
            return;
        case avatar::kRepeatPattern:
            s.avt_state = AvtState::PatternLength;
            return;
        default:
            return;  // unknown commands are consumed
    }
}

void write_pattern(uint8_t count) {
    const EmuState& s = emu_state;
    // Written as a string: a NUL in the pattern cuts each repetition there.
    const size_t len = ::strnlen(reinterpret_cast<const char*>(s.pattern), s.pattern_length);
    screen_pattern(count, s.pattern, len);
}

void scroll(uint8_t right) {
    const EmuState& s = emu_state;
    screen_scroll(s.scroll_count, s.scroll_down, {s.scroll_left, s.scroll_top, right, s.scroll_bottom});
}

void area_fill(uint8_t columns) {
    const EmuState& s = emu_state;
    screen_area_fill(s.area_attr, s.area_char, s.area_lines, columns);
}

// One byte in a state other than ground; true when the byte is withheld.
bool avt_parameter(uint8_t byte) {
    EmuState& s = emu_state;
    switch (s.avt_state) {
        case AvtState::Ground:
            break;  // handled by the caller
        case AvtState::RepeatChar:
            s.held = byte;
            s.avt_state = AvtState::RepeatCount;
            return false;
        case AvtState::RepeatCount:
            s.avt_state = AvtState::Ground;
            screen_op(ScreenOp::Repeat, s.held, byte);
            return false;
        case AvtState::Command:
            avt_command(byte);
            return false;
        case AvtState::SetAttr:
            s.avt_state = AvtState::Ground;
            s.insert_mode = false;
            screen_op(ScreenOp::SetAttribute, byte);
            return false;
        case AvtState::GotoRow:
            s.held = byte;
            s.avt_state = AvtState::GotoCol;
            return false;
        case AvtState::GotoCol:
            s.avt_state = AvtState::Ground;
            s.insert_mode = false;
            screen_op(ScreenOp::CursorTo, byte, s.held);
            return false;
        case AvtState::ScrollCount:
            s.scroll_count = byte;
            s.avt_state = AvtState::ScrollTop;
            return false;
        case AvtState::ScrollTop:
            s.scroll_top = byte;
            s.avt_state = AvtState::ScrollLeft;
            return false;
        case AvtState::ScrollLeft:
            s.scroll_left = byte;
            s.avt_state = AvtState::ScrollBottom;
            return false;
        case AvtState::ScrollBottom:
            s.scroll_bottom = byte;
            s.avt_state = AvtState::ScrollRight;
            return false;
        case AvtState::ScrollRight:
            s.avt_state = AvtState::Ground;
            scroll(byte);
            return false;
        case AvtState::ClearAttr:
            s.area_attr = byte & 0x7F;
            s.area_char = ' ';
            s.avt_state = AvtState::AreaLines;
            return false;
        case AvtState::FillAttr:
            s.area_attr = byte & 0x7F;
            s.avt_state = AvtState::FillChar;
            return false;
        case AvtState::FillChar:
            s.area_char = byte;
            s.avt_state = AvtState::AreaLines;
            return false;
        case AvtState::AreaLines:
            s.area_lines = byte;
            s.avt_state = AvtState::AreaColumns;
            return false;
        case AvtState::AreaColumns:
            s.avt_state = AvtState::Ground;
            area_fill(byte);
            return false;
        case AvtState::PatternLength:
            s.pattern_length = byte & 0x7F;
            s.pattern_index = 0;
            s.pattern[0] = 0;
            s.avt_state = AvtState::PatternBody;
            return false;
        case AvtState::PatternBody:
            if (s.pattern_index < s.pattern_length) {
                s.pattern[s.pattern_index++] = byte;
                s.pattern[s.pattern_index] = 0;
                return false;
            }
            s.avt_state = AvtState::Ground;
            write_pattern(byte);
            return false;
        case AvtState::UserCode:
        case AvtState::SystemCode: {
            const uint8_t lead = s.avt_state == AvtState::UserCode ? kCtrlF : kCtrlK;
            s.avt_state = AvtState::Ground;  // before the expansion, which may end the program
            emu_expand_code(lead, byte);
            return true;
        }
        case AvtState::Count:
            break;
    }
    assert(!"no such AVATAR state");
    s.avt_state = AvtState::Ground;
    return false;
}

// A byte in the ground state that is not plain text; true when withheld.
bool avt_ground_special(uint8_t byte) {
    EmuState& s = emu_state;
    switch (byte) {
        case 0:
            return false;  // text that draws nothing here; the caller's terminal decides
        case kCtrlF:
            s.avt_state = AvtState::UserCode;
            return true;
        case kCtrlK:
            s.avt_state = AvtState::SystemCode;
            return true;
        case kFormFeed:
            s.insert_mode = false;
            screen_op(ScreenOp::SetAttribute, pc_attr::kNormal);
            screen_op(ScreenOp::ClearScreen);
            return false;
        case kCtrlV:
            s.avt_state = AvtState::Command;
            return false;
        case kCtrlY:
            s.insert_mode = false;
            s.avt_state = AvtState::RepeatChar;
            return false;
        default:
            avt_text(byte);
            return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void emu_reset() {
    emu_state.ansi_state = AnsiState::Idle;
    emu_state.avt_state = AvtState::Ground;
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
    if (s.avt_state != AvtState::Ground) return avt_parameter(byte);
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
    if (to > from && door_state.baud_rate != 0) porticora::line().put_run(from, static_cast<size_t>(to - from));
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
    if (staged.count > 0 && door_state.baud_rate != 0) porticora::line().put_run(staged.bytes, staged.count);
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
    [[maybe_unused]] const uint8_t* untranslated = p;
    while (p < end) {
        const uint8_t byte = *p;
        if (kPlainText[byte]) {
            const uint8_t* q = plain_text_end(p + 1, end);
            screen_glyphs(p, static_cast<size_t>(q - p));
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
            screen_op(ScreenOp::Put, byte);
            ++p;
        } else {
            break;
        }
#ifndef NDEBUG
        assert(emu_check_parser() == nullptr);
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
    if (s.avt_state == AvtState::UserCode || s.avt_state == AvtState::SystemCode) flush_staged();  // its text follows
    if (s.ansi_state == AnsiState::Idle) {
        if (s.avt_state == AvtState::RepeatChar) {
            emulate_step(byte);
            return;
        }
        if (s.avt_state == AvtState::RepeatCount) {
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
        if (s.avt_state == AvtState::Ground && byte == kCtrlY) {
            emulate_step(byte);
            return;
        }
    }
    const bool text =
        s.ansi_state == AnsiState::Idle && s.avt_state == AvtState::Ground && byte != kEsc && !kGroundSpecial[byte];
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
        if (s.ansi_state == AnsiState::Idle && s.avt_state == AvtState::Ground && !s.insert_mode) {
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
        assert(emu_check_parser() == nullptr);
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
        assert(emu_check_parser() == nullptr);
#endif
        return;
    }
    const bool withheld = emulate_step(byte);
#ifndef NDEBUG
    assert(emu_check_parser() == nullptr);
#endif
    if (door_state.baud_rate != 0 && !withheld) porticora::line().put(byte);
}

namespace {

// The bytes through both machines, nothing to the caller. Runs in the ground
// state go in bulk; the rest byte by byte.
void parse(const uint8_t* p, const uint8_t* const end) {
    const EmuState& s = emu_state;
    while (p < end) {
        if (s.ansi_state == AnsiState::Idle && s.avt_state == AvtState::Ground && !s.insert_mode) {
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
            emulate_step(*p++);
        }
#ifndef NDEBUG
        assert(emu_check_parser() == nullptr);
#endif
    }
}

// The next byte from a given point on that may lead a control code (Ctrl-F,
// Ctrl-K), or end. Each lead is searched for apart and where it was found
// is kept, so a piece costs one pass per lead however many it holds.
class CodeLeads {
public:
    explicit CodeLeads(const uint8_t* end) : end_(end) {}
    const uint8_t* next(const uint8_t* from) {
        if (f_ < from) f_ = find(from, kCtrlF);
        if (k_ < from) k_ = find(from, kCtrlK);
        return std::min(f_, k_);
    }

private:
    const uint8_t* find(const uint8_t* from, uint8_t lead) const {
        const void* at = std::memchr(from, lead, static_cast<size_t>(end_ - from));
        return at ? static_cast<const uint8_t*>(at) : end_;
    }
    const uint8_t* end_;
    const uint8_t* f_ = nullptr;
    const uint8_t* k_ = nullptr;
};

}  // namespace

// Send first, parse after: the parse changes no byte the caller gets but the
// control codes (a lead and its letter are withheld, the letter expanded),
// so the bytes up to the next possible lead go to the line before the
// machines read them. A possible lead, and a code's letter, go byte by byte:
// the machines decide whether it is one, and its expansion (or the end of
// the door) follows everything before it.
void emu_feed(const uint8_t* bytes, size_t count) {
    if (door_state.baud_rate != 0 && !charset_passthrough()) {
        feed_translated(bytes, bytes + count);
        return;
    }
    const EmuState& s = emu_state;
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + count;
    if (door_state.baud_rate == 0) return parse(p, end);
    CodeLeads leads(end);
    while (p < end) {
        if (s.avt_state != AvtState::UserCode && s.avt_state != AvtState::SystemCode) {
            const uint8_t* q = leads.next(p);
            forward(p, q);
            parse(p, q);
            p = q;
            if (p == end) break;
        }
        if (!emulate_step(*p)) porticora::line().put(*p);
        ++p;
#ifndef NDEBUG
        assert(emu_check_parser() == nullptr);
#endif
    }
}

const char* emu_check_screen() {
    const porticora::Services& sv = porticora::services();
    if (sv.console) {
        const porticora::TextInfo t = sv.console->gettextinfo();
        if (t.winleft < 1 || t.wintop < 1 || t.winright > TextConsole::kCols || t.winbottom > TextConsole::kRows ||
            t.winleft > t.winright || t.wintop > t.winbottom)
            return "window outside the screen";
        if (t.curx < 1 || t.cury < 1 || t.curx > t.winright - t.winleft + 1 || t.cury > t.winbottom - t.wintop + 1)
            return "cursor outside the window";
    }
    const SavedCursor& s = screen_saved_cursor;
    if (s.col < 1 || s.col > TextConsole::kCols || s.row < 1 || s.row > TextConsole::kRows)
        return "saved cursor off the screen";
    return nullptr;
}

const char* emu_check_parser() {
    const EmuState& s = emu_state;
    if (static_cast<uint8_t>(s.ansi_state) > 2) return "ANSI state out of range";
    if (s.csi.digits > CsiParams::kMaxDigits) return "too many digits";
    int limit = 1;
    for (int i = 0; i < s.csi.digits; ++i) limit *= 10;
    if (s.csi.value >= limit) return "digit value out of step";
    if (s.csi.count > CsiParams::kMaxParams) return "too many parameters";
    if (s.avt_state >= AvtState::Count) return "AVATAR state out of range";
    if (s.pattern_length > EmuState::kPatternMax || s.pattern_index > s.pattern_length) return "pattern overrun";
    return nullptr;
}

const char* emu_check_invariants() {
    if (const char* what = emu_check_screen()) return what;
    return emu_check_parser();
}
