// quorix-admin net: the booth's side of questions shared through an FTN echo
// area. Every command works under the booth's lock, as the door does, so nodes
// may stay online: post writes one packet of this board's states into a spool
// directory for the tosser or the mailer; read merges the area's stored
// messages it has not read yet.
#include "tools/admin_net.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "booth/ext.h"
#include "booth/ext_store.h"
#include "booth/record.h"
#include "booth/shared_polls.h"
#include "booth/store.h"
#include "kit/platform/files.h"
#include "net/address.h"
#include "net/packet.h"
#include "net/poll_form.h"
#include "net/stored_message.h"

namespace {

namespace files = porticora::files;

// kNo is returned by net read when it refused any message.
enum Status { kOk = 0, kNo = 1, kError = 2 };

// Returns kError, so callers can write return fail(...).
int fail(const std::string& what) {
    std::cerr << "quorix-admin: " << what << "\n";
    return kError;
}

int64_t now_utc() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The defaults are quorix.bbs and a 10-second lock wait. sub is the word after "net", and args are
// the words after sub.
struct NetOptions {
    std::string file = "quorix.bbs";
    int wait_s = 10;
    std::string sub;
    std::vector<std::string> args;
    std::string spool, to, area = "QUORIX", password, msgbase;
    bool all = false;
};

// One locked update of both files: the record (the sums) and quorix.ext (the
// shared state) change together, as the door's saves do. change returns ""
// or why it refused; then neither file is changed.
int update_both(const NetOptions& o, const std::string& path,
                const std::function<std::string(BoothFile&, BoothExt&)>& change) {
    std::string refused;
    bool record_changed = false;
    const StoreResult r = booth_store_update(path, o.wait_s * 1000, [&](BoothFile& rec, BoothExt& ext) {
        // Copies are taken so that a refusal puts both back exactly, and a refused change then
        // leaves no difference to save.
        const BoothFile had = rec;
        const BoothExt had_ext = ext;
        refused = change(rec, ext);
        if (!refused.empty()) {
            rec = had;
            ext = had_ext;
        }
        // A byte comparison of the record. It is false after a refusal, and it is used below to
        // tell whether quorix.bbs may have been saved without quorix.ext.
        record_changed = std::memcmp(&rec, &had, sizeof rec) != 0;
    });
    for (const std::string& note : r.notes) std::cerr << "quorix-admin: " << note << "\n";
    // Only kSaved and kUnchanged count as success. A lock wait that ran out, and was not
    // interrupted, is reported with the number of seconds waited.
    if (r.status != StoreStatus::kSaved && r.status != StoreStatus::kUnchanged) {
        if (r.status == StoreStatus::kNoLock && !r.interrupted &&
            r.cause.find("was held by another process") != std::string::npos)
            return fail(path + ": locked by another program for longer than " + std::to_string(o.wait_s) + " s");
        return fail(r.cause);
    }
    // A refusal from change is reported only after the store itself succeeded.
    if (!refused.empty()) return fail(refused);
    if (!r.ext_cause.empty()) {
        // quorix.bbs holds sums that quorix.ext's vectors no longer explain:
        // this board's own votes can then not be told apart until the sysop
        // looks (the other boards' states come again with their next posts).
        if (record_changed)
            return fail("quorix.bbs was saved but quorix.ext was not (" + r.ext_cause +
                        "): this board's share of the totals may now be wrong; free the space or fix the "
                        "permissions, then check the totals with quorix-admin net status and show");
        return fail("quorix.ext: " + r.ext_cause);
    }
    return kOk;
}

// The shared state of ext, or why it cannot be used (a damaged section is
// never written over).
std::optional<SharedState> state_of(const BoothExt& ext, std::string* why) {
    std::string w;
    auto st = shared_from_ext(ext, &w);
    // Prefixes the reason so the sysop sees which file is at fault.
    if (!st) *why = "quorix.ext: " + w + "; nothing is changed (see quorix-admin check)";
    return st;
}

int cmd_init(const NetOptions& o, const std::string& path) {
    // Checked before any lock is taken, so bad arguments never wait on the booth.
    if (o.args.size() != 1) return fail("net init takes the board's address, ZONE:NET/NODE[.POINT]");
    const auto a = ftn_address_parse(o.args[0]);
    if (!a) return fail("\"" + o.args[0] + "\" is no FTN address (ZONE:NET/NODE[.POINT])");
    bool same = false;
    const int rc = update_both(o, path, [&](BoothFile&, BoothExt& ext) -> std::string {
        std::string why;
        auto st = state_of(ext, &why);
        if (!st) return why;
        // Setting the same address again is accepted and reported with "is", without "now". A
        // different address is refused, and both files stay as they were.
        if (st->address && !(*st->address == *a))
            return "this board's address is " + ftn_address_format(*st->address) +
                   "; it is set once (the other boards know its questions by it)";
        same = st->address.has_value();
        st->address = *a;
        shared_to_ext(ext, *st);
        return {};
    });
    if (rc == kOk)
        std::cout << (same ? "This board's address is " : "This board's address is now ") << ftn_address_format(*a)
                  << ".\n";
    return rc;
}

// Takes the first word of the MSGID kludge and drops any "@domain": "2:5020/1.0@fidonet 1a2b3c4d"
// is parsed as "2:5020/1.0". present lets the caller tell an absent MSGID from one that does not
// parse.
std::optional<FtnAddress> msgid_address(const FtnEchoText& text, bool* present) {
    const auto id = text.kludge("MSGID");
    *present = id.has_value();
    if (!id) return std::nullopt;
    std::string a = id->substr(0, id->find(' '));
    if (const size_t at = a.find('@'); at != std::string::npos) a.resize(at);
    return ftn_address_parse(a);
}

int cmd_post(const NetOptions& o, const std::string& path) {
    if (!o.args.empty()) return fail("net post takes no argument but its options");
    // All option checks run before the lock, so a bad command never blocks the door.
    if (o.spool.empty() || o.to.empty()) return fail("net post needs --spool DIR and --to ZONE:NET/NODE");
    const auto to = ftn_address_parse(o.to);
    if (!to) return fail("--to: \"" + o.to + "\" is no FTN address");
    if (o.password.size() > 8) return fail("--password: a packet password has at most 8 characters");
    if (!files::is_directory(o.spool)) return fail(o.spool + ": no such directory");
    std::string written;
    size_t count = 0;
    std::vector<std::string> notes;
    const int rc = update_both(o, path, [&](BoothFile& rec, BoothExt& ext) -> std::string {
        std::string why;
        auto st = state_of(ext, &why);
        if (!st) return why;
        if (!st->address) return "this board has no address yet: quorix-admin net init ZONE:NET/NODE";
        // Read once, this time dates the packet header and is passed to ftn_packet_write as well.
        const int64_t now = now_utc();
        SharedMerge m(rec, ext, *st);
        // The notes from finish are kept, and printed only after the lock is released.
        const SharedOutcome out = m.finish();
        notes = out.notes;
        const std::vector<PollForm> forms = m.post(o.all);
        // The state is written back before the empty check, so it is stored even when there is
        // nothing to send.
        shared_to_ext(ext, *st);
        count = forms.size();
        if (forms.empty()) return {};
        const std::time_t t = static_cast<std::time_t>(now);
        std::tm tm{};
        gmtime_r(&t, &tm);
        FtnPacketOut p;
        p.orig = *st->address;
        p.dest = *to;
        // gmtime_r gives UTC, with years counted from 1900 and months from 0, hence the offsets.
        p.time = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
        p.password = o.password;
        p.area = o.area;
        const std::string origin = ftn_address_format(*st->address);
        for (const PollForm& f : forms) {
            FtnEchoOut e;
            e.from_name = "Quorix";
            e.subject = "Poll: " + f.title;
            e.msgid_serial = ftn_msgid_serial(origin, poll_form_key(f), f.sequence);
            auto body = poll_form_encode(f, &why);
            // One form that cannot be encoded refuses the whole post. Both files are restored, and
            // no packet is written.
            if (!body) return "question " + poll_form_key(f) + ": " + why;
            e.body = *body;
            e.origin_text = "Quorix shared polls";
            p.messages.push_back(std::move(e));
        }
        auto bytes = ftn_packet_build(p, &why);
        if (!bytes) return "the packet cannot be made: " + why;
        // Written before the lock goes: a packet that could not be written
        // leaves the state as it was, so the next post sends it again.
        auto at = ftn_packet_write(o.spool, *bytes, static_cast<uint32_t>(now));
        // errno is read straight after ftn_packet_write, while it still holds that call's error.
        if (!at) return o.spool + ": the packet cannot be written: " + std::strerror(errno);
        written = *at;
        return {};
    });
    // Printed whether or not the update succeeded.
    for (const std::string& n : notes) std::cerr << "quorix-admin: " << n << "\n";
    if (rc != kOk) return rc;
    if (count == 0)
        std::cout << "Nothing to post: no shared question changed since the last post (--all posts every one).\n";
    else
        std::cout << "Posted " << count << " message" << (count == 1 ? "" : "s") << " for " << o.to << " in " << written
                  << ".\n";
    return kOk;
}

// One stored message after reading. A set form is merged; other marks a message that is not a
// poll, which is only counted; otherwise why says why it is refused.
struct Incoming {
    uint32_t number = 0;
    std::string where;
    std::optional<PollForm> form;
    std::optional<FtnAddress> msgid;
    std::string why;     // refused: why
    bool other = false;  // no poll at all: passed over
};

Incoming read_one(const std::string& dir, uint32_t n) {
    Incoming in;
    in.number = n;
    const std::string name = std::to_string(n) + ".msg";
    // The file name is matched without regard to case, and the plain name is used when no match is
    // found, so the read below fails with a reason.
    const std::string file = files::find_nocase(dir, name).value_or(name);
    in.where = dir + "/" + file;
    std::string why;
    const auto bytes = files::read_all(in.where, kFtnStoredHeader + kFtnStoredMaxText + 1, files::Links::Refuse, &why);
    if (!bytes) {
        // When read_all gives no reason, errno's text is used.
        in.why = why.empty() ? std::string("cannot be read: ") + std::strerror(errno) : why;
        return in;
    }
    const auto msg = ftn_stored_read(*bytes, &why);
    if (!msg) {
        in.why = why;
        return in;
    }
    const FtnEchoText text = ftn_echo_text_split(msg->text);
    // The marker is looked for in the whole text. Messages without it are passed over, not
    // refused.
    if (msg->text.find("Quorix shared poll, form ") == std::string::npos) {
        in.other = true;
        return in;
    }
    auto form = poll_form_parse(msg->text, &why);
    if (!form) {
        in.why = why;
        return in;
    }
    bool has_id = false;
    in.msgid = msgid_address(text, &has_id);
    // A MSGID that names no address refuses the message. A message with no MSGID at all keeps its
    // form and has no address.
    if (has_id && !in.msgid) {
        in.why = "its MSGID names no address";
        return in;
    }
    in.form = std::move(form);
    return in;
}

int cmd_read(const NetOptions& o, const std::string& path) {
    if (!o.args.empty()) return fail("net read takes no argument but --msgbase DIR");
    if (o.msgbase.empty()) return fail("net read needs --msgbase DIR (the echo area's *.MSG directory)");
    if (!files::is_directory(o.msgbase)) return fail(o.msgbase + ": no such directory");
    std::error_code ec;
    // Canonical, so that one area spelled in different ways keeps a single last_read.
    const std::string dir = std::filesystem::weakly_canonical(o.msgbase, ec).string();
    // Where the last read stopped, without the lock: the messages are read
    // from disk first, then merged under the lock (a read running meanwhile
    // leaves nothing to do twice: a sequence already had changes nothing).
    uint32_t after = 0;
    {
        const ExtLoad load = booth_ext_read(booth_ext_path(path));
        std::string why;
        // Without the lock. A missing or damaged quorix.ext, or another msgbase, leaves after at
        // 0. The lambda checks again under the lock.
        if (auto st = shared_from_ext(load.ext, &why); st && st->msgbase == dir) after = st->last_read;
    }
    // At most kReadBatch messages a run, so that an area flooded with
    // messages never holds the memory of all of them; the rest wait for the
    // next run.
    constexpr size_t kReadBatch = 5000;
    std::vector<uint32_t> numbers = ftn_stored_numbers(dir, after);
    // With 12000 new messages, 5000 are read and 7000 are reported as waiting.
    const size_t waiting = numbers.size() > kReadBatch ? numbers.size() - kReadBatch : 0;
    numbers.resize(std::min(numbers.size(), kReadBatch));
    std::vector<Incoming> in;
    for (uint32_t n : numbers) in.push_back(read_one(dir, n));
    SharedOutcome out;
    int others = 0, refused = 0;
    uint32_t last = after;
    const int rc = update_both(o, path, [&](BoothFile& rec, BoothExt& ext) -> std::string {
        std::string why;
        auto st = state_of(ext, &why);
        if (!st) return why;
        if (!st->address) return "this board has no address yet: quorix-admin net init ZONE:NET/NODE";
        // Read again under the lock, so messages that a concurrent read already took are skipped.
        // A different msgbase starts again from 0.
        const uint32_t done = st->msgbase == dir ? st->last_read : 0;
        SharedMerge m(rec, ext, *st);
        // Counts and last start over here, so they describe only what this locked pass took in.
        others = refused = 0;
        last = done;
        for (const Incoming& i : in) {
            if (i.number <= done) continue;
            // last also moves past messages that are not polls and messages that are refused, so
            // they are never read again. With done 10 and messages 11 (poll), 12 (other) and 13
            // (refused), last becomes 13.
            last = std::max(last, i.number);
            if (i.other) {
                ++others;
            } else if (!i.form) {
                ++refused;
                // st->refused is a running total kept in quorix.ext, unlike the local count for
                // this run.
                ++st->refused;
                std::cerr << "quorix-admin: " << i.where << ": refused: " << i.why << "\n";
            } else {
                m.merge(*i.form, i.msgid, i.where);
            }
        }
        out = m.finish();
        st->msgbase = dir;
        st->last_read = last;
        shared_to_ext(ext, *st);
        return {};
    });
    for (const std::string& n : out.notes) std::cerr << "quorix-admin: " << n << "\n";
    if (rc != kOk) return rc;
    // Adds the refusals that SharedMerge made itself. Any refusal at all makes the exit status
    // kNo.
    refused += out.refused;
    std::cout << "Read " << dir << " up to message " << last << ": " << out.applied << " applied, " << out.old
              << " already had, " << out.own << " of this board, " << refused << " refused, " << others << " not polls";
    if (out.added) std::cout << "; " << out.added << " question(s) arrived";
    if (out.deleted) std::cout << "; " << out.deleted << " deleted by their owner";
    std::cout << ".\n";
    if (waiting > 0) std::cout << waiting << " more message(s) wait for the next net read.\n";
    return refused > 0 ? kNo : kOk;
}

int cmd_status(const NetOptions& o, const std::string& path) {
    if (!o.args.empty()) return fail("net status takes no argument");
    BoothFile rec{};
    ExtLoad load;
    {
        // The lock covers only the two reads. It is released before the state is parsed and
        // printed.
        files::Lock lock(path, o.wait_s * 1000);
        if (!lock.held()) return fail(path + ": locked by another program, or no lock can be taken");
        const auto bytes = files::read_all(path, kBoothFileSize, files::Links::Refuse);
        if (!bytes) return fail(path + ": " + std::strerror(errno));
        booth_record_from_bytes(rec, *bytes);
        load = booth_ext_read(booth_ext_path(path));
    }
    // An absent quorix.ext is accepted, but a damaged one stops status.
    if (load.state != ExtLoad::State::kAbsent && load.state != ExtLoad::State::kSound)
        return fail(booth_ext_path(path) + ": " + load.why + " (see quorix-admin check)");
    std::string why;
    const auto st = shared_from_ext(load.ext, &why);
    if (!st) return fail("quorix.ext: " + why);
    std::cout << shared_status_text(*st, rec);
    return kOk;
}

// Global options that take the next argument, so admin_net_wanted skips their values.
bool takes_value(const std::string& a) {
    return a == "-f" || a == "--file" || a == "-w" || a == "--wait";
}

}  // namespace

