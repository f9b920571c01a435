// The locked read, change and replace of quorix.bbs.
#include "booth/store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "booth/check.h"
#include "booth/parked.h"
#include "porticora/porticora.h"

namespace {

namespace files = porticora::files;

constexpr const char kDamagedSuffix[] = ".damaged";

std::string error_text(int e) {
    return std::strerror(e);
}

std::string lock_cause(const files::Lock& lock, const std::string& path, int timeout_ms) {
    switch (lock.outcome()) {
        case files::Lock::Outcome::kNoLockFile:
            return "its lock file " + path + ".lck cannot be opened: " + error_text(lock.error());
        case files::Lock::Outcome::kInterrupted:
            return "the wait for its lock was ended by a termination request";
        default:
            return "its lock " + path + ".lck was held by another process for more than " + std::to_string(timeout_ms) +
                   " ms";
    }
}

bool ends_with(const std::string& s, const char* end) {
    const size_t n = std::strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// The process id in a parked file's name (NODE-PID-TAG), or 0.
int parked_pid(const std::string& name, size_t prefix) {
    const size_t first = name.find('-', prefix);
    if (first == std::string::npos) return 0;
    return std::atoi(name.c_str() + first + 1);
}

// Replays every parked journal of a process that is gone; their paths go to merged.
void merge_parked(const std::string& path, BoothFile& rec, StoreResult& result, std::vector<std::string>& merged) {
    const std::string prefix = path + kParkedInfix;
    for (const std::string& name : files::with_prefix(prefix)) {
        if (ends_with(name, kDamagedSuffix)) continue;
        if (name.find(".tmp") != std::string::npos) continue;  // a replacement being written
        const int pid = parked_pid(name, prefix.size());
        // A running call replays its own changes at its next save.
        if (pid <= 0 || pid == files::process_id() || !files::process_gone(pid)) continue;
        const auto bytes = files::read_all(name, 4u << 20);
        const auto parked = bytes ? booth_parked_decode(*bytes) : std::nullopt;
        if (!parked) {
            const std::string aside = name + kDamagedSuffix;
            if (files::rename(name, aside))
                result.notes.push_back("parked changes in " + name + " cannot be read; kept as " + aside);
            continue;
        }
        const int applied = parked->journal.replay(rec, parked->has_caller ? parked->caller.c_str() : nullptr);
        result.notes.push_back("merged " + std::to_string(applied) + " parked change(s) of " +
                               (parked->has_caller ? parked->caller : std::string("no caller")) + " from " + name);
        merged.push_back(name);
    }
}

}  // namespace

std::string booth_parked_name(const std::string& path, int node, int pid, const std::string& tag) {
    return path + kParkedInfix + std::to_string(node) + "-" + std::to_string(pid) + "-" + tag;
}

StoreResult booth_store_update(const std::string& given, int timeout_ms,
                               const std::function<void(BoothFile&)>& change) {
    StoreResult result;
    std::memset(static_cast<void*>(&result.record), 0, sizeof result.record);
    // Nodes may share the file through a link: lock and replace what it points
    // to, when it is a link this process may follow. Past here nothing follows a
    // link: one swapped in meanwhile is refused by each open.
    std::string refused;
    const auto resolved = files::resolve_trusted(given, &refused);
    if (!resolved) {
        result.cause = refused;
        return result;
    }
    const std::string& path = *resolved;
    // A link to a device (/dev/zero) or a directory is not a booth to replace,
    // nor one to put a lock file beside (reading refuses it should it change).
    if (const auto kind = files::stamp(path); kind && !kind->regular) {
        result.cause = path + " is not a regular file";
        return result;
    }
    files::Lock lock(path, timeout_ms);
    if (!lock.held()) {
        result.status = StoreStatus::kNoLock;
        result.interrupted = lock.outcome() == files::Lock::Outcome::kInterrupted;
        result.cause = path + " was not saved: " + lock_cause(lock, path, timeout_ms);
        return result;
    }
    const auto st = files::stamp(path);
    if (!st) {
        result.status = errno == ENOENT ? StoreStatus::kMissing : StoreStatus::kFailed;
        result.cause = path + " cannot be found: " + error_text(errno);
        return result;
    }
    auto head = files::read_all(path, kBoothFileSize);
    if (!head) {
        result.cause = path + " cannot be read: " + error_text(errno);
        return result;
    }
    // A file nobody may write is the sysop's choice, also for root: the booth is read-only.
    const bool deliberate = (st->mode & 0222) == 0;
    if (deliberate || !files::patch(path, 0, {})) {
        const int e = errno;
        result.status = deliberate ? StoreStatus::kReadOnly : StoreStatus::kFailed;
        result.cause = path + (deliberate ? " is read-only" : " cannot be written: " + error_text(e));
        booth_record_from_bytes(result.record, *head);
        booth_record_repair(result.record);
        return result;
    }

    // What is on disk, as the booth can use it.
    BoothFile& rec = result.record;
    bool keep = false;
    if (st->size == 0) {
        result.notes.push_back(path + " was empty; an empty booth takes its place");
    } else if (st->size < kBoothFileSize) {
        keep = true;
        result.notes.push_back(path + " is " + std::to_string(st->size) + " bytes, shorter than a booth (" +
                               std::to_string(kBoothFileSize) + "); an empty booth takes its place");
    } else {
        booth_record_from_bytes(rec, *head);
        const auto problems = booth_check_bytes(*head);
        if (booth_damaged(problems)) {
            keep = true;
            for (const auto& p : problems)
                if (p.damage)
                    result.notes.push_back(path + " at byte " + std::to_string(p.offset) + ": " + p.what +
                                           " (repaired)");
        }
        booth_record_repair(rec);
    }
    if (keep) {
        result.damaged = true;
        const auto copy = files::keep_copy(path, path + ".damaged");
        if (!copy) {
            result.cause = path + " is damaged and no copy of it can be kept: " + error_text(errno);
            return result;
        }
        result.notes.push_back("the damaged " + path + " was kept as " + *copy);
    }

    std::vector<std::string> merged;
    merge_parked(path, rec, result, merged);
    if (change) change(rec);

    files::Bytes out(kBoothFileSize);
    std::memcpy(out.data(), &rec, kBoothFileSize);
    const bool same = st->size >= kBoothFileSize && *head == out;
    if (!same) {
        // A short or empty file is replaced by a whole record; a long one keeps its tail.
        const bool ok = st->size > kBoothFileSize ? files::replace_keeping_tail(path, out, kBoothFileSize)
                                                  : files::replace(path, out);
        if (!ok) {
            result.cause = path + " cannot be replaced: " + error_text(errno);
            return result;
        }
    }
    for (const std::string& name : merged) files::remove(name);
    result.status = same ? StoreStatus::kUnchanged : StoreStatus::kSaved;
    return result;
}
