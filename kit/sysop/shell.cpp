// The sysop's shell: the caller is told to wait, the local screen is put away,
// the sysop's command processor runs on the sysop's terminal, and afterwards
// the screen, the working directory and a quiet input stream come back.
#include "kit/platform/files.h"
#include "kit/platform/services.h"
#include "kit/sysop/sysop.h"
#include "kit/term/input.h"
#include "kit/term/output.h"

void door_dos_shell() {
    using namespace porticora;

    door_state.before_shell_hook();
    if (door_state.shell_before_text) door_send_string(door_state.shell_before_text);

    TextConsole& screen = console();
    door_save_local();
    screen.window(1, 1, TextConsole::kCols, TextConsole::kRows);
    screen.gettext(1, 1, TextConsole::kCols, TextConsole::kRows, door_state.shell_screen_save);
    screen.textattr(pc_attr::kNormal);
    screen.clrscr();

    {
        const files::WorkingDirectory noted;
        // Hands the terminal to COMSPEC, SHELL or /bin/sh and takes it back;
        // a program that is missing or fails simply returns.
        host().run_shell();

        screen.puttext(1, 1, TextConsole::kCols, TextConsole::kRows, door_state.shell_screen_save);
        door_restore_local();

        // Whatever either side typed meanwhile is not meant for the door.
        while (keyboard().key_waiting()) keyboard().read_key();
        door_flush_input();

        // Time at the prompt is the sysop's, not the caller's idling: the
        // inactivity limit starts afresh, so a long shell does not end the call.
        door_state.last_activity = tick_clock().ticks();

        if (door_state.shell_after_text) door_send_string(door_state.shell_after_text);
        noted.restore();
    }

    door_state.after_shell_hook();
}
