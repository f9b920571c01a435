// The output path: bytes to the caller and the local screen, formatted text and
// its 254-character cut, character runs and clear-to-end-of-line.
#include <cstring>

#include "tests/support/doubles.h"

using namespace porticora;
using namespace porticora::testing;

namespace {

class OutputTest : public KitTest {};

// The third argument chooses local echo. With 1 the bytes go to both the caller and the screen;
// with 0 they go to the caller only. So the clear-screen sequence never touches the local screen,
// and "\n\r" leaves the cursor at column 1 of row 2.
TEST_F(OutputTest, SendBytesEchoesLocallyOnlyWhenAsked) {
    start_remote();
    door_send_bytes("Hi\n\r", 4, 1);
    door_send_bytes("\x1b[2J", 4, 0);
    EXPECT_EQ(line.take(), "Hi\n\r\x1b[2J");
    EXPECT_EQ(screen_row(screen, 1), "Hi");
    EXPECT_EQ(screen.wherex(), 1);
    EXPECT_EQ(screen.wherey(), 2);
    // A control sequence sent as text shows up raw on the local screen.
    door_send_string("\x1b[31m");
    EXPECT_EQ(screen_row(screen, 2), "\x1b[31m");
    EXPECT_EQ(line.take(), "\x1b[31m");
}

TEST_F(OutputTest, LocalModeReachesTheScreenOnlyAndNeverTheDriver) {
    start_local();
    door_send_bytes("seen", 4, 1);
    door_send_bytes("unseen", 6, 0);
    EXPECT_EQ(screen_row(screen, 1), "seen");
    EXPECT_EQ(line.sent, "");
    EXPECT_TRUE(line.calls.empty());
    EXPECT_EQ(line.status_calls, 0);
}

TEST_F(OutputTest, EmptySendStillRunsTheKernelTwice) {
    start_remote();
    const int before = line.status_calls;
    // Each send makes two kernel runs at two status calls apiece, so the empty send adds 4 calls.
    // The negative-length send adds another 4, for 8 in all.
    door_send_bytes("", 0, 1);
    // Each run asks once for the carrier and once to find no bytes waiting.
    EXPECT_EQ(line.status_calls - before, 4);
    door_send_bytes("x", -5, 1);  // a negative length sends nothing
    EXPECT_EQ(line.status_calls - before, 8);
    EXPECT_EQ(line.sent, "");
}

// 40000 does not fit a signed 16-bit count, whose top is 32767. Every byte must still reach the
// caller.
TEST_F(OutputTest, StringsLongerThanA16BitCountGoWhole) {
    start_remote();
    const std::string text(40000, 'z');
    door_send_string(text.c_str());
    EXPECT_EQ(line.sent, text);
}

// There is no start_remote here, so the first output call has to run start-up itself. The drop
// file and time limit are switched off so start-up does not end the call. Row 25 then shows the
// status line that start-up drew.
TEST_F(OutputTest, FirstOutputStartsTheKit) {
    door_state.disable_options = kDisableDropFile | kDisableTimeLimit;
    door_send_string("hello");
    EXPECT_TRUE(door_state.kit_initialised);
    EXPECT_EQ(screen_row(screen, 1), "hello");
    EXPECT_EQ(screen_row(screen, 25).substr(0, 9), "Security:");
}

TEST_F(OutputTest, PrintfSendsUpTo254CharactersAndCutsTheRest) {
    start_remote();
    const std::string exact(254, 'a');
    door_printf("%s", exact.c_str());
    EXPECT_EQ(line.take(), exact);

    const std::string longer(300, 'b');
    // The formatted text is cut at 254 characters before sending. "<" plus 253 b's fill that
    // limit, so the closing ">" and the number are dropped.
    door_printf("<%s>%d", longer.c_str(), 12345);
    EXPECT_EQ(line.take(), "<" + std::string(253, 'b'));

    // Short text passes field width, unsigned, char, unsigned long and negative int conversions
    // through unchanged.
    door_printf("%-6s|%5u|%c|%lu|%d", "ab", 42u, 'Z', 4000000000ul, -7);
    EXPECT_EQ(line.take(), "ab    |   42|Z|4000000000|-7");
}

// One terminal setting, the character and count to repeat, what the caller receives and what row 1
// of the local screen shows.
struct RepeatCase {
    const char* name;
    bool ansi, avatar;
    uint8_t ch, count;
    std::string to_caller;
    std::string local_row;
};

// Gives googletest the case name, so failure messages name the case instead of dumping its bytes.
void PrintTo(const RepeatCase& c, std::ostream* os) {
    *os << c.name;
}

class RepeatTest : public KitTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatTest, ShortestFormForTheTerminal) {
    const RepeatCase& c = GetParam();
    start_remote(2400, c.ansi, c.avatar);
    door_repeat_char(c.ch, c.count);
    EXPECT_EQ(line.take(), c.to_caller);
    EXPECT_EQ(screen_row(screen, 1), c.local_row);
}

