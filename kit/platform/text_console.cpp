// The in-memory local screen. Behaves as a DOS compiler's console library does:
// output acts inside the window, wraps at its right edge and scrolls at its bottom.
#include "kit/platform/text_console.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

namespace porticora {

namespace {

// n cells of one value, eight bytes a store: clearing to the end of the row
// is on every line of most display files.
void fill_cells(Cell* dst, size_t n, Cell value) {
    // The cell's two bytes are read through memcpy so they keep their memory order, and
    // multiplying by 0x0001000100010001 repeats that 16-bit pattern in all four lanes; one 8-byte
    // store then writes four equal cells on either byte order.
    static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>);
    uint16_t pair;
    std::memcpy(&pair, &value, sizeof pair);
    const uint64_t four = 0x0001000100010001u * pair;
    size_t i = 0;
    // Full groups of four go first and the rest one by one: n = 10 gives two 8-byte stores, then
    // two single cells.
    for (; i + 4 <= n; i += 4) std::memcpy(static_cast<void*>(dst + i), &four, sizeof four);
    for (; i < n; ++i) dst[i] = value;
}

}  // namespace

void TextConsole::reset() {
    cells_.fill(Cell{});
    // Scrolling may have rotated the row map, so it is set back to the identity here along with
    // the cells.
    for (int y = 0; y < kRows; ++y) row_at_[static_cast<size_t>(y)] = static_cast<uint8_t>(y);
    left_ = 1, top_ = 1, right_ = kCols, bottom_ = kRows;
    cur_x_ = 1, cur_y_ = 1;
    attr_ = 0x07;
    scrolling_ = true;
    // Every row is marked dirty so a view redraws the whole screen after a reset.
    dirty_.fill(true);
    ++generation_;
}

void TextConsole::window(int left, int top, int right, int bottom) {
    // A rejected rectangle leaves both the window and the cursor as they were; an accepted one
    // homes the cursor to the window's 1,1.
    if (left < 1 || top < 1 || right > kCols || bottom > kRows || left > right || top > bottom) return;
    left_ = left, top_ = top, right_ = right, bottom_ = bottom;
    cur_x_ = 1, cur_y_ = 1;
    ++generation_;
}

void TextConsole::gotoxy(int x, int y) {
    // Bounds are window-relative: in a window from column 10 to 20 (11 wide), x = 12 is ignored.
    if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return;
    cur_x_ = x, cur_y_ = y;
    ++generation_;
}

void TextConsole::scroll_window_up() {
    const auto width = static_cast<size_t>(right_ - left_ + 1);
    if (width == kCols) {
        // Whole rows: the top one's cells become the bottom one's (art
        // scrolls the screen on every line past its bottom).
        std::rotate(row_at_.begin() + (top_ - 1), row_at_.begin() + top_, row_at_.begin() + bottom_);
        for (int y = top_; y < bottom_; ++y) touch(y);
    } else {
        // Rows are copied top to bottom, so each source row is read before it is overwritten.
        for (int y = top_; y < bottom_; ++y) {
            std::copy_n(&at(left_, y + 1), width, &at(left_, y));
            touch(y);
        }
    }
    fill_cells(&at(left_, bottom_), width, Cell{' ', attr_});
    touch(bottom_);
}

void TextConsole::line_feed() {
    // On the window's last row with scrolling off, the cursor stays put and the next output
    // overwrites that row.
    if (cur_y_ < bottom_ - top_ + 1) {
        ++cur_y_;
    } else if (scrolling_) {
        scroll_window_up();
    }
}

void TextConsole::draw_char(uint8_t c) {
    // Bumped before the switch so BEL, BS and CR, which touch no row, still tell a view that the
    // cursor moved.
    ++generation_;
    switch (c) {
        case 7:
            ++bells_;
            return;
        case 8:
            // Backspace only moves the cursor left, without erasing, and stops at column 1.
            if (cur_x_ > 1) --cur_x_;
            return;
        case 10:
            line_feed();
            return;
        case 13:
            cur_x_ = 1;
            return;
        default:
            break;
    }
    // Window-relative to screen: with the window's left edge at 5 and the cursor at 3, the cell
    // goes in column 7.
    const int sx = left_ + cur_x_ - 1;
    const int sy = top_ + cur_y_ - 1;
    at(sx, sy) = Cell{c, attr_};
    touch(sy);
    if (cur_x_ < right_ - left_ + 1) {
        ++cur_x_;
    } else {
        // Writing the last column wraps at once, so output that reaches the bottom-right corner
        // scrolls before any further byte.
        cur_x_ = 1;
        line_feed();
    }
}

