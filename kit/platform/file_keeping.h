// File services for keeping data safe beside a data file: a cheap stamp to
// tell whether a file changed, a dated copy kept aside, an all-or-nothing
// first creation, and the names of side files (parked changes) with a way to
// tell whether the process that wrote one is still running.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/platform/files.h"

namespace porticora::files {

// What changes when a file is replaced or written: compared, not interpreted.
struct FileStamp {
    uint64_t device = 0, inode = 0, size = 0;
    uint32_t mode = 0;  // permission bits and kind, as stat gives them
    bool regular = false;
    int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> stamp(const std::string& path);

// Copies the file whole, in blocks, to stem + "-YYYYMMDD-HHMMSS" (local time;
// "-2", "-3"... added when that name is taken, so no earlier copy is ever
// overwritten), synced before it returns. The copy's name, or nothing (errno
// set) when no copy could be made. Only a regular file is copied: a link
// (ELOOP) or a FIFO or device (EINVAL) under the name is refused at once.
std::optional<std::string> keep_copy(const std::string& path, const std::string& stem);

// Creates the file with bytes only when it does not exist, all or nothing: a
// full disk or a crash never leaves part of it under its name.
bool create_whole(const std::string& path, const Bytes& bytes);

// Paths of the entries beside `prefix` (same directory) whose names begin
// with its last component, sorted.
std::vector<std::string> with_prefix(const std::string& prefix);

// True when no process with this id runs on this machine.
bool process_gone(int pid);
int process_id();

// Eight random hexadecimal digits, for names that must not repeat.
std::string random_tag();

// True when it is gone afterwards (also when it was never there).
bool remove(const std::string& path);
bool rename(const std::string& from, const std::string& to);

}  // namespace porticora::files

namespace porticora::files {

// A file replaced like replace() whose new contents are held by this object
// from the moment they exist: an fcntl lock on the new file, kept until the
// next write, release() or the end of the object (and of the process, however
// it ends). Another process tells a live writer's file from one left behind by
// asking for the lock, which works across process-id namespaces. The
// temporary file is path + ".tmp." + eight hex digits.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    // False (errno set) when path was not replaced; the hold of an earlier
    // write is then kept.
    bool write(const std::string& path, const Bytes& bytes);
    void release();

private:
    int fd_ = -1;
};

// The whole regular file when nobody holds it (see HeldFile); *held says
// whether a live writer holds it. Nothing when it is held, missing,
// unreadable, not a regular file or a link.
std::optional<Bytes> read_unheld(const std::string& path, size_t max_bytes, bool* held);

// Removes a regular file nobody holds whose last change is at least
// min_age_s seconds old (a writer holds its file from its first instant, the
// age covers the moment before); true when it was removed.
bool remove_unheld(const std::string& path, int min_age_s);

// Asked about ten times a second while a Lock waits; true ends the wait with
// Lock::Outcome::kAbandoned. A door sets it to notice a caller who hung up.
// nullptr: no watch.
void set_lock_watch(bool (*give_up)());

// Why this process could not replace path by renaming a new file over it (as
// replace() does): its directory is not writable and searchable for this user,
// or is sticky and path belongs to another user (and the directory too). Empty
// when nothing stands in the way.
std::string replace_refused(const std::string& path);

}  // namespace porticora::files
