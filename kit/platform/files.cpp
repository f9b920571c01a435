// File services over POSIX descriptors.
#include "kit/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kit/platform/file_keeping.h"
#include "kit/platform/files_detail.h"
#include "kit/platform/process_signals.h"

namespace porticora::files {

namespace detail {

int open_regular(const std::string& path, int flags, unsigned mode) {
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, static_cast<mode_t>(mode));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

std::optional<Bytes> read_and_close(int fd, size_t max_bytes) {
    Bytes out;
    uint8_t buf[8192];
    while (out.size() < max_bytes) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, max_bytes - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

bool write_all(int fd, const uint8_t* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool copy_from(int in, uint64_t from, int out) {
    static constexpr size_t kBlock = 1 << 16;
    std::vector<uint8_t> block(kBlock);
    for (off_t at = static_cast<off_t>(from);;) {
        const ssize_t n = ::pread(in, block.data(), kBlock, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        if (!write_all(out, block.data(), static_cast<size_t>(n))) return false;
        at += n;
    }
}

std::string dir_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace detail

using detail::base_of;
using detail::dir_of;
using detail::write_all;

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

// Links a chain may have before it is taken for a loop, as the kernel counts them.
constexpr int kMaxLinks = 40;

std::string join(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Where the links at the end of a path lead, followed one by one through
// descriptors, so that what is checked is what is followed.
struct Walk {
    int dfd = -1;      // the directory the last name is in
    std::string dir;   // its path, as the links spell it
    std::string name;  // the last name: no link, or nothing yet
    int links = 0;     // links followed on the way
    gid_t group = 0;   // the booth's group: that of the first directory
    Walk() = default;
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        if (dfd >= 0) ::close(dfd);
    }
};

enum class WalkEnd { kEnded, kRefused, kUnknown };

// A link is the user's own or root's; no other user's is followed.
bool trusted_link(const struct stat& link) {
    return link.st_uid == 0 || link.st_uid == ::geteuid();
}

// Where a trusted link may lead: a file of this user's, or one the booth's
// group shares (its group is the booth's and may read it).
bool trusted_target(const struct stat& st, gid_t group) {
    return st.st_uid == ::geteuid() || (st.st_gid == group && (st.st_mode & S_IRGRP) != 0);
}

std::string untrusted_target_text(const std::string& path, const Walk& w, const struct stat& st) {
    return path + ": a link to " + join(w.dir, w.name) + ", a file of uid " + std::to_string(st.st_uid) + " and gid " +
           std::to_string(st.st_gid) +
           " (neither this door's user's nor shared through the booth's group), not followed";
}

WalkEnd walk_links(const std::string& path, Walk& w, std::string* why) {
    w.dir = dir_of(path);
    w.name = base_of(path);
    w.dfd = ::open(w.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (w.dfd < 0 || ::fstat(w.dfd, &st) != 0) return WalkEnd::kUnknown;
    w.group = st.st_gid;
    std::string at = path;  // the link being looked at, for the reason
    for (;;) {
        if (w.name.empty()) return WalkEnd::kEnded;
        // The link itself, held: its owner and its text are read from the one object.
        const int lfd = ::openat(w.dfd, w.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (lfd < 0) return WalkEnd::kEnded;  // nothing there: whoever opens it meets that
        struct stat link {};
        if (::fstatat(lfd, "", &link, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) {
            ::close(lfd);
            return WalkEnd::kEnded;
        }
        std::string refused;
        if (w.links == kMaxLinks) refused = at + ": too many symbolic links, not followed";
        if (refused.empty() && !trusted_link(link))
            refused = at + ": a symbolic link of another user (uid " + std::to_string(link.st_uid) + "), not followed";
        char target[PATH_MAX];
        const ssize_t n = refused.empty() ? ::readlinkat(lfd, "", target, sizeof target) : 0;
        ::close(lfd);
        if (!refused.empty()) {
            if (why) *why = refused;
            errno = EPERM;
            return WalkEnd::kRefused;
        }
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) {
            if (n > 0) errno = ENAMETOOLONG;
            return WalkEnd::kUnknown;
        }
        const std::string to(target, static_cast<size_t>(n));
        const std::string to_dir = dir_of(to);
        const int next = to.front() == '/' ? ::open(to_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                                           : ::openat(w.dfd, to_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return WalkEnd::kUnknown;
        ::close(w.dfd);
        w.dfd = next;
        w.dir = to.front() == '/' ? to_dir : join(w.dir, to_dir);
        w.name = base_of(to);
        ++w.links;
        at = join(w.dir, w.name);
    }
}

// Opens path only when it is a regular file. O_NONBLOCK keeps a FIFO from
// holding the door in open() until somebody writes to it; for a regular
// file the flag changes nothing.
int open_regular(const std::string& path, int access, Links links, std::string* why) {
    Walk w;
    if (links == Links::Trusted) {
        const WalkEnd end = walk_links(path, w, why);
        if (end != WalkEnd::kEnded) return -1;  // refused, or a chain that leads nowhere
    }
    const int nofollow = links == Links::Follow ? 0 : O_NOFOLLOW;
    const int flags = access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | nofollow;
    int fd;
    do fd = w.dfd >= 0 ? ::openat(w.dfd, w.name.c_str(), flags) : ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP && nofollow && why) *why = path + ": a symbolic link, not followed";
        if (errno == EISDIR && why) *why = path + ": a directory, not a regular file";
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why) *why = path + ": " + kind_of(st.st_mode) + ", not a regular file";
        ::close(fd);
        return -1;
    }
    // Checked on what was opened: a file swapped in after the walk counts.
    if (w.links > 0 && !trusted_target(st, w.group)) {
        if (why) *why = untrusted_target_text(path, w, st);
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// A name no other process of this program picks: pid (kept so that leftovers
// of a dead process can be told from a live one's) and 64 random bits.
std::string temp_name(const std::string& base) {
    uint64_t r = 0;
    if (::getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        r = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            reinterpret_cast<uintptr_t>(&r);
    }
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(r));
    return base + ".tmp" + std::to_string(::getpid()) + suffix;
}

// Removes temporary files of earlier saves of base whose process has ended:
// a save killed between create and rename leaves one behind.
void remove_dead_temps(int dfd, const std::string& base) {
    const int scan = ::openat(dfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan < 0) return;
    DIR* d = ::fdopendir(scan);
    if (!d) {
        ::close(scan);
        return;
    }
    const long self = ::getpid();
    while (dirent* e = ::readdir(d)) {
        const std::optional<long> pid = replace_temp_pid(base, e->d_name);
        if (!pid || *pid == self) continue;
        if (!process_gone(static_cast<int>(*pid))) continue;  // alive (or not ours to ask)
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            (void)::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
}

}  // namespace

std::optional<long> replace_temp_pid(const std::string& base, const std::string& name) {
    const std::string prefix = base + ".tmp";
    if (base.empty() || name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    size_t at = prefix.size();
    long pid = 0;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && pid < 100000000)
        pid = pid * 10 + (name[at++] - '0');
    if (at == prefix.size() || pid <= 0) return std::nullopt;
    if (at == name.size()) return pid;  // the old form, without a random part
    if (name[at] != '.' || at + 1 == name.size()) return std::nullopt;
    for (size_t i = at + 1; i < name.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
    return pid;
}

std::optional<Bytes> read_all(const std::string& path, size_t max_bytes, Links links, std::string* why) {
    int fd = open_regular(path, O_RDONLY, links, why);
    if (fd < 0) return std::nullopt;
    return detail::read_and_close(fd, max_bytes);
}

namespace {

// The one way a file is written beside another: bytes, then (with tail_from)
// the old file's bytes from that offset on.
bool replace_with(const std::string& path, const Bytes& bytes, std::optional<uint64_t> tail_from) {
    const std::string base = base_of(path);
    if (base.empty()) return false;
    const int dfd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    remove_dead_temps(dfd, base);
    // The name itself is replaced, never what a link there names: only a
    // regular file under it lends the new one its owner and mode.
    struct stat old {};
    const bool exists = ::fstatat(dfd, base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    const bool had_old = exists && S_ISREG(old.st_mode);
    if (tail_from && exists && !had_old) {
        // A tail to keep, and no file to keep it from: nothing is replaced.
        ::close(dfd);
        errno = S_ISLNK(old.st_mode) ? ELOOP : EINVAL;
        return false;
    }
    const mode_t mode = had_old ? (old.st_mode & 07777) : 0666;
    int tail = -1;
    if (tail_from && had_old && static_cast<uint64_t>(old.st_size) > *tail_from) {
        // The tail is read from the file that was looked at, and from no
        // other: a link or a FIFO swapped in meanwhile is not read.
        tail = ::openat(dfd, base.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
        struct stat now {};
        if (tail >= 0 && (::fstat(tail, &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino)) {
            ::close(tail);
            tail = -1;
            errno = EAGAIN;  // changed under the lock's nose: the next save tries again
        }
        if (tail < 0) {
            const int e = errno;
            ::close(dfd);
            errno = e;
            return false;
        }
    }
    // O_EXCL with O_NOFOLLOW: a name that exists in any form (a file, a link,
    // a FIFO somebody planted) is never opened, only another one tried.
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = temp_name(base);
        fd = ::openat(dfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (fd < 0) {
        if (tail >= 0) ::close(tail);
        ::close(dfd);
        return false;
    }
    bool ok = write_all(fd, bytes.data(), bytes.size());
    if (tail >= 0) {
        ok = ok && detail::copy_from(tail, *tail_from, fd);
        ::close(tail);
    }
    if (ok && had_old) {
        // Both may fail for an ordinary user; the mode then comes from open above.
        // Through the descriptor: only the file made here ever changes hands.
        (void)::fchown(fd, old.st_uid, old.st_gid);
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::renameat(dfd, tmp.c_str(), dfd, base.c_str()) != 0) {
        ::unlinkat(dfd, tmp.c_str(), 0);
        ::close(dfd);
        return false;
    }
    (void)::fsync(dfd);
    ::close(dfd);
    return true;
}

}  // namespace

bool replace(const std::string& path, const Bytes& bytes) {
    return replace_with(path, bytes, std::nullopt);
}

bool replace_keeping_tail(const std::string& path, const Bytes& head, uint64_t from) {
    return replace_with(path, head, from);
}

std::string resolve(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string out = real;
    std::free(real);
    return out;
}

std::optional<std::string> resolve_trusted(const std::string& path, std::string* why) {
    Walk w;
    const WalkEnd end = walk_links(path, w, why);
    if (end == WalkEnd::kRefused) return std::nullopt;
    if (end == WalkEnd::kUnknown) return path;
    struct stat st {};
    if (::fstatat(w.dfd, w.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return w.links > 0 ? join(w.dir, w.name) : path;
    if (w.links > 0 && S_ISREG(st.st_mode) && !trusted_target(st, w.group)) {
        if (why) *why = untrusted_target_text(path, w, st);
        return std::nullopt;
    }
    // Absolute, as the names beside it (lock, copies, parked changes) and the
    // log's lines have always given it.
    return join(resolve(w.dir), w.name);
}

bool patch(const std::string& path, size_t offset, const Bytes& bytes) {
    int fd = open_regular(path, O_WRONLY, Links::Refuse, nullptr);
    if (fd < 0) return false;
    bool ok = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0 && write_all(fd, bytes.data(), bytes.size());
    ok = (::close(fd) == 0) && ok;
    return ok;
}

bool create_new(const std::string& path, const Bytes& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes.data(), bytes.size());
    ok = (::close(fd) == 0) && ok;
    return ok;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> find_nocase(const std::string& dir, const std::string& name) {
    const std::string where = dir.empty() ? "." : dir;
    struct stat st {};
    if (::stat((where + "/" + name).c_str(), &st) == 0) return name;
    DIR* d = ::opendir(where.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            if (!found || std::string(e->d_name) < *found) found = e->d_name;
        }
    }
    ::closedir(d);
    return found;
}

namespace {

// The lock file beside a regular data file, never through a link: a planted
// link would have the door create or lock any file it names, and a data path
// that is a device (a link to /dev/zero) would put a lock file beside it.
int open_lock_file(const std::string& path) {
    struct stat data {};
    if (::stat(path.c_str(), &data) == 0 && !S_ISREG(data.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return detail::open_regular(path + ".lck", O_RDWR | O_CREAT, 0666);
}

volatile sig_atomic_t g_lock_alarm = 0;

void on_lock_alarm(int) {
    g_lock_alarm = 1;
}

// Blocks in F_OFD_SETLKW until the lock is had, the time is up, the lock
// watch gives up (a SIGALRM to this thread every 100 ms interrupts the call
// to look at both) or a termination request arrives (its signal is let
// through for the wait, as in the door's other waits). A termination signal
// that lands between the check and the call is seen at the next tick.
Lock::Outcome wait_for_lock(int fd, int timeout_ms) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return Lock::Outcome::kHeld;
    if (timeout_ms <= 0) return Lock::Outcome::kTimedOut;
    if (signals_termination_requested()) return Lock::Outcome::kInterrupted;

    struct sigaction alarm {};
    struct sigaction old_alarm {};
    alarm.sa_handler = on_lock_alarm;  // no SA_RESTART: the wait must end
    sigemptyset(&alarm.sa_mask);
    ::sigaction(SIGALRM, &alarm, &old_alarm);
    sigset_t mask, old_mask;
    if (const sigset_t* wait = signals_wait_mask()) {
        mask = *wait;
    } else {
        ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    }
    sigdelset(&mask, SIGALRM);
    ::pthread_sigmask(SIG_SETMASK, &mask, &old_mask);
    // The alarm goes to this thread alone, the one blocked in the wait.
    struct sigevent ev {};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = SIGALRM;
    ev._sigev_un._tid = static_cast<pid_t>(::gettid());
    timer_t timer{};
    const bool armed = ::timer_create(CLOCK_MONOTONIC, &ev, &timer) == 0;
    // The watch is asked at every tick of 100 ms; the time limit is kept by the clock.
    constexpr long kWatchTickNs = 100000000;
    struct timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000;
    }
    if (armed) {
        struct itimerspec when {};
        when.it_value.tv_sec = timeout_ms / 1000;
        when.it_value.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000;
        if (timeout_ms > 100) {
            when.it_value.tv_sec = 0;
            when.it_value.tv_nsec = kWatchTickNs;
        }
        when.it_interval.tv_nsec = kWatchTickNs;
        ::timer_settime(timer, 0, &when, nullptr);
    }
    const auto past_deadline = [&deadline] {
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
    };

    Lock::Outcome outcome = Lock::Outcome::kTimedOut;
    for (;;) {
        if (signals_termination_requested()) {
            outcome = Lock::Outcome::kInterrupted;
            break;
        }
        if (detail::lock_watch_gives_up()) {
            outcome = Lock::Outcome::kAbandoned;
            break;
        }
        if (!armed || past_deadline()) break;  // without a timer, no unbounded wait
        if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
            outcome = Lock::Outcome::kHeld;
            break;
        }
        if (errno != EINTR) break;
    }

    if (armed) ::timer_delete(timer);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGALRM, &old_alarm, nullptr);
    return outcome;
}

// Whether fd is still the file at lock: one removed or replaced while it was
// waited on (a clean-up script, a sysop) is locked by nobody who opens the name.
bool still_named(int fd, const std::string& lock) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(lock.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

Lock::Lock(const std::string& path, int timeout_ms) : lock_path_(path + ".lck") {
    const auto start = std::chrono::steady_clock::now();
    // Each try that finds its file gone takes the one the name gives now;
    // a name replaced over and over ends the wait as a time-out.
    for (int tries = 0; tries < 16; ++tries) {
        const int fd = open_lock_file(path);
        if (fd < 0) {
            error_ = errno;
            outcome_ = Outcome::kNoLockFile;
            return;
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        outcome_ = wait_for_lock(fd, std::max(0, timeout_ms - static_cast<int>(waited.count())));
        if (outcome_ == Outcome::kHeld && files::still_named(fd, lock_path_)) {
            fd_ = fd;
            return;
        }
        ::close(fd);
        if (outcome_ != Outcome::kHeld) return;
        outcome_ = Outcome::kTimedOut;
    }
}

bool Lock::still_named() const {
    return fd_ >= 0 && files::still_named(fd_, lock_path_);
}

std::string Lock::refused_link(const std::string& path) {
    const std::string lock = path + ".lck";
    struct stat st {};
    if (::lstat(lock.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    return lock + ": a symbolic link, not followed";
}

Lock::~Lock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the fcntl lock
}

WorkingDirectory::WorkingDirectory() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

WorkingDirectory::~WorkingDirectory() {
    if (fd_ >= 0) ::close(fd_);
}

bool WorkingDirectory::restore() const {
    return fd_ >= 0 && ::fchdir(fd_) == 0;
}

Reader::Reader(const std::string& path, Links links) {
    fd_ = open_regular(path, O_RDONLY, links, &refused_);
}

Reader::~Reader() {
    if (fd_ >= 0) ::close(fd_);
}

size_t Reader::read(uint8_t* dest, size_t max) {
    if (fd_ < 0) return 0;
    for (;;) {
        const ssize_t n = ::read(fd_, dest, max);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return 0;
    }
}

}  // namespace porticora::files
