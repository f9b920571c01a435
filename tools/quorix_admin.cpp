// quorix-admin: the booth's data file from a shell. Lists, shows, checks and
// exports the polls; deletes a question, forgets a caller, sets a question's
// options (quorix.ext) and repairs a damaged file under the door's own lock,
// so nodes may stay online meanwhile.
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "booth/check.h"
#include "booth/export.h"
#include "booth/ext.h"
#include "booth/ext_store.h"
#include "booth/record.h"
#include "booth/store.h"
#include "kit/platform/cp437.h"
#include "kit/platform/files.h"

namespace {

namespace files = porticora::files;

enum Status { kOk = 0, kNo = 1, kError = 2 };

// A board's name fits a bulletin line whole.
constexpr size_t kMaxBoardName = 60;

const char kUsage[] =
    "usage: quorix-admin [-f FILE] [-w SECONDS] COMMAND [ARGS]\n"
    "\n"
    "The voting booth's data file from a shell (default FILE: quorix.bbs).\n"
    "\n"
    "  list                     the questions, numbered as the door numbers them;\n"
    "                           [closed] marks a closed one\n"
    "  show N                   question N: its text, each answer's votes and share,\n"
    "                           and its options\n"
    "  set N [--picks K] [--closes YYYY-MM-DD[THH:MM]|never] [--results MODE]\n"
    "        [--vote-level L]   question N's options (MODE: after-vote, always,\n"
    "                           after-close, sysop; times are UTC)\n"
    "  close N                  close question N now, for good (set --closes reopens)\n"
    "  delete N [-y]            remove question N as the door's Delete does\n"
    "  check [--repair]         find damage, also in quorix.ext; --repair mends it,\n"
    "                           keeping FILE.bak (a damaged quorix.ext is kept aside)\n"
    "  callers                  the caller table and what each has voted on\n"
    "  forget NAME              remove a caller's row (frees room for new callers)\n"
    "  export -F FORMAT [--with-callers] [--board NAME] [--as-of WHEN] [-o OUT]\n"
    "                           the whole booth as json, csv, ans, asc or html\n"
    "\n"
    "  -f, --file FILE          the booth's data file\n"
    "  -w, --wait SECONDS       how long to wait for the door's lock (default 10)\n"
    "  -y, --yes                delete without asking\n"
    "  -F, --format FORMAT      export format\n"
    "  -o, --output OUT         export into OUT, replaced whole (never half-written)\n"
    "      --with-callers       caller names in a json export\n"
    "      --board NAME         the BBS's name, atop an ans, asc or html export\n"
    "      --as-of WHEN         the date an export names and judges closing at:\n"
    "                           YYYY-MM-DD[THH:MM] (UTC), or now (the default)\n"
    "  -h, --help               this text\n"
    "      --version            the version\n"
    "\n"
    "Exit status: 0 done; 1 check found problems, or the answer was no; 2 error.\n";

struct Options {
    std::string file = "quorix.bbs";
    int wait_s = 10;
    bool yes = false;
    bool repair = false;
    bool with_callers = false;
    std::string format;
    std::string board;  // code page 437
    std::optional<int64_t> as_of;
    std::string output;
    // set: what was given (the rest stays as it is).
    std::optional<int> picks;
    std::optional<int64_t> closes;
    std::optional<ResultsRule> results;
    std::optional<int> vote_level;
};

int64_t now_utc() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int fail(const std::string& what) {
    std::cerr << "quorix-admin: " << what << "\n";
    return kError;
}

// The file under the door's lock, read whole.
struct Locked {
    std::unique_ptr<files::Lock> lock;
    files::Bytes bytes;
};

// Takes the lock and reads the file; on failure says why and returns nothing.
// A file plainly too short for a booth is refused before any lock file is
// made beside it, unless any_size (check looks at every file).
std::optional<Locked> open_locked(const std::string& path, int wait_s, bool any_size = false) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        fail(path + ": " + (errno == ENOENT ? "no such file" : std::strerror(errno)));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(path + ": not a booth file (not a regular file)");
        return std::nullopt;
    }
    if (!any_size && static_cast<size_t>(st.st_size) < kBoothFileSize) {
        fail(path + ": not a booth file (" + std::to_string(st.st_size) + " bytes); see quorix-admin check");
        return std::nullopt;
    }
    Locked out;
    const auto start = std::chrono::steady_clock::now();
    out.lock = std::make_unique<files::Lock>(path, wait_s * 1000);
    if (!out.lock->held()) {
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= std::chrono::milliseconds(wait_s * 1000))
            fail(path + ": locked by another program for longer than " + std::to_string(wait_s) + " s");
        else
            fail(path + ".lck: cannot take the lock: " + std::strerror(errno));
        return std::nullopt;
    }
    // path is where the links led: one swapped in since is not followed.
    auto bytes = files::read_all(path, std::numeric_limits<size_t>::max(), files::Links::Refuse);
    if (!bytes) {
        fail(path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    out.bytes = std::move(*bytes);
    return out;
}

// The record for every command but check: a file too short to be a booth, or
// whose counts are out of range, is refused rather than guessed at.
std::optional<BoothFile> booth_of(const std::string& path, const files::Bytes& bytes) {
    int16_t questions = 0, callers = 0;
    if (bytes.size() >= kBoothFileSize) {
        std::memcpy(&questions, bytes.data() + offsetof(BoothFile, question_count), sizeof questions);
        std::memcpy(&callers, bytes.data() + offsetof(BoothFile, caller_count), sizeof callers);
    }
    if (bytes.size() < kBoothFileSize || questions < 0 || questions > kMaxQuestions || callers < 0 ||
        callers > kMaxCallers) {
        fail(path + ": not a booth file (" + std::to_string(bytes.size()) + " bytes" +
             (bytes.size() < kBoothFileSize ? "" : ", counts out of range") + "); see quorix-admin check");
        return std::nullopt;
    }
    const auto problems = booth_check_bytes(bytes);
    if (!problems.empty())
        std::cerr << "quorix-admin: warning: " << path << " has " << problems.size()
                  << " problem(s); see quorix-admin check\n";
    BoothFile rec;
    booth_record_from_bytes(rec, bytes);
    return rec;
}

// The door's own locked update (lock, read, merge parked changes, change,
// replace), so a door saving at the same moment waits for this change and then
// merges its own onto it. A file that is not a booth is refused first. change
// returns an error text, or "" when it changed the record.
int change_booth(const Options& o, const std::string& path,
                 const std::function<std::string(BoothFile&, BoothExt&)>& change) {
    {
        auto file = open_locked(path, o.wait_s);
        if (!file || !booth_of(path, file->bytes)) return kError;
    }
    std::string refused;
    const StoreResult r =
        booth_store_update(path, o.wait_s * 1000, [&](BoothFile& rec, BoothExt& ext) { refused = change(rec, ext); });
    for (const std::string& note : r.notes) std::cerr << "quorix-admin: " << note << "\n";
    switch (r.status) {
        case StoreStatus::kSaved:
        case StoreStatus::kUnchanged:
            return refused.empty() ? kOk : fail(refused);
        case StoreStatus::kNoLock:
            if (!r.interrupted && r.cause.find("was held by another process") != std::string::npos)
                return fail(path + ": locked by another program for longer than " + std::to_string(o.wait_s) + " s");
            return fail(r.cause);
        default:
            return fail(r.cause);
    }
}

// A caller's name as typed in a UTF-8 shell, in the code page the door keeps
// names in; bytes that are not UTF-8 of code page 437 glyphs are kept as typed.
std::string cp437_name(const std::string& typed) {
    std::string out;
    for (size_t i = 0; i < typed.size();) {
        const auto b = static_cast<unsigned char>(typed[i]);
        const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > typed.size()) return typed;
        char32_t ch = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len; ++k) ch = (ch << 6) | (static_cast<unsigned char>(typed[i + k]) & 0x3F);
        const auto byte =
            len == 1 ? std::optional<uint8_t>(static_cast<uint8_t>(b)) : porticora::cp437_from_unicode(ch);
        if (!byte) return typed;
        out += static_cast<char>(*byte);
        i += static_cast<size_t>(len);
    }
    return out;
}

