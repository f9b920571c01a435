// Waiting, the shell, reports and the end of the program.
#include "kit/platform/real_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <utility>

#include "kit/platform/process_signals.h"
#include "kit/platform/sysop_console.h"

namespace porticora {

std::string host_shell_program(const char* comspec, const char* shell) {
    if (comspec && *comspec) return comspec;
    if (shell && *shell) return shell;
    return "/bin/sh";
}

void RealHost::wait(uint32_t max_ticks, bool wake_on_input) {
    line_.flush();
    view_.redraw();
    // A copy: a source may remove itself or another (a watcher that left).
    for (PollSource* s : std::vector<PollSource*>(sources_)) s->before_wait();
    // Timers fire on tick boundaries: sleep until the tick that is due.
    const uint64_t deadline = clock_.ticks64() + std::max<uint32_t>(max_ticks, 1);
    // The kernel left out what only a watcher needs (the status line's
    // refresh): the first sysop to attach ends the wait, so it is drawn.
    const bool watched = someone_watches();
    std::vector<pollfd> fds;
    // A hang-up seen during the shell: the kernel is to hear of it now, not
    // at its next timer.
    if (std::exchange(call_over_in_shell_, false)) return;
    for (;;) {
        if (signals_termination_requested()) return;
        if (wake_on_input && input_waiting()) return;
        const uint64_t ns = clock_.ns_until(deadline);
        if (ns == 0) return;
        fds.clear();
        int line_slot = -1, key_slot = -1;
        if (wake_on_input) {
            if (const int fd = line_.watch_fd(); fd >= 0) {
                line_slot = static_cast<int>(fds.size());
                fds.push_back({fd, POLLIN | POLLRDHUP, 0});
            }
            if (const int fd = view_.input_fd(); fd >= 0) {
                key_slot = static_cast<int>(fds.size());
                fds.push_back({fd, POLLIN, 0});
            }
        }
        const size_t first_source = fds.size();
        const std::vector<PollSource*> polled = sources_;
        for (PollSource* s : polled) fds.push_back({s->poll_fd(), s->poll_events(), 0});  // fd -1 is skipped
        const timespec ts{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
        const int r = ppoll(fds.data(), fds.size(), &ts, signals_wait_mask());
        if (r < 0) {
            if (errno != EINTR) return;
            keyboard_.pump(true);  // a resize arrives as a signal
            continue;
        }
        if (line_slot >= 0 && fds[static_cast<size_t>(line_slot)].revents) {
            const short seen = fds[static_cast<size_t>(line_slot)].revents;
            const bool arrived = line_.pump(!(seen & (POLLRDHUP | POLLHUP | POLLERR)));
            line_.after_wait(true);
            line_.flush();  // answers to the caller's telnet options
            if (arrived) return;
        } else if (line_slot >= 0) {
            line_.after_wait(false);
        }
        if (r == 0) continue;
        if (key_slot >= 0 && fds[static_cast<size_t>(key_slot)].revents) keyboard_.pump();
        for (size_t i = first_source; i < fds.size(); ++i) {
            PollSource* s = polled[i - first_source];
            // A source may remove another (or itself) from its on_ready.
            if (fds[i].revents && std::find(sources_.begin(), sources_.end(), s) != sources_.end())
                s->on_ready(fds[i].revents);
        }
        if (!watched && someone_watches()) return;
    }
}

bool RealHost::someone_watches() {
    return view_.showing() || sysop_console_watchers() > 0;
}

void RealHost::wait_briefly(int ms) {
    line_.flush();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!line_.has_input() && !signals_termination_requested()) {
        const int fd = line_.watch_fd();
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        if (fd < 0 || left.count() <= 0) return;
        pollfd p{fd, POLLIN, 0};
        const timespec ts{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
        const int r = ppoll(&p, 1, &ts, signals_wait_mask());
        if (r < 0 && errno != EINTR) return;
        if (r > 0 && line_.pump()) return;
    }
}

int64_t RealHost::utc_seconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

bool RealHost::termination_requested() {
    return signals_termination_requested();
}

// Asked while the sysop is in the shell: the call is over when the BBS asked
// the door to end or the caller hung up. What the caller types meanwhile
// stays for the door (which throws it away after the shell); only a full
// receive buffer is emptied, or the caller's next bytes would keep the wait
// from ever resting and hide a hang-up behind them.
bool RealHost::shell_abandoned() {
    if (signals_termination_requested()) return true;
    if (!line_.is_open()) return false;
    line_.pump();
    if (line_.input_full()) {
        while (line_.has_input()) line_.get();
        line_.pump();
    }
    return !line_.status().carrier;
}

namespace {

// Ends a shell the call no longer waits for: SIGHUP to its process group (as
// a terminal hang-up would), SIGKILL to what is left after two seconds.
void end_shell(pid_t pid) {
    ::kill(-pid, SIGHUP);
    ::kill(-pid, SIGCONT);  // a stopped shell would not see the hang-up
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            ::kill(-pid, SIGKILL);  // what it started and left behind
            return;
        }
        ::poll(nullptr, 0, 20);
    }
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The terminal's foreground process group: a shell in a group of its own
// takes it, the door takes it back afterwards (SIGTTOU would stop a door
// that is in the background by then).
void give_terminal_to(int tty, pid_t group) {
    if (tty < 0 || group <= 0) return;
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &old);
    (void)tcsetpgrp(tty, group);  // not this process's terminal: nothing to hand over
    sigaction(SIGTTOU, &old, nullptr);
}

}  // namespace

