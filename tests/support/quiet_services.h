// Platform stand-ins that do as little as possible, for fuzz targets and
// benchmarks (no test framework): a keyboard with a fixed answer, a still clock,
// a line that only counts what it is given, and a host whose end throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/platform/services.h"
#include "porticora/porticora.h"

namespace porticora::quiet {

// Thrown by Host::end in place of ending the process.
struct Ended {
    int errorlevel;
};

// No key, or always the same key (0 = none).
class Keys : public Keyboard {
public:
    uint16_t always = 0;
    bool key_waiting() override { return always != 0; }
    uint16_t read_key() override { return always; }
};

class StillClock : public Clock {
public:
    uint32_t now = 1000;
    uint32_t ticks() override { return now; }
};

class SinkLine : public Line {
public:
    size_t bytes = 0;
    bool open(uint8_t, int) override { return true; }
    void set_rate(uint8_t) override {}
    void put(uint8_t) override { ++bytes; }
    LineStatus status() override { return {true, false}; }
    uint8_t get() override { return 0; }
    void purge_input() override {}
    void lower_dtr() override {}
    void release() override {}
    void flush() override {}
};

// Keeps what was sent; put_run is left to the interface's byte loop.
class RecordingLine : public SinkLine {
public:
    std::string sent;
    void put(uint8_t b) override { sent.push_back(static_cast<char>(b)); }
};

class QuietHost : public Host {
public:
    // Descriptors that count as open sockets: those divisible by this (0 = none).
    int sockets_every = 0;
    void wait(uint32_t, bool) override {}
    bool termination_requested() override { return false; }
    void run_shell() override {}
    void report(std::string_view) override {}
    [[noreturn]] void end(int errorlevel) override { throw Ended{errorlevel}; }
    std::optional<std::string> env(const char*) override { return std::nullopt; }
    bool is_open_socket(int fd) override { return sockets_every != 0 && fd % sockets_every == 0; }
    bool is_open_descriptor(int fd) override { return is_open_socket(fd); }
};

// The four stand-ins and a screen, installed as the services in force.
struct Rig {
    TextConsole screen;
    Keys keys;
    StillClock clock;
    SinkLine line;
    QuietHost host;
    void install() {
        services() = Services{&screen, &keys, &clock, &line, &host};
        install_kit_hooks();
    }
};

// The kit as a display file meets it, with no drop file read and the kernel held
// off, so that only the emulator draws; the screen starts blank.
inline void start_emulator_only(const Services& installed, uint16_t baud) {
    services() = installed;
    install_kit_hooks();
    door_state_clear();
    door_state.kit_initialised = 1;
    door_state.kernel_busy = 1;
    door_state.baud_rate = baud;
    installed.console->reset();
}

}  // namespace porticora::quiet
