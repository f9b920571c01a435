// The sysop's terminal: a view that mirrors the in-memory local screen with
// ncursesw (code page 437 as Unicode, PC colours, only changed cells drawn),
// and the keyboard that reads its keys as PC key codes. Both start on first
// use and stay headless when there is no terminal for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "kit/platform/frame.h"
#include "kit/platform/services.h"

typedef struct screen SCREEN;

namespace porticora {

struct ViewSettings {
    bool enabled = true;  // PORTICORA_LOCAL is not "off" and the line is not on these streams
    int in_fd = 0, out_fd = 1;
    int escape_delay_ms = 25;  // how long a lone Esc waits for the rest of a key sequence
};

class ConsoleView {
public:
    ConsoleView(const TextConsole& console, ViewSettings settings) : console_(console), settings_(settings) {}
    ~ConsoleView() { shutdown(); }
    ConsoleView(const ConsoleView&) = delete;
    ConsoleView& operator=(const ConsoleView&) = delete;

    // Starts the view when it can; true while it shows on a terminal.
    bool active();
    // Shows the screen now or will at its first redraw; starts nothing.
    bool showing() const;
    // Brings the terminal up to date with the screen model.
    void redraw();
    // Gives the terminal back for a while (the shell, a report); the next
    // redraw takes it again and paints everything.
    void suspend();
    // Gives the terminal back for good.
    void shutdown();
    // The first `rows` rows of the screen as they are now, to be written as
    // text on the terminal's own screen when the view gives it back for good
    // (its alternate screen goes with it). Nothing while it shows nothing.
    void keep_text(int rows);
    // The terminal is the caller's line after all, or went away: headless.
    void disable();
    // True when fd is the terminal the view uses.
    bool on_terminal_of(int fd) const;
    // The descriptor keys arrive on, while active and not suspended; else -1.
    int input_fd() const;
    // The terminal's fds the view was given (for a child process).
    const ViewSettings& settings() const { return settings_; }

    // Reads every key waiting, as PC codes, without blocking.
    void read_keys(std::deque<uint16_t>& out);
    // Throws away keys typed so far.
    void discard_input();

private:
    enum class State : uint8_t { NotStarted, Active, Suspended, Off };
    bool start();
    void choose_colours();
    void draw_cell(int x, int y, const Cell& c);
    void resized();
    // The PC's screen; a terminal one row short (80x24, what most open at)
    // shows all but its last row: the window and the status line's first row,
    // which is also where F9's help goes.
    static constexpr int kCols = 80, kRows = 25, kFewestRows = 24;
    bool too_small() const;
    void draw_edge();

    const TextConsole& console_;
    ViewSettings settings_;
    State state_ = State::NotStarted;
    SCREEN* screen_ = nullptr;
    void* in_file_ = nullptr;   // FILE*
    void* out_file_ = nullptr;  // FILE*
    Frame shown_;
    bool shown_valid_ = false;
    uint64_t generation_seen_ = 0;
    uint32_t bells_seen_ = 0;
    int colour_mode_ = 0;  // 0 none, 8, 16 colours
    bool unicode_ = false;
    std::string kept_text_;
};

// Keys from the sysop's terminal and from any other source (injected), in
// the order they came.
class TerminalKeyboard : public Keyboard {
public:
    explicit TerminalKeyboard(ConsoleView* view) : view_(view) {}
    bool key_waiting() override;
    uint16_t read_key() override;
    void inject(uint16_t code) { queue_.push_back(code); }
    bool queued() const { return !queue_.empty(); }
    // Reads the terminal's waiting keys into the queue; `signalled` after a
    // wait was interrupted by a signal (a window resize).
    void pump(bool signalled = false);
    // Throws away everything typed so far.
    void discard();

private:
    ConsoleView* view_;
    std::deque<uint16_t> queue_;
    std::chrono::steady_clock::time_point next_look_{};  // the terminal's next poll
};

}  // namespace porticora
