// Chat mode through the platform doubles: the bytes each side sees, the
// colours on the local screen, the word wrap, the ways in and out, the clock.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/doubles.h"

using namespace porticora;
using namespace porticora::testing;

namespace {

constexpr uint16_t kAltC = 0x2E00;
constexpr uint16_t kEsc = 0x011B;
const std::string kStart = "\n\rSysop breaking in for chat...\n\r\n\r";
const std::string kEnd = "\n\rChat mode ended...\n\r\n\r";
const std::string kSysopColour = "\x1b[1;31m";  // from 0x07 to 0x0C
const std::string kCallerColour = "\x1b[37m";   // from 0x0C to 0x0F
const std::string kBackToSysop = "\x1b[31m";    // from 0x0F to 0x0C

// What happens at one of chat's waits: bytes from the caller or keys at the
// local keyboard arrive, and the clock moves on.
struct Beat {
    std::string caller;
    std::vector<uint16_t> local;
    uint32_t ticks = 1;
};

// A line that refuses to be polled without end, so a chat that spins instead
// of waiting fails instead of hanging.
class BoundedLine : public FakeLine {
public:
    int limit = 200000;
    LineStatus status() override {
        if (status_calls > limit) throw ProgramExit{-3};
        return FakeLine::status();
    }
};

class ChatTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        services().line = &bounded;
        start_remote();
        door_state.current_colour = 0x07;  // as after start-up's first colour
        host.on_wait = [this] {
            if (beats.empty()) throw ProgramExit{-4};  // script ran out: chat never ended
            Beat b = beats.front();
            beats.pop_front();
            bounded.receive(b.caller);
            for (uint16_t k : b.local) keys.keys.push_back(k);
            clock.now += b.ticks;
        };
    }

    // The sysop presses Alt-C at a waiting prompt; the script plays at chat's waits.
    void run_chat(std::deque<Beat> script) {
        beats = std::move(script);
        keys.keys.push_back(kAltC);
        EXPECT_EQ(exit_of([] { door_kernel(); }), -1);
        EXPECT_EQ(door_state.chat_active, 0);
        EXPECT_TRUE(beats.empty()) << "chat ended before its script did";
    }

    // The caller types text, at most 32 bytes per wait so the ring never overflows.
    static std::deque<Beat> caller_types(const std::string& text) {
        std::deque<Beat> s;
        for (size_t i = 0; i < text.size(); i += 32) s.push_back({text.substr(i, 32), {}});
        s.push_back({"", {kEsc}});
        return s;
    }

    std::string sent() { return bounded.take(); }

    BoundedLine bounded;
    std::deque<Beat> beats;
};

TEST_F(ChatTest, BothSidesTypeInTheirOwnColours) {
    run_chat({{"", {'h', 'i'}}, {"yo", {}}, {"", {'!'}}, {"", {kEsc}}});

    // The caller's colour comes at once: the newest key in the ring was not
    // the sysop's (Alt-C itself never reaches the ring).
    EXPECT_EQ(sent(), kSysopColour + kStart + kCallerColour + kBackToSysop + "hi" + kCallerColour + "yo" +
                          kBackToSysop + "!" + kEnd);

    // The local screen shows the same, each side's text in its attribute.
    const int y = screen.wherey() - 3;  // "hiyo!" sits above the end text's three line ends
    EXPECT_EQ(screen_row(screen, y), "hiyo!");
    const uint8_t want[] = {0x0C, 0x0C, 0x0F, 0x0F, 0x0C};
    for (int x = 1; x <= 5; ++x) EXPECT_EQ(screen.cell(x, y).attr, want[x - 1]) << "column " << x;
    EXPECT_EQ(door_state.want_chat, 0);
    EXPECT_EQ(door_state.chat_happened, 1);
}

// A 300-character paste in one piece, from the caller or at the sysop's
// keyboard, comes out exactly as the same text typed in small pieces: the
// ring's limit holds bytes back instead of dropping them.
// Chat's text without its colour changes (which depend on the chat before).
std::string without_colours(std::string s) {
    for (size_t at; (at = s.find("\x1b[")) != std::string::npos;) s.erase(at, s.find('m', at) - at + 1);
    return s;
}