std::optional<int> question_number(const char* arg, const BoothFile* rec) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(arg, &end, 10);
    if (errno != 0 || end == arg || *end != '\0' || n < 1 || n > kMaxQuestions) return std::nullopt;
    if (rec != nullptr && n > rec->question_count) return std::nullopt;
    return static_cast<int>(n - 1);
}

bool same_question(const BoothFile& a, const BoothFile& b, int q) {
    return std::strcmp(a.title[q], b.title[q]) == 0 && std::strcmp(a.creator[q], b.creator[q]) == 0 &&
           std::strcmp(a.question[q], b.question[q]) == 0;
}

bool ask(const std::string& prompt) {
    std::cout << prompt << std::flush;
    std::string reply;
    if (!std::getline(std::cin, reply)) return false;
    return reply == "y" || reply == "Y" || reply == "yes" || reply == "YES" || reply == "Yes";
}

int cmd_read(const Options& o, const std::string& path, const std::function<int(const BoothFile&)>& use) {
    std::optional<BoothFile> rec;
    {
        auto file = open_locked(path, o.wait_s);
        if (!file) return kError;
        rec = booth_of(path, file->bytes);
        if (!rec) return kError;
    }  // the lock goes before anything is written out
    return use(*rec);
}

int cmd_show(const Options& o, const std::string& path, const char* arg) {
    std::optional<BoothFile> rec;
    ExtLoad ext;
    {
        auto file = open_locked(path, o.wait_s);
        if (!file) return kError;
        rec = booth_of(path, file->bytes);
        if (!rec) return kError;
        // Read under the same lock: the options belong to this record.
        ext = booth_ext_read(booth_ext_path(path));
    }
    const auto q = question_number(arg, &*rec);
    if (!q)
        return fail(std::string("no question ") + arg + " (the booth has " + std::to_string(rec->question_count) + ")");
    if (ext.state != ExtLoad::State::kAbsent && ext.state != ExtLoad::State::kSound)
        std::cerr << "quorix-admin: warning: " << booth_ext_path(path) << ": " << ext.why
                  << "; the defaults are shown (see quorix-admin check)\n";
    std::cout << booth_show_text(*rec, *q);
    const ExtEntry* e = booth_ext_find(ext.ext, *rec, *q);
    std::cout << "\n" << booth_ext_options_text(e ? e->options : QuestionOptions{}, now_utc());
    // Counted from the first vote cast with quorix.ext beside the booth.
    if (e && e->voters > 0) std::cout << "Callers who voted since options were kept: " << e->voters << "\n";
    return kOk;
}

