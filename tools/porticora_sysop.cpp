// porticora-sysop: attaches the sysop's terminal to a running door's sysop
// console. Shows the door's local screen (status line included) and sends
// the keys typed here as the door's local keys.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/platform/sysop_console.h"
#include "tools/sysop_keys.h"

namespace {

using namespace porticora;

constexpr char kDetach = 0x1D;  // Ctrl-]
constexpr char kTake = 0x14;    // Ctrl-T
constexpr int kEscapeDelayMs = 25;

const char kUsage[] =
    "usage: porticora-sysop [SOCKET]\n"
    "\n"
    "Attaches this terminal to a door started with PORTICORA_SYSOP_SOCKET=SOCKET\n"
    "(default: the value of PORTICORA_SYSOP_SOCKET here). The door's local screen\n"
    "and status line show here, and keys typed here are the sysop's local keys:\n"
    "Alt-C chat, Alt-H hang up, Alt-J shell, Up/Down more/less time, F9 help...\n"
    "\n"
    "  Ctrl-]   detach (the call goes on)\n"
    "  Ctrl-T   take the keyboard, when another sysop is typing\n"
    "\n"
    "Several sysops may watch one door; the keys of one of them are taken at a\n"
    "time. The terminal should be 80x25 or larger (80x26 shows this program's\n"
    "own line at the bottom).\n";

termios g_saved;
bool g_raw = false;
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_resized = 0;

void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = ::write(fd, s.data(), s.size());
        if (n > 0) {
            s.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

void restore_terminal() {
    if (!g_raw) return;
    write_all(STDOUT_FILENO, "\x1b[0m\x1b[?1049l");
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    g_raw = false;
}

bool enter_raw() {
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
    termios raw = g_saved;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return false;
    g_raw = true;
    static const bool registered = std::atexit(restore_terminal) == 0;
    (void)registered;
    // The alternate screen keeps the sysop's own terminal contents safe.
    write_all(STDOUT_FILENO, "\x1b[?1049h\x1b[0m\x1b[H\x1b[2J");
    return true;
}

void on_stop(int) {
    g_stop = 1;
}
void on_resize(int) {
    g_resized = 1;
}

void install_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = on_resize;
    sigaction(SIGWINCH, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int terminal_rows() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
    return ws.ws_row;
}

// Set while the terminal is smaller than the door's screen: the screen is
// not drawn then (a clipped screen misleads), and the last line says why.
bool g_too_small = false;

// The door's screen is 80x25 at the top left. A wider terminal gets a line
// along its right edge (the bottom edge is this program's own line); a
// smaller one says what it needs. Called on a cleared terminal.
void draw_edge() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) {
        g_too_small = false;
        return;
    }
    g_too_small = ws.ws_col < 80 || ws.ws_row < 25;
    std::string out = "\x1b[0m";
    if (g_too_small) {
        const std::string text =
            "Local view needs 80x25 (now " + std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) + ")";
        out += "\x1b[" + std::to_string(ws.ws_row) + ";1H\x1b[7m" + text.substr(0, ws.ws_col) + "\x1b[0m";
    } else if (ws.ws_col > 80) {
        for (int y = 1; y <= 25; ++y) out += "\x1b[" + std::to_string(y) + ";81H\u2502";
    }
    write_all(STDOUT_FILENO, out);
}

// This program's own line under the door's screen, and the window title.
void show_role(bool typing) {
    const char* text = typing ? " porticora-sysop: your keys go to the door  |  Ctrl-] detach "
                              : " porticora-sysop: watching  |  Ctrl-T take the keyboard  |  Ctrl-] detach ";
    std::string out = "\x1b]2;porticora-sysop: ";
    out += typing ? "typing" : "watching";
    out += '\a';
    if (terminal_rows() >= 26 && !g_too_small) {
        out +=
            "\x1b"
            "7\x1b[26;1H\x1b[0;7m";
        out += text;
        out +=
            "\x1b[0m\x1b[K\x1b"
            "8";
    }
    write_all(STDOUT_FILENO, out);
}

