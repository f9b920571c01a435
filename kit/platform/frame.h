// Snapshots of the local screen and what differs between two of them: the
// terminal view redraws only changed cells, and a remote watcher gets the
// same difference as ANSI/UTF-8 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/platform/text_console.h"

namespace porticora {

// A PC attribute as terminal colours: ANSI colour numbers (0 black, 1 red,
// 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white), foreground 0-15
// (8-15 bright), background 0-7, and the blink bit.
struct TermColours {
    uint8_t fg = 7;
    uint8_t bg = 0;
    bool blink = false;
    bool operator==(const TermColours&) const = default;
};

// PC colour order (black, blue, green, cyan, red, magenta, brown, white) is
// the ANSI order with the red and blue bits swapped.
constexpr uint8_t pc_to_ansi_colour(uint8_t pc) {
    return static_cast<uint8_t>((pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2));
}

constexpr TermColours pc_attr_colours(uint8_t attr) {
    return TermColours{static_cast<uint8_t>(pc_to_ansi_colour(attr & 7) | (attr & 8)),
                       pc_to_ansi_colour((attr >> 4) & 7), (attr & 0x80) != 0};
}

// The whole screen and the cursor in screen coordinates (1-based).
struct Frame {
    std::array<Cell, TextConsole::kCols * TextConsole::kRows> cells{};
    int cursor_x = 1, cursor_y = 1;

    const Cell& at(int x, int y) const { return cells[static_cast<size_t>((y - 1) * TextConsole::kCols + (x - 1))]; }
    bool operator==(const Frame&) const = default;
};

Frame frame_capture(const TextConsole& console);

// A stretch of changed cells on one row, columns first..last inclusive.
struct CellRun {
    int row, first, last;
    bool operator==(const CellRun&) const = default;
};

// The cells of `after` that differ from `before`, row by row, left to right;
// nullptr for `before` means everything. Runs join across a gap of up to
// `join_gap` unchanged cells, where redrawing them is cheaper than moving.
std::vector<CellRun> frame_changed_runs(const Frame* before, const Frame& after, int join_gap = 3);

// Bytes that turn a terminal showing `before` (nullptr: unknown, draw all)
// into one showing `after`: cursor moves, SGR colours, UTF-8 glyphs, and the
// cursor left where the door's cursor is.
std::string frame_render_ansi(const Frame* before, const Frame& after);

}  // namespace porticora
