// Key input: the type-ahead ring, waiting and non-waiting reads, edited line
// input with its echo, and the type-ahead flush.
#include <algorithm>
#include <cstring>

#include "tests/support/doubles.h"

using namespace porticora;
using namespace porticora::testing;

namespace {

class InputTest : public KitTest {};

// Seventy keys go in but only the first 63 come back, in order, so a full ring drops new keys
// instead of overwriting old ones. An empty ring answers 0 on every take.
TEST_F(InputTest, RingHolds63KeysInOrderAndDropsTheRest) {
    for (int i = 0; i < 70; ++i) door_put_key(static_cast<uint8_t>(100 + i));
    for (int i = 0; i < 63; ++i) ASSERT_EQ(door_take_key(), 100 + i) << i;
    EXPECT_EQ(door_take_key(), 0);
    EXPECT_EQ(door_take_key(), 0);
}

TEST_F(InputTest, RingIndicesWrapOnBothSides) {
    // Key 0 is skipped because door_take_key returns 0 for an empty ring.
    auto next = [](uint8_t k) { return static_cast<uint8_t>(k == 255 ? 1 : k + 1); };  // keys 1..255
    uint8_t next_in = 1, next_out = 1;
    // Uneven batches walk both indices round the ring several times.
    for (int round = 0; round < 20; ++round) {
        // Batches run from 1 to 63 keys: round 1 puts 18, round 2 puts 35 and round 4 puts 6.
        const int batch = 1 + (round * 17) % 63;
        for (int i = 0; i < batch; ++i, next_in = next(next_in)) door_put_key(next_in);
        for (int i = 0; i < batch; ++i, next_out = next(next_out)) ASSERT_EQ(door_take_key(), next_out) << round;
        ASSERT_EQ(door_take_key(), 0);
    }
}

// Indices far outside the ring must still leave put and take working on ring slots. The key stored
// with head 500 comes back, and a tail of 64 reads as empty.
TEST_F(InputTest, DamagedIndicesNeverReachOutsideTheRing) {
    door_state.ring_head = 500;
    door_state.ring_tail = 7;
    door_put_key('a');
    EXPECT_EQ(door_take_key(), 'a');
    door_state.ring_tail = 64;
    EXPECT_EQ(door_take_key(), 0);
}

TEST_F(InputTest, GetKeyWithoutWaitRunsTheKernelOnce) {
    start_remote();
    const int before = line.status_calls;
    // A non-waiting read runs the kernel once, which looks at the line twice, and never sleeps.
    EXPECT_EQ(door_get_key(0), 0);
    EXPECT_EQ(line.status_calls - before, 2);
    EXPECT_EQ(host.waits, 0);
}

TEST_F(InputTest, KeysAbove127ComeBackNegative) {
    start_remote();
    // Bytes come back as signed chars, so 0xC8 is -56 and 0x80 is -128.
    line.receive("\xC8\x7F\x80");
    EXPECT_EQ(door_get_key(0), -56);
    EXPECT_EQ(door_get_key(0), 127);
    EXPECT_EQ(door_get_key(0), -128);
}

TEST_F(InputTest, WaitingReadSleepsUntilInputOrTheNextTimer) {
    start_remote();
    // With inactivity off and plenty of minutes, only the status refresh every 101 ticks and the
    // minute at 1093 set the sleeps. Ten sleeps reach 1010, the next stops at the minute 83 later,
    // and the last stops at the refresh 18 after that, 1111 in all.
    door_state.inactivity_seconds = 0;
    door_state.minutes_left = 100;
    const uint32_t start = clock.now;
    // Nothing comes for a while, then a 0 byte (skipped) and a key.
    host.on_wait = [&] {
        // Advancing the clock by exactly the requested ticks makes each sleep run its full length.
        clock.now += host.wait_ticks.back();
        if (host.waits == 12) line.receive(std::string("\0k", 2));
    };
    EXPECT_EQ(door_get_key(1), 'k');
    // Each sleep lasts exactly until a status refresh or the minute falls due.
    const std::vector<uint32_t> expected = {101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 83, 18};
    EXPECT_EQ(host.wait_ticks, expected);
    EXPECT_EQ(host.wait_wakes, std::vector<bool>(12, true));
    EXPECT_EQ(clock.now - start, 1111u);
    EXPECT_EQ(door_state.minutes_left, 99);
}

struct LineCase {
    const char* name;
    int16_t max;
    uint8_t low, high;
    std::string keys;
    std::string buffer;
    std::string echo;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class InputLineTest : public KitTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(InputLineTest, BufferAndEcho) {
    const LineCase& c = GetParam();
    start_remote();
    line.receive(c.keys);
    char buffer[100];
    // Filling with '#' makes any byte written past the permitted length visible to the last check.
    std::memset(buffer, '#', sizeof buffer);
    door_input_line(buffer, c.max, c.low, c.high);
    EXPECT_EQ(std::string(buffer), c.buffer);
    EXPECT_EQ(line.sent, c.echo);
    EXPECT_EQ(buffer[std::max<int>(c.max, 0) + 1], '#');  // never beyond max + 1 bytes
}

// Enter echoes "\n\r" and an erase echoes "\b \b". A backspace on an empty line is dropped when
// outside low..high but stored like any character when inside. The range compares bytes unsigned,
// so 0xE9 passes 128..255 while 'a' does not.
INSTANTIATE_TEST_SUITE_P(
    Scripts, InputLineTest,
    ::testing::Values(LineCase{"TwoOfThree", 2, 32, 126, "abc\r", "ab", "ab\n\r"},
                      LineCase{"BackspaceThenEnter", 2, 32, 126, "abc\b\r", "a", "ab\b \b\n\r"},
                      LineCase{"DigitsOnly", 5, '0', '9', "1x2Y3\r", "123", "123\n\r"},
                      LineCase{"BackspaceOnEmptyOutsideRange", 5, 32, 126, "\b\bq\r", "q", "q\n\r"},
                      LineCase{"BackspaceOnEmptyInsideRange", 5, 1, 126, "\bq\r", "\bq", "\bq\n\r"},
                      LineCase{"MaxZero", 0, 32, 126, "abc\b\r", "", "\n\r"},
                      LineCase{"LineFeedIsOrdinary", 5, 1, 126, "a\nb\r", "a\nb", "a\nb\n\r"},
                      LineCase{"DeleteErasesLikeBackspace", 5, 32, 127,
                               "ab\x7f\x7f\x7f"
                               "c\r",
                               "c", "ab\b \b\b \bc\n\r"},
                      LineCase{"HighCodesCompareUnsigned", 5, 128, 255, "a\xe9\r", "\xe9", "\xe9\n\r"},
                      LineCase{"NegativeMaxActsAsZero", -3, 32, 126, "ab\r", "", "\n\r"},
                      LineCase{"EraseAllAndRetype", 3, 32, 126, "ab\b\b\bcd\r", "cd", "ab\b \b\b \bcd\n\r"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(InputTest, LocalKeysTypeIntoTheSameLine) {
    start_local();
    keys.keys = {0x1E61, 0x3062, 0x1C0D};  // a, b, Enter with their scan codes
    char buffer[10];
    // Only the character byte of each local key is stored; the echo lands on screen row 1 and
    // Enter moves the cursor to row 2.
    door_input_line(buffer, 9, 32, 126);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(screen_row(screen, 1), "ab");
    EXPECT_EQ(screen.wherey(), 2);
}

TEST_F(InputTest, FlushThrowsAwayTypeAheadOnBothSides) {
    start_remote();
    line.receive("abc");
    door_get_key(0);  // one kernel run moves all three into the ring
    line.receive("def");
    // The flush empties the ring on the door's side and the line with a single purge call.
    door_flush_input();
    EXPECT_EQ(line.calls, std::vector<std::string>{"purge"});
    EXPECT_EQ(door_get_key(0), 0);
}

}  // namespace
