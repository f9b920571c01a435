// The local terminal emulator's state: the ANSI parser, the AVATAR machine and
// what they collect. One static record for the whole run; door_show_file resets
// only the two machines and insert mode per file. What they draw goes through
// the screen operations (kit/term/screen_ops.h).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kit/core/protocol.h"

enum class AnsiState : uint8_t { Idle = 0, Escape = 1, Inside = 2 };

enum class AvtState : uint8_t {
    Ground = 0,
    RepeatChar,
    RepeatCount,
    Command,
    SetAttr,
    GotoRow,
    GotoCol,
    ScrollCount,
    ScrollTop,
    ScrollLeft,
    ScrollBottom,
    ScrollRight,
    ClearAttr,
    FillAttr,
    FillChar,
    AreaLines,
    AreaColumns,
    PatternLength,
    PatternBody,
    UserCode,
    SystemCode,
    Count
};

// A control sequence's parameters as they are read: the values so far and
// the number being read. Bounded as they are collected.
struct CsiParams {
    static constexpr int kMaxDigits = 3;
    static constexpr int kMaxParams = 10;

    uint8_t values[kMaxParams] = {};
    uint8_t count = 0;
    uint8_t digits = 0;
    uint16_t value = 0;  // the digits held, as a number
};

// The parser's fast path, exact to the byte: the end of a run of ground text
// and the parameters of a control sequence. Also the yardstick the
// benchmarks hold the emulator to.
namespace emu_scan {

// Bytes drawn as their glyph in the ground state of both machines: not an
// escape, not a lead of either table, not one the console acts on.
inline constexpr std::array<bool, 256> kPlainText = [] {
    std::array<bool, 256> t{};
    t.fill(true);
    for (uint8_t b : {uint8_t{0}, uint8_t{7}, uint8_t{8}, uint8_t{10}, uint8_t{13}, ctrl::kEsc, ctrl::kCtrlF,
                      ctrl::kCtrlK, ctrl::kFormFeed, avatar::kLead, avatar::kRepeat})
        t[b] = false;
    return t;
}();

// Where the run of plain text starting at p ends. Every byte that is not
// plain text is below 0x20, so eight bytes at a time are looked at for one
// below 0x20; most of those end the run, the rest are drawn. (Sixteen at a
// time is slower on real art, whose runs of text are short.)
inline const uint8_t* plain_text_end(const uint8_t* p, const uint8_t* end) {
    // The lowest flagged byte of a word is exactly the first one below 0x20
    // (flags above it may be false).
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            const uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighBits;
            if (below_space == 0) {
                p += 8;
                continue;
            }
            const uint8_t* at = p + (std::countr_zero(below_space) >> 3);
            if (!kPlainText[*at]) return at;
            p = at + 1;
        }
    }
    while (p < end && kPlainText[*p]) ++p;
    return p;
}

// What a byte inside a control sequence is: a digit's value, a separator or
// anything else (the final byte).
inline constexpr uint8_t kSeparator = 10, kFinal = 11;
inline constexpr std::array<uint8_t, 256> kCsiByte = [] {
    std::array<uint8_t, 256> t{};
    t.fill(kFinal);
    for (int d = 0; d < 10; ++d) t[static_cast<size_t>('0' + d)] = static_cast<uint8_t>(d);
    t[';'] = kSeparator;
    return t;
}();

enum class CsiStep : uint8_t { More, Done, Dropped };

