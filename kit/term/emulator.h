// The local terminal emulator's state: the ANSI parser, the AVATAR machine and
// what they collect. One static record for the whole run; door_show_file resets
// only the two machines and insert mode per file. What they draw goes through
// the screen operations (kit/term/screen_ops.h).
#pragma once

#include <cstddef>
#include <cstdint>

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

struct EmuState {
    static constexpr int kPatternMax = 127;

    AnsiState ansi_state = AnsiState::Idle;
    CsiParams csi;
    // Kept by the screen operations (save and restore read the cursor).
    uint8_t saved_col = 1, saved_row = 1;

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
// (the screen's). The whole check applies what is queued first.
const char* emu_check_invariants();
const char* emu_check_parser();
const char* emu_check_screen();
