// Colour, cursor and clear-screen bytes for each kind of terminal, and the
// matching change on the local console.
#include "tests/support/doubles.h"

using namespace porticora;
using namespace porticora::testing;

namespace {

// One row of the ANSI colour table: previous is what door_state.current_colour holds before the
// call, attribute is the colour asked for, and bytes is the exact escape the caller must receive.
struct ColourCase {
    uint8_t previous;
    uint8_t attribute;
    std::string bytes;
};

// Lets gtest name a failing row by its two attributes in hex, e.g. "7->e", rather than dumping the
// struct.
std::ostream& operator<<(std::ostream& os, const ColourCase& c) {
    return os << std::hex << int(c.previous) << "->" << int(c.attribute);
}

class AnsiColourTest : public KitTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(AnsiColourTest, SendsOnlyTheChangedParts) {
    const ColourCase& c = GetParam();
    start_remote(2400, true, false);
    door_state.current_colour = c.previous;
    // The local console starts on an attribute no case asks for, so the later check shows
    // door_set_colour changed the local screen as well as the line.
    screen.textattr(0x55);
    door_set_colour(c.attribute);
    EXPECT_EQ(line.take(), c.bytes);
    EXPECT_EQ(door_state.current_colour, c.attribute);
    EXPECT_EQ(screen.attribute(), c.attribute);
    // Asked again, the same colour costs nothing.
    door_set_colour(c.attribute);
    EXPECT_EQ(line.take(), "");
}

// Each row sends only what differs. For example, 0x07 to 0x1F keeps the foreground's low bits, so
// no 37 is sent; it adds the bright bit ("1") and changes the background from 0 to 1 (44), giving
// "\x1b[1;44m".
INSTANTIATE_TEST_SUITE_P(
    Sequences, AnsiColourTest,
    ::testing::Values(ColourCase{0xFF, 0x07, "\x1b[0;0;37;40m"}, ColourCase{0x07, 0x0E, "\x1b[1;33m"},
                      ColourCase{0x0E, 0x0B, "\x1b[36m"}, ColourCase{0x0B, 0x0C, "\x1b[31m"},
                      ColourCase{0x0A, 0x07, "\x1b[0;0;37;40m"}, ColourCase{0x07, 0x1F, "\x1b[1;44m"},
                      ColourCase{0x07, 0x87, "\x1b[5m"},
                      // Blink off without a reset from the bright part: reset, then every
                      // part the attribute needs, so the terminal shows exactly it.
                      ColourCase{0x87, 0x07, "\x1b[0;37;40m"}, ColourCase{0x8F, 0x0F, "\x1b[0;1;37;40m"},
                      ColourCase{0x9E, 0x1E, "\x1b[0;1;33;44m"}, ColourCase{0xFF, 0x0E, "\x1b[1;0;1;33;40m"},
                      ColourCase{0xFF, 0x8E, "\x1b[1;5;33;40m"},
                      // Blink off together with bright: the bright part's reset covers it.
                      ColourCase{0x8F, 0x07, "\x1b[0;0;37;40m"}, ColourCase{0x0F, 0x8F, "\x1b[5m"},
                      ColourCase{0x8C, 0x0C, "\x1b[0;1;31;40m"}, ColourCase{0x70, 0x1E, "\x1b[1;33;44m"}));

// With AVATAR on, the colour goes out as ^V^A plus the raw attribute whether ANSI is on or off,
// and a repeat of the same colour sends nothing.
TEST_F(KitTest, AvatarColourIsOneCommandEvenWithAnsi) {
    start_remote(2400, false, true);
    for (bool ansi : {false, true}) {
        SCOPED_TRACE(ansi);
        door_state.ansi = ansi;
        door_state.current_colour = 0x07;
        door_set_colour(0x1E);
        EXPECT_EQ(line.take(), "\x16\x01\x1e");
        EXPECT_EQ(screen.attribute(), 0x1E);
        door_set_colour(0x1E);
        EXPECT_EQ(line.take(), "");
        door_set_colour(0x8C);  // blink travels in the attribute byte
        EXPECT_EQ(line.take(), "\x16\x01\x8c");
    }
}

// A caller with neither ANSI nor AVATAR gets no bytes, the local attribute is left alone, and
// current_colour stays at 0xFF, the value the full-sequence rows use as previous.
TEST_F(KitTest, PlainCallerGetsNoColourAndTheScreenKeepsItsOwn) {
    start_remote(2400, false, false);
    screen.textattr(0x07);
    door_set_colour(0x1E);
    EXPECT_EQ(line.sent, "");
    EXPECT_EQ(screen.attribute(), 0x07);
    EXPECT_EQ(door_state.current_colour, 0xFF);
}

// Before start_remote the kit is not initialised, so both calls must send nothing and leave the
// local cursor in column 1.
TEST_F(KitTest, ColourAndGotoDoNothingBeforeStartUp) {
    door_set_colour(0x0E);
    door_goto(5, 10);
    EXPECT_FALSE(door_state.kit_initialised);
    EXPECT_EQ(line.sent, "");
    EXPECT_EQ(screen.wherex(), 1);
}

// cursor_x and cursor_y are where the local cursor must be afterwards, counted inside the window.
struct GotoCase {
    const char* name;
    bool ansi, avatar;
    int16_t row, column;
    std::string bytes;
    int cursor_x, cursor_y;  // local cursor afterwards (window-relative)
};

void PrintTo(const GotoCase& c, std::ostream* os) {
    *os << c.name;
}

class GotoTest : public KitTest, public ::testing::WithParamInterface<GotoCase> {};

// The cursor is parked at 3,3 first, so rows whose target the local window cannot show, or whose
// caller gets no cursor codes, expect it still at 3,3.
TEST_P(GotoTest, BytesAndLocalCursor) {
    const GotoCase& c = GetParam();
    start_remote(2400, c.ansi, c.avatar);
    screen.gotoxy(3, 3);
    door_goto(c.row, c.column);
    EXPECT_EQ(line.take(), c.bytes);
    EXPECT_EQ(screen.wherex(), c.cursor_x);
    EXPECT_EQ(screen.wherey(), c.cursor_y);
}

// With both ANSI and AVATAR on, the AVATAR move is sent first and the ANSI one after it.
INSTANTIATE_TEST_SUITE_P(Terminals, GotoTest,
                         ::testing::Values(GotoCase{"Ansi", true, false, 5, 10, "\x1b[5;10H", 10, 5},
                                           GotoCase{"Avatar", false, true, 5, 10, "\x16\x08\x05\x0a", 10, 5},
                                           GotoCase{"Both", true, true, 5, 10, "\x16\x08\x05\x0a\x1b[5;10H", 10, 5},
                                           GotoCase{"Neither", false, false, 5, 10, "", 3, 3},
                                           // Outside the 23-row window: the caller is still told.
                                           GotoCase{"AnsiBelowWindow", true, false, 24, 1, "\x1b[24;1H", 3, 3},
                                           GotoCase{"AnsiBigNumbers", true, false, 300, 1000, "\x1b[300;1000H", 3, 3}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Row 24 is saved before clearing to prove the status line outside the window survives. Cell 5,2
// must carry 0x1E, the attribute set just before the clear, which shows the window is blanked in
// the current colour.
TEST_F(KitTest, ClearScreenClearsTheWindowOnlyAndOnlyWhenAllowed) {
    start_remote(2400, true, false);
    door_send_string("some text\n\rmore");
    line.take();
    const std::string row24 = screen.row_text(24);

    door_state.user_attribute = 0x04;  // clearing not allowed
    door_clear_screen();
    EXPECT_EQ(line.sent, "");
    EXPECT_EQ(screen_row(screen, 1), "some text");

    door_state.user_attribute = 0x06;
    screen.textattr(0x1E);
    door_clear_screen();
    // A VT-style terminal needs ED and CUP after the form feed.
    EXPECT_EQ(line.take(), "\f\x1b[2J\x1b[H");
    EXPECT_EQ(screen_row(screen, 1), "");
    EXPECT_EQ(screen.cell(5, 2).attr, 0x1E);
    EXPECT_EQ(screen.wherex(), 1);
    EXPECT_EQ(screen.wherey(), 1);
    EXPECT_EQ(screen.row_text(24), row24);  // the status line stays
}

// The colour is set and its bytes drained first, so the only bytes left to check are those sent by
// the clear.
TEST_F(KitTest, ClearScreenGivesAnAvatarCallerTheColourBack) {
    start_remote(2400, false, true);
    door_set_colour(0x1E);
    line.take();
    door_clear_screen();
    // ^L resets an AVATAR terminal's colour; the current one follows it.
    EXPECT_EQ(line.take(), "\f\x16\x01\x1e");
}

// Each case rebuilds the fixture, so every terminal kind starts from a fresh line and screen.
TEST_F(KitTest, ClearScreenBytesForEachKindOfTerminal) {
    struct Case {
        bool ansi, avatar;
        const char* bytes;
    };
    for (const Case& c : {Case{true, false, "\f\x1b[2J\x1b[H"}, Case{false, true, "\f"}, Case{false, false, "\f"},
                          Case{true, true, "\f\x1b[2J\x1b[H"}}) {
        SCOPED_TRACE(c.bytes);
        TearDown();
        SetUp();
        start_remote(2400, c.ansi, c.avatar);
        line.take();
        door_clear_screen();
        EXPECT_EQ(line.take(), c.bytes);
    }
}

}  // namespace
