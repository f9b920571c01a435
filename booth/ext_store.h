// quorix.ext on disk: read as the booth reads quorix.bbs (a regular file
// only, a link only where it can be trusted, never waiting on a FIFO, never
// more than kExtMaxBytes), a damaged one kept aside, and written by an atomic
// replace while the booth's lock (quorix.bbs.lck) is held, so the two files
// change under one lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "booth/ext.h"
#include "booth/record.h"
#include "booth/store.h"

// The second file beside a booth file: "quorix.bbs" -> "quorix.ext" (a
// ".bbs" at the end becomes ".ext"; any other name gets ".ext" added).
std::string booth_ext_path(const std::string& bbs_path);

struct ExtLoad {
    enum class State {
        kAbsent,   // no file: every question has the defaults
        kSound,    // ext holds what the file holds
        kDamaged,  // why says what is wrong; ext is empty (the defaults)
        kNewer,    // a later version wrote it: used as the defaults, never written over
        kRefused,  // not a regular file, an untrusted link, or unreadable: left alone
    };
    State state = State::kAbsent;
    BoothExt ext;
    std::string why;
};

// Reads and decodes the file; takes no lock (a reader that needs the file to
// agree with quorix.bbs holds the booth's lock meanwhile).
ExtLoad booth_ext_read(const std::string& ext_path);

// Keeps a damaged quorix.ext aside as ext_path + ".damaged-YYYYMMDD-HHMMSS"
// (a copy; the file itself is replaced by the next write). The copy's name,
// or "" when none could be made (errno set).
std::string booth_ext_keep_aside(const std::string& ext_path);

// The file as one locked update found it. Call with the booth's lock held.
struct ExtLocked {
    ExtLoad load;
    bool kept_aside = false;         // damaged, and its copy is kept
    std::vector<std::string> notes;  // for the log: damage, the copy's name
};
ExtLocked booth_ext_read_locked(const std::string& ext_path);

// Writes ext, reconciled with rec (the record as quorix.bbs now holds it) and
// its picks stamped with rec's counts (so *written, when given, whether or
// not bytes had to be written), in place of the file as `had` found it; call with the booth's lock held, after
// quorix.bbs was replaced. Nothing is written when the file is newer or
// refused, when it was damaged and no copy of it could be kept, when there is
// no file and nothing to keep, or when the bytes would not change. False with
// *cause when writing failed (the old file is then as it was).
bool booth_ext_write_locked(const std::string& ext_path, const ExtLocked& had, BoothExt ext, const BoothFile& rec,
                            std::vector<std::string>& notes, std::string* cause, BoothExt* written = nullptr);

struct ExtUpdateResult {
    StoreStatus status = StoreStatus::kFailed;  // kSaved, kUnchanged, kNoLock, kMissing, kFailed
    BoothFile record{};
    BoothExt ext;         // as written (or as it would have been)
    std::string cause;    // why it was not saved
    std::string refused;  // what change refused, when it did
    std::vector<std::string> notes;
    bool damaged = false;  // quorix.ext was damaged (kept aside, replaced)
};

// One locked update of quorix.ext for the sysop's tool: resolves bbs_path as
// the booth does, takes quorix.bbs's lock (waiting at most timeout_ms), reads
// quorix.bbs (refused when it is damaged: check --repair first) and
// quorix.ext, reconciles them, lets change edit the options (it returns "" or
// why it refused, and then nothing is written), and replaces quorix.ext
// before the lock is let go. quorix.bbs itself is not written.
ExtUpdateResult booth_ext_update(const std::string& bbs_path, int timeout_ms,
                                 const std::function<std::string(const BoothFile&, BoothExt&)>& change);
