// The ncursesw view and keyboard of the sysop's terminal.
#include "kit/platform/console_view.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "kit/platform/cp437.h"
#include "kit/platform/keymap.h"
#include "kit/platform/real_clock.h"

namespace porticora {

namespace {

bool codeset_is_utf8() {
    const char* cs = nl_langinfo(CODESET);
    return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// Only the character type follows the environment: numbers and messages in
// the door's output must not change with the sysop's locale.
bool use_unicode_locale() {
    if (codeset_is_utf8()) return true;
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = before ? before : "C";
    if (std::setlocale(LC_CTYPE, "") && codeset_is_utf8()) return true;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") && codeset_is_utf8()) return true;
    std::setlocale(LC_CTYPE, saved.c_str());
    return false;
}

// Colour pair numbers put PC light grey on black (the terminal's usual
// default) at pair 0: pair = (fg ^ 7) * 8 + bg.
short pair_for(int fg, int bg) {
    return static_cast<short>((fg ^ 7) * 8 + bg);
}

}  // namespace

bool ConsoleView::active() {
    if (state_ == State::NotStarted) start();
    return state_ == State::Active || state_ == State::Suspended;
}

bool ConsoleView::showing() const {
    return state_ == State::Active || state_ == State::Suspended || (state_ == State::NotStarted && settings_.enabled);
}

bool ConsoleView::start() {
    state_ = State::Off;
    if (!settings_.enabled || !isatty(settings_.in_fd) || !isatty(settings_.out_fd)) return false;
    const char* term = std::getenv("TERM");
    if (!term || !*term) return false;
    unicode_ = use_unicode_locale();
    const int in = fcntl(settings_.in_fd, F_DUPFD_CLOEXEC, 3);
    const int out = fcntl(settings_.out_fd, F_DUPFD_CLOEXEC, 3);
    FILE* in_file = in >= 0 ? fdopen(in, "r") : nullptr;
    FILE* out_file = out >= 0 ? fdopen(out, "w") : nullptr;
    if (!in_file || !out_file) {
        if (in_file)
            std::fclose(in_file);
        else if (in >= 0)
            ::close(in);
        if (out_file)
            std::fclose(out_file);
        else if (out >= 0)
            ::close(out);
        return false;
    }
    set_escdelay(settings_.escape_delay_ms);
    screen_ = newterm(nullptr, out_file, in_file);
    if (!screen_) {
        std::fclose(in_file);
        std::fclose(out_file);
        return false;
    }
    in_file_ = in_file;
    out_file_ = out_file;
    set_term(screen_);
    set_escdelay(settings_.escape_delay_ms);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    curs_set(1);
    choose_colours();
    state_ = State::Active;
    shown_valid_ = false;
    bells_seen_ = console_.bells();
    redraw();
    return true;
}

void ConsoleView::choose_colours() {
    colour_mode_ = 0;
    if (!has_colors() || start_color() != OK) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 128)
        colour_mode_ = 16;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
        colour_mode_ = 8;
    else
        return;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int fg = 0; fg < colour_mode_; ++fg)
        for (int bg = 0; bg < 8; ++bg)
            if (short pair = pair_for(fg, bg)) init_pair(pair, static_cast<short>(fg), static_cast<short>(bg));
}

void ConsoleView::draw_cell(int x, int y, const Cell& c) {
    if (y > LINES || x > COLS) return;
    if (too_small() && y == LINES) return;  // that line says the terminal is too small
    const TermColours colours = pc_attr_colours(c.attr);
    attr_t attrs = colours.blink ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (colour_mode_ == 16) {
        pair = pair_for(colours.fg, colours.bg);
    } else {
        if (colours.fg & 8) attrs |= A_BOLD;
        if (colour_mode_ == 8)
            pair = pair_for(colours.fg & 7, colours.bg);
        else if (colours.bg != 0 && (colours.fg & 7) == 0)
            attrs |= A_REVERSE;
    }
    char32_t glyph = cp437_to_unicode(c.ch);
    if (!unicode_ && glyph >= 0x80) glyph = c.ch == 0xFF ? ' ' : '?';
    wchar_t text[2] = {static_cast<wchar_t>(glyph), L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, y - 1, x - 1, &cc);
}

void ConsoleView::redraw() {
    if (!active()) return;
    if (state_ == State::Suspended) {
        reset_prog_mode();
        clearok(curscr, TRUE);
        state_ = State::Active;
        shown_valid_ = false;
    }
    if (shown_valid_ && console_.generation() == generation_seen_ && console_.bells() == bells_seen_) return;
    generation_seen_ = console_.generation();
    if (!shown_valid_) draw_edge();
    const Frame now = frame_capture(console_);
    for (const CellRun& run : frame_changed_runs(shown_valid_ ? &shown_ : nullptr, now, 0))
        for (int x = run.first; x <= run.last; ++x) draw_cell(x, run.row, now.at(x, run.row));
    if (now.cursor_y <= LINES && now.cursor_x <= COLS) wmove(stdscr, now.cursor_y - 1, now.cursor_x - 1);
    if (console_.bells() != bells_seen_) {
        bells_seen_ = console_.bells();
        beep();
    }
    shown_ = now;
    shown_valid_ = true;
    wrefresh(stdscr);
}

bool ConsoleView::too_small() const {
    return LINES < kFewestRows || COLS < kCols;
}

