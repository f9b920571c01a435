// The local PC screen: an in-memory 80 x 25 text console that is the source of
// truth for what the sysop sees. A view (console_view) mirrors it onto a real
// terminal; tests read it back cell by cell. Coordinates are 1-based, column
// first; cursor positions are relative to the text window, as on the PC.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace porticora {

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

struct TextInfo {
    uint8_t winleft = 1, wintop = 1, winright = 80, winbottom = 25;
    uint8_t attribute = 0x07, normattr = 0x07;
    uint8_t currmode = 3;
    uint8_t screenheight = 25, screenwidth = 80;
    uint8_t curx = 1, cury = 1;
};

class TextConsole {
public:
    static constexpr int kCols = 80;
    static constexpr int kRows = 25;

    TextConsole() { reset(); }

    // Blank screen in attribute 7, whole-screen window, cursor home.
    void reset();

    // Window in screen coordinates; an invalid rectangle is ignored.
    void window(int left, int top, int right, int bottom);
    // Cursor relative to the window; a target outside the window is ignored.
    void gotoxy(int x, int y);
    // The window's right edge.
    int window_right() const { return right_; }
    int wherex() const { return cur_x_; }
    int wherey() const { return cur_y_; }
    void textattr(uint8_t attr) { attr_ = attr; }
    uint8_t attribute() const { return attr_; }
    // Writing past the window's bottom-right corner scrolls the window unless
    // scrolling is switched off.
    void set_scrolling(bool on) { scrolling_ = on; }
    bool scrolling() const { return scrolling_; }

    // One character at the cursor: BEL, BS, LF and CR are acted on, every
    // other byte is drawn as its glyph.
    void putch(uint8_t c) { draw_char(c); }
    void cputs(std::string_view text);
    // putch for each byte, for bytes drawn as glyphs only (no BEL, BS, LF, CR):
    // each piece of a row is written at once. A run that ends before the
    // window's last column (most of a display file's, a few bytes between two
    // colour changes) is written here: the cells in one loop, the cursor
    // moved once; a longer one goes out of line, where it wraps.
    void put_glyphs(const uint8_t* text, size_t count) {
        const int x = cur_x_;
        if (count == 0 || count >= static_cast<size_t>(right_ - left_ + 1 - x)) return draw_glyphs(text, count);
        const int sy = top_ + cur_y_ - 1;
        fill_glyphs(&at(left_ + x - 1, sy), text, count, attr_);
        cur_x_ = x + static_cast<int>(count);
        touch(sy);
    }
    void clrscr();
    void clreol();
    void scroll_window_up();

    // Block copy of a screen rectangle (screen coordinates); false when any
    // corner lies off the screen.
    bool movetext(int left, int top, int right, int bottom, int dest_left, int dest_top);
    // Copy a rectangle out to / in from a buffer of (right-left+1)*(bottom-top+1) cells.
    bool gettext(int left, int top, int right, int bottom, Cell* dest) const;
    bool puttext(int left, int top, int right, int bottom, const Cell* src);
    // Set one cell directly, cursor untouched (screen coordinates; off-screen ignored).
    void poke(int x, int y, Cell c);
    Cell cell(int x, int y) const;  // screen coordinates; off-screen gives a blank
    TextInfo gettextinfo() const;

    // The raw bytes of a screen row (80 characters), for tests and the view.
    std::string row_text(int y) const;

    // Bells rung since start; the view sounds them.
    uint32_t bells() const { return bells_; }
    // Bumped by every change, so a view can tell whether to redraw.
    uint64_t generation() const { return generation_; }
    // Cells changed since the view last looked (one flag per row).
    bool row_dirty(int y) const { return dirty_[static_cast<size_t>(y - 1)]; }
    void clear_dirty() { dirty_.fill(false); }

    // count cells of text in one attribute: four cells a store, then two,
    // then one (no loop set-up to pay for the runs of a few bytes art is
    // made of).
    static void fill_glyphs(Cell* row, const uint8_t* text, size_t count, uint8_t attr) {
        static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>);
        if constexpr (std::endian::native == std::endian::little) {
            // The characters spread to even bytes, the attribute in the odd ones.
            const uint64_t attrs = 0x0100010001000100u * attr;
            size_t i = 0;
            for (; i + 4 <= count; i += 4) {
                uint32_t chars;
                std::memcpy(&chars, text + i, sizeof chars);
                uint64_t w = chars;
                w = (w | (w << 16)) & 0x0000FFFF0000FFFFu;
                w = (w | (w << 8)) & 0x00FF00FF00FF00FFu;
                w |= attrs;
                std::memcpy(static_cast<void*>(row + i), &w, sizeof w);
            }
            if (count & 2) {
                const uint32_t w = text[i] | (uint32_t{text[i + 1]} << 16) | static_cast<uint32_t>(attrs);
                std::memcpy(static_cast<void*>(row + i), &w, sizeof w);
                i += 2;
            }
            if (count & 1) row[i] = Cell{text[i], attr};
        } else {
            for (size_t i = 0; i < count; ++i) row[i] = Cell{text[i], attr};
        }
    }

private:
    // The bodies of putch and put_glyphs, out of line.
    void draw_char(uint8_t c);
    void draw_glyphs(const uint8_t* text, size_t count);

    void touch(int y) {
        dirty_[static_cast<size_t>(y - 1)] = true;
        ++generation_;
    }
    Cell& at(int x, int y) {
        return cells_[static_cast<size_t>(row_at_[static_cast<size_t>(y - 1)] * kCols + (x - 1))];
    }
    const Cell& at(int x, int y) const {
        return cells_[static_cast<size_t>(row_at_[static_cast<size_t>(y - 1)] * kCols + (x - 1))];
    }
    void line_feed();

    std::array<Cell, kCols * kRows> cells_{};
    // Where each screen row's cells lie in cells_: a window of the screen's
    // width scrolls by turning these, not by moving its cells.
    std::array<uint8_t, kRows> row_at_ = [] {
        std::array<uint8_t, kRows> r{};
        for (int y = 0; y < kRows; ++y) r[static_cast<size_t>(y)] = static_cast<uint8_t>(y);
        return r;
    }();
    std::array<bool, kRows> dirty_{};
    int left_ = 1, top_ = 1, right_ = kCols, bottom_ = kRows;
    int cur_x_ = 1, cur_y_ = 1;  // relative to the window
    uint8_t attr_ = 0x07;
    bool scrolling_ = true;
    uint32_t bells_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace porticora