// The sysop's shell, asked for by a door that has no terminal of its own:
// the program named by COMSPEC, else SHELL, else /bin/sh, started directly
// in the door's working directory, on this terminal given back for it.
void run_shell(pid_t door, int sock) {
    restore_terminal();
    const char* comspec = std::getenv("COMSPEC");
    const char* shell = std::getenv("SHELL");
    std::string program = comspec && *comspec ? comspec : shell && *shell ? shell : "/bin/sh";
    std::fprintf(stderr, "porticora-sysop: the door waits while you are in %s; leave it to go back\n", program.c_str());
    struct sigaction ignore {
    }, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // a group of its own, so that a hang-up reaches all it started
        signal(SIGTTOU, SIG_IGN);
        (void)tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGWINCH, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        if (door > 0) {
            const std::string cwd = "/proc/" + std::to_string(door) + "/cwd";
            if (chdir(cwd.c_str()) != 0) {
                // Not reachable from here: the shell starts where this program runs.
            }
        }
        char* argv[] = {program.data(), nullptr};
        execvp(argv[0], argv);
        std::fprintf(stderr, "porticora-sysop: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(127);
    }
    if (pid > 0) {
        setpgid(pid, pid);
        // A door that has gone (the call ended meanwhile) no longer waits for
        // this shell: it gets the hang-up a closed terminal would give it.
        bool ended = false;
        for (int hung_up_ms = -1; !ended;) {
            const pid_t r = waitpid(pid, nullptr, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR)) break;
            if (hung_up_ms < 0) {
                pollfd p{sock, 0, 0};
                if (poll(&p, 1, 50) > 0 && (p.revents & (POLLHUP | POLLERR))) {
                    kill(-pid, SIGHUP);
                    kill(-pid, SIGCONT);
                    hung_up_ms = 0;
                }
            } else {
                poll(nullptr, 0, 20);
                hung_up_ms += 20;
                if (hung_up_ms >= 2000) {
                    kill(-pid, SIGKILL);
                    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                    }
                    ended = true;
                }
            }
        }
        if (foreground > 0) {  // the terminal back from the shell's group
            struct sigaction old_ttou {};
            sigaction(SIGTTOU, &ignore, &old_ttou);
            (void)tcsetpgrp(STDIN_FILENO, foreground);
            sigaction(SIGTTOU, &old_ttou, nullptr);
        }
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    enter_raw();
}

int connect_to(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// The door at the other end of the console, so the shell can start where it
// runs; 0 when the socket does not say.
pid_t door_of(int sock) {
    ucred door{};
    socklen_t cred_len = sizeof door;
    return getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &door, &cred_len) == 0 ? door.pid : 0;
}

// What the command line asks for: the console to attach to, or (status >= 0)
// an answer already given.
struct Request {
    std::string path;
    int status = -1;
};

Request read_arguments(int argc, char** argv) {
    Request req;
    if (argc > 1) {
        const std::string_view a = argv[1];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            req.status = 0;
            return req;
        }
        if (a == "--version") {
            std::fputs("porticora-sysop " PORTICORA_VERSION "\n", stdout);
            req.status = 0;
            return req;
        }
        req.path = argv[1];
    } else if (const char* env = std::getenv("PORTICORA_SYSOP_SOCKET")) {
        req.path = env;
    }
    if (req.path.empty() || argc > 2) {
        std::fputs(kUsage, stderr);
        req.status = 2;
    }
    return req;
}

// One attachment to a door's console: the door's screen drawn here, the
// sysop's keys sent there while this terminal has the keyboard.
class Session {
public:
    Session(int sock, pid_t door) : sock_(sock), door_(door) {}

    // Until the door closes the console, the sysop detaches or leaves, or a
    // signal stops this program; the line to leave on the terminal then.
    const char* run() {
        while (!g_stop) {
            if (g_resized) redraw();
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {sock_, POLLIN, 0}};
            const int r = poll(fds, 2, keys_.pending() ? kEscapeDelayMs : -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (r == 0) {
                // A lone escape, or the start of a sequence that never came whole.
                std::vector<TermKey> done;
                keys_.timeout(done);
                send_keys(done);
                continue;
            }
            if (fds[1].revents && !from_door()) break;
            if (fds[0].revents && !from_sysop()) break;
        }
        return farewell_;
    }

private:
    void redraw() {
        g_resized = 0;
        write_all(STDOUT_FILENO, "\x1b[0m\x1b[2J");
        draw_edge();
        write_all(sock_, sysop_wire::encode(sysop_wire::kFullScreen, ""));
        show_role(typing_);
    }

