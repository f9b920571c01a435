// What stands in for the PC: the services through which the kit reaches the
// outside world. Everything above kit/platform/ calls these and nothing else;
// each has a real implementation (kit/platform/*.cpp) and a test double
// (tests/support/doubles.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/platform/text_console.h"

namespace porticora {

// BIOS keyboard: 16-bit codes, scan code high, character low.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual bool key_waiting() = 0;
    virtual uint16_t read_key() = 0;  // only after key_waiting() said yes
};

// BIOS tick count: 65536/1193182 s a tick, about 18.2 a second, never jumping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t ticks() = 0;
};

// What the serial driver offers, one operation per driver function.
struct LineStatus {
    bool carrier = false;
    bool data_ready = false;
};

class Line {
public:
    virtual ~Line() = default;
    // Driver present and line usable. port is com_port (0 = COM1, 255 = none);
    // descriptor is a handle named by the drop file (-1 none).
    virtual bool open(uint8_t port, int descriptor) = 0;
    // Why the last open failed, for the sysop: the value that was wrong and the
    // system's reason, e.g. "fd:9: Bad file descriptor". Empty when not known.
    virtual std::string failure_reason() const { return {}; }
    // The last open did not fail: it waited for a caller (listen:) and the
    // sysop or a signal ended the wait. The call ends as a lost carrier.
    virtual bool open_abandoned() const { return false; }
    virtual void set_rate(uint8_t line_params) = 0;  // driver function 00h byte
    // The caller's window height as the caller's telnet client told it; 0 unknown.
    virtual uint16_t window_rows() const { return 0; }
    virtual void put(uint8_t byte) = 0;  // buffered; blocks only when full
    virtual LineStatus status() = 0;     // does not flush
    virtual uint8_t get() = 0;           // only after data_ready
    virtual void purge_input() = 0;
    virtual void lower_dtr() = 0;
    virtual void release() = 0;
    // Hand buffered output to the operating system now.
    virtual void flush() = 0;
    // The same as put for each byte in turn; a backend may take them in one go.
    virtual void put_run(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) put(bytes[i]);
    }
};

// The process around the kit: waiting, the shell, the end of the program.
class Host {
public:
    virtual ~Host() = default;
    // Flush the line, redraw the local view, then sleep up to max_ticks ticks,
    // returning early on a byte from the caller or a local key when wake_on_input.
    virtual void wait(uint32_t max_ticks, bool wake_on_input) = 0;
    // Up to ms milliseconds for more bytes from the caller, when the last ones
    // may be the first half of a key's sequence; returns as soon as some came.
    virtual void wait_briefly(int /*ms*/) {}
    // The time of day in UTC, seconds since 1970 (drop-file deadlines).
    virtual int64_t utc_seconds() { return 0; }
    // SIGHUP or SIGTERM arrived: the BBS wants the call over.
    virtual bool termination_requested() = 0;
    // Run the sysop's command processor on the sysop's terminal, with the view
    // suspended; returns when it ends (also when it could not start).
    virtual void run_shell() = 0;
    // A local call: why nobody would see it (no terminal for the local screen
    // and no sysop console to attach to); empty when somebody can.
    virtual std::string local_screen_missing() { return {}; }
    // The BBS shows the call on a display of its own and asks the door for
    // none: the local view stays off (a sysop console may still attach).
    virtual void local_view_off() {}
    // Somebody can see the local screen: the view shows it or a sysop console
    // is attached. When nobody can, what only the sysop reads is not redrawn
    // on a timer.
    virtual bool someone_watches() { return true; }
    // One line of text to standard output (the fatal start-up reports).
    virtual void report(std::string_view text) = 0;
    // One event for the sysop's log (PORTICORA_LOG), without its time, pid or
    // line end: the host adds those. No log set: nothing happens.
    virtual void log(std::string_view /*event*/) {}
    // A local call ends: the first `rows` rows of the local screen, as they
    // are now, stay on the sysop's terminal as text once the view has given
    // it back, so the one who played reads the door's last words.
    virtual void keep_last_screen(int /*rows*/) {}
    // Flush the line, give the terminal back, end with errorlevel & 0xFF.
    // The test double throws ProgramExit instead.
    [[noreturn]] virtual void end(int errorlevel) = 0;
    virtual std::optional<std::string> env(const char* name) = 0;
    // True when descriptor fd is open and is a socket (DOOR32.SYS handles).
    virtual bool is_open_socket(int fd) = 0;
    virtual bool is_open_descriptor(int fd) = 0;
};

struct Services {
    TextConsole* console = nullptr;
    Keyboard* keyboard = nullptr;
    Clock* clock = nullptr;
    Line* line = nullptr;
    Host* host = nullptr;
};

// The services in force. main() installs the real ones; tests install doubles.
// A plain global rather than a function-local static: it is read on every byte.
extern Services installed_services;
inline Services& services() {
    return installed_services;
}
inline TextConsole& console() {
    return *services().console;
}
inline Keyboard& keyboard() {
    return *services().keyboard;
}
inline Clock& tick_clock() {
    return *services().clock;
}
inline Line& line() {
    return *services().line;
}
inline Host& host() {
    return *services().host;
}

// How pieces below the kit put an event in the sysop's log: the kit points it
// at its own log once it knows the call's node.
extern void (*platform_log)(std::string_view event);

}  // namespace porticora
