// Keeping data safe beside a data file, over POSIX calls.
#include "kit/platform/file_keeping.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kit/platform/files_detail.h"

namespace porticora::files {
namespace {

// Best effort: the directory holding the path is synced so that a name just created or renamed in
// it survives a crash; a directory that cannot be opened is passed over.
void sync_dir(const std::string& path) {
    const int dfd = ::open(detail::dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    (void)::fsync(dfd);
    ::close(dfd);
}

}  // namespace

// stat follows links, so the stamp is that of the file a link names; the change time is folded
// into nanoseconds, e.g. 5 s and 7 ns give 5000000007.
std::optional<FileStamp> stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(st.st_dev),
                     static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size),
                     static_cast<uint32_t>(st.st_mode),
                     S_ISREG(st.st_mode),
                     int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<std::string> keep_copy(const std::string& path, const std::string& stem) {
    // Whatever is under the name now, maybe not what was read a moment ago:
    // a FIFO swapped in must not hold the caller (and the lock) in open() or
    // read(), nor a link make the copy of another file.
    const int in = detail::open_regular(path, O_RDONLY);
    if (in < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int e = errno;
        ::close(in);
        errno = e;
        return std::nullopt;
    }
    // The copy may be read by whoever could read the file.
    const mode_t mode = st.st_mode & 0666;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char when[32];
    // The suffix is a dash, eight digits of the date, a dash and six of the time.
    std::strftime(when, sizeof when, "-%Y%m%d-%H%M%S", &local);
    std::string name;
    int out = -1;
    // The first try takes the bare dated name, the second adds "-2", and so on up to "-999"; only
    // EEXIST moves on, any other error stops with errno as open() left it.
    for (int n = 1; out < 0 && n < 1000; ++n) {
        name = stem + when + (n == 1 ? "" : "-" + std::to_string(n));
        // O_EXCL with O_NOFOLLOW: an existing name, a planted link included, is never opened or
        // written through.
        out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        const int e = errno;
        ::close(in);
        errno = e;
        return std::nullopt;
    }
    bool ok = detail::copy_from(in, 0, out);
    ok = ok && ::fsync(out) == 0;
    // Saved before close() so that the cause of a failed copy or sync reaches the caller.
    const int e = errno;
    // A failed close() also fails the copy, as a late write error would show there.
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (!ok) {
        ::unlink(name.c_str());
        errno = e;
        return std::nullopt;
    }
    sync_dir(name);
    return name;
}

bool create_whole(const std::string& path, const Bytes& bytes) {
    // The name carries the pid and eight hex digits, so two processes creating the same file never
    // share a temporary.
    const std::string tmp = path + ".new" + std::to_string(::getpid()) + "." + random_tag();
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = detail::write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // link() never replaces: a node that lost the race keeps the winner's file.
    ok = ok && ::link(tmp.c_str(), path.c_str()) == 0;
    // Kept across unlink(), which may set errno itself.
    const int e = errno;
    ::unlink(tmp.c_str());
    if (ok) sync_dir(path);
    errno = e;
    return ok;
}

std::vector<std::string> with_prefix(const std::string& prefix) {
    const std::string dir = detail::dir_of(prefix), start = detail::base_of(prefix);
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // A name exactly equal to the last component is left out: prefix "d/x" lists "d/x.1" but
        // not "d/x"; a prefix without a slash gives bare names.
        if (name.size() > start.size() && name.compare(0, start.size(), start) == 0)
            out.push_back(dir == "." && prefix.find('/') == std::string::npos ? name : dir + "/" + name);
    }
    ::closedir(d);
    // readdir() gives no order; sorting makes the list the same on each call.
    std::sort(out.begin(), out.end());
    return out;
}

bool process_gone(int pid) {
    // Signal 0 only asks; EPERM means the process exists but is another user's, so it counts as
    // running.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

int process_id() {
    return static_cast<int>(::getpid());
}

std::string random_tag() {
    uint32_t v = 0;
    // Without enough entropy at once, the clock and pid are mixed instead: unlikely to repeat, but
    // not random.
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v))
        v = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            static_cast<uint32_t>(::getpid());
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

