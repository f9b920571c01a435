// The one way a call ends after start-up: the application's hook, the drop file
// written back, the line released (hung up when asked), the local screen given
// back, and the program ended with the errorlevel.
#include <cstdlib>

#include "kit/core/door.h"
#include "kit/platform/services.h"

namespace {

// Set while the hook runs, so that it runs once whatever ends the call meanwhile.
bool exit_running = false;

// Clears the flag if the program end unwinds instead of ending (the test double).
struct ExitRun {
    ExitRun() { exit_running = true; }
    ~ExitRun() { exit_running = false; }
};

// Everything after the hook.
[[noreturn]] void finish(int16_t errorlevel, uint8_t hang_up) {
    door_log_call_end(errorlevel);
    kit_hooks.write_drop_file();
    if (door_state.baud_rate != 0) {
        if (hang_up) porticora::line().lower_dtr();
        porticora::line().release();
    }
    porticora::TextConsole& c = porticora::console();
    // The one playing a local call reads the door's last words after it: the
    // screen's clear below and the view's end would take them away.
    if (door_state.baud_rate == 0) porticora::host().keep_last_screen(kWindowRows);
    c.window(1, 1, kScreenCols, kScreenRows);
    c.textattr(pc_attr::kNormal);
    if (door_state.clear_on_exit) c.clrscr();
    porticora::host().end(errorlevel);
    std::abort();  // an end that returned would leave the kit in no state to go on
}

}  // namespace

void door_exit(int16_t errorlevel, uint8_t hang_up) {
    // A second ending while the hook runs (the hook itself, or a kernel run
    // inside its output or key reads) finishes the exit without the hook.
    if (exit_running) finish(errorlevel, hang_up);
    ExitRun running;
    door_state.before_exit_hook();
    finish(errorlevel, hang_up);
}
