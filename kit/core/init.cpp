// Start-up: defaults, the drop file, the tick marks, the split local screen with
// its status line, the caller's line, and the first colour. Runs once, inside
// the first kit call.
#include <array>
#include <cstdlib>
#include <string>

#include "kit/core/door.h"
#include "kit/platform/services.h"

using porticora::console;
using porticora::host;
using porticora::line;

namespace {

constexpr const char kShellBefore[] = "\n\rPlease wait a moment...\n\r";
constexpr const char kShellAfter[] = "\n\r...Thanks for waiting\n\r\n\r";
constexpr const char kHelpRow[] = "  Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS            ";
constexpr const char kChatStart[] = "\n\rSysop breaking in for chat...\n\r\n\r";
constexpr const char kChatEnd[] = "\n\rChat mode ended...\n\r\n\r";
// A named line over a local drop file has no rate of its own: the fastest the
// driver takes (a socket ignores it).
constexpr uint16_t kNamedLineRate = 38400;

// The rates the driver takes and their line-parameter bytes.
struct RateEntry {
    uint16_t baud;
    uint8_t params;  // rate code in bits 7-5, then 8N1
};
constexpr std::array<RateEntry, 8> kRates{{
    {300, 0x43},
    {600, 0x63},
    {1200, 0x83},
    {2400, 0xA3},
    {4800, 0xC3},
    {9600, 0xE3},
    {19200, 0x03},
    {38400, 0x23},
}};

void first_defaults() {
    auto& s = door_state;
    s.want_chat = 0;
    s.ansi = 0;
    s.user_keyboard_on = 1;
    s.sn_flag = 0;
    s.avatar = 0;
    s.user_attribute = kAttrClearScreen | kAttrPausing;
    s.page_beats = 15;
    s.screen_length = kWindowRows;
    s.key_hangup = pc_key::kAltH;
    s.key_drop = pc_key::kAltD;
    s.key_shell = pc_key::kAltJ;
    s.key_chat = pc_key::kAltC;
    s.key_sn = pc_key::kAltN;
    s.key_lockout = pc_key::kAltL;
    s.key_help = pc_key::kF9;
    s.key_status = pc_key::kF1;
    s.key_keyboard = pc_key::kAltK;
    s.key_more_time = pc_key::kUp;
    s.key_less_time = pc_key::kDown;
}

void second_defaults() {
    auto& s = door_state;
    s.status_on = 1;
    s.sysop_available = 1;
    s.before_chat_hook = {};
    s.after_chat_hook = {};
    s.before_shell_hook = {};
    s.after_shell_hook = {};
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
    c.window(1, 1, kScreenCols, kScreenRows);
    c.textattr(pc_attr::kNormal);
    c.clrscr();
    // Rows 24 and 25 stay outside the door's window for the status line.
    c.window(1, 1, kScreenCols, kWindowRows);
    c.gotoxy(1, 1);
    kit_hooks.draw_status();
}

void open_line() {
    if (door_state.baud_rate == 0) {
        // A local call nobody can see or answer would only run out its
        // inactivity limit.
        if (const std::string why = host().local_screen_missing(); !why.empty())
            door_startup_failure("No local screen for a local call.", why);
        return;
    }
    const bool opened = line().open(door_state.com_port, door_state.line_descriptor);
    if (!opened && line().open_abandoned()) {
        // Nobody called on the listening port: as good as a caller who left.
        const std::string why = line().failure_reason();
        host().report(why + "\n");
        door_log("call end: errorlevel 1 (carrier lost), no caller: %s", why.c_str());
        host().end(errorlevel_value(Errorlevel::CarrierLost));
        std::abort();
    }
    if (!opened) door_startup_failure("Fossil driver not installed.", line().failure_reason());
    const uint8_t params = door_line_params(door_state.baud_rate);
    if (params == 0) door_startup_failure("Invalid Baud rate", nullptr);
    line().set_rate(params);
}

}  // namespace

uint8_t door_line_params(uint16_t baud) {
    for (const RateEntry& e : kRates)
        if (e.baud == baud) return e.params;
    return 0;
}

std::optional<std::string> door_setting(const char* name) {
    return host().env(name);
}

void door_startup_failure(const char* what, const char* cause) {
    const std::string because = cause ? cause : "";
    std::string text = "Critical Error [Porticora]: ";
    text += what;
    text += "\n";
    if (!because.empty()) text += because + "\n";
    text += "\n";
    host().report(text);
    door_log("start-up failure: %s%s%s", what, because.empty() ? "" : " ", because.c_str());
    host().end(errorlevel_value(Errorlevel::StartupFailed));
    std::abort();  // an end that returned would leave the kit in no state to go on
}

void door_init() {
    if (door_state.kit_initialised) return;
    door_state.kit_initialised = 1;
    if (kit_hooks.read_drop_file == nullptr)
        door_startup_failure("Kit not installed.", "The door must call porticora::install_real_services() first.");
    first_defaults();
    kit_hooks.read_drop_file();
    // A line the sysop named is the caller's line, also when the drop file
    // says local (a demo's, a BBS's local logon): it is the explicit choice.
    if (door_state.baud_rate == 0)
        if (auto named = porticora::host().env("PORTICORA_LINE"); named && !named->empty()) {
            door_state.baud_rate = kNamedLineRate;
            door_state.line_named_over_local = 1;
        }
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
    kit_hooks.charset_start();
    if (door_state.caller_charset != kCharsetCp437) kit_hooks.draw_status();  // the status line names it
    if (!door_state.screen_length_said)
        if (const uint16_t rows = porticora::line().window_rows(); rows != 0 && door_state.baud_rate != 0)
            door_state.screen_length = rows;
    door_log_call_start();
    kit_hooks.set_colour(pc_attr::kNormal);
}
