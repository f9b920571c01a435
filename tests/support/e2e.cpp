// The end-to-end harness: scratch node directories, the door started as a BBS
// starts it, and the caller's end of its line.
#include "tests/support/e2e.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace porticora::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because a negative poll timeout would wait without end.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Reads what is there without blocking; false once the other side has closed.
bool read_available(int fd, std::string& into) {
    // Loops until EAGAIN, so fd must be non-blocking or this blocks once the data runs out.
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // A zero read (end of stream) or any other error both report the other side as gone.
        return false;  // end of stream or a reset connection
    }
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The backslash is escaped too, so "\x1B" in a message always means one escaped byte and never a
// typed backslash.
std::string printable(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        }
    }
    return out;
}

}  // namespace

const char* quorix_binary() {
    // QUORIX_BINARY is a macro the build defines for this target.
    return QUORIX_BINARY;
}

// Twelve lines in fixed order, each ending in CR LF; rate 38400 gives "38400 BAUD,N,8,1" and ansi
// true gives "1".
std::string dorinfo1(const DorinfoCaller& c) {
    const std::string lines[] = {c.bbs,
                                 c.sysop_first,
                                 c.sysop_last,
                                 c.port,
                                 std::to_string(c.rate) + " BAUD,N,8,1",
                                 "0",
                                 c.first,
                                 c.last,
                                 c.city,
                                 c.ansi ? "1" : "0",
                                 std::to_string(c.security),
                                 std::to_string(c.minutes)};
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// Binding to port 0 lets the kernel pick a free port, read back by getsockname; the socket is
// closed, so the port is only free when asked, and 0 comes back if bind or getsockname fails.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

Door::Door() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorix-e2e-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside tmpl's own buffer; on failure dir_ stays empty, and the
    // destructor then removes nothing.
    if (::mkdtemp(tmpl.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a scratch directory: " << std::strerror(errno);
        return;
    }
    dir_ = tmpl;
}

// owns_dir_ false keeps the destructor from removing a directory other doors use.
Door::Door(const std::string& shared_dir) : dir_(shared_dir), owns_dir_(false) {}

Door::~Door() {
    // Only a process not yet reaped is killed, so a stored status means the pid may already belong
    // to another process.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (line_ >= 0) ::close(line_);
    if (output_ >= 0) ::close(output_);
    std::error_code ec;
    if (owns_dir_ && !dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void Door::write_file(const std::string& name, std::string_view bytes) {
    std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file is nullopt, an empty one is an empty string.
std::optional<std::string> Door::read_file(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Door::start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    int sv[2], out[2];
    // Both pairs are close-on-exec so the child keeps only the copies dup2 puts on descriptors 0
    // to 3, as dup2's new descriptor has that flag cleared.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "socketpair/pipe: " << std::strerror(errno);
        return;
    }
    // Environment and arguments are made before the fork.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        // The tester's own settings for the kit or the booth never leak in.
        if (eq == std::string::npos || kv.rfind("PORTICORA_", 0) == 0 || kv.rfind("QUORIX_STYLE=", 0) == 0 ||
            kv.rfind("QUORIX_ADD_LEVEL=", 0) == 0)
            continue;
        vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Set after the copy and before `env`, so a test can still replace PORTICORA_LINE (e.g. with
    // listen:) or drop a variable by giving it an empty value.
    vars["PORTICORA_LOCAL"] = "off";
    vars["PORTICORA_LINE"] = "fd:3";
    for (const auto& [k, v] : env) {
        if (v.empty())
            vars.erase(k);
        else
            vars[k] = v;
    }
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // envp and argv point into env_strings and arg_strings, which must stay alive until execve.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // program_ is argv[0] and also the path execve runs, so it must be a path, not a name looked
    // up in PATH.
    std::vector<std::string> arg_strings{program_};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        int devnull = ::open("/dev/null", O_RDONLY);
        // 126 for a failed chdir and 127 for a failed exec let wait_exit tell the two apart.
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        ::dup2(devnull, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        // dup2(3, 3) would leave close-on-exec set, so when the socket already is 3 the flag is
        // cleared directly.
        if (sv[1] == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(sv[1], 3);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(sv[1]);
    ::close(out[1]);
    // The write ends are closed in the parent first, so once the child's copies go the reads see
    // end of stream.
    if (pid_ < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(sv[0]);
        ::close(out[0]);
        return;
    }
    line_ = sv[0];
    output_ = out[0];
    // Non-blocking, as read_available and send rely on EAGAIN.
    set_nonblocking(line_);
    set_nonblocking(output_);
}

bool Door::connect_tcp(int port) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (Clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On success the TCP connection replaces the socket pair's end as the line.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            if (line_ >= 0) ::close(line_);
            line_ = fd;
            set_nonblocking(line_);
            return true;
        }
        ::close(fd);
        // Stops early when the door has already exited, as nothing will ever listen.
        if (!running()) break;
        ::poll(nullptr, 0, 10);  // the door has not opened its port yet
    }
    ADD_FAILURE() << "the door never listened on port " << port << "; output: " << output();
    return false;
}

void Door::send(std::string_view bytes) {
    while (!bytes.empty() && line_ >= 0) {
        ssize_t n = ::write(line_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Draining the door's output here keeps both sides from blocking on full buffers.
            pump(10);  // the door is not reading: take what it sent meanwhile
        } else {
            ADD_FAILURE() << "send: the line is closed";
            return;
        }
    }
}

bool Door::pump(int timeout_ms) {
    pollfd fds[2];
    nfds_t n = 0;
    if (line_ >= 0) fds[n++] = {line_, POLLIN, 0};
    if (output_ >= 0) fds[n++] = {output_, POLLIN, 0};
    // With nothing open it only sleeps, up to 10 ms, so callers' loops do not spin.
    if (n == 0) {
        ::poll(nullptr, 0, std::min(timeout_ms, 10));
        return false;
    }
    // A timeout or poll error reads nothing and reports only whether the line is still open.
    if (::poll(fds, n, timeout_ms) <= 0) return line_ >= 0;
    if (output_ >= 0 && !read_available(output_, output_text_)) {
        ::close(output_);
        output_ = -1;
    }
    if (line_ >= 0 && !read_available(line_, received_)) {
        ::close(line_);
        line_ = -1;
    }
    return line_ >= 0;
}

std::string Door::read_until(std::string_view expected, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto at = received_.find(expected, taken_);
        if (at != std::string::npos) {
            // The search starts at taken_, so consumed bytes never match again: with "abcPROMPT"
            // unread and "PROMPT" expected, all 9 bytes return and taken_ moves past them.
            std::string got = received_.substr(taken_, at + expected.size() - taken_);
            taken_ = at + expected.size();
            return got;
        }
        // Nothing more can come once the line is closed.
        if (line_ < 0 || remaining_ms(deadline) == 0) break;
        pump(remaining_ms(deadline));
    }
    std::string got = received_.substr(taken_);
    ADD_FAILURE() << "waited for \"" << printable(expected) << "\"; got \"" << printable(got)
                  << "\"; door output: " << output();
    // On failure the unread bytes are returned and marked taken, so the next read starts after
    // them.
    taken_ = received_.size();
    return got;
}

std::string Door::read_until_any(const std::vector<std::string>& expected, int* which, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t first = std::string::npos;
        *which = -1;
        for (size_t i = 0; i < expected.size(); ++i) {
            const size_t at = received_.find(expected[i], taken_);
            // The match that ends first wins, not the one that starts first: for {"abc", "b"} in
            // "abc", "b" ends at 2 and is chosen with index 1; on equal ends the lower index is
            // kept.
            if (at != std::string::npos && (first == std::string::npos || at + expected[i].size() < first)) {
                first = at + expected[i].size();
                *which = static_cast<int>(i);
            }
        }
        // Timing out or a closed line is no test failure here: everything unread is returned with
        // *which -1.
        if (*which >= 0 || line_ < 0 || remaining_ms(deadline) == 0) {
            const size_t end = *which >= 0 ? first : received_.size();
            std::string got = received_.substr(taken_, end - taken_);
            taken_ = end;
            return got;
        }
        pump(remaining_ms(deadline));
    }
}

std::string Door::read_rest(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (line_ >= 0 && remaining_ms(deadline) > 0) pump(remaining_ms(deadline));
    // Only a door that has not closed its end by the deadline is a failure.
    if (line_ >= 0) ADD_FAILURE() << "the door kept the line open";
    std::string got = received_.substr(taken_);
    taken_ = received_.size();
    return got;
}

void Door::hang_up() {
    // Closing this end gives the door's end end of stream.
    if (line_ >= 0) ::close(line_);
    line_ = -1;
}

void Door::signal(int sig) {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

bool Door::running() {
    // status_ is stored once by the first reap; after that the pid is never waited on or signalled
    // again.
    if (pid_ <= 0 || status_) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = st;
        return false;
    }
    return true;
}

int Door::wait_exit(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running() && remaining_ms(deadline) > 0) pump(std::min(remaining_ms(deadline), 20));
    if (!status_) {
        ADD_FAILURE() << "the door did not end; output: " << output();
        return -1000;
    }
    // What the door sent before it ended is still in the socket.
    while (line_ >= 0 && pump(0)) {
    }
    drain_output();
    if (WIFEXITED(*status_)) return WEXITSTATUS(*status_);
    // A door ended by SIGKILL gives -9.
    return -WTERMSIG(*status_);
}

void Door::drain_output() {
    // Takes only what is there now and closes the pipe once it reports end of stream.
    if (output_ >= 0 && !read_available(output_, output_text_)) {
        ::close(output_);
        output_ = -1;
    }
}

const std::string& Door::output() {
    drain_output();
    return output_text_;
}

}  // namespace porticora::e2e