    void send_keys(const std::vector<TermKey>& keys) {
        if (!typing_) return;
        for (uint16_t code : attach::keys_to_pc(keys)) write_all(sock_, sysop_wire::encode_key(code));
    }

    // The door's messages; false when it has closed the console.
    bool from_door() {
        const ssize_t n = ::read(sock_, buf_, sizeof buf_);
        if (n <= 0 && !(n < 0 && errno == EINTR)) return false;
        if (n > 0) messages_.feed(buf_, static_cast<size_t>(n));
        std::string screen;
        // Screen bytes before a shell or a change of role are drawn before it.
        auto draw = [&] {
            if (!g_too_small) write_all(STDOUT_FILENO, screen);
            screen.clear();
        };
        while (auto m = messages_.next()) {
            if (m->type == sysop_wire::kScreen) {
                screen += m->payload;
            } else if (m->type == sysop_wire::kShell) {
                draw();
                run_shell(door_, sock_);
                draw_edge();
                write_all(sock_, sysop_wire::encode(sysop_wire::kShellDone, "") +
                                     sysop_wire::encode(sysop_wire::kFullScreen, ""));
                show_role(typing_);
            } else if (m->type == sysop_wire::kRole && m->payload.size() == 1) {
                draw();
                typing_ = m->payload[0] == 1;
                show_role(typing_);
            }
        }
        draw();
        return true;
    }

    // The sysop's keys, with this program's own two taken out; false when the
    // sysop detaches or the terminal is gone.
    bool from_sysop() {
        const ssize_t n = ::read(STDIN_FILENO, buf_, sizeof buf_);
        if (n <= 0 && !(n < 0 && errno == EINTR)) {
            farewell_ = "";
            return false;
        }
        std::vector<TermKey> typed;
        size_t from = 0;
        bool detach = false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf_[i] == kDetach) {
                keys_.feed(buf_ + from, static_cast<size_t>(i) - from, typed);
                detach = true;
                break;
            }
            if (buf_[i] == kTake && !typing_) {
                keys_.feed(buf_ + from, static_cast<size_t>(i) - from, typed);
                from = static_cast<size_t>(i) + 1;
                write_all(sock_, sysop_wire::encode(sysop_wire::kTake, ""));
            }
        }
        if (!detach && n > 0) keys_.feed(buf_ + from, static_cast<size_t>(n) - from, typed);
        send_keys(typed);
        if (detach) {
            farewell_ = "porticora-sysop: detached; the call goes on\n";
            return false;
        }
        return true;
    }

    const int sock_;
    const pid_t door_;
    sysop_wire::Decoder messages_;
    attach::TermKeyDecoder keys_;
    bool typing_ = false;
    const char* farewell_ = "porticora-sysop: the door has closed the console (the call is over)\n";
    char buf_[8192];
};

}  // namespace

int main(int argc, char** argv) {
    const Request req = read_arguments(argc, argv);
    if (req.status >= 0) return req.status;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "porticora-sysop: needs a terminal\n");
        return 2;
    }
    const int sock = connect_to(req.path);
    if (sock < 0) {
        std::fprintf(stderr, "porticora-sysop: cannot attach to %s: %s\n", req.path.c_str(), std::strerror(errno));
        return 1;
    }
    const pid_t door = door_of(sock);
    install_signals();
    if (!enter_raw()) {
        std::fprintf(stderr, "porticora-sysop: cannot set up the terminal: %s\n", std::strerror(errno));
        return 1;
    }
    draw_edge();
    const char* farewell = Session(sock, door).run();
    ::close(sock);
    restore_terminal();
    std::fputs(g_stop ? "" : farewell, stderr);
    return 0;
}
