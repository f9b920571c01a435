/*
 * Implements the out-of-line parts of the test doubles and of the KitTest fixture. FakeLine turns
 * opening and rate calls into text lines in `calls`, FakeHost::wait records each requested wait
 * and moves the shared FakeClock unless a test's on_wait takes over, and the fixture's setup
 * clears the door state and points services() at the fixture's own doubles before the kit hooks go
 * in. The start helpers then bring the kit up as a remote or local caller, so a test calls one of
 * them after SetUp.
 */
#include "tests/support/doubles.h"

#include <cstdio>

namespace porticora::testing {

bool FakeLine::open(uint8_t port, int descriptor) {
    char buf[48];
    // The port is written in decimal and the descriptor is ignored: open(0, 5) records "init 0".
    std::snprintf(buf, sizeof buf, "init %u", port);
    calls.emplace_back(buf);
    (void)descriptor;
    return present;
}

void FakeLine::set_rate(uint8_t params) {
    char buf[16];
    // Two uppercase hex digits: params 0x23 records "rate 23".
    std::snprintf(buf, sizeof buf, "rate %02X", params);
    calls.emplace_back(buf);
}

void FakeHost::wait(uint32_t max_ticks, bool wake_on_input) {
    wait_ticks.push_back(max_ticks);
    wait_wakes.push_back(wake_on_input);
    // The wait is recorded before the limit check, so the wait that throws still appears in
    // wait_ticks; with the default limit the 1000001st wait ends the run with errorlevel -2.
    if (++waits > wait_limit) throw ProgramExit{-2};
    // When on_wait is set the clock does not move here; the callback must advance clock.now itself
    // if time should pass.
    if (on_wait) {
        on_wait();
        return;
    }
    // A zero-tick wait still moves the clock one tick, so a loop that waits with 0 still sees time
    // pass.
    clock_.now += max_ticks == 0 ? 1 : max_ticks;
}

void KitTest::SetUp() {
    door_state_clear();
    emu_reset();
    // The doubles live in the fixture, so services() must be reset in TearDown before they are
    // destroyed.
    services() = Services{&screen, &keys, &clock, &line, &host};
    install_kit_hooks();
}

void KitTest::TearDown() {
    services() = Services{};
}

void KitTest::start_remote(uint16_t baud, bool ansi, bool avatar) {
    // Bit kDisableDropFile skips the drop-file search, so the caller's fields are set by hand
    // after door_init.
    door_state.disable_options = kDisableDropFile;
    door_init();
    door_state.baud_rate = baud;
    door_state.ansi = ansi ? 1 : 0;
    door_state.avatar = avatar ? 1 : 0;
    door_state.minutes_left = 60;
    fossil_init();
    fossil_set_rate(fossil_rate_byte(baud));
    door_state.current_colour = 255;
    // Clearing after setup leaves only the calls and bytes the test's own actions cause.
    line.calls.clear();
    line.sent.clear();
}

void KitTest::start_local() {
    door_state.disable_options = kDisableDropFile | kDisableTimeLimit;
    door_init();
}

std::string screen_row(const TextConsole& c, int y) {
    std::string s = c.row_text(y);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string first_cell_difference(const Cell* want, const Cell* got, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (want[i] == got[i]) continue;
        // Column and row are 1-based from the flat index: with kCols columns per row, index kCols
        // + 1 is column 2, row 2; ch is printed as a number.
        return "cell at column " + std::to_string(i % TextConsole::kCols + 1) + ", row " +
               std::to_string(i / TextConsole::kCols + 1) + ": want '" + std::to_string(want[i].ch) + "'/" +
               std::to_string(want[i].attr) + ", got '" + std::to_string(got[i].ch) + "'/" +
               std::to_string(got[i].attr);
    }
    return {};
}

}  // namespace porticora::testing