TEST_F(ChatTest, PastesArriveWhole) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "wxyz" + std::string(1, static_cast<char>('a' + i % 26));
    text = text.substr(0, 150) + " " + text.substr(150, 149);
    ASSERT_EQ(text.size(), 300u);

    run_chat(caller_types(text));
    const std::string typed = without_colours(sent());
    run_chat({{text, {}}, {"", {kEsc}}});
    EXPECT_EQ(without_colours(sent()), typed);

    std::vector<uint16_t> keys_pasted(text.begin(), text.end());
    std::deque<Beat> one_by_one;
    for (uint16_t k : keys_pasted) one_by_one.push_back({"", {k}});
    one_by_one.push_back({"", {kEsc}});
    run_chat(one_by_one);
    const std::string sysop_typed = without_colours(sent());
    run_chat({{"", keys_pasted}, {"", {kEsc}}});
    EXPECT_EQ(without_colours(sent()), sysop_typed);
    EXPECT_NE(sysop_typed.find("wxyzs"), std::string::npos);
}

TEST_F(ChatTest, CallerEscIsIgnoredAndAltCEndsChat) {
    run_chat({{"a\x1b"
               "b",
               {}},
              {"", {kAltC}}});
    EXPECT_EQ(sent(), kSysopColour + kStart + kCallerColour + "ab" + kBackToSysop + kEnd);
}

TEST_F(ChatTest, BackspaceEnterAndIgnoredCodes) {
    // Backspace is sent even on an empty line; LF, other control codes and
    // 0xFF are not echoed, the caller's own letters above 127 are; CR breaks
    // the line; DEL is Backspace.
    run_chat(caller_types("\bab\b\x01\n\x80\xff\rc\x7f"));
    EXPECT_EQ(sent(), kSysopColour + kStart + kCallerColour + "\b \bab\b \b\x80\n\rc\b \b" + kBackToSysop + kEnd);
}

TEST_F(ChatTest, TextsAndHooks) {
    static std::string order;
    order.clear();
    door_state.chat_start_text = nullptr;
    door_state.chat_end_text = nullptr;
    door_state.want_chat = 1;
    door_state.before_chat_hook = {[](void*) { order += door_state.want_chat ? "before(paged) " : "before "; },
                                   nullptr};
    door_state.after_chat_hook = {[](void*) { order += "after"; }, nullptr};
    run_chat({{"", {'x'}}, {"", {kEsc}}});
    EXPECT_EQ(order, "before after");
    EXPECT_EQ(sent(), kSysopColour + kCallerColour + kBackToSysop + "x");
}

