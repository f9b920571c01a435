// The process around the kit on Linux: waiting in ppoll on the line and the
// sysop's keyboard, the sysop's shell, start-up reports and the program end.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "kit/platform/console_view.h"
#include "kit/platform/real_clock.h"
#include "kit/platform/real_line.h"
#include "kit/platform/real_services.h"
#include "kit/platform/services.h"

namespace porticora {

class RealHost : public Host {
public:
    RealHost(RealClock& clock, RealLine& line, ConsoleView& view, TerminalKeyboard& keyboard)
        : clock_(clock), line_(line), view_(view), keyboard_(keyboard) {}

    void wait(uint32_t max_ticks, bool wake_on_input) override;
    void wait_briefly(int ms) override;
    int64_t utc_seconds() override;
    bool termination_requested() override;
    void run_shell() override;
    std::string local_screen_missing() override;
    void local_view_off() override { view_.disable(); }
    void keep_last_screen(int rows) override { view_.keep_text(rows); }
    bool someone_watches() override;
    void report(std::string_view text) override;
    void log(std::string_view event) override;
    [[noreturn]] void end(int errorlevel) override;
    std::optional<std::string> env(const char* name) override;
    bool is_open_socket(int fd) override;
    bool is_open_descriptor(int fd) override;

    void add_poll_source(PollSource* source);
    void remove_poll_source(PollSource* source);
    // Gives the terminal and the line's settings back (exit paths).
    void give_back();

private:
    bool shell_abandoned();
    bool input_waiting() const { return keyboard_.queued() || line_.has_input(); }

    RealClock& clock_;
    RealLine& line_;
    ConsoleView& view_;
    TerminalKeyboard& keyboard_;
    std::vector<PollSource*> sources_;
    bool call_over_in_shell_ = false;  // the shell was ended for a hang-up or a signal
};

// One line of the sysop's log: UTC time, pid, the event (line ends in it
// become blanks, so an event is always one line), then a line end.
std::string log_line(std::time_t when, long pid, std::string_view event);

// The program for the sysop's shell: COMSPEC, else SHELL, else /bin/sh
// (empty values are skipped).
std::string host_shell_program(const char* comspec, const char* shell);

}  // namespace porticora
