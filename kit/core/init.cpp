// Start-up: defaults, the drop file, the tick marks, the split local screen with
// its status line, the caller's line, and the first colour. Runs once, inside
// the first kit call.
#include <cstdlib>
#include <string>

#include "kit/core/door_state.h"
#include "kit/platform/services.h"
#include "kit/term/charset.h"

using porticora::console;
using porticora::host;

namespace {

constexpr const char kShellBefore[] = "\n\rPlease wait a moment...\n\r";
constexpr const char kShellAfter[] = "\n\r...Thanks for waiting\n\r\n\r";
constexpr const char kHelpRow[] = "  Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS            ";
constexpr const char kChatStart[] = "\n\rSysop breaking in for chat...\n\r\n\r";
constexpr const char kChatEnd[] = "\n\rChat mode ended...\n\r\n\r";

// Ends the program before anything of the call has started: no hook, no write-back.
// The cause, when known, follows on a line of its own and goes to the log.
[[noreturn]] void fatal(const char* what, const std::string& cause = {}) {
    std::string text = "Critical Error [Porticora]: ";
    text += what;
    text += "\n";
    if (!cause.empty()) text += cause + "\n";
    text += "\n";
    host().report(text);
    door_log("start-up failure: %s%s%s", what, cause.empty() ? "" : " ", cause.c_str());
    host().end(0);
    std::abort();  // an end that returned would leave the kit in no state to go on
}

void first_defaults() {
    auto& s = door_state;
    s.want_chat = 0;
    s.ansi = 0;
    s.user_keyboard_on = 1;
    s.sn_flag = 0;
    s.avatar = 0;
    s.user_attribute = 6;
    s.page_beats = 15;
    s.screen_length = 23;
    s.key_hangup = 0x2300;
    s.key_drop = 0x2000;
    s.key_shell = 0x2400;
    s.key_chat = 0x2E00;
    s.key_sn = 0x3100;
    s.key_lockout = 0x2600;
    s.key_help = 0x4300;
    s.key_status = 0x3B00;
    s.key_keyboard = 0x2500;
    s.key_more_time = 0x4800;
    s.key_less_time = 0x5000;
}

void second_defaults() {
    auto& s = door_state;
    s.status_on = 1;
    s.sysop_available = 1;
    s.before_chat_hook = nullptr;
    s.after_chat_hook = nullptr;
    s.before_shell_hook = nullptr;
    s.after_shell_hook = nullptr;
    s.inactivity_seconds = 200;
    s.clear_on_exit = 1;
    s.sysop_colour = 0x0C;
    s.user_colour = 0x0F;
    s.custom_hotkey_count = 0;
    s.last_custom_hotkey = 0;
    s.shell_before_text = kShellBefore;
    s.shell_after_text = kShellAfter;
    s.help_row_text = kHelpRow;
    s.chat_start_text = kChatStart;
    s.chat_end_text = kChatEnd;
}

void local_screen() {
    porticora::TextConsole& c = console();
    c.window(1, 1, 80, 25);
    c.textattr(0x07);
    c.clrscr();
    // Rows 24 and 25 stay outside the door's window for the status line.
    c.window(1, 1, 80, 23);
    c.gotoxy(1, 1);
    door_draw_status();
}

void open_line() {
    if (door_state.baud_rate == 0) {
        // A local call nobody can see or answer would only run out its
        // inactivity limit.
        if (const std::string why = host().local_screen_missing(); !why.empty())
            fatal("No local screen for a local call.", why);
        return;
    }
    fossil_init();
    if (door_state.fossil_regs.ax != 0x1954 && porticora::line().open_abandoned()) {
        // Nobody called on the listening port: as good as a caller who left.
        const std::string why = porticora::line().failure_reason();
        host().report(why + "\n");
        door_log("call end: errorlevel 1 (carrier lost), no caller: %s", why.c_str());
        host().end(1);
        std::abort();
    }
    if (door_state.fossil_regs.ax != 0x1954) fatal("Fossil driver not installed.", porticora::line().failure_reason());
    const uint8_t params = fossil_rate_byte(door_state.baud_rate);
    if (params == 0) fatal("Invalid Baud rate");
    fossil_set_rate(params);
}

}  // namespace

void door_init() {
    if (door_state.kit_initialised) return;
    door_state.kit_initialised = 1;
    first_defaults();
    read_drop_file();
    // Formats that carry the screen's height; the others leave it to the terminal.
    switch (door_state.drop_file_type) {
        case kDropChain:
        case kDropCallinfo:
        case kDropDoorSysLong:
        case kDropDoorSysShort:
        case kDropExitinfo:
        case kDropExitinfoExt:
            door_state.screen_length_said = 1;
            break;
        default:
            if (door_state.exitinfo_read) door_state.screen_length_said = 1;
            break;
    }
    second_defaults();
    const uint32_t now = porticora::tick_clock().ticks();
    door_state.last_activity = now;
    door_state.minute_mark = now;
    door_state.status_mark = now;
    local_screen();
    open_line();
    charset_start();
    if (door_state.caller_charset != kCharsetCp437) door_draw_status();  // the status line names it
    if (!door_state.screen_length_said)
        if (const uint16_t rows = porticora::line().window_rows(); rows != 0 && door_state.baud_rate != 0)
            door_state.screen_length = rows;
    door_log_call_start();
    door_set_colour(0x07);
}
