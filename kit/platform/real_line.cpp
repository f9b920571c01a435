// Line backends. Serial devices follow the careful termios habits: original,
// raw and restored settings per descriptor, settings read back after each
// change, EINTR retried, short writes finished.
#include "kit/platform/real_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "kit/platform/line_descriptor.h"
#include "kit/platform/process_signals.h"
#include "kit/platform/real_clock.h"

namespace porticora {

namespace {

bool is_socket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int socket_type(int fd) {
    int type = 0;
    socklen_t len = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 ? type : -1;
}

bool termios_equal(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// tcsetattr succeeds when any part of the change took; read back to know.
// Empty when all of it took, else why not; refused when none of it did.
std::string apply_termios(int fd, const termios& want, bool* refused = nullptr) {
    int r;
    do r = tcsetattr(fd, TCSANOW, &want);
    while (r < 0 && errno == EINTR);
    if (refused) *refused = r != 0;
    if (r != 0) return std::string("terminal settings refused: ") + std::strerror(errno);
    termios got{};
    if (tcgetattr(fd, &got) != 0) return std::string("terminal settings not read back: ") + std::strerror(errno);
    if (!termios_equal(got, want)) return "terminal settings only partly taken";
    return {};
}

}  // namespace

speed_t line_speed_for(uint8_t line_params) {
    static constexpr speed_t kSpeeds[8] = {B19200, B38400, B300, B600, B1200, B2400, B4800, B9600};
    return kSpeeds[line_params >> 5];
}

RealLine::~RealLine() {
    restore();
    close_owned();
}

bool RealLine::open(uint8_t port, int descriptor) {
    if (open_) return true;
    reason_.clear();
    why_.clear();
    gave_up_ = abandoned_ = false;
    std::optional<LineTarget> target;
    const bool named = settings_.line && !settings_.line->empty();
    if (named) {
        std::string why;
        target = line_target_parse(*settings_.line, &why);
        if (!target) reason_ = "PORTICORA_LINE=" + *settings_.line + ": " + why;
    } else {
        target = line_target_default(port, descriptor);
        if (!target) reason_ = "no line: the drop file names no port and PORTICORA_LINE is not set";
    }
    if (!target) return false;
    telnet_ = line_telnet_enabled(settings_.telnet, *target);
    if (!open_target(*target)) {
        restore();
        close_owned();
        in_ = out_ = End{};
        reason_ = (named ? *settings_.line : line_target_text(*target)) + ": " +
                  (why_.empty() ? std::string("cannot be opened") : why_);
        // A word that is none of the kinds was taken for a device path.
        if (named && target->kind == LineTarget::Kind::Device && target->path.front() != '/')
            reason_ = "PORTICORA_LINE=" + reason_ + " (not stdio, fd:N, listen:, connect: or a device path)";
        return false;
    }
    open_ = true;
    tx_capacity_ = out_.socket && socket_type(out_.fd) == SOCK_STREAM ? kStreamTxCapacity : kTxCapacity;
    int lines = 0;
    modem_lines_ = in_.tty && ioctl(in_.fd, TIOCMGET, &lines) == 0;
    const bool own_connection = target->kind == LineTarget::Kind::Listen || target->kind == LineTarget::Kind::Connect;
    if (telnet_ && own_connection) tx_ += filter_.offer() + filter_.ask_window_size();
    if (on_open) on_open(in_.fd, out_.fd);
    return true;
}

bool RealLine::open_target(const LineTarget& t) {
    switch (t.kind) {
        case LineTarget::Kind::Device:
            return open_device(t.path);
        case LineTarget::Kind::Descriptor:
            return open_descriptor(t.fd);
        case LineTarget::Kind::Stdio:
            return open_stdio();
        case LineTarget::Kind::Listen:
            return open_listen(t.host, t.port);
        case LineTarget::Kind::Connect:
            return open_connect(t.host, t.port);
    }
    return false;
}

// Records a descriptor: what it is, its flags (made non-blocking, to be put
// back later) and its terminal settings. Raw mode comes after both ends are
// recorded, so a terminal shared by both keeps its true original.
bool RealLine::take(End& end, int fd, bool owned) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return failed(std::strerror(errno));
    end.fd = fd;
    end.owned = owned;
    end.socket = is_socket(fd);
    end.tty = !end.socket && isatty(fd);
    if (!end.socket && !(flags & O_NONBLOCK)) {
        if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return failed(std::strerror(errno));
        end.saved_flags = flags;
    }
    if (end.tty && tcgetattr(fd, &end.original) == 0) end.saved_termios = true;
    // A shell started by the sysop must not inherit the caller's line.
    if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    return true;
}

// A terminal that refuses raw mode would echo, buffer and translate the
// caller's bytes: the open fails. One that takes part of it is used as it is.
bool RealLine::make_raw(End& end) {
    if (!end.saved_termios) return true;
    termios t = end.original;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;  // carrier is read from DCD, not enforced by the driver
    t.c_cflag &= ~HUPCL;          // closing must not hang up: the BBS keeps the caller
    t.c_cc[VMIN] = 1;             // so that a read of 0 means hang-up
    t.c_cc[VTIME] = 0;
    bool refused = false;
    const std::string why = apply_termios(end.fd, t, &refused);
    if (why.empty()) return true;
    if (refused) return failed("raw mode: " + why);
    platform_log("line: raw mode: " + why);
    return true;
}

bool RealLine::open_device(const std::string& path) {
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed(std::strerror(errno));
    if (!isatty(fd) || !take(in_, fd, true)) {
        if (why_.empty()) failed("not a serial device or terminal");
        ::close(fd);
        in_ = End{};
        return false;
    }
    out_ = in_;
    return make_raw(in_);
}

bool RealLine::open_descriptor(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return failed(std::strerror(errno));
    if (const std::string unfit = line_descriptor_unfit(fd); !unfit.empty()) return failed(unfit);
    if (!is_socket(fd) && (flags & O_ACCMODE) != O_RDWR) return failed("not open for both reading and writing");
    if (!take(in_, fd, false)) return false;
    out_ = in_;
    return make_raw(in_);
}

bool RealLine::open_stdio() {
    const int in_flags = fcntl(0, F_GETFL), out_flags = fcntl(1, F_GETFL);
    if (in_flags < 0 || out_flags < 0) return failed(std::string("standard input or output: ") + std::strerror(errno));
    if ((in_flags & O_ACCMODE) == O_WRONLY || (out_flags & O_ACCMODE) == O_RDONLY)
        return failed("standard input is not readable or standard output not writable");
    // When both are one open description, the first restore puts back the
    // flags of both, since the second take found O_NONBLOCK already set.
    if (!take(in_, 0, false) || !take(out_, 1, false)) return false;
    return make_raw(in_) && make_raw(out_);
}

RealLine::Waited RealLine::wait_for(int fd, short events, int timeout_ms, bool watch_keys) {
    if (signals_termination_requested()) return Waited::Interrupted;
    if (on_block) on_block();
    pollfd p[2] = {{fd, events, 0}, {-1, POLLIN, 0}};
    const timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    for (;;) {
        p[1].fd = watch_keys && key_fd ? key_fd() : -1;
        const int r = ppoll(p, p[1].fd >= 0 ? 2 : 1, timeout_ms < 0 ? nullptr : &ts, signals_wait_mask());
        if (r > 0 && p[0].revents) return Waited::Ready;
        if (r > 0) {
            if (sysop_gives_up && sysop_gives_up()) {
                gave_up_ = true;
                return Waited::Interrupted;
            }
            continue;
        }
        if (r == 0) return Waited::TimedOut;
        if (errno != EINTR || signals_termination_requested()) return Waited::Interrupted;
    }
}

bool RealLine::open_listen(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (const int gai = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list); gai != 0)
        return failed(gai_strerror(gai));
    int listener = -1;
    for (addrinfo* a = list; a && listener < 0; a = a->ai_next) {
        listener = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (listener < 0) {
            failed(std::strerror(errno));
            continue;
        }
        const int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(listener, a->ai_addr, a->ai_addrlen) < 0 || listen(listener, 1) < 0) {
            failed(std::strerror(errno));
            ::close(listener);
            listener = -1;
        }
    }
    freeaddrinfo(list);
    if (listener < 0) return false;
    why_.clear();
    if (on_listening) on_listening(line_target_text(listen_target(host, port)));
    int fd = -1;
    for (;;) {
        const Waited w = wait_for(listener, POLLIN, -1, true);
        if (w != Waited::Ready) {
            abandoned_ = !gave_up_;
            failed(gave_up_ ? "the sysop gave up waiting for a caller" : "a signal ended the wait for a caller");
            break;
        }
        fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) break;
    }
    ::close(listener);
    if (on_listening) on_listening({});
    return fd >= 0 && adopt_tcp(fd);
}

