// The sysop console's door side: the listening socket, the watchers'
// connections, screens out and keys in, all without ever blocking the call.
#include "kit/platform/sysop_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kit/platform/process_signals.h"
#include "kit/platform/services.h"

namespace porticora {

namespace sysop_wire {

std::string encode(uint8_t type, std::string_view payload) {
    const size_t n = std::min(payload.size(), kMaxPayload);
    std::string out;
    out.reserve(n + 3);
    out += static_cast<char>(type);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out.append(payload.substr(0, n));
    return out;
}

std::string encode_key(uint16_t code) {
    const char payload[2] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
    return encode(kKey, std::string_view(payload, 2));
}

void Decoder::feed(const char* data, size_t size) {
    if (used_ > 0) {
        buffer_.erase(0, used_);
        used_ = 0;
    }
    buffer_.append(data, size);
}

std::optional<Message> Decoder::next() {
    const size_t left = buffer_.size() - used_;
    if (left < 3) return std::nullopt;
    const auto* p = reinterpret_cast<const uint8_t*>(buffer_.data() + used_);
    const size_t n = static_cast<size_t>(p[1] | (p[2] << 8));
    if (left < 3 + n) return std::nullopt;
    Message m;
    m.type = p[0];
    m.payload.assign(buffer_, used_ + 3, n);
    used_ += 3 + n;
    return m;
}

}  // namespace sysop_wire

namespace {

constexpr size_t kMaxWatchers = 8;
// A watcher's unread screen output is bounded by design (a new difference is
// made only once the last one has gone out); this is what one read takes in.
constexpr size_t kReadChunk = 4096;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

struct SysopConsole::Listener : PollSource {
    SysopConsole& owner;
    int fd = -1;
    explicit Listener(SysopConsole& o) : owner(o) {}
    int poll_fd() const override { return fd; }
    void on_ready(short) override { owner.accept_all(); }
    // The moment the local view is drawn is the moment the watchers get theirs.
    void before_wait() override {
        owner.closed_.clear();  // no callback of theirs is running now
        owner.send_screens();
    }
    void after_shell() override { owner.discard_keys(); }
    bool run_shell(const std::function<bool()>& abandon) override { return owner.run_shell(abandon); }
};

struct SysopConsole::Client : PollSource {
    SysopConsole& owner;
    int fd = -1;
    sysop_wire::Decoder decoder;
    std::string out;  // bytes not yet taken by the watcher
    Frame shown;      // what the watcher's terminal shows
    bool shown_valid = false;
    uint32_t bells_seen = 0;
    int role_told = -1;

    explicit Client(SysopConsole& o) : owner(o) {}
    int poll_fd() const override { return fd; }
    short poll_events() const override { return static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)); }
    void on_ready(short revents) override {
        if (revents & POLLOUT) flush();
        if (fd >= 0 && (revents & (POLLIN | POLLHUP | POLLERR))) owner.read_from(this, true);
    }

    // As much as the socket takes now; the rest waits for the next wait.
    void flush() {
        while (fd >= 0 && !out.empty()) {
            const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                out.erase(0, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                owner.drop(this);
                return;
            }
        }
    }
};

SysopConsole::SysopConsole(const TextConsole& screen, PollRegistry& registry, std::function<void(uint16_t)> keys)
    : screen_(screen), registry_(registry), keys_(std::move(keys)), allowed_uid_(::geteuid()) {}

SysopConsole::~SysopConsole() {
    close();
}

SysopConsole::ListenResult SysopConsole::listen(const std::string& path) {
    close();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return ListenResult::Failed;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return ListenResult::NotASocket;
        // Somebody answering there is another door's console: leave it be.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (probe < 0) return ListenResult::Failed;
        const bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ||
                          (errno != ECONNREFUSED && errno != ENOENT);
        ::close(probe);
        if (live) return ListenResult::InUse;
        ::unlink(path.c_str());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return ListenResult::Failed;
    // The socket file is born owner-only: no moment in which others may connect.
    // Nothing is done to the path by name afterwards: another user who can
    // write the directory could have swapped it for a link by then.
    const mode_t old_mask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old_mask);
    if (bound != 0 || ::listen(fd, 4) != 0 || ::lstat(path.c_str(), &st) != 0) {
        const int why = errno;
        if (bound == 0) ::unlink(path.c_str());
        ::close(fd);
        return why == EADDRINUSE ? ListenResult::InUse : ListenResult::Failed;
    }
    path_ = path;
    socket_dev_ = st.st_dev;
    socket_ino_ = st.st_ino;
    listener_ = std::make_unique<Listener>(*this);
    listener_->fd = fd;
    registry_.add(listener_.get());
    return ListenResult::Listening;
}

