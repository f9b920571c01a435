// Start-up (once, defaults, the split screen) and exit (hook, write-back, line,
// screen, errorlevel, and a hook that ends the call itself).
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "kit/platform/files.h"
#include "tests/support/doubles.h"

using namespace porticora;
using namespace porticora::testing;

namespace {

using Calls = std::vector<std::string>;

class StartTest : public KitTest {};

// Start-up runs inside the first output call. Values set before it are replaced by the kit's
// defaults, while values set after it survive later calls, which shows start-up runs only once.
TEST_F(StartTest, RunsOnceAndSetsItsDefaultsOverTheApplications) {
    door_state.disable_options = kDisableDropFile | kDisableTimeLimit;
    door_state.inactivity_seconds = 999;  // before the first call: overwritten
    door_state.key_hangup = 0x1234;
    door_send_string("a");
    EXPECT_EQ(door_state.inactivity_seconds, 200);
    EXPECT_EQ(door_state.key_hangup, 0x2300);
    EXPECT_EQ(door_state.sysop_colour, 0x0C);
    EXPECT_EQ(door_state.user_attribute, 6);
    EXPECT_STREQ(door_state.chat_end_text, "\n\rChat mode ended...\n\r\n\r");

    door_state.inactivity_seconds = 30;  // after it: kept
    door_state.ansi = 1;
    door_send_string("b");
    door_flush_input();
    door_get_key(0);
    EXPECT_EQ(door_state.inactivity_seconds, 30);
    EXPECT_EQ(door_state.ansi, 1);
    EXPECT_EQ(screen_row(screen, 1), "ab");
}

// Start-up clears whatever the BBS left, resets the attribute to 0x07 and narrows the window to
// rows 1 to 23. Rows 24 and 25 hold the status line. All three clock marks take the clock value at
// start-up.
TEST_F(StartTest, SplitsTheScreenAndMarksTheClocks) {
    screen.cputs("left over by the BBS");
    screen.textattr(0x4E);
    clock.now = 777;
    door_state.disable_options = kDisableDropFile | kDisableTimeLimit;
    door_init();
    EXPECT_EQ(screen_row(screen, 1), "");
    const TextInfo t = screen.gettextinfo();
    EXPECT_EQ(t.wintop, 1);
    EXPECT_EQ(t.winbottom, 23);
    EXPECT_EQ(t.winleft, 1);
    EXPECT_EQ(t.winright, 80);
    EXPECT_EQ(t.curx, 1);
    EXPECT_EQ(t.cury, 1);
    EXPECT_EQ(t.attribute, 0x07);
    EXPECT_EQ(screen.cell(1, 1).attr, 0x07);
    // With no name, location or baud set, row 24 starts " of  at 0 baud".
    EXPECT_EQ(screen_row(screen, 24).substr(0, 14), " of  at 0 baud");
    EXPECT_EQ(door_state.last_activity, 777u);
    EXPECT_EQ(door_state.minute_mark, 777u);
    EXPECT_EQ(door_state.status_mark, 777u);
    // Output scrolls inside the window and never over the status line.
    for (int i = 0; i < 30; ++i) door_send_string("line\n\r");
    EXPECT_EQ(screen_row(screen, 25).substr(0, 9), "Security:");
}

// Only the drop file is switched off and the time limit stays on, so with no minutes the first
// output ends the call with errorlevel 3. The hook copies row 1 because the screen is cleared
// after it runs.
TEST_F(StartTest, WithoutADropFileOrTimeLimitSwitchOffTheFirstRunEndsTheCall) {
    static std::string row1;
    door_state.disable_options = kDisableDropFile;
    door_state.before_exit_hook = {[](void*) { row1 = screen_row(console(), 1); }, nullptr};
    EXPECT_EQ(exit_of([] { door_send_string("hello"); }), 3);
    EXPECT_EQ(door_state.minutes_left, 0);
    EXPECT_EQ(row1, "Sorry, you have used up your time for today...");
}

// ---- Exit ----

// What a hook sees, so each test can tell the order of the steps.
struct Seen {
    // The fake line's calls at the moment the hook ran. An empty list means hang-up and release
    // had not happened yet.
    Calls calls;
    std::string row1;
    int hook_runs = 0;
} seen;

class ExitTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // seen is global because the hook lambdas capture nothing, so it is reset before every
        // exit test.
        seen = Seen{};
        start_remote();
        door_send_string("last words");
        // Every exit test starts mid-call with "last words" on row 1. take() empties the sent
        // buffer, so checks see only what exit sends.
        line.take();
    }
};

// Captureless hooks reach the fake line through this pointer, so a test must set it before its
// hook fires.
FakeLine* the_line = nullptr;

