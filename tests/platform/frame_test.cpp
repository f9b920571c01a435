// What changed between two screens, and the bytes that draw it elsewhere.
#include "kit/platform/frame.h"

#include <gtest/gtest.h>

namespace porticora {
namespace {

TEST(Frame, CaptureTakesCellsAndScreenCursor) {
    TextConsole c;
    c.window(1, 1, 80, 23);
    c.textattr(0x1E);
    c.cputs("Hi");
    c.window(5, 3, 40, 10);
    c.gotoxy(2, 4);
    const Frame f = frame_capture(c);
    EXPECT_EQ(f.at(1, 1), (Cell{'H', 0x1E}));
    EXPECT_EQ(f.at(2, 1), (Cell{'i', 0x1E}));
    EXPECT_EQ(f.at(3, 1), (Cell{' ', 0x07}));
    EXPECT_EQ(f.cursor_x, 6);  // window-relative (2,4) at window (5,3)
    EXPECT_EQ(f.cursor_y, 6);
}

TEST(Frame, ChangedRuns) {
    Frame a, b;
    EXPECT_TRUE(frame_changed_runs(&a, b).empty());
    EXPECT_EQ(frame_changed_runs(nullptr, b).size(), 25u);  // everything, a row each
    auto set = [&](int x, int y, char ch) { b.cells[static_cast<size_t>((y - 1) * 80 + x - 1)].ch = ch; };
    set(1, 1, 'a');
    set(3, 1, 'b');   // a gap of one joins
    set(10, 1, 'c');  // a gap of six does not
    set(80, 25, 'z');
    set(5, 2, 'x');
    b.cells[static_cast<size_t>(80 + 5)].attr = 0x70;  // (6,2): only the colour differs
    const std::vector<CellRun> want = {{1, 1, 3}, {1, 10, 10}, {2, 5, 6}, {25, 80, 80}};
    EXPECT_EQ(frame_changed_runs(&a, b), want);
    const std::vector<CellRun> exact = {{1, 1, 1}, {1, 3, 3}, {1, 10, 10}, {2, 5, 6}, {25, 80, 80}};
    EXPECT_EQ(frame_changed_runs(&a, b, 0), exact);
}

TEST(Frame, RenderAnsiDifference) {
    Frame a;
    Frame b = a;
    b.cells[0] = Cell{0xC9, 0x1E};  // box corner, yellow on blue
    b.cells[1] = Cell{'A', 0x1E};
    b.cells[80 * 24 + 79] = Cell{0xDB, 0xF0};  // bottom right, blinking
    b.cursor_x = 3, b.cursor_y = 2;
    EXPECT_EQ(frame_render_ansi(&a, b),
              "\x1b[1;1H\x1b[0;93;44m\xE2\x95\x94"
              "A"
              "\x1b[25;80H\x1b[0;30;47;5m\xE2\x96\x88"
              "\x1b[2;3H");
    EXPECT_EQ(frame_render_ansi(&b, b), "");
    Frame moved = b;
    moved.cursor_x = 9;
    EXPECT_EQ(frame_render_ansi(&b, moved), "\x1b[2;9H");
}

TEST(Frame, RenderAnsiWholeScreen) {
    Frame f;
    const std::string all = frame_render_ansi(nullptr, f);
    // 25 rows of 80 blanks in one colour, each row placed, then the cursor.
    EXPECT_EQ(all.substr(0, 20), "\x1b[1;1H\x1b[0;37;40m    ");
    EXPECT_EQ(all.size(), 25 * 80 + 10 + 6 * 9 + 7 * 16 + 6);
    EXPECT_EQ(all.substr(all.size() - 6), "\x1b[1;1H");
}

}  // namespace
}  // namespace porticora