// Avatar callers get a three-byte repeat code (a lead byte, the character, the count), even when
// the count is 0. ANSI and plain callers get the character spelled out. Locally the 255 stars wrap
// past column 80, so row 1 holds 80 of them.
INSTANTIATE_TEST_SUITE_P(
    Terminals, RepeatTest,
    ::testing::Values(RepeatCase{"Plain", false, false, '=', 5, "=====", "====="},
                      RepeatCase{"Ansi", true, false, '=', 5, "=====", "====="},
                      RepeatCase{"Avatar", false, true, '=', 5, std::string("\x19=\x05", 3), "====="},
                      RepeatCase{"AvatarZero", false, true, '-', 0, std::string("\x19-\x00", 3), ""},
                      RepeatCase{"PlainZero", false, false, '-', 0, "", ""},
                      RepeatCase{"Avatar255", false, true, '*', 255, std::string("\x19*\xff", 3),
                                 std::string(80, '*')}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// One terminal setting, the column the clear starts from, and the exact bytes the caller should
// receive for it.
struct EolCase {
    const char* name;
    bool ansi, avatar;
    int column;
    std::string to_caller;
};

void PrintTo(const EolCase& c, std::ostream* os) {
    *os << c.name;
}

class ClearToEolTest : public KitTest, public ::testing::WithParamInterface<EolCase> {};

TEST_P(ClearToEolTest, ClearsToColumn79AndKeepsTheCursor) {
    const EolCase& c = GetParam();
    start_remote(2400, c.ansi, c.avatar);
    door_send_bytes(std::string(80, 'x').c_str(), 80, 1);
    screen.gotoxy(c.column, 1);
    door_clear_to_eol();
    // substr(80) drops the 80 x's written first, so only the clearing bytes are compared.
    EXPECT_EQ(line.take().substr(80), c.to_caller);
    EXPECT_EQ(screen.wherex(), c.column);
    EXPECT_EQ(screen.wherey(), 1);
    // Column 80 is never written, so the caller's terminal neither wraps nor scrolls.
    const std::string expected = std::string(static_cast<size_t>(c.column - 1), 'x') +
                                 std::string(static_cast<size_t>(80 - c.column), ' ') + "x";
    // For column 10 this is 9 x's, 70 blanks over columns 10 to 79, and the x still in column 80:
    // 80 characters.
    EXPECT_EQ(screen.row_text(1), expected);
}

// A plain terminal is cleared with blanks, then as many backspaces to return the cursor. Column 10
// gives 70 of each, and column 80 gives none.
std::string plain_eol(int column) {
    const size_t n = static_cast<size_t>(80 - column);
    return std::string(n, ' ') + std::string(n, '\b');
}

// Avatar wins over ANSI when both are on, as AvatarAndAnsi shows. ANSI sends its erase sequence
// even at column 80, where plain sends nothing.
INSTANTIATE_TEST_SUITE_P(Terminals, ClearToEolTest,
                         ::testing::Values(EolCase{"Plain", false, false, 10, plain_eol(10)},
                                           EolCase{"PlainColumn80", false, false, 80, ""},
                                           EolCase{"Ansi", true, false, 10, "\x1b[K"},
                                           EolCase{"AnsiColumn80", true, false, 80, "\x1b[K"},
                                           EolCase{"Avatar", false, true, 1, "\x16\x07"},
                                           EolCase{"AvatarAndAnsi", true, true, 1, "\x16\x07"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