TEST_F(ExitTest, HookRunsFirstWhileTheLineIsOpenAndTheScreenUntouched) {
    the_line = &line;
    door_state.before_exit_hook = {[](void*) {
                                       ++seen.hook_runs;
                                       seen.calls = the_line->calls;
                                       seen.row1 = porticora::testing::screen_row(porticora::console(), 1);
                                       door_send_string("saved");  // the hook can still talk to the caller
                                   },
                                   nullptr};
    // A second argument of 1 brings "dtr 0" before "deinit". Exits with 0 or a lost carrier show
    // only "deinit".
    EXPECT_EQ(exit_of([] { door_exit(11, 1); }), 11);
    EXPECT_EQ(seen.hook_runs, 1);
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_EQ(seen.row1, "last words");
    EXPECT_EQ(line.sent, "saved");
    EXPECT_EQ(line.calls, (Calls{"dtr 0", "deinit"}));
    // The screen is given back whole and cleared.
    const TextInfo t = screen.gettextinfo();
    EXPECT_EQ(t.winbottom, 25);
    EXPECT_EQ(t.attribute, 0x07);
    EXPECT_EQ(screen_row(screen, 1), "");
    EXPECT_EQ(screen_row(screen, 25), "");
}

// Each hook receives the pointer stored beside it. Exit runs only the exit hook, never the chat
// hook.
TEST_F(ExitTest, HooksAreHandedTheDoorsOwnPointer) {
    struct DoorValues {
        int saves = 0, chats = 0;
    } values;
    door_state.before_exit_hook = {[](void* user) { ++static_cast<DoorValues*>(user)->saves; }, &values};
    door_state.before_chat_hook = {[](void* user) { ++static_cast<DoorValues*>(user)->chats; }, &values};
    EXPECT_EQ(exit_of([] { door_exit(10, 0); }), 10);
    EXPECT_EQ(values.saves, 1);
    EXPECT_EQ(values.chats, 0);
}

// The log's last line names the door's own errorlevels as the door names them;
// the kit's own keep the kit's words whatever the door's table says.
TEST_F(ExitTest, TheLogNamesTheDoorsOwnErrorlevels) {
    static const DoorErrorlevelReason reasons[] = {{10, "caller went home"}, {1, "not the kit's words"}};
    door_state.errorlevel_reasons = reasons;
    door_state.errorlevel_reason_count = 2;
    struct Case {
        int16_t errorlevel;
        const char* reason;
    };
    for (const Case c : {Case{10, "caller went home"}, Case{11, "ended by the door"}, Case{1, "carrier lost"}}) {
        host.log_lines.clear();
        door_log_call_start();
        EXPECT_EQ(exit_of([&] { door_exit(c.errorlevel, 0); }), c.errorlevel);
        ASSERT_FALSE(host.log_lines.empty());
        EXPECT_NE(host.log_lines.back().find(std::string("errorlevel ") + std::to_string(c.errorlevel) + " (" +
                                             c.reason + ")"),
                  std::string::npos)
            << host.log_lines.back();
    }
}

// With the carrier gone, waiting for a key ends the call with errorlevel 1. The hook still runs,
// but DTR is not lowered; the line is only released.
TEST_F(ExitTest, CarrierLossStillRunsTheHook) {
    door_state.before_exit_hook = {[](void*) { ++seen.hook_runs; }, nullptr};
    line.carrier = false;
    EXPECT_EQ(exit_of([] { door_get_key(1); }), 1);
    EXPECT_EQ(seen.hook_runs, 1);
    EXPECT_EQ(line.calls, (Calls{"deinit"}));
}

// The exit inside the hook decides the result: code 12, no second hook run, and only "deinit"
// because that inner exit asked for no hang-up.
TEST_F(ExitTest, HookThatEndsTheCallItselfRunsOnce) {
    door_state.before_exit_hook = {[](void*) {
                                       ++seen.hook_runs;
                                       door_exit(12, 0);
                                   },
                                   nullptr};
    EXPECT_EQ(exit_of([] { door_exit(10, 1); }), 12);
    EXPECT_EQ(seen.hook_runs, 1);
    EXPECT_EQ(line.calls, (Calls{"deinit"}));
}

TEST_F(ExitTest, CallLostWhileTheHookTalksEndsOnceWithoutRunningItAgain) {
    // The carrier drops while the hook talks: the kernel run of its output
    // ends the call, and the hook is not run a second time.
    door_state.before_exit_hook = {[](void*) {
                                       ++seen.hook_runs;
                                       the_line->carrier = false;
                                       door_send_string("bye");
                                   },
                                   nullptr};
    the_line = &line;
    // 1 is the carrier-loss errorlevel, which replaces the 11 the door asked for.
    EXPECT_EQ(exit_of([] { door_exit(11, 1); }), 1);
    EXPECT_EQ(seen.hook_runs, 1);
    EXPECT_EQ(line.calls, (Calls{"deinit"}));
}