// Question N's options changed through the door's own locked update of both
// files (parked changes merged, quorix.ext replaced after quorix.bbs).
int change_options(const Options& o, const std::string& path, const char* arg, bool closing,
                   const std::function<std::string(QuestionOptions&)>& change) {
    if (!question_number(arg, nullptr)) return fail(std::string("no question ") + arg);
    QuestionOptions now_set;
    const ExtUpdateResult r = booth_ext_update(path, o.wait_s * 1000, [&](const BoothFile& rec, BoothExt& ext) {
        const auto q = question_number(arg, &rec);
        if (!q)
            return std::string("no question ") + arg + " (the booth has " + std::to_string(rec.question_count) + ")";
        QuestionOptions opts = booth_ext_options(ext, rec, *q);
        if (std::string refused = change(opts); !refused.empty()) return refused;
        if (!booth_ext_set_options(ext, rec, *q, opts)) return std::string("options out of range");
        now_set = opts;
        return std::string();
    });
    for (const std::string& note : r.notes) std::cerr << "quorix-admin: " << note << "\n";
    if (r.status != StoreStatus::kSaved && r.status != StoreStatus::kUnchanged) return fail(r.cause);
    if (!r.refused.empty()) return fail(r.refused);
    if (closing)
        std::cout << "Question " << arg << " closed on " << booth_ext_time_text(now_set.closes) << ".\n";
    else
        std::cout << "Question " << arg << ":\n" << booth_ext_options_text(now_set, now_utc());
    return kOk;
}

