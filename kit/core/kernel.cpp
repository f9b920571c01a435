// The kit's periodic routine: carrier, inactivity, the caller's minutes, the
// sysop's keys, the status line and received bytes, run from every kit call
// that writes or waits. Also tells the waiting loops how long they may sleep.
#include <algorithm>
#include <cstdio>

#include "kit/core/door.h"
#include "kit/platform/services.h"

using porticora::line;
using porticora::tick_clock;

namespace {

constexpr uint32_t kTicksPerSecond = 18;
constexpr int64_t kWarningTicks = 90;  // the inactivity warning comes this long before the end
constexpr uint32_t kStatusTicks = 100;
constexpr int16_t kMaxMinutes = 1440;
// A flood of bytes must not keep one run from ending; what is left is taken next run.
constexpr int kMaxBytesPerRun = 65536;
// Silence after a lone ESC that makes it the Esc key rather than the start of a sequence.
constexpr int kSequencePauseMs = 50;

// The tick count, read once at the start of each run: a run takes microseconds.
uint32_t run_ticks;

uint32_t now() {
    return run_ticks;
}

// Ticks since mark, counted modulo 2^32: the clock never goes back, so a mark
// plus its span that wraps past 2^32 neither fires early nor never.
int64_t elapsed_since(uint32_t mark) {
    return static_cast<uint32_t>(now() - mark);
}

// Computed in 32 bits, so limits above 1820 seconds work as set.
int64_t inactivity_span() {
    return static_cast<int64_t>(door_state.inactivity_seconds) * kTicksPerSecond;
}

// Ticks until "more than threshold ticks after mark" holds; 0 when it holds now.
uint32_t ticks_until(int64_t elapsed, int64_t threshold) {
    return elapsed > threshold ? 0 : static_cast<uint32_t>(std::min<int64_t>(threshold + 1 - elapsed, UINT32_MAX));
}

// A door that redraws its prompt has the kit's own lines start on a line of
// their own, not on the end of what the caller was typing. The local screen
// took every byte the caller did, so its column is the caller's. Without the
// hook the bytes stay as they always were.
void start_of_line() {
    if (door_state.redraw_hook.fn && porticora::console().wherex() != 1) kit_hooks.send_string("\n\r");
}

void carrier_and_termination() {
    if (!door_carrier()) door_exit(Errorlevel::CarrierLost, kKeepLine);
    // SIGHUP/SIGTERM from the BBS counts as a lost carrier, in local mode too.
    if (porticora::host().termination_requested()) door_exit(Errorlevel::CarrierLost, kKeepLine);
}

void inactivity() {
    if (door_state.inactivity_seconds == 0) return;
    const int64_t span = inactivity_span();
    const int64_t idle = elapsed_since(door_state.last_activity);
    if (idle > span) {
        start_of_line();
        kit_hooks.send_string("User sleeping at keyboard, inactivity timeout...\n\r\n\r");
        door_exit(Errorlevel::Inactive, kHangUp);
    } else if (idle > span - kWarningTicks) {
        if (!door_state.timeout_warned) {
            start_of_line();
            kit_hooks.send_string("Inactivity timeout in 5 seconds...\n\r\n\r");
            door_state.timeout_warned = 1;
            door_redraw_prompt();
        }
    } else {
        door_state.timeout_warned = 0;
    }
}

void minutes() {
    if (elapsed_since(door_state.minute_mark) <= kTicksPerMinute) return;
    door_state.minute_mark = now();
    if (door_state.minutes_left > INT16_MIN) --door_state.minutes_left;
    if (door_state.minutes_left <= 3 && !(door_state.disable_options & kDisableTimeLimit)) {
        char warning[80];
        std::snprintf(warning, sizeof warning, "Warning, only %d minute(s) remaining today...\n\r\n\r",
                      door_state.minutes_left);
        start_of_line();
        kit_hooks.send_string(warning);
        door_redraw_prompt();
    }
}

bool is_custom_hotkey(uint16_t code) {
    const int count = std::min<int>(door_state.custom_hotkey_count, 16);
    for (int i = 0; i < count; ++i)
        if (door_state.custom_hotkeys[i] == code) return true;
    return false;
}

void toggle(uint8_t& flag) {
    flag = flag ? 0 : 1;
}

bool ring_has_room(int keys) {
    const int size = static_cast<int>(sizeof door_state.input_ring);
    const int used = (door_state.ring_head - door_state.ring_tail + size) % size;
    return used + keys < size;  // one slot always stays free
}

// A local key's character; one without (a cursor key) is a 0 key with its scan code.
void put_local_key(uint16_t code) {
    if ((code & 0xFF) == 0)
        door_put_scan_key(static_cast<uint8_t>(code >> 8));
    else
        door_put_key(static_cast<uint8_t>(code & 0xFF));
}

// Local keys that found the ring full go in, in order, as it has room.
void release_held_keys() {
    auto& s = door_state;
    uint8_t taken = 0;
    while (taken < s.local_held_count && ring_has_room(1)) put_local_key(s.local_held[taken++]);
    if (taken == 0) return;
    std::copy(s.local_held + taken, s.local_held + s.local_held_count, s.local_held);
    s.local_held_count = static_cast<uint8_t>(s.local_held_count - taken);
}

// The sysop's hot keys, tried in this order. A row matches the whole code in
// its setting, or (with no setting) the character byte alone; its act says
// whether the status line is refreshed at once.
struct HotKey {
    uint16_t DoorState::*key = nullptr;
    uint8_t character = 0;
    bool (*when)(const DoorState&) = nullptr;  // nullptr: always
    bool (*act)(DoorState&) = nullptr;
};

bool run_shell(DoorState&) {
    kit_hooks.dos_shell();
    run_ticks = tick_clock().ticks();
    door_redraw_prompt();
    return false;
}

bool toggle_chat(DoorState& s) {
    if (s.chat_active) {
        s.chat_active = 0;
    } else {
        // Chat runs the kernel itself while it lasts.
        s.kernel_busy = 0;
        s.chat_active = 1;
        kit_hooks.chat();
        s.kernel_busy = 1;
        run_ticks = tick_clock().ticks();
        door_redraw_prompt();
    }
    return false;
}

constexpr HotKey kHotKeys[] = {
    {.key = &DoorState::key_hangup, .act = [](DoorState&) -> bool { door_exit(Errorlevel::SysopHungUp, kHangUp); }},
    {.key = &DoorState::key_drop, .act = [](DoorState&) -> bool { door_exit(Errorlevel::SysopDropped, kKeepLine); }},
    {.key = &DoorState::key_shell, .act = run_shell},
    {.key = &DoorState::key_chat, .act = toggle_chat},
    {.key = &DoorState::key_sn,
     .act =
         [](DoorState& s) {
             toggle(s.sn_flag);
             return true;
         }},
    {.character = pc_key::kEscChar,
     .when = [](const DoorState& s) -> bool { return s.chat_active; },
     .act =
         [](DoorState& s) {
             s.chat_active = 0;
             return false;
         }},
    {.key = &DoorState::key_lockout,
     .act = [](DoorState& s) -> bool {
         s.user_security = 0;
         door_exit(Errorlevel::SysopHungUp, kHangUp);
     }},
    {.key = &DoorState::key_help,
     .when = [](const DoorState& s) -> bool { return s.status_on; },
     .act =
         [](DoorState&) {
             kit_hooks.show_status_help();
             return false;
         }},
    {.key = &DoorState::key_status,
     .when = [](const DoorState& s) -> bool { return s.help_shown; },
     .act =
         [](DoorState& s) {
             s.status_on = 1;
             s.help_shown = 0;
             return false;
         }},
    {.key = &DoorState::key_keyboard,
     .act =
         [](DoorState& s) {
             toggle(s.user_keyboard_on);
             return true;
         }},
    {.key = &DoorState::key_more_time,
     .when = [](const DoorState& s) { return s.minutes_left < kMaxMinutes; },
     .act =
         [](DoorState& s) {
             ++s.minutes_left;
             return true;
         }},
    {.key = &DoorState::key_less_time,
     .when = [](const DoorState& s) { return s.minutes_left > 0; },
     .act =
         [](DoorState& s) {
             --s.minutes_left;
             return true;
         }},
};

// One local key, if any. True when the run goes straight on to the status refresh.
bool local_key() {
    auto& s = door_state;
    porticora::Keyboard& kb = porticora::keyboard();
    release_held_keys();
    // Hot keys are still read while the ring is full, until the held keys fill up too.
    if (s.local_held_count >= sizeof s.local_held / sizeof s.local_held[0]) return false;
    if (!kb.key_waiting()) return false;
    const uint16_t code = kb.read_key();
    s.last_activity = now();

    for (const HotKey& row : kHotKeys) {
        const bool match = row.key ? code == s.*row.key : (code & 0xFF) == row.character;
        if (match && (!row.when || row.when(s))) return row.act(s);
    }
    if (is_custom_hotkey(code)) {
        s.last_custom_hotkey = code;
        return false;
    }
    if (s.local_held_count == 0 && ring_has_room(1)) {
        put_local_key(code);
    } else {
        s.local_held[s.local_held_count++] = code;
    }
    s.key_from_local = 1;
    return false;
}

void status_line(bool refresh_now) {
    auto& s = door_state;
    if (!refresh_now && s.status_on != s.status_seen) {
        kit_hooks.draw_status();
        s.status_seen = s.status_on;
    }
    if (refresh_now || elapsed_since(s.status_mark) > kStatusTicks) {
        // Nobody to see it: the refresh waits for the first run someone does.
        if (!refresh_now && !porticora::host().someone_watches()) return;
        s.status_mark = now();
        if (s.status_on) kit_hooks.refresh_status();
    }
}

// The caller's bytes become keys. With no room in the ring for what one byte
// may complete, bytes stay in the line's buffers (nothing typed is lost).
void received_bytes() {
    if (door_state.baud_rate == 0) return;
    for (int n = 0; n < kMaxBytesPerRun && ring_has_room(key_decode_most()); ++n) {
        if (!line().status().data_ready) {
            // A sequence cut between two packets: its rest comes within a
            // moment, or it was the Esc key alone.
            if (!key_decode_pending()) return;
            porticora::host().wait_briefly(kSequencePauseMs);
            if (line().status().data_ready) continue;
            uint8_t key[1];
            if (key_decode_silence(key) == 1 && door_state.user_keyboard_on) door_put_key(key[0]);
            door_state.key_from_local = 0;
            return;
        }
        door_state.last_activity = now();
        uint8_t keys[2];
        const int count = key_decode(line().get(), keys);
        if (door_state.user_keyboard_on) {
            if (door_state.key_decode_scan)
                door_put_scan_key(door_state.key_decode_scan);
            else
                for (int i = 0; i < count; ++i) door_put_key(keys[i]);
        }
        door_state.key_from_local = 0;
    }
}

void time_up() {
    if (door_state.minutes_left <= 0 && !(door_state.disable_options & kDisableTimeLimit)) {
        start_of_line();
        kit_hooks.send_string("Sorry, you have used up your time for today...\n\r\n\r");
        door_exit(Errorlevel::TimeUsedUp, kKeepLine);
    }
}

}  // namespace

