// One locked update of quorix.bbs, shared by the door and the sysop's tool:
// lock, read what is on disk, keep a damaged file aside and repair it, merge
// changes that other calls parked, apply this update's change, and replace
// the file atomically, all before the lock is let go.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "booth/ext.h"
#include "booth/record.h"

enum class StoreStatus {
    kSaved,      // the file now holds the change
    kUnchanged,  // the change left the file as it was: nothing written
    kNoLock,     // the lock was not had (held too long, no lock file, or a termination request)
    kReadOnly,   // the sysop made the file read-only: left alone
    kMissing,    // there is no file (it is not made again here)
    kFailed,     // reading, keeping a copy or writing failed: the file is as it was
};

struct StoreResult {
    StoreStatus status = StoreStatus::kFailed;
    // The record as the file now holds it (kSaved, kUnchanged), else what the
    // update would have written, as far as it got.
    BoothFile record{};
    std::string cause;         // why it was not saved, one line for the log
    bool interrupted = false;  // kNoLock: a termination request ended the wait
    // Data trouble met on the way, one line each for the log: a damaged file
    // and the name of its copy, parked changes merged or set aside.
    std::vector<std::string> notes;
    bool damaged = false;  // the file was damaged (notes say how, and where its copy is)
    // quorix.ext as it now stands beside the record (kSaved, kUnchanged): the
    // defaults when there is none, or when it is left alone (newer, refused).
    BoothExt ext;
    bool ext_damaged = false;  // quorix.ext was damaged (kept aside when notes say so)
    // Why quorix.ext was not written when it was left alone or its write
    // failed ("" when it holds what `ext` says); quorix.bbs is saved regardless.
    std::string ext_cause;
};

// The booth file an update of given works on: given resolved, a link followed
// only where it can be trusted (as files::resolve_trusted says), and refused
// when it names something other than a regular file. Nothing with *cause when
// refused; a file that is not there passes (the update then says so).
std::optional<std::string> booth_store_path(const std::string& given, std::string* cause);

// Updates the booth file at path (a link followed only where it can be
// trusted, as files::resolve_trusted says; else kFailed with the cause).
// change gets the record as the file holds it, repaired and with parked
// changes merged, and edits it; it may be empty. Waits at most timeout_ms for the lock; never writes
// without it. A file found damaged is copied aside first
// (path.damaged-YYYYMMDD-HHMMSS) and nothing is written when no copy could be
// made. Bytes beyond the record are kept as they are.
StoreResult booth_store_update(const std::string& path, int timeout_ms,
                               const std::function<void(BoothFile&)>& change = {});

// The same update of both files: quorix.ext beside the booth is read under
// the same lock (a damaged one kept aside and logged, the booth then on the
// defaults; a newer or refused one left alone), parked changes are merged into
// both, change edits both, and quorix.ext is replaced after quorix.bbs and
// before the lock is let go, also when only it changed.
StoreResult booth_store_update(const std::string& path, int timeout_ms,
                               const std::function<void(BoothFile&, BoothExt&)>& change);

// Parked changes beside path: path + ".parked-NODE-PID-TAG"; one that could
// not be read is renamed with ".damaged" added and left for the sysop.
inline const char kParkedInfix[] = ".parked-";
std::string booth_parked_name(const std::string& path, int node, int pid, const std::string& tag);