int cmd_set(const Options& o, const std::string& path, const char* arg) {
    if (!o.picks && !o.closes && !o.results && !o.vote_level)
        return fail("set needs --picks, --closes, --results or --vote-level");
    return change_options(o, path, arg, false, [&](QuestionOptions& opts) {
        if (o.picks) opts.picks = *o.picks;
        if (o.closes) {
            // A closing time set again reopens a closed question until then.
            opts.closes = *o.closes;
            opts.closed = false;
        }
        if (o.results) opts.results = *o.results;
        if (o.vote_level) opts.vote_level = static_cast<uint16_t>(*o.vote_level);
        return std::string();
    });
}

int cmd_close(const Options& o, const std::string& path, const char* arg) {
    const int64_t now = now_utc();
    return change_options(o, path, arg, true, [&](QuestionOptions& opts) {
        if (booth_ext_closed(opts, now)) return std::string("question ") + arg + " is closed already";
        opts.closed = true;
        opts.closes = now;
        return std::string();
    });
}

int cmd_delete(const Options& o, const std::string& path, const char* arg) {
    if (!question_number(arg, nullptr)) return fail(std::string("no question ") + arg);
    std::optional<BoothFile> shown;
    if (!o.yes) {
        // Asked without the lock held: the sysop may take a while to answer.
        const int st = cmd_read(o, path, [&](const BoothFile& rec) {
            const auto q = question_number(arg, &rec);
            if (!q) return fail(std::string("no question ") + arg);
            shown = rec;
            return static_cast<int>(kOk);
        });
        if (st != kOk) return st;
        const int q = *question_number(arg, nullptr);
        if (!ask("Delete question " + std::string(arg) + ", \"" + booth_text_utf8(shown->title[q]) + "\" (" +
                 std::to_string(shown->total_votes[q]) + " votes)? [y/N] ")) {
            std::cout << "Nothing deleted.\n";
            return kNo;
        }
    }
    return change_booth(o, path, [&](BoothFile& rec, BoothExt& ext) -> std::string {
        const auto q = question_number(arg, &rec);
        if (!q) return std::string("no question ") + arg;
        // Another node may have deleted or added one meanwhile: never the wrong one.
        if (shown && !same_question(*shown, rec, *q))
            return std::string("question ") + arg + " changed since it was shown; nothing deleted";
        // Its options and picks go with it; equal questions after it keep theirs.
        booth_ext_forget_question(ext, rec, *q);
        booth_record_delete(rec, *q);
        return "";
    });
}

int cmd_forget(const Options& o, const std::string& path, const char* arg) {
    const std::string name = cp437_name(arg);
    return change_booth(o, path, [&](BoothFile& rec, BoothExt&) -> std::string {
        // A name kept as typed (not code page 437) is matched as typed too.
        int u = booth_record_find_caller(rec, name.c_str());
        if (u < 0) u = booth_record_find_caller(rec, arg);
        if (u < 0) return std::string("no caller named \"") + arg + "\" (names are matched exactly)";
        booth_record_forget(rec, u);
        return "";
    });
}

std::string backup_path(const std::string& path, const files::Bytes& old) {
    for (int i = 0; i < 100; ++i) {
        const std::string name = path + ".bak" + (i == 0 ? "" : "." + std::to_string(i));
        if (files::create_new(name, old)) return name;
    }
    return "";
}

