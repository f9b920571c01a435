// File services over POSIX descriptors.
#include "kit/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kit/platform/process_signals.h"

namespace porticora::files {
namespace {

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

std::string dir_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::optional<Bytes> read_all(const std::string& path, size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Bytes out;
    uint8_t buf[8192];
    while (out.size() < max_bytes) {
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, max_bytes - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

bool replace(const std::string& path, const Bytes& bytes) {
    struct stat old {};
    const bool had_old = ::stat(path.c_str(), &old) == 0;
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, had_old ? (old.st_mode & 07777) : 0666);
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes.data(), bytes.size());
    if (ok && had_old) {
        // Both may fail for an ordinary user; the mode then comes from open above.
        (void)::fchown(fd, old.st_uid, old.st_gid);
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    int dfd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool replace_keeping_tail(const std::string& path, const Bytes& head, uint64_t from) {
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || static_cast<uint64_t>(st.st_size) <= from) {
        if (in >= 0) ::close(in);
        return replace(path, head);
    }
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (fd < 0) {
        ::close(in);
        return false;
    }
    bool ok = write_all(fd, head.data(), head.size());
    static constexpr size_t kBlock = 1 << 16;
    std::vector<uint8_t> block(kBlock);
    for (off_t at = static_cast<off_t>(from); ok;) {
        const ssize_t n = ::pread(in, block.data(), kBlock, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = write_all(fd, block.data(), static_cast<size_t>(n));
        at += n;
    }
    ::close(in);
    if (ok) {
        (void)::fchown(fd, st.st_uid, st.st_gid);
        (void)::fchmod(fd, st.st_mode & 07777);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    int dfd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::string resolve(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string out = real;
    std::free(real);
    return out;
}

bool patch(const std::string& path, size_t offset, const Bytes& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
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

volatile sig_atomic_t g_lock_alarm = 0;

void on_lock_alarm(int) {
    g_lock_alarm = 1;
}

// Blocks in F_OFD_SETLKW until the lock is had, the time is up (a one-shot
// SIGALRM to this thread interrupts the call) or a termination request
// arrives (its signal is let through for the wait, as in the door's other
// waits). A termination signal that lands between the check and the call
// is seen when the time is up at the latest.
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
    g_lock_alarm = 0;
    // The alarm goes to this thread alone, the one blocked in the wait.
    struct sigevent ev {};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = SIGALRM;
    ev._sigev_un._tid = static_cast<pid_t>(::gettid());
    timer_t timer{};
    const bool armed = ::timer_create(CLOCK_MONOTONIC, &ev, &timer) == 0;
    if (armed) {
        struct itimerspec when {};
        when.it_value.tv_sec = timeout_ms / 1000;
        when.it_value.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000;
        ::timer_settime(timer, 0, &when, nullptr);
    }

    Lock::Outcome outcome = Lock::Outcome::kTimedOut;
    for (;;) {
        if (signals_termination_requested()) {
            outcome = Lock::Outcome::kInterrupted;
            break;
        }
        if (g_lock_alarm || !armed) break;  // without a timer, no unbounded wait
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

}  // namespace

Lock::Lock(const std::string& path, int timeout_ms) {
    int fd = ::open((path + ".lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    outcome_ = wait_for_lock(fd, timeout_ms);
    if (outcome_ == Outcome::kHeld) {
        fd_ = fd;
        return;
    }
    ::close(fd);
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

Reader::Reader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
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