// The first word that is not an option decides. "-f net.bbs net read" skips net.bbs and returns
// true, while "-w 5 status" returns false.
bool admin_net_wanted(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (takes_value(a)) {
            ++i;
        } else if (a.rfind("-", 0) != 0) {
            return a == "net";
        }
    }
    return false;
}

int admin_net_main(int argc, char** argv) {
    NetOptions o;
    bool seen_net = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        // Takes the next argument and moves i past it. It returns false at the end of argv.
        auto value = [&](std::string& into) {
            if (!more) return false;
            into = argv[++i];
            return true;
        };
        if (a == "-f" || a == "--file") {
            if (!value(o.file)) return fail(a + " needs a file");
        } else if (a == "-w" || a == "--wait") {
            std::string w;
            if (!value(w)) return fail(a + " needs seconds");
            char* end = nullptr;
            const long v = std::strtol(w.c_str(), &end, 10);
            // Accepts 0 to 3600 whole seconds only. "10s" is refused because end does not stop on
            // '\0'.
            if (end == w.c_str() || *end != '\0' || v < 0 || v > 3600) return fail("--wait takes 0 to 3600 seconds");
            o.wait_s = static_cast<int>(v);
        } else if (seen_net && a == "--spool") {
            if (!value(o.spool)) return fail("--spool needs a directory");
        } else if (seen_net && a == "--to") {
            if (!value(o.to)) return fail("--to needs an address");
        } else if (seen_net && a == "--area") {
            if (!value(o.area)) return fail("--area needs an echo tag");
        } else if (seen_net && a == "--password") {
            if (!value(o.password)) return fail("--password needs the packet password");
        } else if (seen_net && a == "--password-file") {
            std::string file;
            if (!value(file)) return fail("--password-file needs a file");
            // Up to 256 bytes are read, and only the first line is kept: "secret\r\n" becomes
            // "secret". Its length is checked later by post.
            const auto bytes = files::read_all(file, 256, files::Links::Follow);
            if (!bytes) return fail(file + ": cannot be read");
            o.password.assign(bytes->begin(), bytes->end());
            o.password.resize(std::min(o.password.find_first_of("\r\n"), o.password.size()));
        } else if (seen_net && a == "--msgbase") {
            if (!value(o.msgbase)) return fail("--msgbase needs a directory");
        } else if (seen_net && a == "--all") {
            o.all = true;
        } else if (a.rfind("-", 0) == 0 && a.size() > 1) {
            return fail("net: unknown option " + a + "; try quorix-admin --help");
        } else if (!seen_net) {
            // The first plain word is taken as the command word without comparing it. A lone "-"
            // also counts as a word, since it needs more than one character to be an option.
            seen_net = true;  // the command word
        } else if (o.sub.empty()) {
            o.sub = a;
        } else {
            o.args.push_back(a);
        }
    }
    if (o.sub.empty()) return fail("net needs init, post, read or status; try quorix-admin --help");
    std::string refused;
    const auto resolved = files::resolve_trusted(o.file, &refused);
    // refused holds the reason given by files::resolve_trusted.
    if (!resolved) return fail(refused);
    if (o.sub == "init") return cmd_init(o, *resolved);
    if (o.sub == "post") return cmd_post(o, *resolved);
    if (o.sub == "read") return cmd_read(o, *resolved);
    if (o.sub == "status") return cmd_status(o, *resolved);
    return fail("unknown net command \"" + o.sub + "\"; try quorix-admin --help");
}

int admin_net_share(const std::string& path, int wait_s, const char* number) {
    NetOptions o;
    o.wait_s = wait_s;
    std::string key;
    const int rc = update_both(o, path, [&](BoothFile& rec, BoothExt& ext) -> std::string {
        std::string why;
        auto st = state_of(ext, &why);
        if (!st) return why;
        char* end = nullptr;
        const long n = std::strtol(number, &end, 10);
        // The number is counted from 1 and must be whole. With 5 questions, "3" becomes index 2,
        // while "0", "6" and "3x" are refused.
        if (end == number || *end != '\0' || n < 1 || n > rec.question_count)
            return std::string("no question ") + number + " (the booth has " + std::to_string(rec.question_count) + ")";
        if (std::string refused = shared_share(*st, rec, static_cast<int>(n - 1)); !refused.empty()) return refused;
        // The printed key is that of the last question in the shared state after shared_share.
        key = shared_key_text(st->questions.back());
        shared_to_ext(ext, *st);
        return {};
    });
    if (rc == kOk) std::cout << "Question " << number << " is shared as " << key << ".\n";
    return rc;
}