bool remove(const std::string& path) {
    // A file that was already missing counts as removed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// An fcntl lock of the open file description: it conflicts with any other
// descriptor's, in this process too, and ends when the description is closed.
bool try_lock(int fd, short type) {
    // l_start and l_len are zero, so the lock covers the whole file at any length.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    // Never waits: a conflicting lock makes it fail at once with EAGAIN or EACCES.
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

HeldFile::~HeldFile() {
    release();
}

void HeldFile::release() {
    // Closing the descriptor drops its lock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool HeldFile::write(const std::string& path, const Bytes& bytes) {
    std::string tmp;
    int fd = -1;
    // Up to 100 names are tried; only a taken name or an interrupted open tries another.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = path + ".tmp." + random_tag();
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR) return false;
    }
    if (fd < 0) return false;
    // The lock is taken before the rename, so whoever finds the new file under path finds it held.
    bool ok = try_lock(fd, F_WRLCK) && detail::write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int e = errno;
        ::unlink(tmp.c_str());
        ::close(fd);
        errno = e;
        return false;
    }
    sync_dir(path);
    // The file of the earlier write is gone under the name: its hold goes too.
    release();
    // The descriptor stays open to keep the lock until the next write or release().
    fd_ = fd;
    return true;
}

std::optional<Bytes> read_unheld(const std::string& path, size_t max_bytes, bool* held) {
    *held = false;
    const int fd = detail::open_regular(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    // A read lock conflicts only with a writer's lock: EAGAIN or EACCES means a live holder, other
    // errors do not.
    if (!try_lock(fd, F_RDLCK)) {
        *held = errno == EAGAIN || errno == EACCES;
        ::close(fd);
        return std::nullopt;
    }
    // The read lock ends when read_and_close() closes fd.
    return detail::read_and_close(fd, max_bytes);
}

bool remove_unheld(const std::string& path, int min_age_s) {
    const int fd = detail::open_regular(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    // Age from the last change: with min_age_s 60, a file changed 90 s ago qualifies, one changed
    // 30 s ago does not.
    const bool old = ::fstat(fd, &st) == 0 && std::time(nullptr) - st.st_mtime >= min_age_s;
    // Removed only when old and the lock is granted; the descriptor's lock ends at close().
    const bool gone = old && try_lock(fd, F_RDLCK) && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return gone;
}

namespace {
// Null means no watch; lock_watch_gives_up() then always answers false.
bool (*lock_watch)() = nullptr;
}

void set_lock_watch(bool (*give_up)()) {
    lock_watch = give_up;
}

bool detail::lock_watch_gives_up() {
    return lock_watch != nullptr && lock_watch();
}

std::string replace_refused(const std::string& path) {
    const std::string dir = detail::dir_of(path);
    const std::string me = "uid " + std::to_string(::geteuid());
    // AT_EACCESS checks with the effective user, the one geteuid() names in the message.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return dir + ": the directory cannot be written by this user (" + me + "): " + std::strerror(errno);
    struct stat d {};
    struct stat f {};
    if (::stat(dir.c_str(), &d) != 0) return dir + ": " + std::strerror(errno);
    // Root may rename over anybody's file; other users only over their own here.
    if ((d.st_mode & S_ISVTX) && ::geteuid() != 0 && ::lstat(path.c_str(), &f) == 0 && f.st_uid != ::geteuid() &&
        d.st_uid != ::geteuid()) {
        char mode[8];
        // At most four octal digits and the terminator fit; a sticky 01777 prints "1777".
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(d.st_mode & 07777));
        return dir + ": the directory is sticky (mode " + mode + ") and " + detail::base_of(path) + " belongs to uid " +
               std::to_string(f.st_uid) + ", so this user (" + me +
               ") cannot replace it; clear the sticky bit (chmod o-t)";
    }
    return {};
}

}  // namespace porticora::files
