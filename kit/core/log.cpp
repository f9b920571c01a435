// The sysop's log: one line per event, the node first so that nodes sharing a
// log can be told apart; and the two lines every call leaves, its start and
// its end.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "kit/core/door.h"
#include "kit/platform/services.h"

namespace {

// Tick count taken when the call starts; door_log_call_end subtracts it from the current count and
// divides by kTicksPerMinute to get the minutes used.
uint32_t call_start_tick = 0;
// Set by the start and cleared by the end, so each start yields at most one end line, and an end
// with no start writes nothing.
bool call_started = false;

// Installed as porticora::platform_log when the call starts, so platform messages also get the
// node prefix. The size is passed as the precision because a string_view need not end in a null.
void log_from_platform(std::string_view event) {
    door_log("%.*s", static_cast<int>(event.size()), event.data());
}

// The kit's own errorlevels map to fixed texts. Any other value, StartupFailed included, is looked
// up in the door's table, where the first entry with that number and a non-null reason wins.
// Otherwise it reads as ended by the door.
const char* errorlevel_reason(int errorlevel) {
    switch (static_cast<Errorlevel>(errorlevel)) {
        case Errorlevel::CarrierLost:
            return "carrier lost";
        case Errorlevel::SysopHungUp:
            return "sysop hung up or locked out";
        case Errorlevel::TimeUsedUp:
            return "time used up";
        case Errorlevel::Inactive:
            return "inactivity";
        case Errorlevel::SysopDropped:
            return "sysop dropped the caller to the BBS";
        default:
            break;
    }
    for (int i = 0; door_state.errorlevel_reasons && i < door_state.errorlevel_reason_count; ++i) {
        const DoorErrorlevelReason& own = door_state.errorlevel_reasons[i];
        if (own.errorlevel == errorlevel && own.reason) return own.reason;
    }
    return "ended by the door";
}

}  // namespace

// vsnprintf cuts text past 511 characters. The line then goes to the host log as the word node,
// the number and the text, e.g. "node 3 call end: ...".
void door_log(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    porticora::host().log("node " + std::to_string(door_state.node_number) + " " + text);
}

void door_log_call_start() {
    porticora::platform_log = log_from_platform;
    call_start_tick = porticora::tick_clock().ticks();
    call_started = true;
    std::string line;
    // A rate of 0 is a local call whatever else is set. A non-empty PORTICORA_LINE comes before
    // the descriptor, and the COM port is shown counted from 1, so com_port 0 logs COM1.
    if (door_state.baud_rate == 0)
        line = "local";
    else if (auto named = porticora::host().env("PORTICORA_LINE"); named && !named->empty())
        line = *named;
    else if (door_state.line_descriptor >= 0)
        line = "fd:" + std::to_string(door_state.line_descriptor);
    else
        line = "COM" + std::to_string(door_state.com_port + 1);
    // Decided by now (the setting, the drop file or the terminal's answer).
    const char* charset = door_state.caller_charset == kCharsetUtf8    ? "utf8"
                          : door_state.caller_charset == kCharsetAscii ? "ascii"
                                                                       : "cp437";
    // The searched directory gets a slash only when it lacks one, so "/bbs" and "door.sys" give
    // "/bbs/door.sys". An empty file name logs none.
    std::string drop = "none";
    if (door_state.drop_file_name[0]) {
        drop = door_state.resolved_dir;  // where the search found it
        if (!drop.empty() && drop.back() != '/') drop += '/';
        drop += door_state.drop_file_name;
    }
    door_log("call start: caller \"%s\", drop file %s, line %s, %u bps, charset %s, %d minutes left",
             door_state.user_name, drop.c_str(), line.c_str(), door_state.baud_rate, charset, door_state.minutes_left);
}

void door_log_call_end(int errorlevel) {
    if (!call_started) return;
    call_started = false;
    // Integer division drops a part minute, so a call shorter than kTicksPerMinute ticks logs 0
    // minutes used.
    const uint32_t used = (porticora::tick_clock().ticks() - call_start_tick) / kTicksPerMinute;
    door_log("call end: errorlevel %d (%s), %u minutes used, %d minutes left", errorlevel,
             errorlevel_reason(errorlevel), used, door_state.minutes_left);
}
