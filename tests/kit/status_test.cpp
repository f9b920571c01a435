// The status line: every cell and attribute of rows 24 and 25, the refresh of
// the changing fields, the help row, and the door's screen state kept intact.
#include <cstring>
#include <functional>

#include "tests/support/doubles.h"

using namespace porticora;
using namespace porticora::testing;

namespace {

// A row's attributes as text: '.' for 0x70, '!' for 0xF0 (blinking), '?' other.
std::string attrs(const TextConsole& c, int y) {
    // Builds one character per column 1 to 80, so a whole row's attributes compare as one string.
    std::string s;
    for (int x = 1; x <= 80; ++x) {
        const uint8_t a = c.cell(x, y).attr;
        s.push_back(a == 0x70 ? '.' : a == 0xF0 ? '!' : '?');
    }
    return s;
}

// A row as 80 characters: the given text at column 1, blanks after.
std::string row(const std::string& text) {
    return text + std::string(80 - text.size(), ' ');
}
std::string plain() {
    return std::string(80, '.');
}
// from is a 1-based column: marked(58, 10) makes columns 58 to 67 blink.
std::string marked(int from, int length) {
    std::string s = plain();
    s.replace(static_cast<size_t>(from - 1), static_cast<size_t>(length), static_cast<size_t>(length), '!');
    return s;
}

class StatusTest : public KitTest {
protected:
    // A local call with a fixed user, so each row has known text. Baud 0 prints as "0 baud".
    void SetUp() override {
        KitTest::SetUp();
        start_local();
        std::strcpy(door_state.user_name, "John Smith");
        std::strcpy(door_state.user_location, "Springfield");
        door_state.baud_rate = 0;
        door_state.user_security = 100;
        door_state.minutes_left = 45;
    }
};

struct DrawCase {
    const char* name;
    std::function<void()> setup;
    std::string row24, row25, attr24, attr25;
};

void PrintTo(const DrawCase& c, std::ostream* os) {
    *os << c.name;
}

class StatusDrawTest : public StatusTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(StatusDrawTest, EveryCell) {
    const DrawCase& c = GetParam();
    // The case's setup runs after SetUp, so it overrides the fixture's user.
    if (c.setup) c.setup();
    door_draw_status();
    EXPECT_EQ(screen.row_text(24), c.row24);
    EXPECT_EQ(screen.row_text(25), c.row25);
    EXPECT_EQ(attrs(screen, 24), c.attr24);
    EXPECT_EQ(attrs(screen, 25), c.attr25);
}

const std::string kRow24 = row("John Smith of Springfield at 0 baud");
std::string put_text(const std::string& base, int column, const std::string& text) {
    std::string s = base;
    // Overwrites text.size() characters from the 1-based column, so a row stays 80 long when the
    // text fits.
    s.replace(static_cast<size_t>(column - 1), text.size(), text);
    return s;
}
const std::string kBase24 = put_text(kRow24, 70, "[Line: 1]");
// Security at column 1, time at 18 and the help hint at 70.
const std::string kBase25 =
    put_text(put_text(put_text(row(""), 1, "Security: 100"), 18, "Time: 45 mins"), 70, "[F9]=Help");

INSTANTIATE_TEST_SUITE_P(
    Lines, StatusDrawTest,
    ::testing::Values(DrawCase{"LocalPlain", nullptr, kBase24, kBase25, plain(), plain()},
                      DrawCase{"AllMarkers",
                               [] {
                                   door_state.ansi = 1;
                                   door_state.avatar = 1;
                                   door_state.sn_flag = 1;
                                   door_state.want_chat = 1;
                                   door_state.user_keyboard_on = 0;
                                   door_state.baud_rate = 38400;
                               },
                               put_text(put_text(kBase24, 30, "38400 baud"), 58, "[Keyboard]"),
                               put_text(put_text(kBase25, 35, "[SN] [ANSI] [AVT]"), 57, "[Want-Chat]"), marked(58, 10),
                               marked(57, 11)},
                      DrawCase{"KeyboardOffNoPage", [] { door_state.user_keyboard_on = 0; },
                               put_text(kBase24, 58, "[Keyboard]"), kBase25, marked(58, 10), plain()},
                      DrawCase{"NegativeMinutes", [] { door_state.minutes_left = -12; }, kBase24,
                               put_text(kBase25, 24, "-12 mins"), plain(), plain()},
                      DrawCase{"LongNameRunsOverTheMarkers",
                               [] {
                                   std::memset(door_state.user_name, 'N', 35);
                                   door_state.user_name[35] = 0;
                                   std::memset(door_state.user_location, 'L', 25);
                                   door_state.user_location[25] = 0;
                                   door_state.baud_rate = 19200;
                               },
                               put_text(row(std::string(35, 'N') + " of " + std::string(25, 'L') + " at 19200 baud"),
                                        79, "  "),
                               kBase25, plain(), plain()},
                      // The node the drop file named (the log gives the same); a long
                      // number moves left so that it ends by the last column.
                      DrawCase{"NodeThree", [] { door_state.node_number = 3; }, put_text(kRow24, 70, "[Line: 3]"),
                               kBase25, plain(), plain()},
                      DrawCase{"NodeOfThreeDigits", [] { door_state.node_number = 123; },
                               put_text(kRow24, 70, "[Line: 123]"), kBase25, plain(), plain()},
                      DrawCase{"NodeOfFiveDigits", [] { door_state.node_number = 65535; },
                               put_text(kRow24, 68, "[Line: 65535]"), kBase25, plain(), plain()}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Drawing, refreshing and the help row write outside the door's window yet leave window rows 1 to
// 23, attribute 0x1E and cursor (7, 5) as they were. Nothing scrolls row 1.
TEST_F(StatusTest, DrawingKeepsTheDoorsWindowColourAndCursorAndNeverScrolls) {
    screen.cputs("top row");
    screen.gotoxy(7, 5);
    screen.textattr(0x1E);
    door_draw_status();
    door_refresh_status();
    door_show_status_help();
    const TextInfo t = screen.gettextinfo();
    EXPECT_EQ(t.winbottom, 23);
    EXPECT_EQ(t.attribute, 0x1E);
    EXPECT_EQ(t.curx, 7);
    EXPECT_EQ(t.cury, 5);
    EXPECT_EQ(screen_row(screen, 1), "top row");
}

// With status_on at 0 a draw writes nothing, even after the minutes and name change.
TEST_F(StatusTest, DrawsNothingWhileSwitchedOff) {
    door_draw_status();
    const std::string before = screen.row_text(24);
    door_state.status_on = 0;
    door_state.minutes_left = 9;
    std::strcpy(door_state.user_name, "Someone Else");
    door_draw_status();
    EXPECT_EQ(screen.row_text(24), before);
}

// Refresh rewrites the minutes, the terminal markers, [Keyboard] and [Want-Chat] from the state.
// Cleared markers become plain blanks, and the name and security keep what the full draw wrote.
TEST_F(StatusTest, RefreshRewritesOnlyTheChangingFields) {
    door_state.minutes_left = 100;
    door_state.ansi = 1;
    door_state.want_chat = 1;
    door_state.user_keyboard_on = 0;
    door_draw_status();

    door_state.minutes_left = 9;
    door_state.ansi = 0;
    door_state.avatar = 1;
    door_state.sn_flag = 1;
    door_state.want_chat = 0;
    door_state.user_keyboard_on = 1;
    door_state.user_security = 5;  // drawn only by the full draw
    std::strcpy(door_state.user_name, "Other");
    door_refresh_status();
    EXPECT_EQ(screen.row_text(24), kBase24);
    EXPECT_EQ(screen.row_text(25), put_text(kBase25, 24, "9 mins     [SN]        [AVT]"));
    EXPECT_EQ(attrs(screen, 24), plain());
    EXPECT_EQ(attrs(screen, 25), plain());
}

// The default help text replaces row 24 in plain attributes. status_on drops to 0 and help_shown
// rises to 1, while row 25 is left as drawn.
TEST_F(StatusTest, HelpRowTakesRow24AndLeavesRow25) {
    door_draw_status();
    const std::string row25 = screen.row_text(25);
    door_show_status_help();
    EXPECT_EQ(door_state.status_on, 0);
    EXPECT_EQ(door_state.help_shown, 1);
    EXPECT_EQ(screen.row_text(24), "  Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS            ");
    EXPECT_EQ(attrs(screen, 24), plain());
    EXPECT_EQ(screen.row_text(25), row25);
}

// A 200-character help text is cut at column 80. It neither wraps onto row 25 nor scrolls into the
// door's window.
TEST_F(StatusTest, AnOverlongHelpTextStaysOnItsRow) {
    door_draw_status();
    const std::string row25 = screen.row_text(25);
    const std::string text(200, 'h');
    door_state.help_row_text = text.c_str();
    door_show_status_help();
    EXPECT_EQ(screen.row_text(24), std::string(80, 'h'));
    EXPECT_EQ(screen.row_text(25), row25);
    EXPECT_EQ(screen_row(screen, 1), "");
}

// Each later kernel run takes one queued key. The minutes change between the two keys, and the
// final row 25 shows 44, so the line is drawn afresh from the state.
TEST_F(StatusTest, KernelDrawsTheLineAgainAfterF1) {
    door_kernel();
    keys.keys = {0x4300};
    door_kernel();
    door_state.minutes_left = 44;
    keys.keys = {0x3B00};
    door_kernel();
    EXPECT_EQ(screen.row_text(24), kBase24);
    EXPECT_EQ(screen.row_text(25), put_text(kBase25, 24, "44 mins"));
}

}  // namespace
