// The line editor byte for byte for ANSI, AVATAR and plain callers and from
// the sysop's keyboard, and the door's redraw hook: when the kit calls it
// (chat, the shell, a page, the warnings), the open field it puts back, and
// the bytes that stay as they were when no door registers one.
#include <cstring>
#include <deque>

#include "kit/sysop/sysop.h"
#include "tests/support/doubles.h"

using namespace porticora;
using namespace porticora::testing;

namespace {

const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kHome = "\x1b[H", kEnd = "\x1b[F", kDel = "\x1b[3~";

std::string bs(int n) {
    return std::string(static_cast<size_t>(n), '\b');
}
std::string sp(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

enum class Term { Ansi, Avatar, Plain };

struct EditCase {
    const char* name;
    Term term;
    std::string start;  // the field's text before editing
    int16_t max;
    uint8_t low, high;
    std::string typed;  // bytes from the caller's line
    int16_t result;
    std::string buffer;
    std::string sent;    // every byte to the caller, the starting text's echo included
    std::string screen;  // row 1 of the local screen afterwards
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

const EditCase kCases[] = {
    {"TypedAtTheEnd", Term::Ansi, "", 10, 32, 254, "abc\r", 3, "abc", "abc\n\r", "abc"},
    {"InsertedBeforeTheCursor", Term::Ansi, "", 10, 32, 254, "ac" + kLeft + "b\r", 3, "abc",
     "ac" + bs(1) + "bc" + bs(1) + "\n\r", "abc"},
    {"StartingTextEditedAgain", Term::Ansi, "hello", 10, 32, 254, kHome + kDel + "J\r", 5, "Jello",
     "hello" + bs(5) + "ello " + bs(5) + "Jello" + bs(4) + "\n\r", "Jello"},
    {"BackspaceInTheMiddle", Term::Ansi, "abcd", 10, 32, 254, kLeft + kLeft + "\b\r", 3, "acd",
     "abcd" + bs(2) + bs(1) + "cd " + bs(3) + "\n\r", "acd"},
    {"DelIsBackspace", Term::Ansi, "abc", 10, 32, 254, "\x7f\r", 2, "ab", "abc\b \b\n\r", "ab"},
    {"CtrlUErasesTheWholeField", Term::Ansi, "abc", 10, 32, 254, kLeft + "\x15x\r", 1, "x",
     "abc" + bs(1) + bs(2) + sp(3) + bs(3) + "x\n\r", "x"},
    {"CtrlWErasesTheWordAndItsBlanks", Term::Ansi, "one two  ", 20, 32, 254, "\x17\r", 4, "one ",
     "one two  " + bs(5) + sp(5) + bs(5) + "\n\r", "one"},
    {"CtrlWBeforeTheCursorOnly", Term::Ansi, "one two", 20, 32, 254,
     kHome + kRight + kRight + kRight + kRight + "\x17\r", 3, "two",
     "one two" + bs(7) + "one " + bs(4) + "two" + sp(4) + bs(7) + "\n\r", "two"},
    {"RightAndEndResendTheCharacters", Term::Ansi, "abc", 10, 32, 254, kHome + kRight + kEnd + "d\r", 4, "abcd",
     "abc" + bs(3) + "a" + "bc" + "d\n\r", "abcd"},
    {"FullFieldRefusesMore", Term::Ansi, "ab", 3, 32, 254, kHome + "xy\r", 3, "xab",
     "ab" + bs(2) + "xab" + bs(2) + "\n\r", "xab"},
    {"OutOfRangeIgnored", Term::Ansi, "", 5, '0', '9', "1a2\r", 2, "12", "12\n\r", "12"},
    {"NothingToMoveOrDeleteSendsNothing", Term::Ansi, "", 5, 32, 254, kLeft + kRight + kDel + "\b\x15\x17\r", 0, "",
     "\n\r", ""},
    {"OtherSequenceForms", Term::Ansi, "abc", 10, 32, 254, "\x1bOD\x1b[1~x\x1b[4~\x1b[7~y\x1b[8~z\r", 6, "yxabcz",
     "abc" + bs(1) + bs(2) + "xabc" + bs(3) + "abc" + bs(4) + "yxabc" + bs(4) + "xabc" + "z\n\r", "yxabcz"},
    {"ModifiedCursorKeysAreNoEditingKeys", Term::Ansi, "ab", 10, 32, 254, kHome + "\x1b[1;5C\x1b[1;5Dx\r", 3, "xab",
     "ab" + bs(2) + "xab" + bs(2) + "\n\r", "xab"},
    {"StartingTextCutToMax", Term::Ansi, "abcdef", 3, 32, 254, "\r", 3, "abc", "abc\n\r", "abc"},
    {"EscCancelsAndKeepsTheStartingText", Term::Ansi, "keep", 10, 32, 254, "\bXY\x1b", -1, "keep", "keep\b \bXY\n\r",
     "keeXY"},
    {"AvatarCallerMovesToo", Term::Avatar, "", 10, 32, 254, "ac" + kLeft + "b" + kHome + kDel + "\r", 2, "bc",
     "ac" + bs(1) + "bc" + bs(1) + bs(2) + "bc " + bs(3) + "\n\r", "bc"},
    {"AvatarCtrlW", Term::Avatar, "a bc", 10, 32, 254, "\x17\r", 2, "a ", "a bc" + bs(2) + sp(2) + bs(2) + "\n\r", "a"},
    {"PlainCallerCursorStaysAtTheEnd", Term::Plain, "", 10, 32, 254, "ac" + kLeft + "b" + kHome + kDel + "\r", 3, "acb",
     "acb\n\r", "acb"},
    {"PlainCallerBackspaceCtrlWCtrlU", Term::Plain, "hello big", 20, 32, 254, "\b\x17w\x15ok\r", 2, "ok",
     "hello big" + std::string("\b \b") + bs(2) + sp(2) + bs(2) + "w" + bs(7) + sp(7) + bs(7) + "ok\n\r", "ok"},
    {"PlainCallerEsc", Term::Plain, "x", 10, 32, 254, "yz\x1b", -1, "x", "xyz\n\r", "xyz"},
};

class EditLineTable : public KitTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLineTable, BufferResultAndBytes) {
    const EditCase& c = GetParam();
    start_remote(2400, c.term == Term::Ansi, c.term == Term::Avatar);
    line.receive(c.typed);
    char buffer[40];
    std::memset(buffer, '#', sizeof buffer);
    std::memcpy(buffer, c.start.c_str(), c.start.size() + 1);
    EXPECT_EQ(door_edit_line(buffer, c.max, c.low, c.high), c.result);
    EXPECT_EQ(std::string(buffer), c.buffer);
    EXPECT_EQ(line.sent, c.sent);
    EXPECT_EQ(screen_row(screen, 1), c.screen);
    EXPECT_EQ(buffer[c.max + 1], c.start.size() > static_cast<size_t>(c.max) ? c.start[c.max + 1] : '#')
        << "never beyond max + 1 bytes";
    EXPECT_EQ(door_state.edit_keys, 0);
    EXPECT_EQ(door_state.open_field.fn, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Keys, EditLineTable, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class EditLineTest : public KitTest {};

// The sysop's cursor keys edit the field too, whoever the caller is; a plain
// caller's screen cannot follow them, so there they do nothing.
TEST_F(EditLineTest, SysopsKeyboardEditsTheField) {
    constexpr uint16_t kLocalLeft = 0x4B00, kLocalHome = 0x4700, kLocalDel = 0x5300, kLocalEnter = 0x1C0D;
    for (const Term term : {Term::Ansi, Term::Plain}) {
        SetUp();
        start_remote(2400, term == Term::Ansi, false);
        keys.keys = {'a', 'c', kLocalLeft, 'b', kLocalHome, kLocalDel, kLocalEnter};
        char buffer[10] = "";
        if (term == Term::Ansi) {
            EXPECT_EQ(door_edit_line(buffer, 9, 32, 126), 2);
            EXPECT_STREQ(buffer, "bc");
            EXPECT_EQ(line.sent, "ac\bbc\b\b\bbc \b\b\b\n\r");
            EXPECT_EQ(screen_row(screen, 1), "bc");
        } else {
            EXPECT_EQ(door_edit_line(buffer, 9, 32, 126), 3);
            EXPECT_STREQ(buffer, "acb");
            EXPECT_EQ(line.sent, "acb\n\r");
        }
        TearDown();
    }
}

// A caller's cursor keys reach the field only while one is open: elsewhere
// they are dropped whole, as they always were.
TEST_F(EditLineTest, CursorKeysOutsideAFieldStayDropped) {
    start_remote();
    line.receive(kLeft + "q" + kHome);
    EXPECT_EQ(door_get_key(0), 'q');
    EXPECT_EQ(door_get_key(0), 0);
    keys.keys = {0x4B00, 'w'};  // the sysop's Left is the 0 key a waiting reader skips
    EXPECT_EQ(door_get_key(1), 'w');
}

// A door's redraw hook that records each call and re-sends a prompt.
struct Prompt {
    int calls = 0;
    static void redraw(void* self) {
        ++static_cast<Prompt*>(self)->calls;
        door_send_string("Name? ");
    }
};

// Steps the fake host plays, one per wait of the door: the clock moved on,
// bytes from the caller, keys at the sysop's keyboard.
struct Step {
    uint32_t ticks;
    std::string typed;
    std::vector<uint16_t> local;
};

class RedrawTest : public KitTest {
protected:
    void play(std::deque<Step> steps) {
        host.on_wait = [this, steps]() mutable {
            if (steps.empty()) throw ProgramExit{-4};  // the script ran out
            const Step s = steps.front();
            steps.pop_front();
            clock.now += s.ticks;
            line.receive(s.typed);
            for (uint16_t k : s.local) keys.keys.push_back(k);
        };
    }
    // "Name? " then a field the caller fills with "abc" and moves one left in,
    // then whatever the script brings, and the result.
    int16_t ask(char* buffer) {
        door_send_string("Name? ");
        return door_edit_line(buffer, 20, 32, 254);
    }
    Prompt prompt;
};

std::string minute_warning(int minutes) {
    return "Warning, only " + std::to_string(minutes) + " minute(s) remaining today...\n\r\n\r";
}
const std::string kInactivity = "Inactivity timeout in 5 seconds...\n\r\n\r";
const std::string kChatStart = "\n\rSysop breaking in for chat...\n\r\n\r";
const std::string kChatEnd = "\n\rChat mode ended...\n\r\n\r";

// The warnings, with and without a hook: with one they start on a line of
// their own and the prompt and the field come back, the cursor where it was
// in the field; without one every byte is as it always was.
TEST_F(RedrawTest, WarningsWithAndWithoutTheHook) {
    struct Case {
        const char* name;
        bool hook;
        Step interruption;
        std::string warning;
    };
    const Case cases[] = {
        {"minute warning, hook", true, {kTicksPerMinute + 1, "", {}}, minute_warning(3)},
        {"minute warning, no hook", false, {kTicksPerMinute + 1, "", {}}, minute_warning(3)},
        {"inactivity warning, hook", true, {95, "", {}}, kInactivity},
        {"inactivity warning, no hook", false, {95, "", {}}, kInactivity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        prompt = {};
        start_remote();
        door_state.minutes_left = 4;
        // The one warning the case is about: the inactivity one after 90 ticks of silence.
        door_state.inactivity_seconds = c.interruption.ticks < 100 ? 10 : 0;
        if (c.hook) door_set_redraw_hook({Prompt::redraw, &prompt});
        play({{0, "abc" + kLeft, {}}, c.interruption, {0, "d\r", {}}});
        char buffer[21] = "";
        int16_t result = 0;
        EXPECT_EQ(exit_of([&] { result = ask(buffer); }), -1) << line.sent;
        EXPECT_EQ(result, 4);
        EXPECT_STREQ(buffer, "abdc");
        const std::string typed = "Name? abc\b";
        const std::string after = "dc\b\n\r";
        if (c.hook) {
            EXPECT_EQ(line.sent, typed + "\n\r" + c.warning + "Name? abc\b" + after);
            EXPECT_EQ(prompt.calls, 1);
            // The local screen shows the field again under the warning.
            EXPECT_EQ(screen_row(screen, 1), "Name? abc");
            EXPECT_EQ(screen_row(screen, 4), "Name? abdc");
        } else {
            EXPECT_EQ(line.sent, typed + c.warning + after);
        }
        TearDown();
    }
}

// The kit's last words start on a line of their own too when a door redraws
// its prompt (the caller's cursor sat in the field); without one they do not.
TEST_F(RedrawTest, EndingWordsStartOnTheirOwnLineWithTheHook) {
    for (const bool hook : {false, true}) {
        SCOPED_TRACE(hook ? "hook" : "no hook");
        SetUp();
        start_remote();
        door_state.inactivity_seconds = 10;
        if (hook) door_set_redraw_hook({Prompt::redraw, &prompt});
        play({{0, "ab", {}}, {200, "", {}}});
        char buffer[21] = "";
        EXPECT_EQ(exit_of([&] { ask(buffer); }), 4);
        EXPECT_EQ(line.sent, std::string("Name? ab") + (hook ? "\n\r" : "") +
                                 "User sleeping at keyboard, inactivity timeout...\n\r\n\r");
        TearDown();
    }
}

// A warning that comes while the caller's cursor is at the start of a line
// gets no extra line; one while no field is open brings back the prompt alone.
TEST_F(RedrawTest, WarningAtTheStartOfALineAndWithoutAField) {
    start_remote();
    door_state.minutes_left = 4;
    door_state.minute_mark = clock.now - 100;
    door_set_redraw_hook({Prompt::redraw, &prompt});
    door_send_string("Menu\n\r");
    play({{kTicksPerMinute + 1, "", {}}, {0, "x", {}}});
    EXPECT_EQ(door_get_key(1), 'x');
    EXPECT_EQ(line.sent, "Menu\n\r" + minute_warning(3) + "Name? ");
    EXPECT_EQ(prompt.calls, 1);
}

// Chat and the shell, opened by the sysop while the caller edits a field.
TEST_F(RedrawTest, AfterChatAndAfterTheShell) {
    for (const bool shell : {false, true}) {
        SCOPED_TRACE(shell ? "shell" : "chat");
        SetUp();
        prompt = {};
        start_remote(2400, false, false);
        door_set_redraw_hook({Prompt::redraw, &prompt});
        if (shell)
            play({{0, "ab", {}}, {0, "", {pc_key::kAltJ}}, {0, "c\r", {}}});
        else
            play({{0, "ab", {}}, {0, "", {pc_key::kAltC}}, {0, "", {0x011B}}, {0, "c\r", {}}});
        char buffer[21] = "";
        EXPECT_EQ(ask(buffer), 3);
        EXPECT_STREQ(buffer, "abc");
        const std::string middle =
            shell ? "\n\rPlease wait a moment...\n\r" + std::string("\n\r...Thanks for waiting\n\r\n\r")
                  : kChatStart + kChatEnd;
        EXPECT_EQ(line.sent, "Name? ab" + middle + "Name? ab" + "c\n\r");
        EXPECT_EQ(prompt.calls, 1);
        TearDown();
    }
}

// The page redraws once at its end, however it ended, and a chat held inside
// it does not redraw on its own; the result says whether the sysop answered,
// and the reason is in the log either way.
TEST_F(RedrawTest, PageRedrawsOnceAndSaysWhetherTheSysopAnswered) {
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "not answered");
        SetUp();
        prompt = {};
        start_remote(2400, false, false);
        door_state.page_beats = 3;
        door_set_redraw_hook({Prompt::redraw, &prompt});
        line.receive("Caf\x82 cr\x8Ame\r");  // the caller's CP437 letters
        if (answered) play({{19, "", {}}, {19, "", {pc_key::kAltC}}, {0, "", {0x011B}}});
        bool result = !answered;
        EXPECT_EQ(exit_of([&] { result = door_page_sysop(); }), -1);
        EXPECT_EQ(result, answered);
        EXPECT_EQ(prompt.calls, 1);
        const std::string end = answered ? kChatEnd + "\a.Name? " : " No response.\n\r\n\rName? ";
        EXPECT_TRUE(line.sent.ends_with(end)) << line.sent;
        std::vector<std::string> want = {"node 1 page: \"Caf\xC3\xA9 cr\xC3\xA8me\"",
                                         answered ? "node 1 page answered" : "node 1 page not answered"};
        std::vector<std::string> got(host.log_lines.end() - 2, host.log_lines.end());
        EXPECT_EQ(got, want);
        TearDown();
    }
}

TEST_F(RedrawTest, PageWithoutAHookKeepsItsBytesAndSaysWhenNobodyCanAnswer) {
    start_remote(2400, false, false);
    door_state.sysop_available = 0;
    line.receive("q");
    bool result = true;
    EXPECT_EQ(exit_of([&] { result = door_page_sysop(); }), -1);
    EXPECT_FALSE(result);
    EXPECT_EQ(line.sent,
              "\f\n\rI'm afraid the sysop is not available at this time.\n\rPress any key to continue...\n\r\n\r");
    EXPECT_EQ(host.log_lines.back(), "node 1 page: the sysop is not available");
}

}  // namespace