// A hook can prompt and read a line. The prompt, the echoed "y" and the "\n\r" after Enter are all
// that is sent.
TEST_F(ExitTest, HookCanStillReadTheCallersKeys) {
    static char answer[4];
    door_state.before_exit_hook = {[](void*) {
                                       door_send_string("Save? ");
                                       door_input_line(answer, 1, 'A', 'z');
                                   },
                                   nullptr};
    line.receive("y\r");
    EXPECT_EQ(exit_of([] { door_exit(10, 0); }), 10);
    EXPECT_STREQ(answer, "y");
    EXPECT_EQ(line.sent, "Save? y\n\r");
}

TEST_F(ExitTest, WithoutClearOnExitTheScreenKeepsItsText) {
    door_state.clear_on_exit = 0;
    door_state.minutes_left = 42;
    clock.now += 101;  // the next status refresh
    door_kernel();
    // A process exit status keeps only the low byte, so 300 comes back as 44. With clear_on_exit
    // off, the text and status line stay, but the window is given back as rows 1 to 25.
    EXPECT_EQ(exit_of([] { door_exit(300, 0); }), 300 & 0xFF);
    EXPECT_EQ(screen_row(screen, 1), "last words");
    EXPECT_NE(screen_row(screen, 25).find("42 mins"), std::string::npos);
    const TextInfo t = screen.gettextinfo();
    EXPECT_EQ(t.wintop, 1);
    EXPECT_EQ(t.winbottom, 25);
}

// ---- Exit order with a drop file that is written back ----

// Line 16 of the CHAIN.TXT in dir: the caller's seconds as the file holds them now.
std::string seconds_line(const std::string& dir) {
    std::ifstream in(dir + "/CHAIN.TXT");
    std::string line;
    // The counter rises only after a successful getline, so a shorter file leaves its last line.
    // The file's "\r\n" endings leave a trailing "\r", since getline splits on "\n" alone.
    for (int i = 0; i < 16 && std::getline(in, line);) ++i;
    return line;
}

// Notes what CHAIN.TXT says when the line is hung up and released.
class OrderLine : public FakeLine {
public:
    std::string dir;
    std::vector<std::string> at_call;
    void lower_dtr() override {
        at_call.push_back("dtr " + seconds_line(dir));
        FakeLine::lower_dtr();
    }
    void release() override {
        at_call.push_back("deinit " + seconds_line(dir));
        FakeLine::release();
    }
};

std::string hook_dir;
std::string hook_saw;

// CHAIN.TXT holds 3600 seconds, so start-up reports 60 minutes. After setting 42 minutes, exit
// writes 42 × 60 = 2520 seconds back as "    2520.00" before DTR drops. The hook still reads the
// old 3600.
TEST_F(KitTest, ExitRunsTheHookThenWritesTheDropFileThenHangsUp) {
    char tmpl[] = "/tmp/kit-exit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::string chain;
    for (const char* l :
         {"7",  "ALIAS",    "JOHN SMITH", "",      "56",  "M",    "0",       "06/10/26", "80",       "24",
          "50", "0",        "0",          "1",     "1",   "3600", "/node1/", "/data/",   "node.log", "38400",
          "2",  "Some BBS", "SECRET",     "52200", "300", "120",  "3",       "340",      "5",        "8N1"})
        chain += std::string(l) + "\r\n";
    ASSERT_TRUE(files::create_new(dir + "/CHAIN.TXT", files::Bytes(chain.begin(), chain.end())));

    OrderLine order;
    order.dir = dir;
    services().line = &order;
    // snprintf bounds the path to the drop_file_dir buffer.
    std::snprintf(door_state.drop_file_dir, sizeof door_state.drop_file_dir, "%s", dir.c_str());
    door_init();
    ASSERT_EQ(door_state.drop_file_type, kDropChain);
    EXPECT_EQ(order.calls, (Calls{"init 1", "rate 23"}));
    EXPECT_EQ(door_state.minutes_left, 60);

    door_state.minutes_left = 42;
    hook_dir = dir;
    door_state.before_exit_hook = {[](void*) { hook_saw = seconds_line(hook_dir); }, nullptr};
    EXPECT_EQ(exit_of([] { door_exit(2, 1); }), 2);
    EXPECT_EQ(hook_saw, "3600\r");  // the hook came before the write-back
    EXPECT_EQ(order.at_call, (std::vector<std::string>{"dtr     2520.00\r", "deinit     2520.00\r"}));

    // The file goes first, since rmdir removes only an empty directory.
    std::remove((dir + "/CHAIN.TXT").c_str());
    rmdir(dir.c_str());
}

}  // namespace