void SysopConsole::close() {
    while (!clients_.empty()) drop(clients_.back().get());
    closed_.clear();
    if (listener_) {
        registry_.remove(listener_.get());
        close_fd(listener_->fd);
        listener_.reset();
    }
    if (!path_.empty()) {
        // Only our own socket: another door may have taken the name since.
        struct stat st;
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == socket_dev_ && st.st_ino == socket_ino_)
            ::unlink(path_.c_str());
        path_.clear();
    }
}

size_t SysopConsole::watchers() const {
    return clients_.size();
}

void SysopConsole::accept_all() {
    for (;;) {
        const int fd = ::accept4(listener_->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        const bool owner = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
                           (cred.uid == allowed_uid_ || cred.uid == 0);
        if (!owner || clients_.size() >= kMaxWatchers) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Client>(*this);
        c->fd = fd;
        c->bells_seen = screen_.bells();
        Client* raw = c.get();
        clients_.push_back(std::move(c));
        registry_.add(raw);
        if (!typist_) typist_ = raw;
        platform_log("sysop console attached (" + std::to_string(clients_.size()) + " watching)");
        // The door may be waiting for a while yet: show the screen now.
        send_screens();
    }
}

void SysopConsole::drop(Client* c) {
    auto it = std::find_if(clients_.begin(), clients_.end(), [c](const auto& p) { return p.get() == c; });
    if (it == clients_.end()) return;
    registry_.remove(c);
    close_fd(c->fd);
    // Freed later: one of its own callbacks may be running.
    closed_.push_back(std::move(*it));
    clients_.erase(it);
    platform_log("sysop console left (" + std::to_string(clients_.size()) + " watching)");
    if (typist_ == c) {
        // The keyboard passes to whoever has watched longest.
        typist_ = clients_.empty() ? nullptr : clients_.front().get();
        tell_roles();
    }
}

void SysopConsole::read_from(Client* c, bool keep_keys) {
    char buf[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            c->decoder.feed(buf, static_cast<size_t>(n));
            while (auto m = c->decoder.next()) {
                if (m->type == sysop_wire::kKey && !keep_keys) continue;
                handle(c, *m);
                if (c->fd < 0) return;
            }
            if (static_cast<size_t>(n) < sizeof buf) return;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            drop(c);  // the watcher detached
            return;
        }
    }
}

void SysopConsole::handle(Client* c, const sysop_wire::Message& m) {
    switch (m.type) {
        case sysop_wire::kKey:
            if (c == typist_ && m.payload.size() == 2 && keys_) {
                const auto* p = reinterpret_cast<const uint8_t*>(m.payload.data());
                keys_(static_cast<uint16_t>(p[0] | (p[1] << 8)));
            }
            break;
        case sysop_wire::kTake:
            typist_ = c;
            tell_roles();
            break;
        case sysop_wire::kFullScreen:
            c->shown_valid = false;
            send_screens();
            break;
        default:
            break;  // unknown messages are skipped, so older doors meet newer watchers
    }
}

void SysopConsole::tell_roles() {
    for (auto& c : clients_) {
        const int role = c.get() == typist_ ? 1 : 0;
        if (c->role_told == role) continue;
        c->role_told = role;
        c->out += sysop_wire::encode(sysop_wire::kRole, std::string(1, static_cast<char>(role)));
    }
}