// The view is the PC's 80x25 screen at the top left. A larger terminal gets a
// line along its right and bottom edge, so the sysop sees where the screen
// ends; one of 24 rows shows the first 24 (the status line's second row goes);
// a smaller one says on its last line that it cannot show it all.
void ConsoleView::draw_edge() {
    if (too_small()) {
        const std::string text =
            "Local view needs 80x25 (now " + std::to_string(COLS) + "x" + std::to_string(LINES) + ")";
        wattrset(stdscr, A_REVERSE);
        mvwaddnstr(stdscr, LINES - 1, 0, text.c_str(), COLS);
        wclrtoeol(stdscr);
        wattrset(stdscr, A_NORMAL);
        return;
    }
    wattrset(stdscr, A_NORMAL);
    if (COLS > kCols) mvwvline_set(stdscr, 0, kCols, WACS_VLINE, LINES < kRows ? LINES : kRows);
    if (LINES > kRows) mvwhline_set(stdscr, kRows, 0, WACS_HLINE, kCols);
    if (COLS > kCols && LINES > kRows) mvwadd_wch(stdscr, kRows, kCols, WACS_LRCORNER);
}

void ConsoleView::resized() {
    clearok(curscr, TRUE);
    werase(stdscr);
    shown_valid_ = false;
    redraw();
}

void ConsoleView::suspend() {
    if (state_ != State::Active) return;
    endwin();
    state_ = State::Suspended;
}

void ConsoleView::keep_text(int rows) {
    kept_text_.clear();
    if (state_ != State::Active && state_ != State::Suspended) return;
    const Frame now = frame_capture(console_);
    std::string text, line;
    for (int y = 1; y <= rows && y <= kRows; ++y) {
        line.clear();
        for (int x = 1; x <= kCols; ++x) {
            const uint8_t ch = now.at(x, y).ch;
            const char32_t glyph = cp437_to_unicode(ch);
            if (unicode_)
                utf8_append(line, glyph);
            else
                line.push_back(glyph < 0x80 ? static_cast<char>(glyph) : ch == 0xFF ? ' ' : '?');
        }
        line.erase(line.find_last_not_of(' ') + 1);
        // Blank rows above the text are left out; those below it too.
        if (!line.empty() || !text.empty()) text += line + "\r\n";
    }
    while (text.ends_with("\r\n\r\n")) text.resize(text.size() - 2);
    kept_text_ = text;
}

void ConsoleView::shutdown() {
    if (screen_) {
        if (state_ == State::Active) endwin();
        if (!kept_text_.empty()) {
            std::fputs(kept_text_.c_str(), static_cast<FILE*>(out_file_));
            std::fflush(static_cast<FILE*>(out_file_));
            kept_text_.clear();
        }
        delscreen(screen_);
        screen_ = nullptr;
        std::fclose(static_cast<FILE*>(in_file_));
        std::fclose(static_cast<FILE*>(out_file_));
        in_file_ = out_file_ = nullptr;
    }
    state_ = State::Off;
}

void ConsoleView::disable() {
    shutdown();
}

bool ConsoleView::on_terminal_of(int fd) const {
    if (!isatty(fd)) return false;
    struct stat a, b;
    if (fstat(fd, &a) != 0) return false;
    for (int own : {settings_.in_fd, settings_.out_fd})
        if (fstat(own, &b) == 0 && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev) return true;
    return false;
}

int ConsoleView::input_fd() const {
    return state_ == State::Active ? settings_.in_fd : -1;
}

void ConsoleView::read_keys(std::deque<uint16_t>& out) {
    if (!active() || state_ != State::Active) return;
    // An Esc that the terminal did not follow within the escape delay is the
    // Esc key; one followed at once is Alt (meta sent as an Esc prefix).
    bool after_esc = false;
    wint_t wc = 0;
    for (int r; (r = wget_wch(stdscr, &wc)) != ERR;) {
        TermKey key;
        if (r == KEY_CODE_YES) {
            if (wc == KEY_RESIZE) {
                resized();
                continue;
            }
            key = keymap_from_curses(static_cast<int>(wc), keyname(static_cast<int>(wc)));
            if (key.name == KeyName::None) continue;
        } else if (wc == 0x1B) {
            if (after_esc) out.push_back(0x011B);  // Esc, Esc
            after_esc = true;
            continue;
        } else {
            key.ch = static_cast<char32_t>(wc);
        }
        key.alt = key.alt || after_esc;
        after_esc = false;
        if (auto code = keymap_to_pc(key)) out.push_back(*code);
    }
    if (after_esc) out.push_back(0x011B);
}

void ConsoleView::discard_input() {
    if (state_ != State::Active) return;
    std::deque<uint16_t> dropped;
    read_keys(dropped);
    flushinp();
}

bool TerminalKeyboard::key_waiting() {
    // The kernel asks on every run, once per line of a display file; a poll
    // of the terminal each time cost more than drawing the line. A key is
    // seen within a millisecond, and a waiting door polls the terminal itself.
    if (queue_.empty() && view_ && view_->active()) {
        const auto now = coarse_now();
        if (now >= next_look_) {
            next_look_ = now + std::chrono::milliseconds(1);
            pump();
        }
    }
    return !queue_.empty();
}

uint16_t TerminalKeyboard::read_key() {
    if (queue_.empty()) return 0;
    const uint16_t code = queue_.front();
    queue_.pop_front();
    return code;
}

void TerminalKeyboard::pump(bool signalled) {
    if (!view_ || !view_->active()) return;
    const int fd = view_->input_fd();
    if (fd < 0) return;
    // The kernel asks on every pass: look before asking curses to read. After
    // a signal, curses may hold a resize to report though nothing was typed.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 && !signalled) return;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        view_->disable();  // the sysop's terminal went away
        return;
    }
    view_->read_keys(queue_);
}

void TerminalKeyboard::discard() {
    queue_.clear();
    if (view_) view_->discard_input();
}

}  // namespace porticora