// The one place parameters are read: bytes of a control sequence from p up
// to its final byte, a byte that drops it (a fourth digit, an eleventh
// parameter) or end; c holds what came before and what was read. The number
// being read lives in locals while the bytes last.
[[gnu::always_inline]] inline CsiStep csi_collect(CsiParams& c, const uint8_t*& p, const uint8_t* end, uint8_t& final) {
    int digits = c.digits;
    int value = c.value;
    uint8_t count = c.count;
    CsiStep step = CsiStep::More;
    while (p < end) {
        const uint8_t byte = *p++;
        const uint8_t kind = kCsiByte[byte];
        if (kind < kSeparator) {
            if (digits == CsiParams::kMaxDigits) {
                step = CsiStep::Dropped;
                break;
            }
            value = value * 10 + kind;
            ++digits;
            continue;
        }
        if (kind == kSeparator) {
            if (count == CsiParams::kMaxParams) {
                step = CsiStep::Dropped;
                break;
            }
            c.values[count++] = digits ? static_cast<uint8_t>(value & 0xFF) : 255;
            digits = value = 0;
            continue;
        }
        if (digits && count < CsiParams::kMaxParams) c.values[count++] = static_cast<uint8_t>(value & 0xFF);
        digits = value = 0;
        final = byte;
        step = CsiStep::Done;
        break;
    }
    c.count = count;
    c.digits = static_cast<uint8_t>(digits);
    c.value = static_cast<uint16_t>(value);
    return step;
}

// The most bytes a sequence can take before its end or its drop: ten
// parameters of three digits and their separators, then three digits and the
// byte after them (with room to spare).
inline constexpr std::ptrdiff_t kCsiWholeRoom = 48;

// csi_collect for a sequence from its first parameter byte (c as csi_begin
// leaves it) with at least kCsiWholeRoom bytes from p: no end to watch, a
// parameter's digits read one after another. Done with the same parameters,
// final byte and p as csi_collect; Dropped where it drops the sequence (p
// and c then hold nothing to rely on).
[[gnu::always_inline]] inline CsiStep csi_collect_whole(CsiParams& c, const uint8_t*& p, uint8_t& final) {
    const uint8_t* q = p;
    uint8_t count = 0;
    for (;;) {
        unsigned d = static_cast<unsigned>(*q) - '0';
        unsigned value = 0;
        const bool any = d < 10;
        if (any) {
            value = d;
            d = static_cast<unsigned>(*++q) - '0';
            if (d < 10) {
                value = value * 10 + d;
                d = static_cast<unsigned>(*++q) - '0';
                if (d < 10) {
                    value = value * 10 + d;
                    if (static_cast<unsigned>(*++q) - '0' < 10) return CsiStep::Dropped;  // a fourth digit
                }
            }
        }
        const uint8_t byte = *q++;
        if (byte == ';') {
            if (count == CsiParams::kMaxParams) return CsiStep::Dropped;
            c.values[count++] = any ? static_cast<uint8_t>(value & 0xFF) : 255;
            continue;
        }
        if (any && count < CsiParams::kMaxParams) c.values[count++] = static_cast<uint8_t>(value & 0xFF);
        c.count = count;
        c.digits = 0;
        c.value = 0;
        final = byte;
        p = q;
        return CsiStep::Done;
    }
}

}  // namespace emu_scan

struct EmuState {
    static constexpr int kPatternMax = 127;

    AnsiState ansi_state = AnsiState::Idle;
    CsiParams csi;

    AvtState avt_state = AvtState::Ground;
    bool insert_mode = false;
    uint8_t held = 0;  // the ^Y character or the ^V^H row

    uint8_t scroll_count = 0;
    bool scroll_down = false;
    uint8_t scroll_top = 0, scroll_left = 0, scroll_bottom = 0;

    uint8_t area_attr = 0, area_char = 0, area_lines = 0;

    uint8_t pattern[kPatternMax + 1] = {};
    uint8_t pattern_length = 0;
    uint8_t pattern_index = 0;
};

extern EmuState emu_state;

// Program-start values (tests start each case from here).
void emu_state_clear();

// door_emulate_char for each byte in turn, with the same screen and the same
// bytes to the caller; runs of plain text are drawn and forwarded in bulk.
void emu_feed(const uint8_t* bytes, size_t count);

// The screen's and the emulator's invariants; nullptr when they hold, else a
// short description of the first one broken. Used by the fuzz target and by
// debug builds after every byte (the parser's) and every screen operation
// (the screen's).
const char* emu_check_invariants();
const char* emu_check_parser();
const char* emu_check_screen();
