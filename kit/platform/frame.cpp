// Screen snapshots, their differences, and ANSI rendering for remote terminals.
#include "kit/platform/frame.h"

#include "kit/platform/cp437.h"

namespace porticora {

Frame frame_capture(const TextConsole& console) {
    Frame f;
    console.gettext(1, 1, TextConsole::kCols, TextConsole::kRows, f.cells.data());
    const TextInfo t = console.gettextinfo();
    // The console's cursor is relative to its window, so adding the window's corner gives screen
    // coordinates; winleft 5 with curx 3 gives column 7.
    f.cursor_x = t.winleft + t.curx - 1;
    f.cursor_y = t.wintop + t.cury - 1;
    return f;
}

std::vector<CellRun> frame_changed_runs(const Frame* before, const Frame& after, int join_gap) {
    std::vector<CellRun> runs;
    for (int y = 1; y <= TextConsole::kRows; ++y) {
        // A first of 0 means no run is open, since columns start at 1.
        int first = 0, last = 0;
        for (int x = 1; x <= TextConsole::kCols; ++x) {
            if (before && before->at(x, y) == after.at(x, y)) continue;
            // x - last - 1 counts the unchanged cells since the run's last change; with join_gap
            // 3, changes at 10 and 14 join into 10..14, while 10 and 15 make two runs.
            if (first && x - last - 1 <= join_gap) {
                last = x;
                continue;
            }
            if (first) runs.push_back({y, first, last});
            first = last = x;
        }
        if (first) runs.push_back({y, first, last});
    }
    return runs;
}

namespace {

void append_number(std::string& out, int n) {
    out += std::to_string(n);
}

void append_goto(std::string& out, int x, int y) {
    out += "\x1b[";
    append_number(out, y);
    out += ';';
    append_number(out, x);
    out += 'H';
}

// SGR 0 first, so no earlier bold or blink lingers; bright colours use 90-97.
void append_sgr(std::string& out, uint8_t attr) {
    const TermColours c = pc_attr_colours(attr);
    out += "\x1b[0;";
    // Bright foregrounds 8-15 become 90-97; fg 12 gives 94.
    append_number(out, c.fg < 8 ? 30 + c.fg : 90 + (c.fg - 8));
    out += ';';
    append_number(out, 40 + c.bg);
    if (c.blink) out += ";5";
    out += 'm';
}

}  // namespace

std::string frame_render_ansi(const Frame* before, const Frame& after) {
    std::string out;
    // -1 matches no attribute byte, so the first drawn cell always emits SGR.
    int attr = -1;
    for (const CellRun& run : frame_changed_runs(before, after)) {
        append_goto(out, run.first, run.row);
        for (int x = run.first; x <= run.last; ++x) {
            const Cell& c = after.at(x, run.row);
            if (c.attr != attr) {
                append_sgr(out, c.attr);
                attr = c.attr;
            }
            utf8_append(out, cp437_to_unicode(c.ch));
        }
    }
    // Drawing leaves the cursor after the last cell, so it is put back whenever anything was
    // drawn, the old frame is unknown, or the cursor moved; an unchanged frame yields empty
    // output.
    if (!before || !out.empty() || before->cursor_x != after.cursor_x || before->cursor_y != after.cursor_y)
        append_goto(out, after.cursor_x, after.cursor_y);
    return out;
}

}  // namespace porticora