// The word wrap: what the caller types, and what chat sends back for it.
struct WrapCase {
    const char* name;
    std::string typed;
    std::string echoed;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

std::string rep(int n, char c) {
    return std::string(static_cast<size_t>(n), c);
}
std::string bs_blanks(int n) {
    return rep(n, '\b') + rep(n, ' ');
}

const WrapCase kWrapCases[] = {
    {"LongWordIsBrokenWhereItIs", rep(76, 'a') + "b", rep(76, 'a') + "\n\rb"},
    {"ShortWordMovesToNextLine", rep(70, 'x') + " abcde" + "f",
     rep(70, 'x') + " abcde" + bs_blanks(5) + "\n\rabcde" + "f"},
    {"ColumnContinuesAfterMovedWord", rep(70, 'x') + " abcde" + rep(71, 'g') + "h",
     rep(70, 'x') + " abcde" + bs_blanks(5) + "\n\rabcde" + rep(71, 'g') + "\n\rh"},
    {"BlankAsSeventySixthBreaksPlainly", rep(75, 'x') + " y", rep(75, 'x') + " \n\ry"},
    {"WordOf69Moves", rep(6, 'x') + " " + rep(69, 'y'),
     rep(6, 'x') + " " + rep(69, 'y') + bs_blanks(69) + "\n\r" + rep(69, 'y')},
    {"WordOf70Stays", rep(5, 'x') + " " + rep(70, 'y') + "z", rep(5, 'x') + " " + rep(70, 'y') + "\n\rz"},
    {"BackspaceAtLineStartKeepsColumn", "\b" + rep(76, 'a') + "b", "\b \b" + rep(76, 'a') + "\n\rb"},
    {"BackspaceShortensLineAndWord", "ab\b" + rep(70, 'c') + " de\b" + "fgh",
     "ab\b \b" + rep(70, 'c') + " de\b \b" + "fgh" + bs_blanks(4) + "\n\rdfgh"},
    {"EnterStartsAFreshLine", "abc\r" + rep(76, 'd') + "e", "abc\n\r" + rep(76, 'd') + "\n\re"},
    {"SecondLineWrapsAtItsOwn76th", rep(76, 'a') + rep(76, 'b') + "c", rep(76, 'a') + "\n\r" + rep(76, 'b') + "\n\rc"},
};

class ChatWrap : public ChatTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(ChatWrap, EchoesExactly) {
    run_chat(caller_types(GetParam().typed));
    EXPECT_EQ(sent(), kSysopColour + kStart + kCallerColour + GetParam().echoed + kBackToSysop + kEnd);
}

INSTANTIATE_TEST_SUITE_P(Chat, ChatWrap, ::testing::ValuesIn(kWrapCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ChatTest, WrappedLinesLookRightOnTheLocalScreen) {
    run_chat(caller_types("the quick brown fox " + rep(50, 'j') + " umped"));
    // "umped" reached column 76 and moved down; its place on the old line is blank.
    const int y = screen.wherey() - 4;
    EXPECT_EQ(screen_row(screen, y), "the quick brown fox " + rep(50, 'j'));
    EXPECT_EQ(screen_row(screen, y + 1), "umped");
}

TEST_F(ChatTest, NoMinutesAreTakenWhileChatRuns) {
    door_state.minutes_left = 10;
    door_state.inactivity_seconds = 0;
    // Ten minutes of chat, with a little typing now and then.
    std::deque<Beat> s;
    for (int i = 0; i < 20; ++i) s.push_back({"x", {}, 546});
    s.push_back({"", {kEsc}});
    run_chat(s);
    EXPECT_EQ(door_state.minutes_left, 10);
    EXPECT_EQ(door_state.minute_mark, clock.now);
}

TEST_F(ChatTest, IdleChatSleepsInsteadOfSpinning) {
    door_state.inactivity_seconds = 0;
    // A spinning chat would poll the line without end and never let the
    // clock move; this one must sleep through a minute of silence in a few
    // waits, each as long as the kernel allows.
    bounded.limit = 200;
    const uint32_t start = clock.now;
    host.on_wait = [&] {
        clock.now += std::max<uint32_t>(1, door_kernel_ticks_until_due());
        if (clock.now - start > 1092) keys.keys.push_back(kEsc);
    };
    keys.keys.push_back(kAltC);
    EXPECT_EQ(exit_of([] { door_kernel(); }), -1);
    EXPECT_EQ(door_state.chat_active, 0);
    // The status refresh, every 100 ticks, is the only timer that wakes it.
    EXPECT_LE(host.waits, 15);
}

TEST_F(ChatTest, OtherSysopKeysStillWorkInsideChat) {
    beats = {{"", {0x2300}}};  // Alt-H hangs up from inside chat
    keys.keys.push_back(kAltC);
    EXPECT_EQ(exit_of([] { door_kernel(); }), 2);
}

TEST_F(ChatTest, AnsweringAPageEndsItWithoutNoResponse) {
    // The caller gives a reason; the sysop answers at the second beat.
    beats = {{"help me\r", {}}, {"", {}, 19}, {"", {kAltC}, 19}, {"hi", {}}, {"", {kEsc}}};
    EXPECT_EQ(exit_of([] { door_page_sysop(); }), -1);
    EXPECT_TRUE(beats.empty());
    const std::string out = sent();
    // The key is seen by the kernel run that opens the third dot's output, so
    // that dot follows the chat; the page then returns at once.
    const std::string tail =
        "Paging Sysop for Chat.\a.\a." + kStart + kCallerColour + "hi" + kBackToSysop + kEnd + "\a.";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(door_state.want_chat, 0);
}

}  // namespace