void TextConsole::cputs(std::string_view text) {
    for (char c : text) putch(static_cast<uint8_t>(c));
}

void TextConsole::draw_glyphs(const uint8_t* text, size_t count) {
    while (count > 0) {
        // Up to the window's last column; that one goes through putch, which wraps.
        const int room = right_ - left_ + 1 - cur_x_;
        const size_t n = room > 0 ? std::min(count, static_cast<size_t>(room)) : 0;
        if (n > 0) {
            const int sy = top_ + cur_y_ - 1;
            fill_glyphs(&at(left_ + cur_x_ - 1, sy), text, n, attr_);
            touch(sy);
            cur_x_ += static_cast<int>(n);
            text += n;
            count -= n;
        }
        if (count > 0) {
            draw_char(*text++);
            --count;
        }
    }
}

void TextConsole::clrscr() {
    for (int y = top_; y <= bottom_; ++y) {
        fill_cells(&at(left_, y), static_cast<size_t>(right_ - left_ + 1), Cell{' ', attr_});
        touch(y);
    }
    cur_x_ = 1, cur_y_ = 1;
}

void TextConsole::clreol() {
    const int sy = top_ + cur_y_ - 1;
    const int from = left_ + cur_x_ - 1;
    // Only to the window's right edge, not the screen's.
    fill_cells(&at(from, sy), static_cast<size_t>(right_ - from + 1), Cell{' ', attr_});
    touch(sy);
}

static bool on_screen(int x, int y) {
    return x >= 1 && y >= 1 && x <= TextConsole::kCols && y <= TextConsole::kRows;
}

bool TextConsole::gettext(int left, int top, int right, int bottom, Cell* dest) const {
    if (!on_screen(left, top) || !on_screen(right, bottom) || left > right || top > bottom) return false;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) *dest++ = at(x, y);
    return true;
}

bool TextConsole::puttext(int left, int top, int right, int bottom, const Cell* src) {
    if (!on_screen(left, top) || !on_screen(right, bottom) || left > right || top > bottom) return false;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) at(x, y) = *src++;
        touch(y);
    }
    return true;
}

// The block goes through a buffer, so a source and destination that overlap are copied correctly.
bool TextConsole::movetext(int left, int top, int right, int bottom, int dest_left, int dest_top) {
    const int w = right - left + 1, h = bottom - top + 1;
    if (w <= 0 || h <= 0 || !on_screen(dest_left, dest_top) || !on_screen(dest_left + w - 1, dest_top + h - 1))
        return false;
    std::vector<Cell> block(static_cast<size_t>(w * h));
    if (!gettext(left, top, right, bottom, block.data())) return false;
    return puttext(dest_left, dest_top, dest_left + w - 1, dest_top + h - 1, block.data());
}

void TextConsole::poke(int x, int y, Cell c) {
    if (!on_screen(x, y)) return;
    at(x, y) = c;
    touch(y);
}

Cell TextConsole::cell(int x, int y) const {
    if (!on_screen(x, y)) return Cell{};
    return at(x, y);
}

TextInfo TextConsole::gettextinfo() const {
    TextInfo t;
    t.winleft = static_cast<uint8_t>(left_);
    t.wintop = static_cast<uint8_t>(top_);
    t.winright = static_cast<uint8_t>(right_);
    t.winbottom = static_cast<uint8_t>(bottom_);
    t.attribute = attr_;
    t.curx = static_cast<uint8_t>(cur_x_);
    t.cury = static_cast<uint8_t>(cur_y_);
    return t;
}

// Only the character bytes; attributes are dropped, and a row off the screen gives an empty
// string.
std::string TextConsole::row_text(int y) const {
    std::string s;
    if (y < 1 || y > kRows) return s;
    s.reserve(kCols);
    for (int x = 1; x <= kCols; ++x) s.push_back(static_cast<char>(cell(x, y).ch));
    return s;
}

}  // namespace porticora
