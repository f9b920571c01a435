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

// The whole file, or nothing when it cannot be opened. At most max_bytes are read.
std::optional<Bytes> read_all(const std::string& path, size_t max_bytes = 16u << 20);

// Writes bytes beside the file, syncs, then renames over it, so a crash or a full
// disk leaves the old file or the new one, never a torn one. Keeps the old file's
// permission bits (and owner, when allowed). False when nothing was replaced.
bool replace(const std::string& path, const Bytes& bytes);

// The path with symbolic links followed, so that a replacement lands on the
// file a link points to instead of turning the link into a file; the path as
// given when it cannot be resolved (for example when it does not exist).
std::string resolve(const std::string& path);

// Writes bytes at offset into an existing file without creating or truncating it.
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
class Lock {
public:
    enum class Outcome { kHeld, kNoLockFile, kTimedOut, kInterrupted };

    // Waits up to timeout_ms for the lock, blocked in the kernel (waiters are
    // queued, not left to retry). A termination request (SIGTERM, SIGHUP)
    // ends the wait at once; held() tells whether it was got.
    Lock(const std::string& path, int timeout_ms);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return fd_ >= 0; }
    Outcome outcome() const { return outcome_; }
    int error() const { return error_; }  // errno of a lock file that did not open

private:
    int fd_ = -1;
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
// files): nothing is loaded whole. A directory does not open.
class Reader {
public:
    explicit Reader(const std::string& path);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    bool is_open() const { return fd_ >= 0; }
    // Up to max bytes into dest; 0 at the end of the file or on a read error.
    size_t read(uint8_t* dest, size_t max);

private:
    int fd_ = -1;
};

}  // namespace porticora::files
