// The sysop's shell through the platform doubles: what the caller is told,
// the local screen given back cell for cell, input typed meanwhile thrown
// away, the working directory and the inactivity clock afterwards.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "tests/support/doubles.h"

using namespace porticora;
using namespace porticora::testing;

namespace {

constexpr uint16_t kAltJ = 0x2400;
const std::string kBefore = "\n\rPlease wait a moment...\n\r";
const std::string kAfter = "\n\r...Thanks for waiting\n\r\n\r";

std::array<Cell, 80 * 25> snapshot(const TextConsole& c) {
    std::array<Cell, 80 * 25> cells;
    c.gettext(1, 1, 80, 25, cells.data());
    return cells;
}

class ShellTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        start_remote();
        door_state.current_colour = 0x07;
    }

    // The sysop presses Alt-J; the kernel runs the shell.
    void press_shell() {
        keys.keys.push_back(kAltJ);
        EXPECT_EQ(exit_of([] { door_kernel(); }), -1);
    }
};

TEST_F(ShellTest, ScreenComesBackCellForCell) {
    // Something on screen in several colours, the status line below, the
    // door's window, colour and cursor somewhere in the middle.
    door_set_colour(0x1E);
    door_send_string("Vote for topic 3?\n\r");
    door_set_colour(0x0A);
    door_send_string("> ");
    door_state.status_on = 1;
    door_draw_status();
    // The waiting text goes out before the screen is saved, so it belongs to
    // the screen that comes back.
    door_send_string(kBefore.c_str());
    const auto before = snapshot(screen);
    const TextInfo info = screen.gettextinfo();
    door_state.shell_before_text = nullptr;

    host.on_shell = [&] {
        // The sysop gets a clear, whole screen in light grey.
        const TextInfo in = screen.gettextinfo();
        EXPECT_EQ(in.wintop, 1);
        EXPECT_EQ(in.winbottom, 25);
        EXPECT_EQ(in.attribute, 0x07);
        for (int y = 1; y <= 25; ++y) EXPECT_EQ(screen_row(screen, y), "") << "row " << y;
        // and scribbles all over it.
        screen.textattr(0x4F);
        for (int i = 0; i < 40; ++i) screen.cputs("$ ls -l /tmp\n\r");
        screen.window(10, 5, 20, 8);
        screen.gotoxy(3, 3);
    };
    door_state.shell_after_text = nullptr;
    press_shell();

    EXPECT_EQ(host.shells_run, 1);
    EXPECT_TRUE(snapshot(screen) == before) << "row 1: " << screen_row(screen, 1);
    const TextInfo after = screen.gettextinfo();
    EXPECT_EQ(after.winleft, info.winleft);
    EXPECT_EQ(after.wintop, info.wintop);
    EXPECT_EQ(after.winright, info.winright);
    EXPECT_EQ(after.winbottom, info.winbottom);
    EXPECT_EQ(after.attribute, info.attribute);
    EXPECT_EQ(after.curx, info.curx);
    EXPECT_EQ(after.cury, info.cury);
}

TEST_F(ShellTest, CallerIsToldToWait) {
    press_shell();
    EXPECT_EQ(line.take(), kBefore + kAfter);
    // The waiting texts are on the local screen too.
    EXPECT_EQ(screen_row(screen, 2), "Please wait a moment...");
    EXPECT_EQ(screen_row(screen, 4), "...Thanks for waiting");
}

TEST_F(ShellTest, WithoutTextsTheCallerSeesNothing) {
    door_state.shell_before_text = nullptr;
    door_state.shell_after_text = nullptr;
    press_shell();
    EXPECT_EQ(line.take(), "");
    EXPECT_EQ(host.shells_run, 1);
}

TEST_F(ShellTest, HooksRunAroundIt) {
    static std::string order;
    order.clear();
    door_state.before_shell_hook = {[](void*) { order += "before "; }, nullptr};
    door_state.after_shell_hook = {[](void*) { order += "after"; }, nullptr};
    host.on_shell = [] { order += "shell "; };
    press_shell();
    EXPECT_EQ(order, "before shell after");
}

TEST_F(ShellTest, KeysTypedMeanwhileAreThrownAway) {
    door_put_key('q');  // typed ahead before the shell too
    host.on_shell = [&] {
        keys.type("exit\r");
        line.receive("hello?\r");
    };
    press_shell();
    EXPECT_TRUE(keys.keys.empty());
    EXPECT_EQ(door_state.ring_head, door_state.ring_tail);
    EXPECT_EQ(line.input.size(), 0u);
    EXPECT_EQ(line.calls, std::vector<std::string>{"purge"});
    // The door goes on with a quiet input stream.
    EXPECT_EQ(door_get_key(0), 0);
}

TEST_F(ShellTest, LocalModeMakesNoDriverCall) {
    door_state.baud_rate = 0;
    press_shell();
    EXPECT_TRUE(line.calls.empty());
    EXPECT_EQ(line.take(), "");
}

TEST_F(ShellTest, WorkingDirectoryIsRestored) {
    const auto home = std::filesystem::current_path();
    const auto elsewhere = std::filesystem::temp_directory_path();
    ASSERT_NE(home, elsewhere);
    host.on_shell = [&] { std::filesystem::current_path(elsewhere); };
    press_shell();
    EXPECT_EQ(std::filesystem::current_path(), home);
}

TEST_F(ShellTest, TimeInTheShellIsNotInactivity) {
    door_state.inactivity_seconds = 200;  // 3600 ticks
    door_state.minutes_left = 60;
    // Twenty minutes at the prompt.
    host.on_shell = [&] { clock.now += 20 * 1092; };
    press_shell();
    EXPECT_EQ(door_state.last_activity, clock.now);
    line.take();
    // The next kernel runs neither warn nor end the call; one minute is taken.
    EXPECT_EQ(exit_of([] { door_kernel(); }), -1);
    EXPECT_EQ(line.take(), "");
    EXPECT_EQ(door_state.minutes_left, 59);
    // The limit still holds from the end of the shell on.
    clock.now += 3601;
    EXPECT_EQ(exit_of([] { door_kernel(); }), 4);
}

}  // namespace