bool door_carrier() {
    if (door_state.baud_rate == 0 || (door_state.disable_options & kDisableCarrier)) return true;
    return line().status().carrier;
}

void door_kernel() {
    if (door_state.kernel_busy) return;
    door_state.kernel_busy = 1;
    run_ticks = tick_clock().ticks();
    carrier_and_termination();
    inactivity();
    minutes();
    status_line(local_key());
    received_bytes();
    time_up();
    door_state.kernel_busy = 0;
}

void door_set_redraw_hook(DoorHook hook) {
    door_state.redraw_hook = hook;
}

void door_redraw_prompt() {
    auto& s = door_state;
    if (!s.redraw_hook.fn) return;
    if (s.redraw_held || s.chat_active) {
        s.redraw_pending = 1;
        return;
    }
    // A warning that falls due while the prompt goes out owes one more.
    do {
        s.redraw_pending = 0;
        s.redraw_held = 1;
        const struct Release {
            ~Release() { door_state.redraw_held = 0; }
        } release;
        s.redraw_hook();
        s.open_field();
    } while (s.redraw_pending);
}

uint32_t door_kernel_ticks_until_due() {
    const auto& s = door_state;
    run_ticks = tick_clock().ticks();
    uint32_t due = ticks_until(elapsed_since(s.minute_mark), kTicksPerMinute);
    if (porticora::host().someone_watches())
        due = std::min(due, ticks_until(elapsed_since(s.status_mark), kStatusTicks));
    if (s.inactivity_seconds != 0) {
        const int64_t idle = elapsed_since(s.last_activity);
        const int64_t span = inactivity_span();
        due = std::min(due, ticks_until(idle, span));
        // A warning already given comes again only after input has cleared it.
        if (!s.timeout_warned || idle <= span - kWarningTicks)
            due = std::min(due, ticks_until(idle, span - kWarningTicks));
    }
    return due;
}
