// The locked read, change and replace of quorix.bbs.
#include "booth/store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "booth/check.h"
#include "booth/ext_store.h"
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
        case files::Lock::Outcome::kAbandoned:
            return "the caller hung up while the door waited for its lock";
        default:
            return "its lock " + path + ".lck was held by another process for more than " + std::to_string(timeout_ms) +
                   " ms";
    }
}

// What follows "quorix.bbs.parked-" in a name beside the booth. Only the file
// name counts: the directory may be called anything (~/.tmp/booth).
enum class ParkedKind { kParked, kTemp, kOther };

bool all_of_class(const std::string& s, size_t from, size_t to, int (*is)(int)) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (!is(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// NODE-PID-TAG is a parked file; NODE-PID-TAG.tmp... one being written.
ParkedKind parked_kind(const std::string& rest) {
    const size_t a = rest.find('-');
    const size_t b = a == std::string::npos ? a : rest.find('-', a + 1);
    if (b == std::string::npos || !all_of_class(rest, 0, a, isdigit) || !all_of_class(rest, a + 1, b, isdigit))
        return ParkedKind::kOther;
    const size_t dot = rest.find('.', b + 1);
    if (!all_of_class(rest, b + 1, dot == std::string::npos ? rest.size() : dot, isxdigit)) return ParkedKind::kOther;
    if (dot == std::string::npos) return ParkedKind::kParked;
    return rest.compare(dot, 4, ".tmp") == 0 ? ParkedKind::kTemp : ParkedKind::kOther;
}

// A temporary parked file this old whose writer holds it no more was left by a
// write that was killed.
constexpr int kStaleTempSeconds = 60;

struct ParkedFile {
    std::string name;
    uint64_t id = 0;
};

// Replays every parked journal no live door holds and the booth has not merged
// before; merged gets those replayed now and those merged before that are
// still there (to be removed).
void merge_parked(const std::string& path, BoothFile& rec, BoothExt* ext, StoreResult& result,
                  const std::vector<uint64_t>& before, std::vector<ParkedFile>& merged) {
    const std::string prefix = path + kParkedInfix;
    for (const std::string& name : files::with_prefix(prefix)) {
        const std::string rest = name.substr(prefix.size());
        const ParkedKind kind = parked_kind(rest);
        if (kind == ParkedKind::kTemp) {
            if (files::remove_unheld(name, kStaleTempSeconds))
                result.notes.push_back("removed " + name + ", left by a parked write that was cut short");
            continue;
        }
        if (kind != ParkedKind::kParked) continue;
        const ParkedFile file{name, booth_parked_id(rest)};
        // Merged before, and not removed then (a kill, or no right to): never again.
        if (std::binary_search(before.begin(), before.end(), file.id)) {
            merged.push_back(file);
            continue;
        }
        if (merged.size() >= kMergedMax) continue;  // the rest at the next save
        // A running call holds its own and replays it at its next save.
        bool held = false;
        const auto bytes = files::read_unheld(name, 4u << 20, &held);
        if (held) continue;
        const auto parked = bytes ? booth_parked_decode(*bytes) : std::nullopt;
        if (!parked) {
            const std::string aside = name + kDamagedSuffix;
            if (files::rename(name, aside))
                result.notes.push_back("parked changes in " + name + " cannot be read; kept as " + aside);
            continue;
        }
        const std::string who = parked->has_caller ? parked->caller : std::string("no caller");
        const ReplayOutcome out =
            parked->journal.replay(rec, parked->has_caller ? parked->caller.c_str() : nullptr, ext);
        result.notes.push_back("merged " + std::to_string(out.applied) + " parked change(s) of " + who + " from " +
                               name);
        if (!out.dropped.empty())
            result.notes.push_back(std::to_string(out.dropped.size()) + " parked change(s) of " + who + " from " +
                                   name + " no longer fit the booth and were left out: " + booth_replay_drops(out));
        merged.push_back(file);
    }
}

// Keeps at most kKeptDamagedCopies copies of a damaged booth, the newest.
constexpr size_t kKeptDamagedCopies = 20;

void prune_damaged_copies(const std::string& path, StoreResult& result) {
    const std::string stem = path + ".damaged-";
    struct Copy {
        std::string when;  // YYYYMMDD-HHMMSS
        long n = 1;        // -2, -3... for copies made in the same second
        std::string name;
    };
    std::vector<Copy> copies;
    for (const std::string& name : files::with_prefix(stem)) {
        const std::string rest = name.substr(stem.size());
        if (rest.size() < 15 || rest[8] != '-') continue;
        Copy c{rest.substr(0, 15), 1, name};
        if (rest.size() > 15) {
            if (rest[15] != '-' || !all_of_class(rest, 16, rest.size(), isdigit)) continue;
            c.n = std::atol(rest.c_str() + 16);
        }
        copies.push_back(std::move(c));
    }
    if (copies.size() <= kKeptDamagedCopies) return;
    std::sort(copies.begin(), copies.end(),
              [](const Copy& a, const Copy& b) { return a.when != b.when ? a.when < b.when : a.n < b.n; });
    for (size_t i = 0; i + kKeptDamagedCopies < copies.size(); ++i)
        if (files::remove(copies[i].name))
            result.notes.push_back("removed the oldest damaged copy " + copies[i].name + " (" +
                                   std::to_string(kKeptDamagedCopies) + " are kept)");
}

std::vector<uint64_t> ids_of(const std::vector<ParkedFile>& files) {
    std::vector<uint64_t> ids;
    for (const ParkedFile& f : files) ids.push_back(f.id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The record, then the merged block when there is one; the bytes after the old
// block (or after the record) are kept by the caller.
files::Bytes file_head(const BoothFile& rec, const std::vector<uint64_t>& ids) {
    files::Bytes out(kBoothFileSize);
    std::memcpy(out.data(), &rec, kBoothFileSize);
    if (!ids.empty()) {
        const auto block = booth_merged_encode(ids);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

}  // namespace

std::string booth_parked_name(const std::string& path, int node, int pid, const std::string& tag) {
    return path + kParkedInfix + std::to_string(node) + "-" + std::to_string(pid) + "-" + tag;
}

StoreResult booth_store_update(const std::string& given, int timeout_ms,
                               const std::function<void(BoothFile&)>& change) {
    std::function<void(BoothFile&, BoothExt&)> both;
    if (change) both = [&change](BoothFile& rec, BoothExt&) { change(rec); };
    return booth_store_update(given, timeout_ms, both);
}

std::optional<std::string> booth_store_path(const std::string& given, std::string* cause) {
    // Nodes may share the file through a link: lock and replace what it points
    // to, when it is a link this process may follow. Past here nothing follows a
    // link: one swapped in meanwhile is refused by each open.
    auto resolved = files::resolve_trusted(given, cause);
    if (!resolved) return std::nullopt;
    // A link to a device (/dev/zero) or a directory is not a booth to replace,
    // nor one to put a lock file beside (reading refuses it should it change).
    if (const auto kind = files::stamp(*resolved); kind && !kind->regular) {
        *cause = *resolved + " is not a regular file";
        return std::nullopt;
    }
    return resolved;
}

StoreResult booth_store_update(const std::string& given, int timeout_ms,
                               const std::function<void(BoothFile&, BoothExt&)>& change) {
    StoreResult result;
    std::memset(static_cast<void*>(&result.record), 0, sizeof result.record);
    const auto resolved = booth_store_path(given, &result.cause);
    if (!resolved) return result;
    const std::string& path = *resolved;
    files::Lock lock(path, timeout_ms);
    if (!lock.held()) {
        result.status = StoreStatus::kNoLock;
        result.interrupted =
            lock.outcome() == files::Lock::Outcome::kInterrupted || lock.outcome() == files::Lock::Outcome::kAbandoned;
        result.cause = path + " was not saved: " + lock_cause(lock, path, timeout_ms);
        return result;
    }
    const auto st = files::stamp(path);
    if (!st) {
        result.status = errno == ENOENT ? StoreStatus::kMissing : StoreStatus::kFailed;
        result.cause = path + " cannot be found: " + error_text(errno);
        return result;
    }
    auto head = files::read_all(path, kBoothFileSize + kMergedMaxBytes);
    if (!head) {
        result.cause = path + " cannot be read: " + error_text(errno);
        return result;
    }
    const std::span<const uint8_t> on_disk(head->data(), std::min(head->size(), kBoothFileSize));
    // A file nobody may write is the sysop's choice, also for root: the booth is read-only.
    const bool deliberate = (st->mode & 0222) == 0;
    if (deliberate || !files::patch(path, 0, {})) {
        const int e = errno;
        result.status = deliberate ? StoreStatus::kReadOnly : StoreStatus::kFailed;
        result.cause = path + (deliberate ? " is read-only" : " cannot be written: " + error_text(e));
        booth_record_from_bytes(result.record, on_disk);
        booth_record_repair(result.record);
        return result;
    }

    // What is on disk, as the booth can use it.
    BoothFile& rec = result.record;
    bool keep = false;
    std::optional<MergedBlock> block;
    if (st->size == 0) {
        result.notes.push_back(path + " was empty; an empty booth takes its place");
    } else if (st->size < kBoothFileSize) {
        keep = true;
        result.notes.push_back(path + " is " + std::to_string(st->size) + " bytes, shorter than a booth (" +
                               std::to_string(kBoothFileSize) + "); an empty booth takes its place");
    } else {
        booth_record_from_bytes(rec, on_disk);
        const auto problems = booth_check_bytes(on_disk);
        if (booth_damaged(problems)) {
            keep = true;
            for (const auto& p : problems)
                if (p.damage)
                    result.notes.push_back(path + " at byte " + std::to_string(p.offset) + ": " + p.what +
                                           " (repaired)");
        }
        booth_record_repair(rec);
        if (head->size() > kBoothFileSize)
            block = booth_merged_decode(std::span<const uint8_t>(*head).subspan(kBoothFileSize));
    }
    if (keep) {
        result.damaged = true;
        const auto copy = files::keep_copy(path, path + ".damaged");
        if (!copy) {
            result.cause = path + " is damaged and no copy of it can be kept: " + error_text(errno);
            return result;
        }
        result.notes.push_back("the damaged " + path + " was kept as " + *copy);
        prune_damaged_copies(path, result);
    }

    // quorix.ext as it stands beside this record; picks written against
    // other counts (a kill between the two files, a program that wrote
    // quorix.bbs alone) are not trusted.
    const std::string ext_path = booth_ext_path(path);
    const ExtLocked ext_had = booth_ext_read_locked(ext_path);
    for (const std::string& note : ext_had.notes) result.notes.push_back(note);
    result.ext_damaged = ext_had.load.state == ExtLoad::State::kDamaged;
    const bool ext_writable = ext_had.load.state == ExtLoad::State::kAbsent ||
                              ext_had.load.state == ExtLoad::State::kSound ||
                              (result.ext_damaged && ext_had.kept_aside);
    if (!ext_writable)
        result.ext_cause =
            ext_path + " cannot be changed: " + (ext_had.load.why.empty() ? "it was left alone" : ext_had.load.why);
    BoothExt& ext = result.ext;
    ext = ext_had.load.ext;
    if (const int untrusted = booth_ext_check_counts(ext, rec); untrusted > 0)
        result.notes.push_back(ext_path + ": " + std::to_string(untrusted) + " entr" + (untrusted == 1 ? "y" : "ies") +
                               " no longer match quorix.bbs (written without it): their callers' picks, or for "
                               "equal questions the entries, are dropped");
    booth_ext_reconcile(ext, rec);

    const std::vector<uint64_t> before = block ? block->ids : std::vector<uint64_t>();
    std::vector<ParkedFile> merged;
    merge_parked(path, rec, &ext, result, before, merged);
    if (change) change(rec, ext);

    // Remembered: what is merged now and what was merged before and is still there.
    std::vector<uint64_t> remembered = ids_of(merged);
    // Bytes after the old block (or the record) are kept as they are.
    const bool has_tail = st->size > kBoothFileSize + (block ? block->length : 0);
    uint64_t tail_from = kBoothFileSize + (block ? block->length : 0);
    const auto write = [&](const std::vector<uint64_t>& ids) {
        const files::Bytes out = file_head(rec, ids);
        // A short or empty file is replaced by a whole record; a long one keeps its tail.
        if (!(has_tail ? files::replace_keeping_tail(path, out, tail_from) : files::replace(path, out))) return false;
        tail_from = out.size();
        return true;
    };
    // A lock file removed or replaced while this save held it lets another
    // process lock the new one and save at the same time: park instead.
    if (!lock.still_named()) {
        result.status = StoreStatus::kNoLock;
        result.cause = path + " was not saved: its lock file was removed or replaced during the save";
        return result;
    }
    const bool record_same = st->size >= kBoothFileSize &&
                             std::equal(on_disk.begin(), on_disk.end(), reinterpret_cast<const uint8_t*>(&rec));
    if ((!record_same || remembered != before) && !write(remembered)) {
        result.cause = path + " cannot be replaced: " + error_text(errno);
        return result;
    }
    // Then quorix.ext, before the parked files go: a kill in between leaves
    // a record whose counts its picks do not match, and those are dropped.
    bool ext_same = true;
    if (ext_writable) {
        BoothExt written;
        std::string cause;
        if (booth_ext_write_locked(ext_path, ext_had, ext, rec, result.notes, &cause, &written)) {
            ext_same = ext_had.load.state == ExtLoad::State::kSound ? written == ext_had.load.ext
                                                                    : written.entries.empty() && !result.ext_damaged;
            ext = std::move(written);
        } else {
            result.ext_cause = cause;
            result.notes.push_back(cause + "; the callers' picks of this update are not kept");
            ext = ext_had.load.ext;
            booth_ext_check_counts(ext, rec);
            booth_ext_reconcile(ext, rec);
        }
    } else {
        // Used as the defaults, and nothing of this update's is kept in it.
        ext = BoothExt{};
    }
    // Once its parked file is gone an id is not needed any more.
    std::vector<ParkedFile> left;
    for (const ParkedFile& f : merged)
        if (!files::remove(f.name)) left.push_back(f);
    if (const auto still = ids_of(left); still != remembered) (void)write(still);
    result.status = record_same && ext_same ? StoreStatus::kUnchanged : StoreStatus::kSaved;
    return result;
}