// A connected TCP socket becomes both ends of the line; keys go out at once.
bool RealLine::adopt_tcp(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!take(in_, fd, true)) {
        ::close(fd);
        return false;
    }
    out_ = in_;
    return true;
}

bool RealLine::open_connect(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (const int gai = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list); gai != 0)
        return failed(gai_strerror(gai));
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            failed(std::strerror(errno));
            continue;
        }
        int err = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) < 0) {
            err = errno;
            if (err == EINPROGRESS && wait_for(fd, POLLOUT) == Waited::Ready) {
                socklen_t len = sizeof err;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
            }
        }
        if (err != 0) {
            failed(err == EINPROGRESS ? "interrupted while connecting" : std::strerror(err));
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    return fd >= 0 && adopt_tcp(fd);
}

void RealLine::set_rate(uint8_t params) {
    if (!open_) return;
    for (End* end : {&in_, &out_}) {
        if (!end->saved_termios || (end == &out_ && same_fd())) continue;
        termios t{};
        if (tcgetattr(end->fd, &t) != 0) continue;
        const speed_t speed = line_speed_for(params);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
        static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
        t.c_cflag |= kSizes[params & 3];
        if (params & 4) t.c_cflag |= CSTOPB;
        if ((params & 0x18) == 0x08) t.c_cflag |= PARENB | PARODD;
        if ((params & 0x18) == 0x18) t.c_cflag |= PARENB;
        if (const std::string why = apply_termios(end->fd, t); !why.empty()) platform_log("line: rate: " + why);
    }
}

