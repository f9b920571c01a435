// Whole-program tests in a real terminal: a private tmux server runs one
// program in an 80-column window; the test reads the window back and types
// into it. And the caller's end of a TCP line, for doors that cannot get a
// descriptor from the test because tmux starts them.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace porticora::sysop_test {

using SteadyClock = std::chrono::steady_clock;

inline int ms_left(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Runs a program without a shell; its standard output, and whether it exited 0.
inline bool run_program(const std::vector<std::string>& args, std::string* out = nullptr) {
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    ::close(pipefd[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out) *out = std::move(text);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Tmux {
public:
    static bool available() { return run_program({"tmux", "-V"}); }

    // Starts `command` (run by the shell) in a new window of cols x rows.
    Tmux(const std::string& command, int cols = 80, int rows = 25)
        : server_("porticora-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter())) {
        started_ = tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows),
                         "-s", "t", command});
        tmux({"set-option", "-g", "remain-on-exit", "off"});
    }
    ~Tmux() { tmux({"kill-server"}); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    bool started() const { return started_; }
    bool alive() { return tmux({"has-session", "-t", "t"}); }

    // The window as text rows; with escapes, colours and attributes too.
    std::string capture(bool escapes = false) {
        std::string out;
        std::vector<std::string> args = {"tmux", "-L", server_, "capture-pane", "-p", "-t", "t"};
        if (escapes) args.push_back("-e");
        run_program(args, &out);
        return out;
    }
    // Polls the window until it shows text; false when it never does.
    bool wait_for(std::string_view text, int timeout_ms = 30000) {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
        do {
            if (capture().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (ms_left(deadline) > 0);
        return false;
    }
    bool wait_gone(int timeout_ms = 30000) {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
        while (alive()) {
            if (ms_left(deadline) == 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // tmux key names: "M-c", "Escape", "Enter", "C-]".
    void key(const std::string& name) { tmux({"send-keys", "-t", "t", name}); }
    // Literal text, one key per character.
    void type(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    bool tmux(std::initializer_list<std::string> rest) {
        std::vector<std::string> args = {"tmux", "-L", server_};
        args.insert(args.end(), rest.begin(), rest.end());
        return run_program(args);
    }
    std::string server_;
    bool started_ = false;
};

// The caller on a TCP connection to a door in listen: mode.
class TcpCaller {
public:
    ~TcpCaller() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Retries until the door listens.
    bool connect(int port, int timeout_ms = 30000) {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
        do {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                fd_ = fd;
                return true;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (ms_left(deadline) > 0);
        return false;
    }
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }
    // The bytes from the last read's end up to and including `expected`;
    // empty when it did not come in time.
    std::string read_until(std::string_view expected, int timeout_ms = 30000) {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const size_t at = received_.find(expected, taken_);
            if (at != std::string::npos) {
                std::string got = received_.substr(taken_, at + expected.size() - taken_);
                taken_ = at + expected.size();
                return got;
            }
            pollfd p{fd_, POLLIN, 0};
            if (ms_left(deadline) == 0 || ::poll(&p, 1, ms_left(deadline)) <= 0) return {};
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return {};
            received_.append(buf, static_cast<size_t>(n));
        }
    }
    const std::string& received() const { return received_; }

private:
    int fd_ = -1;
    std::string received_;
    size_t taken_ = 0;
};

}  // namespace porticora::sysop_test
