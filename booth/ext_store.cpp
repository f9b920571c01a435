// quorix.ext read, kept aside when damaged, and replaced under the booth's lock.
#include "booth/ext_store.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "booth/check.h"
#include "porticora/porticora.h"

namespace {

namespace files = porticora::files;

// Turns an errno value into its message; callers pass a value they saved before any later call
// could overwrite errno.
std::string error_text(int e) {
    return std::strerror(e);
}

}  // namespace

// Worked cases: "quorix.bbs" gives "quorix.ext" and "dir/x.bbs" gives "dir/x.ext". "dir/.bbs" has
// '/' just before the suffix, and ".bbs" alone is not longer than the suffix, so both get ".ext"
// appended ("dir/.bbs.ext", ".bbs.ext"). "quorix" gives "quorix.ext".
std::string booth_ext_path(const std::string& bbs_path) {
    static const std::string kBbs = ".bbs";
    if (bbs_path.size() > kBbs.size() && bbs_path.compare(bbs_path.size() - kBbs.size(), kBbs.size(), kBbs) == 0 &&
        bbs_path[bbs_path.size() - kBbs.size() - 1] != '/')
        return bbs_path.substr(0, bbs_path.size() - kBbs.size()) + ".ext";
    return bbs_path + ".ext";
}

ExtLoad booth_ext_read(const std::string& ext_path) {
    ExtLoad out;
    std::string refused;
    // Cleared so that a failure which sets no errno is not taken for a missing file because of an
    // older errno.
    errno = 0;
    // One byte more than a file may hold tells a file too large from one that fits.
    const auto bytes = files::read_all(ext_path, kExtMaxBytes + 1, files::Links::Trusted, &refused);
    if (!bytes) {
        const int e = errno;
        // Only a plain missing file with no refusal text counts as kAbsent. Any other failure is
        // kRefused, which later keeps the file from being written.
        if (refused.empty() && e == ENOENT) return out;
        out.state = ExtLoad::State::kRefused;
        out.why = refused.empty() ? ext_path + " cannot be read: " + error_text(e) : refused;
        return out;
    }
    ExtDecoded d = booth_ext_decode(*bytes);
    if (d.ext) {
        out.state = ExtLoad::State::kSound;
        out.ext = std::move(*d.ext);
        return out;
    }
    // A decode with no ext is either newer (left untouched) or damaged (kept aside and replaced);
    // `why` carries the decoder's reason in both cases.
    out.state = d.newer ? ExtLoad::State::kNewer : ExtLoad::State::kDamaged;
    out.why = d.why;
    return out;
}

std::string booth_ext_keep_aside(const std::string& ext_path) {
    const auto copy = files::keep_copy(ext_path, ext_path + ".damaged");
    return copy ? *copy : std::string();
}

// Each state other than kSound and kAbsent adds one log note. Only a damaged file whose copy was
// made sets kept_aside, and that flag is what later allows it to be written over.
ExtLocked booth_ext_read_locked(const std::string& ext_path) {
    ExtLocked out;
    out.load = booth_ext_read(ext_path);
    switch (out.load.state) {
        case ExtLoad::State::kDamaged: {
            out.notes.push_back(ext_path + " is damaged: " + out.load.why + "; the booth runs with the defaults");
            const std::string copy = booth_ext_keep_aside(ext_path);
            if (copy.empty()) {
                // The errno read here is the one keep_copy left when it returned no name.
                out.notes.push_back("no copy of the damaged " + ext_path + " can be kept (" + error_text(errno) +
                                    "); it is left as it is");
            } else {
                out.kept_aside = true;
                out.notes.push_back("the damaged " + ext_path + " was kept as " + copy);
            }
            break;
        }
        case ExtLoad::State::kNewer:
            out.notes.push_back(ext_path + " was " + out.load.why + "; left alone, the booth runs with the defaults");
            break;
        case ExtLoad::State::kRefused:
            out.notes.push_back(out.load.why + "; the booth runs with the defaults");
            break;
        default:
            break;
    }
    return out;
}

