// The door's life: start-up, the kernel that runs from every kit call, the
// caller's keys on their way into the input ring, the sysop's log and the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/core/door_state.h"
#include "kit/core/protocol.h"

// Runs once, inside the first kit call: defaults, the drop file, the local
// screen, the line, the first colour.
void door_init();
// What every kit call does first: start the kit unless it has started.
inline void door_ensure_started() {
    if (!door_state.kit_initialised) door_init();
}
// Ends the program before the call has started, as the kit's own start-up
// failures do: "Critical Error [Porticora]: " and what on standard output, the
// cause on the next line, both in the log, errorlevel 0, no exit hook. For a
// door's own checks before its first kit call.
[[noreturn]] void door_startup_failure(const char* what, const char* cause);
[[noreturn]] inline void door_startup_failure(const char* what, const std::string& cause) {
    door_startup_failure(what, cause.c_str());
}
// A door's own setting from the environment, read as the kit reads its own
// (through the platform services, so tests give it too); nullopt when unset.
std::optional<std::string> door_setting(const char* name);
void door_kernel();
[[noreturn]] void door_exit(int16_t errorlevel, uint8_t hang_up);
[[noreturn]] inline void door_exit(Errorlevel level, uint8_t hang_up) {
    door_exit(errorlevel_value(level), hang_up);
}
// The caller is still on the line: false once the carrier is gone. A local
// call, or one whose carrier is not watched (kDisableCarrier), always has it.
// The kernel ends the call on its next run when this is false.
bool door_carrier();
// The line-parameter byte (rate code in bits 7-5, then 8N1) for a rate the
// driver takes, or 0 when it takes no such rate.
uint8_t door_line_params(uint16_t baud);
// The kit's minute in clock ticks (18.2 a second).
constexpr uint32_t kTicksPerMinute = 1092;
// Ticks until the kernel's next timer is due (0 when one is due now); the
// waiting loops sleep at most this long.
uint32_t door_kernel_ticks_until_due();

// One event for the sysop's log, printf-style; the node is added in front.
void door_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The log's line for a call that has started (after start-up) and for its
// end (before the program ends; once).
void door_log_call_start();
void door_log_call_end(int errorlevel);

// The input ring: keys from both keyboards, in the order they came.
void door_put_key(uint8_t key);
// A key without a character (a cursor key): a 0 key with its scan code beside it.
void door_put_scan_key(uint8_t scan);
uint8_t door_take_key();

// The door's "redraw what you were asking": after chat, the sysop's shell, a
// page and the time and inactivity warnings the kit calls it, then puts back
// an open door_edit_line field (its text and the cursor in it). An empty hook
// (the default) is none, and then the kit sends nothing more than it would
// without one. Registering one also starts the warnings on a line of their
// own when the caller's cursor is not at the start of one.
void door_set_redraw_hook(DoorHook hook);
// The kit's side of that: the hook, then the open field. Held back while chat
// runs or while redraw_held is set (a page, which redraws once at its end; an
// echo in flight): redraw_pending then says one is owed.
void door_redraw_prompt();

// ---------------------------------------------------------------------------
// Keys from the caller. An escape sequence is one key (cursor keys) or none;
// a UTF-8 character is its CP437 byte or none; anything else is itself.

// One byte from the line; the keys it completes go to out (at most 2),
// their count is returned.
int key_decode(uint8_t byte, uint8_t out[2]);
// No byte came for a while: a lone ESC is the Esc key, a cut sequence is
// dropped. Returns the count of keys put in out (at most 1).
int key_decode_silence(uint8_t out[1]);
// The most keys the next byte can complete (an ESC held, then a plain key: 2).
inline int key_decode_most() {
    return door_state.key_decode_state == 1 ? 2 : 1;
}
// Something is half read and waits for more bytes.
bool key_decode_pending();