// quorix.ext beside the booth, checked (and repaired) while the booth's lock
// is held, against the record as it is (or as the repair leaves it). Nothing
// is said of a booth without one.
int check_ext(const Options& o, const std::string& path, const BoothFile& rec) {
    const std::string ext_path = booth_ext_path(path);
    const ExtLoad load = booth_ext_read(ext_path);
    BoothExt ext = load.ext;
    const int stale = booth_ext_reconcile(ext, rec);
    // Picks written against other counts (quorix.bbs written without this
    // file) would make a changed vote take off what was never counted.
    const int untrusted = booth_ext_check_counts(ext, rec);
    switch (load.state) {
        case ExtLoad::State::kAbsent:
            return kOk;
        case ExtLoad::State::kNewer:
        case ExtLoad::State::kRefused:
            std::cout << ext_path << ": " << load.why << "; left alone\n";
            return kNo;
        case ExtLoad::State::kDamaged:
            std::cout << ext_path << ": damaged: " << load.why << "\n";
            break;
        case ExtLoad::State::kSound:
            if (stale == 0 && untrusted == 0) {
                std::cout << ext_path << ": sound\n";
                return kOk;
            }
            if (stale > 0)
                std::cout << ext_path << ": " << stale << " entr" << (stale == 1 ? "y" : "ies")
                          << " for questions that are gone\n";
            if (untrusted > 0)
                std::cout << ext_path << ": the callers' picks of " << untrusted << " question(s) do not match " << path
                          << "\n";
            break;
    }
    if (!o.repair) return kNo;
    ExtLocked had = booth_ext_read_locked(ext_path);
    for (const std::string& note : had.notes) std::cerr << "quorix-admin: " << note << "\n";
    if (had.load.state == ExtLoad::State::kDamaged && !had.kept_aside)
        return fail(ext_path + ": cannot keep a copy of the damaged file; left as it is");
    std::vector<std::string> notes;
    std::string cause;
    BoothExt mended = had.load.ext;
    booth_ext_check_counts(mended, rec);
    const bool written = booth_ext_write_locked(ext_path, had, mended, rec, notes, &cause);
    for (const std::string& note : notes) std::cerr << "quorix-admin: " << note << "\n";
    if (!written) return fail(cause);
    std::cout << ext_path << ": repaired\n";
    return kOk;
}

int cmd_check(const Options& o, const std::string& path) {
    auto file = open_locked(path, o.wait_s, true);
    if (!file) return kError;
    const auto problems = booth_check_bytes(file->bytes);
    for (const auto& p : problems) {
        char at[48];
        std::snprintf(at, sizeof at, "offset %zu (0x%zx): ", p.offset, p.offset);
        std::cout << at << p.what << (p.damage ? "" : " (harmless)") << "\n";
    }
    BoothFile as_is;
    booth_record_from_bytes(as_is, file->bytes);
    if (problems.empty()) {
        std::cout << path << ": sound\n";
        return check_ext(o, path, as_is);
    }
    std::cout << path << ": " << problems.size() << " problem(s)\n";
    if (!o.repair) {
        booth_record_repair(as_is);
        (void)check_ext(o, path, as_is);
        return kNo;
    }
    // The old bytes first, so that a failed replace still leaves both.
    const std::string backup = backup_path(path, file->bytes);
    if (backup.empty()) return fail(path + ".bak: cannot keep a copy of the old bytes: " + std::strerror(errno));
    BoothFile rec;
    booth_record_from_bytes(rec, file->bytes);
    booth_record_repair(rec);
    // The repaired file is the record alone, and the memory of merged parked
    // changes (without it they would be merged again): anything else beyond
    // the record stays in the copy.
    const size_t block = booth_merge_block_length(file->bytes);
    files::Bytes out(kBoothFileSize + block);
    std::memcpy(out.data(), &rec, kBoothFileSize);
    std::copy_n(file->bytes.begin() + kBoothFileSize, block, out.begin() + kBoothFileSize);
    if (!files::replace(path, out)) return fail(path + ": cannot replace: " + std::strerror(errno));
    std::cout << path << ": repaired; the old bytes are in " << backup << "\n";
    return check_ext(o, path, rec);
}