bool booth_ext_write_locked(const std::string& ext_path, const ExtLocked& had, BoothExt ext, const BoothFile& rec,
                            std::vector<std::string>& notes, std::string* cause, BoothExt* written) {
    // The reconcile and the stamp come before the comparison with `had`, so *written and the
    // equality test both see the entry list that would be on disk.
    const int dropped = booth_ext_reconcile(ext, rec);
    booth_ext_stamp_counts(ext, rec);
    if (written) *written = ext;
    if (dropped > 0)
        notes.push_back("dropped " + std::to_string(dropped) + " entr" + (dropped == 1 ? "y" : "ies") + " of " +
                        ext_path + " for questions that are gone");
    // Newer or refused files, and damaged ones with no copy kept, are left as they are, yet the
    // call still reports success.
    switch (had.load.state) {
        case ExtLoad::State::kNewer:
        case ExtLoad::State::kRefused:
            return true;
        case ExtLoad::State::kDamaged:
            if (!had.kept_aside) return true;
            break;
        case ExtLoad::State::kAbsent:
            // Made on the first change that needs it.
            if (ext.entries.empty() && ext.others.empty()) return true;
            break;
        case ExtLoad::State::kSound:
            // A sound file whose decoded contents equal the reconciled ext would produce the same
            // bytes, so it is not rewritten.
            if (ext == had.load.ext) return true;
            break;
    }
    const auto bytes = booth_ext_encode(ext);
    // The file is replaced as a whole, so on failure the old one stays as it was.
    if (!files::replace(ext_path, files::Bytes(bytes.begin(), bytes.end()))) {
        if (cause) *cause = ext_path + " cannot be replaced: " + error_text(errno);
        return false;
    }
    return true;
}

ExtUpdateResult booth_ext_update(const std::string& given, int timeout_ms,
                                 const std::function<std::string(const BoothFile&, BoothExt&)>& change) {
    ExtUpdateResult result;
    // Zeroed so that result.record is defined on every early return below.
    std::memset(static_cast<void*>(&result.record), 0, sizeof result.record);
    const auto resolved = booth_store_path(given, &result.cause);
    if (!resolved) return result;
    const std::string& path = *resolved;
    // Told before any wait for the lock, and no lock file made beside no booth.
    if (!files::stamp(path)) {
        result.status = errno == ENOENT ? StoreStatus::kMissing : StoreStatus::kFailed;
        result.cause = path + " cannot be found: " + error_text(errno);
        return result;
    }
    // A damaged booth is the sysop's to repair first, knowingly: the update
    // below would keep a copy and repair it on its own.
    {
        const auto bytes = files::read_all(path, kBoothFileSize, files::Links::Refuse);
        if (!bytes) {
            result.cause = path + " cannot be read: " + error_text(errno);
            return result;
        }
        // A short read counts as damaged as well: fewer than kBoothFileSize bytes cannot be a
        // whole record.
        if (bytes->size() < kBoothFileSize || booth_damaged(booth_check_bytes(*bytes))) {
            result.cause = path + " is damaged; repair it first (quorix-admin check --repair)";
            return result;
        }
    }
    const StoreResult r = booth_store_update(path, timeout_ms, [&](BoothFile& rec, BoothExt& ext) {
        // A snapshot of ext as change received it. On a refusal the snapshot is put back, so the
        // refused edit never reaches the write.
        const BoothExt before = ext;
        if (change) result.refused = change(rec, ext);
        if (!result.refused.empty()) ext = before;
    });
    result.record = r.record;
    result.notes = r.notes;
    result.damaged = r.ext_damaged;
    result.ext = r.ext;
    // Saved and unchanged are the only outcomes that go on. For a lock held by someone else, the
    // message gives the timeout in whole seconds by integer division: 5000 ms shows "5 s", 1500 ms
    // shows "1 s".
    if (r.status != StoreStatus::kSaved && r.status != StoreStatus::kUnchanged) {
        result.status = r.status;
        result.cause =
            r.status == StoreStatus::kNoLock && r.cause.find("was held by another process") != std::string::npos
                ? path + ": locked by another program for longer than " + std::to_string(timeout_ms / 1000) + " s"
                : r.cause;
        return result;
    }
    // quorix.bbs is unchanged by this call, but a failed quorix.ext write still makes the result
    // kFailed, with the store's ext cause.
    if (!r.ext_cause.empty()) {
        result.status = StoreStatus::kFailed;
        result.cause = r.ext_cause;
        return result;
    }
    result.status = r.status;
    return result;
}
