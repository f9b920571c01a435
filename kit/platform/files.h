// File services for drop files and the booth's data file: whole reads,
// crash-safe replacement, in-place patches, case-blind lookup and locking.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace porticora::files {

using Bytes = std::vector<uint8_t>;

// Whether a reader goes through a symbolic link at the end of the path. In a
// directory other users can write, a planted link would make the door read
// (and show the caller) whatever file the link names. Trusted follows a link
// only as resolve_trusted() does.
enum class Links : uint8_t { Refuse, Follow, Trusted };

// The whole file, or nothing when it cannot be opened. At most max_bytes are
// read. Only a regular file is read: a FIFO, a device or a directory (or a
// link, unless followed) is refused without waiting, and *why, when given,
// says so ("PATH: a FIFO, not a regular file"); it stays empty when the file
// is simply missing or unreadable.
std::optional<Bytes> read_all(const std::string& path, size_t max_bytes = 16u << 20, Links links = Links::Refuse,
                              std::string* why = nullptr);

// Writes bytes to a new file beside the old one, syncs, then renames it over
// the old one, so a crash or a full disk leaves the old file or the new one,
// never a torn one. The new file is made under a fresh random name that
// nothing else can own or point elsewhere (a planted link or file makes the
// routine pick another name); the old file's permission bits (and owner, when
// allowed) are put on it through its own descriptor. Leftovers of earlier
// saves whose process is gone are removed. False when nothing was replaced.
bool replace(const std::string& path, const Bytes& bytes);

// The temporary name's pid, when name is a temporary file of replace() for
// the file called base ("BASE.tmpPID.RANDOM", or "BASE.tmpPID" of old).
std::optional<long> replace_temp_pid(const std::string& base, const std::string& name);

// The path with symbolic links followed, so that a replacement lands on the
// file a link points to instead of turning the link into a file; the path as
// given when it cannot be resolved (for example when it does not exist).
std::string resolve(const std::string& path);

// The file path names, with the links at its end followed only where this
// process can trust them; whoever can write a directory can plant a link in
// it. A link is followed only when it belongs to this process's user or to
// root, and only to a regular file of this process's user or one shared
// through the booth's group: the group of the directory path is in. Each link
// of a chain is checked; the directories on the way are the sysop's and are
// followed as they are. The result is absolute when the file exists; the path
// as given when it is no link and does not exist (or cannot be looked at).
// Nothing, with *why telling which link and why ("quorix.bbs: a symbolic link
// of another user (uid 1001), not followed"), when a link is not followed.
// Something other than a regular file at the end (a device) is left to the
// reader to refuse.
std::optional<std::string> resolve_trusted(const std::string& path, std::string* why = nullptr);

// Writes bytes at offset into an existing regular file without creating or
// truncating it; a link, a FIFO or a device is not written.
bool patch(const std::string& path, size_t offset, const Bytes& bytes);

// Creates the file with bytes when it does not exist; false when it exists or fails.
bool create_new(const std::string& path, const Bytes& bytes);

// True when path names a directory (a link to one counts).
bool is_directory(const std::string& path);

// The name of an entry of dir that equals name ignoring ASCII case; the exact
// name wins when several match. dir "" means the current directory.
std::optional<std::string> find_nocase(const std::string& dir, const std::string& name);

// Replaces the file like replace(): head first, then the bytes of the file as
// it stands from offset `from` to its end, copied across in blocks so that a
// large tail is never held in memory. False when nothing was replaced.
bool replace_keeping_tail(const std::string& path, const Bytes& head, uint64_t from);

// An exclusive lock on a path, held while the object lives. The lock file is
// path + ".lck" beside the data, so replacing the data file by rename keeps
// the lock meaningful; fcntl locks work between processes and over NFS.
// The lock file is never a link and always a regular file, and no lock is
// made beside a data path that is no regular file (a device, a FIFO).
class Lock {
public:
    // kAbandoned: the watch of set_lock_watch() ended the wait (the caller hung up).
    enum class Outcome { kHeld, kNoLockFile, kTimedOut, kInterrupted, kAbandoned };

    // Waits up to timeout_ms for the lock, blocked in the kernel (waiters are
    // queued, not left to retry). A termination request (SIGTERM, SIGHUP)
    // ends the wait at once; held() tells whether it was got.
    Lock(const std::string& path, int timeout_ms);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return fd_ >= 0; }
    // Whether the lock file is still the one held: false once it was removed
    // or replaced, when whoever opens the name locks another file. Asked
    // before writing what the lock guards.
    bool still_named() const;
    Outcome outcome() const { return outcome_; }
    int error() const { return error_; }  // errno of a lock file that did not open

    // Why the lock file beside path will never be taken: it is a symbolic
    // link, which no lock follows, whoever made it. Empty otherwise.
    static std::string refused_link(const std::string& path);

private:
    int fd_ = -1;
    std::string lock_path_;
    Outcome outcome_ = Outcome::kNoLockFile;
    int error_ = 0;
};

// The current working directory, held open so that it can be made current
// again even after something else changed it (or renamed it).
class WorkingDirectory {
public:
    WorkingDirectory();  // notes the current directory
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    bool restore() const;  // false when it could not be noted or entered

private:
    int fd_ = -1;
};

// A file read front to back in blocks, for files that may be large (display
// files): nothing is loaded whole. Only a regular file opens, as for read_all.
class Reader {
public:
    explicit Reader(const std::string& path, Links links = Links::Refuse);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    bool is_open() const { return fd_ >= 0; }
    // Why an existing file was refused; empty when it opened or is missing.
    const std::string& refused() const { return refused_; }
    // Up to max bytes into dest; 0 at the end of the file or on a read error.
    size_t read(uint8_t* dest, size_t max);

private:
    int fd_ = -1;
    std::string refused_;
};

}  // namespace porticora::files
