// The sysop page: the whole dialogue byte for byte, the beats (slept, not
// spun, and ended on time whatever the clock holds), and its early ends.
#include "tests/support/doubles.h"

using namespace porticora;
using namespace porticora::testing;

namespace {

const std::string kQuestion = "                          Why would you like to chat?\n\r";
const std::string kDashFrame = "[" + std::string(77, '-') + "]\n\r ";
const std::string kLineFrame = "[" + std::string(77, '\xC4') + "]\n\r ";
const std::string kPaging = "\n\rPaging Sysop for Chat.";
const std::string kNoResponse = " No response.\n\r\n\r";

std::string beats(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\a.";
    return s;
}

class PageTest : public KitTest {
protected:
    void page() {
        EXPECT_EQ(exit_of([] { door_page_sysop(); }), -1);
    }
};

TEST_F(PageTest, UnansweredPageToAPlainCaller) {
    start_remote(2400, false, false);
    line.receive("need help\r");
    const uint32_t start = clock.now;
    page();
    EXPECT_EQ(line.sent, "\f" + kQuestion + kDashFrame + "need help\n\r" + kPaging + beats(15) + kNoResponse);
    EXPECT_EQ(door_state.want_chat, 1);
    // Fifteen beats of 19 ticks, each slept through in one wait that input does not cut short.
    const size_t first_beat = host.wait_ticks.size() - 15;
    for (size_t i = first_beat; i < host.wait_ticks.size(); ++i) {
        EXPECT_EQ(host.wait_ticks[i], 19u);
        EXPECT_FALSE(host.wait_wakes[i]);
    }
    EXPECT_EQ(clock.now - start, 15u * 19u);
    EXPECT_EQ(screen.bells(), 15u);
}

TEST_F(PageTest, AnsiCallerGetsTheLineFrameInTheCallersColour) {
    start_remote(2400, true, false);
    door_state.current_colour = 0x07;
    door_state.page_beats = 1;
    line.receive("x\r");
    page();
    EXPECT_EQ(line.sent, "\f\x1b[2J\x1b[H\x1b[1;31m" + kQuestion + "\x1b[37m" + kLineFrame + "x\n\r" + "\x1b[31m" +
                             kPaging + beats(1) + kNoResponse);
}

TEST_F(PageTest, SysopNotAvailable) {
    start_remote(2400, false, false);
    door_state.sysop_available = 0;
    line.receive("q");
    page();
    EXPECT_EQ(line.sent,
              "\f\n\rI'm afraid the sysop is not available at this time.\n\rPress any key to continue...\n\r\n\r");
    EXPECT_EQ(door_state.want_chat, 0);
    EXPECT_EQ(door_take_key(), 0);  // the key was taken
}

TEST_F(PageTest, EmptyReasonEndsSilently) {
    start_remote(2400, false, false);
    door_state.want_chat = 0;
    line.receive("\r");
    page();
    EXPECT_EQ(line.sent, "\f" + kQuestion + kDashFrame + "\n\r");
    EXPECT_EQ(door_state.want_chat, 0);
    EXPECT_EQ(host.waits, 0);
}

// Printable: the caller's own letters above 127 among them (0x80 is Ç).
TEST_F(PageTest, ReasonTakes77PrintableCharacters) {
    start_remote(2400, false, false);
    door_state.page_beats = 0;
    line.receive("\x01" + std::string(40, 'a') + "\x80");
    bool rest_typed = false;
    host.on_wait = [&] {
        if (!rest_typed) line.receive(std::string(40, 'b') + "\r");
        rest_typed = true;
        clock.now += 1;
    };
    page();
    EXPECT_EQ(line.sent, "\f" + kQuestion + kDashFrame + std::string(40, 'a') + "\x80" + std::string(36, 'b') + "\n\r" +
                             kPaging + kNoResponse);
}

TEST_F(PageTest, NoBeatsMeansNoResponseAtOnce) {
    start_remote(2400, false, false);
    door_state.page_beats = 0;
    line.receive("hi\r");
    page();
    EXPECT_EQ(line.sent.substr(line.sent.size() - kPaging.size() - kNoResponse.size()), kPaging + kNoResponse);
    EXPECT_EQ(door_state.want_chat, 1);
}

TEST_F(PageTest, BeatsEndOnTimeAcrossTheClockWrap) {
    clock.now = 0xFFFFFFF0u;
    start_remote(2400, false, false);
    door_state.inactivity_seconds = 0;
    door_state.page_beats = 3;
    line.receive("hi\r");
    // The clock moves in small steps, as a real one does between wake-ups.
    host.on_wait = [&] { clock.now += 5; };
    page();
    EXPECT_EQ(line.sent.substr(line.sent.size() - 6 - kNoResponse.size()), beats(3) + kNoResponse);
    EXPECT_EQ(clock.now - 0xFFFFFFF0u, 3u * 20u);  // 19 ticks a beat, in steps of 5
}

TEST_F(PageTest, AnsweredDuringTheRingingEndsWithoutNoResponse) {
    start_remote(2400, false, false);
    line.receive("hi\r");
    int beat_waits = 0;
    host.on_wait = [&] {
        clock.now += host.wait_ticks.back();
        if (!host.wait_wakes.back() && ++beat_waits == 2) keys.keys.push_back(0x2E00);  // Alt-C
        if (door_state.chat_active) keys.keys.push_back(0x011B);                        // Esc ends it
    };
    page();
    const std::string& out = line.sent;
    EXPECT_EQ(out.find(kNoResponse), std::string::npos);
    EXPECT_NE(out.find("Sysop breaking in for chat..."), std::string::npos);
    EXPECT_EQ(beat_waits, 2);  // the ringing stopped with the chat
    EXPECT_EQ(door_state.want_chat, 0);
}

}  // namespace