void SysopConsole::send_screens() {
    if (clients_.empty()) return;
    tell_roles();
    const Frame now = frame_capture(screen_);
    std::vector<Client*> all;
    for (auto& c : clients_) all.push_back(c.get());
    for (Client* c : all) {
        if (c->fd < 0) continue;  // went away while another was written to
        // A watcher still taking the last difference gets the next one later,
        // from what it has been sent, so its backlog never grows.
        if (c->out.size() < 4096) {
            std::string bytes = frame_render_ansi(c->shown_valid ? &c->shown : nullptr, now);
            if (screen_.bells() != c->bells_seen) {
                bytes += '\a';
                c->bells_seen = screen_.bells();
            }
            for (size_t at = 0; at < bytes.size(); at += sysop_wire::kMaxPayload)
                c->out += sysop_wire::encode(sysop_wire::kScreen,
                                             std::string_view(bytes).substr(at, sysop_wire::kMaxPayload));
            c->shown = now;
            c->shown_valid = true;
        }
        c->flush();
    }
}

void SysopConsole::discard_keys() {
    std::vector<Client*> all;
    for (auto& c : clients_) all.push_back(c.get());
    for (Client* c : all)
        if (c->fd >= 0) read_from(c, false);
}

bool SysopConsole::run_shell(const std::function<bool()>& abandon) {
    Client* c = typist_;
    if (!c || c->fd < 0) return false;
    c->out += sysop_wire::encode(sysop_wire::kShell, "");
    // The door stands still while the sysop is in the shell, as it does for
    // a shell on its own terminal; only the typist's connection is looked at,
    // and whether the call is over: a watcher that never answers must not
    // keep a caller who hung up (or a BBS that asked the door to end) waiting.
    sysop_wire::Decoder& in = c->decoder;
    for (;;) {
        c->flush();
        if (c->fd < 0) return true;  // the typist went away: the shell is over
        if (abandon && abandon()) return true;
        pollfd p{c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0};
        const timespec tick{0, 50 * 1000 * 1000};
        const int r = ::ppoll(&p, 1, abandon ? &tick : nullptr, signals_wait_mask());
        if (r == 0) continue;
        if (r < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[kReadChunk];
        const ssize_t n = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            drop(c);
            return true;
        }
        in.feed(buf, static_cast<size_t>(n));
        while (auto m = in.next()) {
            if (m->type == sysop_wire::kShellDone) {
                c->shown_valid = false;  // its terminal was the shell's
                return true;
            }
            if (m->type != sysop_wire::kKey) handle(c, *m);  // keys now are not for the door
            if (c->fd < 0) return true;
        }
    }
}

namespace {

class HostRegistry : public PollRegistry {
public:
    void add(PollSource* s) override { add_poll_source(s); }
    void remove(PollSource* s) override { remove_poll_source(s); }
};

SysopConsole* g_console = nullptr;

void close_console_at_exit() {
    if (g_console) g_console->close();
}

}  // namespace

bool sysop_console_start_from_env() {
    if (g_console) return true;
    const char* path = std::getenv("PORTICORA_SYSOP_SOCKET");
    if (!path || !*path) return false;
    static HostRegistry registry;
    // Never destroyed: late kit calls at exit may still wait and draw.
    auto* console = new SysopConsole(*services().console, registry, [](uint16_t code) { inject_key(code); });
    const SysopConsole::ListenResult r = console->listen(path);
    const int listen_errno = errno;
    if (r != SysopConsole::ListenResult::Listening) {
        delete console;
        // One line for the sysop, on standard error, and only while no caller
        // can be on the standard streams and no view is on the terminal yet.
        const char* line = std::getenv("PORTICORA_LINE");
        if (!line || std::strcmp(line, "stdio") != 0) {
            const char* why = r == SysopConsole::ListenResult::InUse        ? "another door is listening there"
                              : r == SysopConsole::ListenResult::NotASocket ? "a file that is no socket is in the way"
                                                                            : std::strerror(listen_errno);
            std::string text = "porticora: no sysop console on ";
            text += path;
            text += ": ";
            text += why;
            text += "\n";
            if (::write(STDERR_FILENO, text.data(), text.size()) < 0) {
                // Nowhere else to say it; the door runs on without the console.
            }
        }
        return false;
    }
    g_console = console;
    std::atexit(close_console_at_exit);
    return true;
}

size_t sysop_console_watchers() {
    return g_console ? g_console->watchers() : 0;
}

}  // namespace porticora
