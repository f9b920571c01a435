// Test doubles for the platform services, and a fixture that installs them and
// gives the kit a clean control record for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/platform/services.h"
#include "porticora/porticora.h"

namespace porticora::testing {

// Thrown by FakeHost::end in place of ending the process.
struct ProgramExit {
    int errorlevel;
};

class FakeKeyboard : public Keyboard {
public:
    std::deque<uint16_t> keys;
    bool key_waiting() override { return !keys.empty(); }
    uint16_t read_key() override {
        uint16_t k = keys.front();
        keys.pop_front();
        return k;
    }
    void type(const std::string& text) {
        for (unsigned char c : text) keys.push_back(c);
    }
};

class FakeClock : public Clock {
public:
    uint32_t now = 1000;
    uint32_t ticks() override { return now; }
};

// Records every driver call as a line ("init 0", "rate 23", "dtr 0", "deinit",
// "purge"); bytes put go to `sent`, status and get calls are counted only.
class FakeLine : public Line {
public:
    std::vector<std::string> calls;
    std::string sent;
    std::deque<uint8_t> input;
    bool present = true;
    bool carrier = true;
    int status_calls = 0;
    int flushes = 0;

    bool open(uint8_t port, int descriptor) override;
    std::string reason;  // what failure_reason says
    std::string failure_reason() const override { return reason; }
    void set_rate(uint8_t params) override;
    void put(uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
    LineStatus status() override {
        ++status_calls;
        return {carrier, !input.empty()};
    }
    uint8_t get() override {
        if (input.empty()) return 0;
        uint8_t b = input.front();
        input.pop_front();
        return b;
    }
    void purge_input() override {
        calls.push_back("purge");
        input.clear();
    }
    void lower_dtr() override { calls.push_back("dtr 0"); }
    void release() override { calls.push_back("deinit"); }
    std::function<void()> on_flush;  // called at each flush, when set
    void flush() override {
        ++flushes;
        if (on_flush) on_flush();
    }
    void receive(const std::string& bytes) {
        for (unsigned char c : bytes) input.push_back(c);
    }
    // Everything sent so far, and clears it.
    std::string take() {
        std::string s;
        s.swap(sent);
        return s;
    }
};

class FakeHost : public Host {
public:
    explicit FakeHost(FakeClock& clock) : clock_(clock) {}
    std::string stdout_text;
    std::map<std::string, std::string> environment;
    int shells_run = 0;
    int waits = 0;
    bool terminate = false;
    // Called on every wait, before the clock moves; a test uses it to type or
    // to receive bytes at a given moment. Without it a wait lets max_ticks pass.
    std::function<void()> on_wait;
    std::function<void()> on_shell;
    // Give up after this many waits, so a test that would wait forever fails.
    int wait_limit = 1000000;
    // Every wait as asked for: its length in ticks and whether input ends it.
    std::vector<uint32_t> wait_ticks;
    std::vector<bool> wait_wakes;

    void wait(uint32_t max_ticks, bool wake_on_input) override;
    // A pause for the rest of a key's sequence: counted, and on_brief_wait
    // (when set) may let bytes arrive in it.
    int brief_waits = 0;
    std::function<void()> on_brief_wait;
    void wait_briefly(int /*ms*/) override {
        ++brief_waits;
        if (on_brief_wait) on_brief_wait();
    }
    int64_t utc = 1781784000;  // 2026-06-18T12:00:00Z
    int64_t utc_seconds() override { return utc; }
    bool termination_requested() override { return terminate; }
    void run_shell() override {
        ++shells_run;
        if (on_shell) on_shell();
    }
    void report(std::string_view text) override { stdout_text.append(text); }
    void log(std::string_view event) override { log_lines.emplace_back(event); }
    void local_view_off() override { view_off = true; }
    bool view_off = false;
    bool watched = true;
    bool someone_watches() override { return watched; }
    std::vector<std::string> log_lines;
    [[noreturn]] void end(int errorlevel) override { throw ProgramExit{errorlevel & 0xFF}; }
    std::optional<std::string> env(const char* name) override {
        auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return it->second;
    }
    bool is_open_socket(int fd) override { return open_sockets.count(fd) != 0; }
    bool is_open_descriptor(int fd) override { return open_sockets.count(fd) != 0 || open_files.count(fd) != 0; }
    std::map<int, bool> open_sockets, open_files;

private:
    FakeClock& clock_;
};

// Installs fresh doubles and a cleared control record for each test.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the kit as a remote ANSI caller at 2400 bps with no drop file:
    // disable_options bit 0 skips the search, so the test sets the fields.
    void start_remote(uint16_t baud = 2400, bool ansi = true, bool avatar = false);
    void start_local();

    // Runs f, expecting the program to end; returns the errorlevel (-1 if it did not).
    template <typename F>
    int exit_of(F&& f) {
        try {
            f();
        } catch (const ProgramExit& e) {
            return e.errorlevel;
        }
        return -1;
    }

    TextConsole screen;
    FakeKeyboard keys;
    FakeClock clock;
    FakeLine line;
    FakeHost host{clock};
};

// The screen as text rows, for compact expectations: row y without trailing blanks.
std::string screen_row(const TextConsole& c, int y);

// Where two whole screens (cells row by row) first differ, as a message naming
// the cell and both values; empty when they are the same.
std::string first_cell_difference(const Cell* want, const Cell* got, size_t count);

}  // namespace porticora::testing
