// The real services, built once from the environment, and the safety net
// that gives the terminal back on every exit path.
#include "kit/platform/real_services.h"

#include <cstdlib>
#include <string>

#include "kit/platform/console_view.h"
#include "kit/platform/line_target.h"
#include "kit/platform/process_signals.h"
#include "kit/platform/real_clock.h"
#include "kit/platform/real_host.h"
#include "kit/platform/real_line.h"
#include "kit/platform/services.h"
#include "kit/platform/sysop_console.h"

namespace porticora {

namespace {

// Never destroyed: the exit handler and late kit calls may still use them.
struct Real {
    TextConsole console;
    RealClock clock;
    ConsoleView view;
    TerminalKeyboard keyboard;
    RealLine line;
    RealHost host;

    Real(double rate, ViewSettings view_settings, LineSettings line_settings)
        : clock(rate),
          view(console, view_settings),
          keyboard(&view),
          line(std::move(line_settings)),
          host(clock, line, view, keyboard) {}
};

Real* g_real = nullptr;

// The caller's line named by the setting is the terminal of the standard
// streams: the view must not start at all.
bool line_is_our_terminal(const std::optional<std::string>& setting) {
    const std::optional<LineTarget> target = setting ? line_target_parse(*setting) : std::nullopt;
    return target && (line_target_is_terminal_of(*target, 0) || line_target_is_terminal_of(*target, 1));
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

void give_back_at_exit() {
    if (g_real) g_real->host.give_back();
}

}  // namespace

void install_real_platform() {
    if (g_real) return;
    // Before the terminal is set up, so curses leaves these signals to us.
    signals_install();

    const double rate = clock_parse_rate(env("PORTICORA_CLOCK_RATE").value_or("1")).value_or(1.0);
    LineSettings line_settings{env("PORTICORA_LINE"), env("PORTICORA_TELNET")};
    ViewSettings view_settings;
    // With the caller on the standard streams the view never touches them.
    view_settings.enabled =
        env("PORTICORA_LOCAL").value_or("auto") != "off" && !line_is_our_terminal(line_settings.line);

    g_real = new Real(rate, view_settings, std::move(line_settings));
    Real& r = *g_real;
    r.line.on_open = [&r](int in_fd, int out_fd) {
        if (r.view.on_terminal_of(in_fd) || r.view.on_terminal_of(out_fd)) r.view.disable();
    };
    r.line.on_block = [&r] { r.view.redraw(); };
    // The wait for a listen: caller says so on the local screen, and the
    // sysop's Alt-H or Ctrl-C ends it; the line goes once a caller came.
    r.line.on_listening = [&r](const std::string& where) {
        TextConsole& c = r.console;
        const uint8_t attr = c.attribute();
        c.gotoxy(1, 1);
        c.textattr(0x07);
        if (!where.empty()) {
            const std::string text =
                "Waiting for a caller on " + where.substr(where.find(':') + 1) + " - Alt-H or Ctrl-C gives up";
            c.cputs(text.substr(0, 79));
        } else {
            c.clreol();
            c.gotoxy(1, 1);
        }
        c.textattr(attr);
        r.view.redraw();
    };
    r.line.key_fd = [&r] { return r.view.input_fd(); };
    r.line.sysop_gives_up = [&r] {
        r.keyboard.pump();
        bool give_up = false;
        while (r.keyboard.queued()) {
            const uint16_t code = r.keyboard.read_key();
            if (code == 0x2300 || (code & 0xFF) == 0x03) give_up = true;  // Alt-H, Ctrl-C
        }
        return give_up;
    };
    services() = Services{&r.console, &r.keyboard, &r.clock, &r.line, &r.host};
    std::atexit(give_back_at_exit);
    sysop_console_start_from_env();
}

void add_poll_source(PollSource* source) {
    if (g_real) g_real->host.add_poll_source(source);
}

void remove_poll_source(PollSource* source) {
    if (g_real) g_real->host.remove_poll_source(source);
}

void inject_key(uint16_t code) {
    if (g_real) g_real->keyboard.inject(code);
}

}  // namespace porticora