// The record and quorix.ext beside it, read under one lock so that the
// options belong to this record; a quorix.ext that cannot be used is said
// once, and the defaults stand in for it. Nothing in ext when there is none.
int read_with_ext(const Options& o, const std::string& path,
                  const std::function<int(const BoothFile&, const BoothExt*)>& use) {
    std::optional<BoothFile> rec;
    ExtLoad ext;
    {
        auto file = open_locked(path, o.wait_s);
        if (!file) return kError;
        rec = booth_of(path, file->bytes);
        if (!rec) return kError;
        ext = booth_ext_read(booth_ext_path(path));
    }
    if (ext.state != ExtLoad::State::kAbsent && ext.state != ExtLoad::State::kSound)
        std::cerr << "quorix-admin: warning: " << booth_ext_path(path) << ": " << ext.why
                  << "; the defaults are used (see quorix-admin check)\n";
    return use(*rec, ext.state == ExtLoad::State::kAbsent ? nullptr : &ext.ext);
}

int cmd_list(const Options& o, const std::string& path) {
    return read_with_ext(o, path, [](const BoothFile& rec, const BoothExt* ext) {
        std::cout << booth_list_text(rec, ext, now_utc());
        return static_cast<int>(kOk);
    });
}

int cmd_export(const Options& o, const std::string& path) {
    std::string (*make)(const BoothFile&, const ExportView&) = nullptr;
    if (o.format == "csv") make = booth_export_csv;
    if (o.format == "ans") make = booth_export_ans;
    if (o.format == "asc") make = booth_export_asc;
    if (o.format == "html") make = booth_export_html;
    if (make == nullptr && o.format != "json")
        return fail("export needs --format json, csv, ans, asc or html" +
                    (o.format.empty() ? std::string() : " (not \"" + o.format + "\")"));
    return read_with_ext(o, path, [&](const BoothFile& rec, const BoothExt* ext) {
        const ExportView view{ext, o.as_of.value_or(now_utc()), o.board};
        const std::string text = make ? make(rec, view) : booth_export_json(rec, o.with_callers, view);
        if (o.output.empty()) {
            std::cout << text << std::flush;
            return std::cout ? static_cast<int>(kOk) : fail("cannot write the export");
        }
        // A BBS may show the bulletin at any moment: it is replaced whole. The
        // name itself is replaced: a link there becomes the bulletin, and
        // whatever it named is left alone.
        if (!files::replace(o.output, files::Bytes(text.begin(), text.end())))
            return fail(o.output + ": cannot write: " + std::strerror(errno));
        return static_cast<int>(kOk);
    });
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    enum { kRepair = 1000, kWithCallers, kVersion, kPicks, kCloses, kResults, kVoteLevel, kBoard, kAsOf };
    static const option kLong[] = {
        {"file", required_argument, nullptr, 'f'},
        {"wait", required_argument, nullptr, 'w'},
        {"yes", no_argument, nullptr, 'y'},
        {"format", required_argument, nullptr, 'F'},
        {"output", required_argument, nullptr, 'o'},
        {"repair", no_argument, nullptr, kRepair},
        {"with-callers", no_argument, nullptr, kWithCallers},
        {"board", required_argument, nullptr, kBoard},
        {"as-of", required_argument, nullptr, kAsOf},
        {"picks", required_argument, nullptr, kPicks},
        {"closes", required_argument, nullptr, kCloses},
        {"results", required_argument, nullptr, kResults},
        {"vote-level", required_argument, nullptr, kVoteLevel},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    for (int c; (c = ::getopt_long(argc, argv, "f:w:yF:o:h", kLong, nullptr)) != -1;) {
        switch (c) {
            case 'f':
                o.file = optarg;
                break;
            case 'w': {
                char* end = nullptr;
                const long w = std::strtol(optarg, &end, 10);
                if (end == optarg || *end != '\0' || w < 0 || w > 3600) return fail("--wait takes 0 to 3600 seconds");
                o.wait_s = static_cast<int>(w);
                break;
            }
            case 'y':
                o.yes = true;
                break;
            case 'F':
                o.format = optarg;
                break;
            case 'o':
                o.output = optarg;
                break;
            case kRepair:
                o.repair = true;
                break;
            case kWithCallers:
                o.with_callers = true;
                break;
            case kBoard: {
                // Bulletins are code page 437 and the page shows the same glyphs.
                const auto name = booth_text_cp437(optarg);
                if (!name || name->empty() || name->size() > kMaxBoardName ||
                    std::any_of(name->begin(), name->end(),
                                [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
                    return fail(std::string("--board takes a name of 1 to ") + std::to_string(kMaxBoardName) +
                                " characters that a BBS screen shows (code page 437), not \"" + optarg + "\"");
                o.board = *name;
                break;
            }
            case kAsOf:
                if (std::strcmp(optarg, "now") == 0) {
                    o.as_of.reset();
                } else if (const auto t = booth_ext_parse_time(optarg)) {
                    o.as_of = *t;
                } else {
                    return fail(std::string("--as-of takes YYYY-MM-DD, YYYY-MM-DDTHH:MM (UTC) or now, not \"") +
                                optarg + "\"");
                }
                break;
            case kPicks:
            case kVoteLevel: {
                char* end = nullptr;
                errno = 0;
                const long v = std::strtol(optarg, &end, 10);
                const long hi = c == kPicks ? kExtMaxPicks : 65535;
                if (errno != 0 || end == optarg || *end != '\0' || v < (c == kPicks ? 1 : 0) || v > hi)
                    return fail(c == kPicks ? "--picks takes 1 to 20" : "--vote-level takes 0 to 65535");
                (c == kPicks ? o.picks : o.vote_level) = static_cast<int>(v);
                break;
            }
            case kCloses:
                if (std::strcmp(optarg, "never") == 0) {
                    o.closes = kExtNever;
                } else if (const auto t = booth_ext_parse_time(optarg)) {
                    o.closes = *t;
                } else {
                    return fail(std::string("--closes takes YYYY-MM-DD, YYYY-MM-DDTHH:MM (UTC) or never, not \"") +
                                optarg + "\"");
                }
                break;
            case kResults:
                o.results = booth_ext_results_rule(optarg);
                if (!o.results)
                    return fail(std::string("--results takes after-vote, always, after-close or sysop, not \"") +
                                optarg + "\"");
                break;
            case 'h':
                std::cout << kUsage;
                return kOk;
            case kVersion:
                std::cout << "quorix-admin " QUORIX_VERSION "\n";
                return kOk;
            default:
                std::cerr << "Try quorix-admin --help\n";
                return kError;
        }
    }
    const int rest = argc - optind;
    if (rest < 1) {
        std::cerr << kUsage;
        return kError;
    }
    const std::string cmd = argv[optind];
    const char* arg = rest >= 2 ? argv[optind + 1] : nullptr;
    const int wanted = cmd == "show" || cmd == "delete" || cmd == "forget" || cmd == "set" || cmd == "close" ? 2 : 1;
    const bool known = cmd == "list" || cmd == "show" || cmd == "delete" || cmd == "check" || cmd == "callers" ||
                       cmd == "forget" || cmd == "export" || cmd == "set" || cmd == "close";
    if (!known) return fail("unknown command \"" + cmd + "\"; try quorix-admin --help");
    if (rest != wanted) return fail(cmd + (wanted == 2 ? " takes one argument" : " takes no argument"));
    // Nodes may share the file through a link: lock and replace what it points
    // to, when it is a link the door would follow too.
    std::string refused;
    const auto resolved = files::resolve_trusted(o.file, &refused);
    if (!resolved) return fail(refused);
    const std::string& path = *resolved;
    if (cmd == "list") return cmd_list(o, path);
    if (cmd == "callers")
        return cmd_read(o, path, [](const BoothFile& rec) {
            std::cout << booth_callers_text(rec);
            return static_cast<int>(kOk);
        });
    if (cmd == "show") return cmd_show(o, path, arg);
    if (cmd == "delete") return cmd_delete(o, path, arg);
    if (cmd == "forget") return cmd_forget(o, path, arg);
    if (cmd == "set") return cmd_set(o, path, arg);
    if (cmd == "close") return cmd_close(o, path, arg);
    if (cmd == "check") return cmd_check(o, path);
    return cmd_export(o, path);
}
