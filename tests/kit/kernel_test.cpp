// The kernel: the sysop's key table, carrier and termination, the inactivity
// limit, the caller's minutes, received bytes, and how long waiting loops may
// sleep. Timers are driven by the fake clock, never by real time.
#include <functional>

#include "tests/support/doubles.h"

using namespace porticora;
using namespace porticora::testing;

namespace {

using Calls = std::vector<std::string>;

// These texts are compared byte for byte with what reaches the caller; each ends with two "\n\r"
// pairs.
const char kInactivityWarning[] = "Inactivity timeout in 5 seconds...\n\r\n\r";
const char kInactivityEnd[] = "User sleeping at keyboard, inactivity timeout...\n\r\n\r";
const char kTimeUp[] = "Sorry, you have used up your time for today...\n\r\n\r";

// Builds the per-minute warning; for example, 3 gives "Warning, only 3 minute(s) remaining
// today...".
std::string minute_warning(int minutes) {
    return "Warning, only " + std::to_string(minutes) + " minute(s) remaining today...\n\r\n\r";
}

// Everything waiting in the input ring, 0 bytes included.
std::string drain_ring() {
    std::string s;
    while (door_state.ring_head != door_state.ring_tail) s.push_back(static_cast<char>(door_take_key()));
    return s;
}

// ---- The sysop's keys ----

struct KeyCase {
    const char* name;
    // Local key codes, with the scan code in the high byte and the character in the low byte.
    std::vector<uint16_t> keys;
    // Runs after the fixture's start-up values are set, so it can override them.
    std::function<void()> setup;
    int exit;  // -1: the call goes on
    Calls calls;
    std::string ring;
    std::function<void(const TextConsole&)> check;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KernelKeyTest : public KitTest, public ::testing::WithParamInterface<KeyCase> {};

// Each row starts a remote call with security 100 and 60 minutes. It then moves the clock 50
// ticks, so last_activity matching the clock proves the key counted as activity.
TEST_P(KernelKeyTest, RowEffect) {
    const KeyCase& c = GetParam();
    start_remote();
    door_state.user_security = 100;
    door_state.minutes_left = 60;
    if (c.setup) c.setup();
    clock.now += 50;
    keys.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(exit_of([] { door_kernel(); }), c.exit);
    EXPECT_EQ(line.calls, c.calls);
    EXPECT_EQ(drain_ring(), c.ring);
    if (c.exit < 0) {
        // A run that returns must leave kernel_busy back at 0.
        EXPECT_EQ(door_state.kernel_busy, 0);
        EXPECT_EQ(door_state.last_activity, clock.now);  // a local key is activity
    }
    if (c.check) c.check(screen);
}

// A hang-up drops DTR before releasing the driver; the other exits only release it.
const Calls kHangUp = {"dtr 0", "deinit"};
const Calls kRelease = {"deinit"};

// Keys no row handles go into the ring as their low byte. That is why F1, F9, Up and Down with
// nothing to do give a single 0 byte, and 0x2162 gives "b". Sysop keys act even with the caller's
// keyboard off.
INSTANTIATE_TEST_SUITE_P(
    Rows, KernelKeyTest,
    ::testing::Values(
        KeyCase{"AltHHangsUp", {0x2300}, nullptr, 2, kHangUp, "", nullptr},
        KeyCase{"AltDDropsToBbs", {0x2000}, nullptr, 5, kRelease, "", nullptr},
        KeyCase{"AltJRunsTheShell",
                {0x2400},
                nullptr,
                -1,
                {"purge"},
                "",
                [](const TextConsole&) { EXPECT_EQ(door_state.status_seen, 1); }},
        KeyCase{"AltCEndsARunningChat",
                {0x2E00},
                [] { door_state.chat_active = 1; },
                -1,
                {},
                "",
                [](const TextConsole&) { EXPECT_EQ(door_state.chat_active, 0); }},
        KeyCase{"AltCStartsChatWhichEscEnds",
                {0x2E00, 0x011B},
                nullptr,
                -1,
                {},
                "",
                [](const TextConsole&) {
                    // Alt-C with no chat running starts one, the Esc that follows ends it, and
                    // chat_happened records that it ran.
                    EXPECT_EQ(door_state.chat_happened, 1);
                    EXPECT_EQ(door_state.chat_active, 0);
                }},
        KeyCase{"AltNTogglesSnAndRefreshesAtOnce",
                {0x3100},
                nullptr,
                -1,
                {},
                "",
                [](const TextConsole& s) {
                    // Alt-N flips sn_flag and redraws row 25 in the same run, with [SN] at index
                    // 34 of its text.
                    EXPECT_EQ(door_state.sn_flag, 1);
                    EXPECT_EQ(s.row_text(25).substr(34, 4), "[SN]");
                    EXPECT_EQ(door_state.status_seen, 0);  // 5a skipped
                }},
        KeyCase{"EscEndsChat",
                {0x011B},
                [] { door_state.chat_active = 1; },
                -1,
                {},
                "",
                [](const TextConsole&) { EXPECT_EQ(door_state.chat_active, 0); }},
        KeyCase{"AnyEscCharacterEndsChat",
                {0x001B},
                [] { door_state.chat_active = 1; },
                -1,
                {},
                "",
                [](const TextConsole&) { EXPECT_EQ(door_state.chat_active, 0); }},
        KeyCase{"EscOutsideChatIsInput", {0x011B}, nullptr, -1, {}, "\x1b", nullptr},
        KeyCase{"AltLLocksOut",
                {0x2600},
                nullptr,
                2,
                kHangUp,
                "",
                [](const TextConsole&) { EXPECT_EQ(door_state.user_security, 0); }},
        KeyCase{"F9ShowsHelp",
                {0x4300},
                nullptr,
                -1,
                {},
                "",
                [](const TextConsole& s) {
                    // F9 swaps the status line on row 24 for the help text and clears status_on.
                    EXPECT_EQ(door_state.status_on, 0);
                    EXPECT_EQ(door_state.help_shown, 1);
                    EXPECT_EQ(s.row_text(24).substr(0, 12), "  Alt: [C]ha");
                }},
        KeyCase{"F9WhileHelpIsInput", {0x4300}, [] { door_show_status_help(); }, -1, {}, std::string(1, '\0'), nullptr},
        KeyCase{"F1BringsTheStatusBack",
                {0x3B00},
                [] { door_show_status_help(); },
                -1,
                {},
                "",
                [](const TextConsole& s) {
                    // F1 puts the status back on row 24 and clears help_shown.
                    EXPECT_EQ(door_state.status_on, 1);
                    EXPECT_EQ(door_state.help_shown, 0);
                    EXPECT_EQ(s.row_text(24).substr(0, 4), " of ");
                }},
        KeyCase{"F1WithStatusIsInput", {0x3B00}, nullptr, -1, {}, std::string(1, '\0'), nullptr},
        KeyCase{"AltKTogglesTheCallersKeyboard",
                {0x2500},
                nullptr,
                -1,
                {},
                "",
                [](const TextConsole& s) {
                    // Alt-K switches the caller's keyboard off and marks it on row 24.
                    EXPECT_EQ(door_state.user_keyboard_on, 0);
                    EXPECT_EQ(s.row_text(24).substr(57, 10), "[Keyboard]");
                    EXPECT_EQ(s.cell(58, 24).attr, 0xF0);
                }},
        KeyCase{"UpAddsAMinute",
                {0x4800},
                nullptr,
                -1,
                {},
                "",
                [](const TextConsole& s) {
                    // Up raises 60 minutes to 61, and row 25 shows the new count at once.
                    EXPECT_EQ(door_state.minutes_left, 61);
                    EXPECT_EQ(s.row_text(25).substr(23, 7), "61 mins");
                }},
        KeyCase{"UpAt1440IsInput",
                {0x4800},
                [] { door_state.minutes_left = 1440; },
                -1,
                {},
                std::string(1, '\0'),
                [](const TextConsole&) { EXPECT_EQ(door_state.minutes_left, 1440); }},
        KeyCase{"DownTakesAMinute",
                {0x5000},
                nullptr,
                -1,
                {},
                "",
                [](const TextConsole&) { EXPECT_EQ(door_state.minutes_left, 59); }},
        KeyCase{
            "DownAt1EndsTheCallInTheSameRun", {0x5000}, [] { door_state.minutes_left = 1; }, 3, kRelease, "", nullptr},
        KeyCase{"DownAt0WithoutLimitIsInput",
                {0x5000},
                [] {
                    // With the time limit off, Down at 0 neither lowers the minutes nor ends the
                    // call.
                    door_state.minutes_left = 0;
                    door_state.disable_options |= kDisableTimeLimit;
                },
                -1,
                {},
                std::string(1, '\0'),
                [](const TextConsole&) { EXPECT_EQ(door_state.minutes_left, 0); }},
        KeyCase{"CustomHotkeyIsKept",
                {0x2100},
                [] {
                    // Only the first custom_hotkey_count entries are searched. The match is stored
                    // in last_custom_hotkey and kept out of the ring.
                    door_state.custom_hotkey_count = 2;
                    door_state.custom_hotkeys[0] = 0x1F00;
                    door_state.custom_hotkeys[1] = 0x2100;
                },
                -1,
                {},
                "",
                [](const TextConsole&) { EXPECT_EQ(door_state.last_custom_hotkey, 0x2100); }},
        KeyCase{"CustomHotkeyBeyondCountIsInput",
                {0x2162},
                [] {
                    // Entry 1 lies past a count of 1, so it is never matched.
                    door_state.custom_hotkey_count = 1;
                    door_state.custom_hotkeys[1] = 0x2162;
                },
                -1,
                {},
                "b",
                [](const TextConsole&) { EXPECT_EQ(door_state.last_custom_hotkey, 0); }},
        KeyCase{"CustomHotkeyCountIsBoundedBy16",
                {0x2162},
                [] { door_state.custom_hotkey_count = 200; },
                -1,
                {},
                "b",
                nullptr},
        KeyCase{"EarlierRowWinsOverACustomHotkey",
                {0x2300},
                [] {
                    // Alt-H is matched as a built-in key before the custom table is searched, so
                    // the hang-up wins.
                    door_state.custom_hotkey_count = 1;
                    door_state.custom_hotkeys[0] = 0x2300;
                },
                2,
                kHangUp,
                "",
                nullptr},
        KeyCase{"SysopKeysWorkWithTheCallersKeyboardOff",
                {0x2000},
                [] { door_state.user_keyboard_on = 0; },
                5,
                kRelease,
                "",
                nullptr},
        KeyCase{
            "ReassignedKeyCodes", {0x3000, 0x2300}, [] { door_state.key_hangup = 0x3000; }, 2, kHangUp, "", nullptr},
        KeyCase{"PlainKeyIsInputFromTheSysop",
                {0x1E61},
                [] { door_state.key_from_local = 0; },
                -1,
                {},
                "a",
                [](const TextConsole&) { EXPECT_EQ(door_state.key_from_local, 1); }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(KitTest, DownArrowAtOneMinuteEndsWithoutTheMinuteWarning) {
    // Down at one minute exits 3 and sends only the time-up text, with no "0 minute(s)" warning
    // first.
    start_remote();
    door_state.minutes_left = 1;
    keys.keys = {0x5000};
    EXPECT_EQ(exit_of([] { door_kernel(); }), 3);
    EXPECT_EQ(line.sent, kTimeUp);
}

// ---- Carrier, termination, received bytes ----

TEST_F(KitTest, CarrierLostEndsWithErrorlevel1AndNoHangUp) {
    // Lost carrier ends with errorlevel 1, releases the driver without dropping DTR and sends
    // nothing.
    start_remote();
    line.carrier = false;
    EXPECT_EQ(exit_of([] { door_kernel(); }), 1);
    EXPECT_EQ(line.calls, kRelease);
    EXPECT_EQ(line.sent, "");
}

TEST_F(KitTest, CarrierWatchCanBeSwitchedOff) {
    start_remote();
    // With the watch off, lost carrier is ignored and the run returns.
    door_state.disable_options |= kDisableCarrier;
    line.carrier = false;
    EXPECT_EQ(exit_of([] { door_kernel(); }), -1);
    EXPECT_EQ(line.status_calls, 1);  // the receive loop's look only
}

// What a door asks while it waits on something of its own (the booth's lock).
TEST_F(KitTest, DoorCarrierAsksTheLineOnlyWhenTheCarrierIsWatched) {
    // looks is how many status calls door_carrier may make.
    struct Case {
        bool remote, watched, carrier, answer;
        int looks;
    };
    // Only a remote call with the watch on asks the line, and then answers with the carrier.
    // Otherwise door_carrier answers true without looking.
    const Case cases[] = {
        {true, true, true, true, 1},
        {true, true, false, false, 1},
        {true, false, false, true, 0},
        {false, true, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.remote << c.watched << c.carrier);
        // One fixture runs all cases, so state is reset before each.
        door_state_clear();
        if (c.remote) {
            start_remote();
        } else {
            start_local();
        }
        if (!c.watched) door_state.disable_options |= kDisableCarrier;
        line.carrier = c.carrier;
        // Zeroed after start-up so that only door_carrier's looks are counted.
        line.status_calls = 0;
        EXPECT_EQ(door_carrier(), c.answer);
        EXPECT_EQ(line.status_calls, c.looks);
        EXPECT_EQ(line.calls, Calls{});  // asking ends nothing
    }
}

// A host termination request exits 1. Remote mode releases the driver without hanging up, and
// local mode makes no call.
TEST_F(KitTest, TerminationRequestEndsTheCallInEitherMode) {
    for (bool remote : {true, false}) {
        SCOPED_TRACE(remote);
        door_state_clear();
        line.calls.clear();
        if (remote) {
            start_remote();
        } else {
            start_local();
        }
        host.terminate = true;
        EXPECT_EQ(exit_of([] { door_kernel(); }), 1);
        EXPECT_EQ(line.calls, remote ? kRelease : Calls{});
        // Cleared so the request does not carry into the next mode.
        host.terminate = false;
    }
}

// In local mode, bytes on the line are ignored across both runs and only the keyboard fills the
// ring.
TEST_F(KitTest, LocalModeMakesNoDriverCallAndTakesOnlyLocalKeys) {
    start_local();
    line.receive("zz");
    keys.type("a");
    door_kernel();
    door_kernel();
    EXPECT_EQ(drain_ring(), "a");
    EXPECT_EQ(line.status_calls, 0);
    EXPECT_TRUE(line.calls.empty());
}

// One run leaves 63 bytes in the ring and the other 37 on the line rather than dropping them.
// Input from the line clears key_from_local.
TEST_F(KitTest, OneRunTakesEveryReceivedByteAndTheRingKeeps63) {
    start_remote();
    door_state.key_from_local = 1;
    line.receive(std::string(100, 'x'));
    door_kernel();
    // What does not fit waits in the line.
    EXPECT_EQ(line.input.size(), 37u);
    EXPECT_EQ(drain_ring(), std::string(63, 'x'));
    EXPECT_EQ(door_state.key_from_local, 0);
}

// With the caller's keyboard off, the bytes are still taken off the line and dropped, yet they
// move last_activity and clear key_from_local.
TEST_F(KitTest, BytesFromACallerSwitchedOffAreDroppedYetCountAsActivity) {
    start_remote();
    door_state.user_keyboard_on = 0;
    door_state.key_from_local = 1;
    clock.now += 3000;
    line.receive("abc");
    door_kernel();
    EXPECT_TRUE(line.input.empty());
    EXPECT_EQ(drain_ring(), "");
    EXPECT_EQ(door_state.last_activity, clock.now);
    EXPECT_EQ(door_state.key_from_local, 0);
}

// ---- Inactivity ----

// Runs the kernel at start + offset; returns the errorlevel or -1 and what was sent.
class TimerTest : public KitTest {
protected:
    // Every timer test starts remote with the time limit off, so running out of minutes ends
    // nothing.
    void SetUp() override {
        KitTest::SetUp();
        start_remote();
        start = clock.now;
        door_state.disable_options |= kDisableTimeLimit;
    }
    int run_at(uint32_t offset) {
        // Offsets count from start-up, not from the previous run.
        clock.now = start + offset;
        return exit_of([] { door_kernel(); });
    }
    uint32_t start = 0;
};

// The limit left at start-up warns after 3511 idle ticks, as the 200-second span row does, and
// warns only once. A byte read at 3560 restarts idleness there, so the next warning falls at 3560
// + 3511 and the end, exit 4 with a hang-up, at 3560 + 3601.
TEST_F(TimerTest, InactivityWarnsOnceAndTypingArmsTheWarningAgain) {
    EXPECT_EQ(run_at(3510), -1);
    EXPECT_EQ(line.take(), "");
    EXPECT_EQ(run_at(3511), -1);
    EXPECT_EQ(line.take(), kInactivityWarning);
    EXPECT_EQ(run_at(3550), -1);
    EXPECT_EQ(line.take(), "");
    line.receive("x");
    EXPECT_EQ(run_at(3560), -1);  // the byte is activity from now on
    EXPECT_EQ(run_at(3561), -1);
    // The activity cleared the earlier warning, so it can be sent again.
    EXPECT_EQ(door_state.timeout_warned, 0);
    EXPECT_EQ(run_at(3560 + 3511), -1);
    EXPECT_EQ(line.take(), kInactivityWarning);
    EXPECT_EQ(run_at(3560 + 3600), -1);
    EXPECT_EQ(run_at(3560 + 3601), 4);
    EXPECT_EQ(line.take(), kInactivityEnd);
    EXPECT_EQ(line.calls, kHangUp);
}

TEST_F(TimerTest, NoLimitMeansNoWarningAndNoEnd) {
    // A limit of 0 disables both the warning and the end.
    door_state.inactivity_seconds = 0;
    EXPECT_EQ(run_at(100000), -1);
    EXPECT_EQ(run_at(2000000000), -1);
    EXPECT_EQ(line.sent, "");
}

struct SpanCase {
    uint16_t seconds;
    uint32_t warn_at, end_at;  // first run offsets that warn / end
};

// Names the case by its values: it has no name of its own.
void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << c.seconds << "s_warns_at_" << c.warn_at << "_ends_at_" << c.end_at;
}

class InactivitySpanTest : public TimerTest, public ::testing::WithParamInterface<SpanCase> {};

// The span is 18 ticks a second in 32 bits, so limits above 1820 seconds work
// as set instead of overflowing into a negative span.
TEST_P(InactivitySpanTest, WarningAndEndOnTheirTicks) {
    // The warning comes once more than span minus 90 ticks of idleness have passed, and the end
    // once more than the span has. So 200 seconds gives a span of 3600, a warning at 3511 and the
    // end at 3601.
    const SpanCase& c = GetParam();
    door_state.inactivity_seconds = c.seconds;
    // A warn_at of 0 has no earlier offset to check; 3 seconds gives a span of 54, below the
    // 90-tick lead.
    if (c.warn_at > 0) {
        EXPECT_EQ(run_at(c.warn_at - 1), -1);
        EXPECT_EQ(line.take(), "");
    }
    EXPECT_EQ(run_at(c.warn_at), -1);
    EXPECT_EQ(line.take(), kInactivityWarning);
    EXPECT_EQ(run_at(c.end_at - 1), -1);
    EXPECT_EQ(line.take(), "");
    EXPECT_EQ(run_at(c.end_at), 4);
    EXPECT_EQ(line.take(), kInactivityEnd);
}

// 1820 and 1821 straddle 32767: their spans are 32760 and 32778 ticks.
INSTANTIATE_TEST_SUITE_P(Limits, InactivitySpanTest,
                         ::testing::Values(SpanCase{200, 3511, 3601}, SpanCase{3, 0, 55}, SpanCase{5, 1, 91},
                                           SpanCase{1820, 32671, 32761}, SpanCase{1821, 32689, 32779},
                                           SpanCase{3600, 64711, 64801}, SpanCase{65535, 1179541, 1179631}),
                         [](const auto& param_info) { return ::testing::PrintToString(param_info.param); });

// ---- Minutes ----

TEST_F(KitTest, MinuteWarningsThenTimeUp) {
    // With 4 minutes left, each minute of 1093 ticks sends a warning counting down to 0. The run
    // that reaches 0 also sends the time-up text and exits 3 without hanging up.
    start_remote();
    door_state.inactivity_seconds = 0;
    door_state.minutes_left = 4;
    const uint32_t start = clock.now;
    char buffer[8];
    EXPECT_EQ(exit_of([&] { door_input_line(buffer, 5, 32, 126); }), 3);
    EXPECT_EQ(line.sent, minute_warning(3) + minute_warning(2) + minute_warning(1) + minute_warning(0) + kTimeUp);
    EXPECT_EQ(line.calls, kRelease);
    EXPECT_EQ(clock.now - start, 4u * 1093u);
}

TEST_F(TimerTest, WithoutTheTimeLimitMinutesGoNegativeSilently) {
    door_state.inactivity_seconds = 0;
    // With the time limit off, minutes still fall every 1093 ticks, from 1 to -2 after three, with
    // nothing sent.
    door_state.minutes_left = 1;
    for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(run_at(i * 1093), -1);
    EXPECT_EQ(door_state.minutes_left, -2);
    EXPECT_EQ(line.sent, "");
}

TEST_F(TimerTest, OneMinuteAtMostPerRunAfterALongGap) {
    // 1092 ticks is one short of a minute. A gap of 100000 ticks takes one minute only and
    // restarts the mark at the current tick instead of catching up.
    door_state.inactivity_seconds = 0;
    EXPECT_EQ(run_at(1092), -1);
    EXPECT_EQ(door_state.minutes_left, 60);
    EXPECT_EQ(run_at(100000), -1);
    EXPECT_EQ(door_state.minutes_left, 59);
    EXPECT_EQ(door_state.minute_mark, start + 100000);
}

// ---- The 32-bit clock wrapping ----

TEST_F(KitTest, MarksNearTheTopOfTheClockNeitherFireEarlyNorNever) {
    clock.now = 0xFFFFFF00u;  // mark + span wraps past 2^32
    start_remote();
    door_state.inactivity_seconds = 0;
    door_kernel();
    clock.now = 0xFFFFFF00u + 50;
    door_kernel();
    // Fifty ticks is below the 101-tick refresh, so the status mark stays put.
    EXPECT_EQ(door_state.status_mark, 0xFFFFFF00u);
    clock.now = 0xFFFFFF00u + 1092;  // past the wrap
    door_kernel();
    // 1092 ticks past the mark, with the clock wrapped to a small value, is still short of a
    // minute, and 1093 completes it.
    EXPECT_EQ(door_state.minutes_left, 60);
    clock.now = 0xFFFFFF00u + 1093;
    door_kernel();
    EXPECT_EQ(door_state.minutes_left, 59);
}

TEST_F(KitTest, ClockWrappingUnderAMarkStillFires) {
    clock.now = 0xFFFFF000u;  // mark + span stays below 2^32, the clock wraps
    start_remote();
    door_state.inactivity_seconds = 0;
    // From 0xFFFFF000 to 0x10 is 0x1010 = 4112 ticks, past both the minute and the refresh, even
    // though the clock now reads below both marks. Still only one minute is taken.
    clock.now = 0x10;
    door_kernel();
    EXPECT_EQ(door_state.minutes_left, 59);
    EXPECT_EQ(door_state.status_mark, 0x10u);
}

// ---- How long a waiting loop may sleep ----

struct DueCase {
    const char* name;
    uint16_t inactivity;
    uint8_t warned;
    uint32_t status_age, minute_age, idle;  // ticks since each mark
    uint32_t due;
};

void PrintTo(const DueCase& c, std::ostream* os) {
    *os << c.name;
}

class TicksUntilDueTest : public KitTest, public ::testing::WithParamInterface<DueCase> {};

TEST_P(TicksUntilDueTest, NextTimer) {
    const DueCase& c = GetParam();
    start_remote();
    clock.now = 0x20;  // marks behind the wrap too
    door_state.inactivity_seconds = c.inactivity;
    door_state.timeout_warned = c.warned;
    door_state.status_mark = clock.now - c.status_age;
    door_state.minute_mark = clock.now - c.minute_age;
    door_state.last_activity = clock.now - c.idle;
    EXPECT_EQ(door_kernel_ticks_until_due(), c.due);
}

// The answer is the nearest of three deadlines: the refresh 101 ticks after its mark, and the
// minute 1093 after its mark. With a limit, the third is the end at span + 1 once warned and idle
// past the warning point, otherwise the warning at span - 89. For example, MinuteFirst gives
// min(101 - 50, 1093 - 1080) = 13 and WarnedShortLimit gives min(101, 91 - 50) = 41.
INSTANTIATE_TEST_SUITE_P(
    States, TicksUntilDueTest,
    ::testing::Values(DueCase{"Fresh", 200, 0, 0, 0, 0, 101}, DueCase{"StatusDueNow", 200, 0, 101, 0, 0, 0},
                      DueCase{"StatusAtItsTick", 200, 0, 100, 0, 0, 1}, DueCase{"MinuteFirst", 0, 0, 50, 1080, 0, 13},
                      DueCase{"WarningFirst", 200, 0, 0, 0, 3500, 11},
                      DueCase{"WarnedWaitsForTheEnd", 200, 1, 0, 0, 3550, 51},
                      DueCase{"WarnedButTypedSinceWaitsForTheWarning", 5, 1, 0, 0, 0, 1},
                      DueCase{"WarnedShortLimit", 5, 1, 0, 0, 50, 41}, DueCase{"NoLimit", 0, 0, 0, 0, 999999, 101}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(KitTest, AWaitingReadDoesNotWakeMoreOftenThanTimersFall) {
    start_remote();
    // With the limit left at start-up and ample minutes, the read ends by inactivity at 3601 ticks
    // with exit 4.
    door_state.minutes_left = 1000;
    const uint32_t start = clock.now;
    EXPECT_EQ(exit_of([] { door_get_key(1); }), 4);
    EXPECT_EQ(clock.now - start, 3601u);
    // 35 status refreshes, 3 minutes, the warning: one wake-up each (two fall together).
    EXPECT_LE(host.waits, 36 + 3 + 1);
    // No sleep is zero ticks, so the loop never spins without sleeping.
    for (uint32_t t : host.wait_ticks) EXPECT_GT(t, 0u);
}

// Nobody sees the local screen (no view, no sysop console): the status line
// is not refreshed on a timer, and the first run with somebody there draws it.
TEST_F(KitTest, StatusRefreshWaitsForSomebodyToSeeIt) {
    // While nobody watches, the due time ignores the status refresh, so the next deadline is the
    // minute at 1093 ticks. Once somebody watches, the overdue refresh is due at 0, and the next
    // run redraws row 25 and moves its mark.
    start_remote();
    door_state.inactivity_seconds = 0;
    host.watched = false;
    door_kernel();
    const uint32_t mark = door_state.status_mark;
    EXPECT_EQ(door_kernel_ticks_until_due(), 1093u);  // the minute, not the status line
    clock.now += 500;
    door_state.minutes_left = 42;
    door_kernel();
    EXPECT_EQ(door_state.status_mark, mark);
    EXPECT_EQ(screen_row(screen, 25).find("42 mins"), std::string::npos);
    host.watched = true;
    EXPECT_EQ(door_kernel_ticks_until_due(), 0u);
    door_kernel();
    EXPECT_EQ(door_state.status_mark, clock.now);
    EXPECT_NE(screen_row(screen, 25).find("42 mins"), std::string::npos);
}

TEST_F(KitTest, AnIdleDoorNobodyWatchesWakesOnlyForItsDeadlines) {
    start_remote();
    door_state.minutes_left = 1000;
    // With host.watched false the status refresh no longer wakes the read, so the bound drops from
    // 40 wake-ups to 5.
    host.watched = false;
    const uint32_t start = clock.now;
    EXPECT_EQ(exit_of([] { door_get_key(1); }), 4);
    EXPECT_EQ(clock.now - start, 3601u);
    // 3 minutes and the inactivity warning, then the end.
    EXPECT_LE(host.waits, 3 + 1 + 1);
}

}  // namespace