void RealHost::run_shell() {
    const std::string program = host_shell_program(std::getenv("COMSPEC"), std::getenv("SHELL"));
    line_.flush();
    const int cwd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    view_.redraw();  // the waiting text, as the sysop leaves the door
    const bool on_view = view_.active() && view_.input_fd() >= 0;
    const std::function<bool()> abandon = [this] { return call_over_in_shell_ = shell_abandoned(); };
    bool elsewhere = false;
    if (!on_view)
        for (PollSource* s : std::vector<PollSource*>(sources_))
            if (!elsewhere) elsewhere = s->run_shell(abandon);
    view_.suspend();
    // The shell belongs on the sysop's terminal. With the caller on our
    // standard streams and no terminal of the sysop's, it gets /dev/null:
    // never the caller's line.
    const int view_in = view_.settings().in_fd, view_out = view_.settings().out_fd;
    const int devnull = !on_view && line_.on_standard_streams() ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    const bool can_run = !elsewhere && (on_view || !line_.on_standard_streams() || devnull >= 0);
    const pid_t foreground = on_view ? tcgetpgrp(view_in) : -1;
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    signals_ignore_interactive(true);
    const pid_t pid = can_run ? fork() : -1;
    if (pid == 0) {
        // A group of its own, so that ending it reaches whatever it started.
        setpgid(0, 0);
        if (on_view) give_terminal_to(view_in, getpid());
        signals_reset_for_child();
        if (devnull >= 0) {
            dup2(devnull, 0), dup2(devnull, 1), dup2(devnull, 2);
        } else if (on_view) {
            if (view_in != 0) dup2(view_in, 0);
            if (view_out != 1) dup2(view_out, 1);
            dup2(view_out, 2);
        }
        execvp(argv[0], argv);
        _exit(127);
    }
    if (pid > 0) {
        setpgid(pid, pid);  // either side may get there first
        // The door goes on watching the call: a hang-up or the BBS's request
        // to end is not left waiting until the sysop leaves the shell.
        for (;;) {
            int status;
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR)) break;
            if ((call_over_in_shell_ = shell_abandoned())) {
                end_shell(pid);
                break;
            }
            pollfd p{line_.watch_fd(), POLLIN, 0};
            const timespec tick{0, 50 * 1000 * 1000};
            ppoll(&p, 1, &tick, signals_wait_mask());
        }
        if (on_view) give_terminal_to(view_in, foreground);
    }
    signals_ignore_interactive(false);
    if (devnull >= 0) ::close(devnull);
    if (cwd >= 0) {
        if (fchdir(cwd) != 0) {
            // Nothing to report to: the door goes on wherever it is.
        }
        ::close(cwd);
    }
    view_.redraw();
    keyboard_.discard();
    for (PollSource* s : std::vector<PollSource*>(sources_)) s->after_shell();
}

namespace {

void write_all(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 5000) <= 0) return;
        } else {
            return;
        }
    }
}

}  // namespace

std::string RealHost::local_screen_missing() {
    // A registered source is the sysop console, where a sysop can attach.
    if (view_.active() || !sources_.empty()) return {};
    return "local mode needs a terminal on standard input and output (and PORTICORA_LOCAL not off) or a sysop "
           "console (PORTICORA_SYSOP_SOCKET)";
}

namespace {

bool same_file(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void RealHost::report(std::string_view text) {
    view_.suspend();  // the text would be painted over otherwise
    line_.flush();
    // With the caller on the standard streams the report goes to standard
    // error, and nowhere (the log has it) when that is the caller's too.
    int fd = STDOUT_FILENO;
    if (line_.named_stdio()) {
        if (same_file(STDERR_FILENO, STDIN_FILENO) || same_file(STDERR_FILENO, STDOUT_FILENO)) return;
        fd = STDERR_FILENO;
    }
    write_all(fd, text);
}

void RealHost::log(std::string_view event) {
    const char* path = std::getenv("PORTICORA_LOG");
    if (!path || !*path) return;
    std::string text = log_line(std::time(nullptr), getpid(), event);
    // One write with O_APPEND: nodes sharing a log never interleave inside a line.
    // Made 0666 less the umask, so that a group of node users can share it.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return;
    ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;  // a log that cannot be written must not end the call
    ::close(fd);
}

std::string log_line(std::time_t when, long pid, std::string_view event) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string text = std::string(stamp) + " pid " + std::to_string(pid) + " ";
    for (char c : event) text.push_back(c == '\n' || c == '\r' ? ' ' : c);
    text.push_back('\n');
    return text;
}

void RealHost::give_back() {
    view_.shutdown();
    line_.restore();
}

void RealHost::end(int errorlevel) {
    line_.flush();
    view_.redraw();
    give_back();
    std::exit(errorlevel & 0xFF);
}

std::optional<std::string> RealHost::env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool RealHost::is_open_descriptor(int fd) {
    return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}

bool RealHost::is_open_socket(int fd) {
    struct stat st;
    return is_open_descriptor(fd) && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void RealHost::add_poll_source(PollSource* source) {
    if (source && std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void RealHost::remove_poll_source(PollSource* source) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

}  // namespace porticora
