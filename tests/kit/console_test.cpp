// The local screen model: window, wrap, scroll and the four control codes.
#include "tests/support/doubles.h"

using namespace porticora;
using porticora::testing::screen_row;

// The 23rd newline scrolls the 23-row window, so row 1 still reads "line" and the cursor stays on
// row 23. The 81st x then wraps and scrolls again, leaving 80 x's on row 22 and one on row 23,
// while row 24 is never touched.
TEST(TextConsole, WrapsAtWindowEdgeAndScrollsAtBottom) {
    TextConsole c;
    c.window(1, 1, 80, 23);
    for (int i = 0; i < 23; ++i) c.cputs("line\n\r");
    EXPECT_EQ(screen_row(c, 1), "line");
    EXPECT_EQ(c.wherey(), 23);
    c.cputs(std::string(81, 'x'));
    EXPECT_EQ(screen_row(c, 22), std::string(80, 'x'));
    EXPECT_EQ(screen_row(c, 23), "x");
    EXPECT_EQ(screen_row(c, 24), "");
}

// The backspace puts X over b, and \r moves back so Y overwrites a, giving "YX"; the bell is
// counted but not drawn.
TEST(TextConsole, ControlCodes) {
    TextConsole c;
    c.cputs("ab\bX\rY\a");
    EXPECT_EQ(screen_row(c, 1), "YX");
    EXPECT_EQ(c.bells(), 1u);
    c.gotoxy(1, 1);
    c.putch(8);  // backspace at the left edge stays
    EXPECT_EQ(c.wherex(), 1);
}

TEST(TextConsole, NoScrollWhenSwitchedOff) {
    TextConsole c;
    c.gotoxy(80, 25);
    c.set_scrolling(false);
    c.putch('Z');
    EXPECT_EQ(c.cell(80, 25).ch, 'Z');
    EXPECT_EQ(screen_row(c, 1), "");
}