long RealLine::read_some(char* buf, size_t size) {
    for (;;) {
        const ssize_t n = in_.socket ? recv(in_.fd, buf, size, MSG_DONTWAIT) : read(in_.fd, buf, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        return 0;  // EIO from a hung-up terminal, a reset connection: the caller is gone
    }
}

// Bytes written, 0 when the peer cannot take any now, -1 when it is gone.
long RealLine::write_some(const char* buf, size_t size) {
    for (;;) {
        const ssize_t n =
            out_.socket ? send(out_.fd, buf, size, MSG_DONTWAIT | MSG_NOSIGNAL) : write(out_.fd, buf, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

bool RealLine::pump(bool once) {
    if (!open_ || input_ended_) return false;
    bool changed = false;
    char buf[kRxCapacity];
    std::string reply;
    for (;;) {
        if (rx_pos_ == rx_.size()) rx_.clear(), rx_pos_ = 0;
        const size_t room = kRxCapacity - (rx_.size() - rx_pos_);
        if (room == 0) {
            // Full: the rest waits in the system's buffer, but a caller who
            // hung up meanwhile is still noticed.
            pollfd p{in_.fd, POLLRDHUP, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                input_ended_ = true;
                changed = true;
            }
            break;
        }
        const long n = read_some(buf, room);
        if (n < 0) {
            drained_ = true;
            break;
        }
        if (n == 0) {
            input_ended_ = true;
            changed = true;
            break;
        }
        const size_t before = rx_.size();
        if (telnet_)
            filter_.receive(std::string_view(buf, static_cast<size_t>(n)), rx_, reply);
        else
            rx_.append(buf, static_cast<size_t>(n));
        changed = changed || rx_.size() != before;
        // Answers are output like any other: a caller who floods requests
        // and reads nothing meets a full buffer, not a door that grows.
        if (tx_pending() + reply.size() >= tx_capacity_) break;
        // A short read took all there was: when the caller is known to be
        // still there, reading again would only find nothing.
        drained_ = once && static_cast<size_t>(n) < room;
        if (drained_) break;
    }
    // Option answers wait for the next flush like any other output.
    if (!reply.empty() && !output_dropped_ && !output_failed_) tx_ += reply;
    if (tx_pending() >= tx_capacity_) drain(false);
    return changed;
}

LineStatus RealLine::status() {
    // The kernel asks twice on every output call; while bytes stream out,
    // looking at the descriptor once a millisecond is plenty (a waiting door
    // is woken by poll and pumps at once), and saves a system call or two per
    // line shown. Even the coarse clock (a timer tick, 1-4 ms) costs too much
    // at two reads a line, so it is read only every eighth time. Right after
    // a wait that read all there was (or saw nothing come), the same holds
    // with nothing to send: a read then would find nothing.
    const bool throttled = quiet_ || tx_pending() != 0;
    if (!throttled || ((++status_calls_ & 7) == 0 && coarse_now() >= next_look_)) {
        quiet_ = false;
        next_look_ = coarse_now() + std::chrono::milliseconds(1);
        pump();
        modem_carrier_ = true;
        if (modem_lines_ && open_) {
            int lines = 0;
            if (ioctl(in_.fd, TIOCMGET, &lines) == 0) modem_carrier_ = (lines & TIOCM_CAR) != 0;
        }
    }
    LineStatus s;
    s.data_ready = has_input();
    s.carrier = open_ && !input_ended_ && !output_failed_ && modem_carrier_;
    return s;
}

void RealLine::after_wait(bool pumped) {
    quiet_ = !pumped || drained_;
    if (quiet_) next_look_ = coarse_now() + std::chrono::milliseconds(1);
}

uint8_t RealLine::get() {
    if (!has_input()) return 0;
    return static_cast<uint8_t>(rx_[rx_pos_++]);
}

void RealLine::purge_input() {
    rx_.clear();
    rx_pos_ = 0;
    if (!open_) return;
    if (in_.tty) tcflush(in_.fd, TCIFLUSH);
    // What the system holds already is the driver's buffer here: drop it too,
    // bounded so that a flood cannot hold the door.
    for (int i = 0; i < 16 && pump(); ++i) rx_.clear(), rx_pos_ = 0;
    rx_.clear();
    rx_pos_ = 0;
}

void RealLine::put(uint8_t byte) {
    if (!open_ || output_dropped_ || output_failed_) return;
    if (tx_pending() >= tx_capacity_) drain(false);
    if (output_dropped_ || output_failed_) return;
    if (telnet_)
        TelnetFilter::encode(byte, tx_);
    else
        tx_.push_back(static_cast<char>(byte));
}

// A display file's text arrives in runs; without telnet they are copied in
// whole, the buffer handed over each time it fills, exactly as put would.
void RealLine::put_run(const uint8_t* bytes, size_t count) {
    if (telnet_) {
        for (size_t i = 0; i < count; ++i) put(bytes[i]);
        return;
    }
    while (count > 0) {
        if (!open_ || output_dropped_ || output_failed_) return;
        if (tx_pending() >= tx_capacity_) drain(false);
        if (output_dropped_ || output_failed_) return;
        const size_t k = std::min(count, tx_capacity_ - tx_pending());
        tx_.append(reinterpret_cast<const char*>(bytes), k);
        bytes += k;
        count -= k;
    }
}

void RealLine::flush() {
    if (open_) drain(true);
}

void RealLine::drop_output() {
    tx_.clear();
    tx_pos_ = 0;
}

// Hands buffered output over, waiting while the peer takes nothing: until
// all is gone, or (all false) until there is room again.
void RealLine::drain(bool all) {
    while (tx_pending() > 0 && !output_dropped_ && !output_failed_) {
        const long n = write_some(tx_.data() + tx_pos_, tx_pending());
        if (n > 0) {
            tx_pos_ += static_cast<size_t>(n);
            if (!all && tx_pending() < tx_capacity_) break;
        } else if (n < 0) {
            output_failed_ = true;
        } else {
            const Waited w = wait_for(out_.fd, POLLOUT, settings_.stall_limit_ms);
            if (w == Waited::TimedOut) output_failed_ = true;
            if (w == Waited::Interrupted) output_dropped_ = true;  // the BBS wants the door gone
        }
    }
    if (output_dropped_ || output_failed_) drop_output();
    if (tx_pos_ == tx_.size()) {
        tx_.clear();
        tx_pos_ = 0;
    } else if (tx_pos_ > 0) {
        tx_.erase(0, tx_pos_);
        tx_pos_ = 0;
    }
}

void RealLine::lower_dtr() {
    if (!open_) return;
    flush();
    if (in_.socket) {
        shutdown(in_.fd, SHUT_RDWR);
        input_ended_ = true;
        return;
    }
    if (!modem_lines_) return;  // a pseudo-terminal or pipe has no DTR
    // Let the last words reach the caller before the modem drops, but not forever.
    for (int i = 0; i < 150; ++i) {
        int queued = 0;
        if (ioctl(in_.fd, TIOCOUTQ, &queued) != 0 || queued == 0) break;
        poll(nullptr, 0, 20);
    }
    const int dtr = TIOCM_DTR;
    ioctl(in_.fd, TIOCMBIC, &dtr);
}

void RealLine::release() {
    if (!open_) return;
    flush();
    restore();
    close_owned();
    open_ = false;
}

void RealLine::restore() {
    for (End* end : {&out_, &in_}) {
        if (end->fd < 0) continue;
        if (end->saved_termios) {
            termios t = end->original;
            if (end->owned) t.c_cflag &= ~HUPCL;  // our close must not hang up the caller
            if (const std::string why = apply_termios(end->fd, t); !why.empty())
                platform_log("line: restoring the terminal: " + why);
            end->saved_termios = false;
        }
        if (end->saved_flags >= 0) {
            fcntl(end->fd, F_SETFL, end->saved_flags);
            end->saved_flags = -1;
        }
    }
}

void RealLine::close_owned() {
    if (in_.owned && in_.fd >= 0) ::close(in_.fd);
    if (out_.owned && out_.fd >= 0 && out_.fd != in_.fd) ::close(out_.fd);
    in_.owned = out_.owned = false;
}

}  // namespace porticora
