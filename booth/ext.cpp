// quorix.ext to and from its bytes, and its entries kept in line with the record.
#include "booth/ext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "booth/byte_writer.h"
#include "booth/parked.h"

namespace {

// Each file opens with these eight bytes, and booth_ext_decode turns away anything that does not.
constexpr char kMagic[8] = {'Q', 'X', 'E', 'X', 'T', 'D', 'A', 'T'};

// Reads fields in turn; after the first one that does not fit, every read
// gives zero and `why` says what was wrong first.
struct Reader {
    // A Reader only reads; the span must outlive it.
    explicit Reader(std::span<const uint8_t> bytes) : in(bytes) {}
    std::span<const uint8_t> in;
    size_t at = 0;
    std::string why;
    bool ok() const { return why.empty(); }
    void bad(const std::string& what) {
        // Only the first fault is kept, with the offset where it was found, so the message points
        // at the cause and not at what followed from it.
        if (why.empty()) why = what + " (at byte " + std::to_string(at) + ")";
    }
    const uint8_t* take(size_t n, const char* what) {
        if (!ok()) return nullptr;
        // Written as a subtraction because `at` never passes in.size(), so a huge n cannot wrap
        // around as at + n could.
        if (in.size() - at < n) {
            bad(std::string("cut short in ") + what);
            return nullptr;
        }
        const uint8_t* p = in.data() + at;
        at += n;
        return p;
    }
    uint8_t u8(const char* what) {
        const uint8_t* p = take(1, what);
        return p ? p[0] : 0;
    }
    uint16_t u16(const char* what) {
        const uint8_t* p = take(2, what);
        // Little-endian: bytes 0x34 0x12 give 0x1234.
        return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
    }
    uint32_t u32(const char* what) {
        const uint8_t* p = take(4, what);
        uint32_t v = 0;
        if (p)
            for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
        return v;
    }
    int64_t i64(const char* what) {
        const uint8_t* p = take(8, what);
        uint64_t v = 0;
        if (p)
            for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
        return static_cast<int64_t>(v);
    }
    // A text is one length byte and then that many bytes, with no NUL. The slot counts a
    // terminating NUL, so a slot of 8 takes at most 7 bytes. After an over-long length, take()
    // fails at once and the text comes back empty.
    std::string text(size_t slot, const char* what) {
        const size_t n = u8(what);
        if (ok() && n >= slot) bad(std::string(what) + " longer than its slot");
        const uint8_t* p = take(n, what);
        if (!p) return {};
        std::string t(reinterpret_cast<const char*>(p), n);
        if (t.find('\0') != std::string::npos) bad(std::string(what) + " holds a NUL");
        return t;
    }
};

// What a reader takes: every value in range and no caller twice, so that what
// is written is never read back as damaged (and its options lost).
ExtEntry canonical(const ExtEntry& given) {
    // Values are clamped or dropped here rather than refused, so that anything an entry holds can
    // be written.
    ExtEntry e = given;
    e.key.nth = std::clamp(e.key.nth, 0, kMaxQuestions - 1);
    e.options.picks = std::clamp(e.options.picks, 1, kExtMaxPicks);
    if (e.options.results > ResultsRule::kSysop) e.options.results = ResultsRule::kAfterVote;
    if (e.options.closes < 0) e.options.closes = 0;
    if (e.options.closes > kExtLatest && e.options.closes != kExtNever) e.options.closes = kExtLatest;
    std::vector<int> rows;
    // Each caller's answers are sorted and made unique before being cut to `picks`, so the lowest
    // ones stay. For example, {3,1,3} with picks 1 becomes {1}. A caller with no answers left, a
    // row out of range, or a row already seen goes; the first caller with a given row wins.
    std::erase_if(e.callers, [&](CallerPicks& c) {
        std::sort(c.answers.begin(), c.answers.end());
        c.answers.erase(std::unique(c.answers.begin(), c.answers.end()), c.answers.end());
        std::erase_if(c.answers, [](uint8_t a) { return a >= kMaxAnswers; });
        if (c.answers.size() > static_cast<size_t>(e.options.picks))
            c.answers.resize(static_cast<size_t>(e.options.picks));
        if (c.row < 0 || c.row >= kMaxCallers || c.answers.empty() ||
            std::find(rows.begin(), rows.end(), c.row) != rows.end())
            return true;
        rows.push_back(c.row);
        return false;
    });
    return e;
}

// The fields are written in exactly the order decode_entry reads them; a change here needs the
// same change there. The clamps repeat canonical's, so an entry that never went through it still
// fits its byte.
void encode_entry(ByteWriter& w, const ExtEntry& e) {
    w.text(e.key.title, kTextSlot);
    w.text(e.key.creator, kNameSlot);
    w.text(e.key.text, kTextSlot);
    w.u8(static_cast<uint8_t>(std::clamp(e.key.nth, 0, kMaxQuestions - 1)));
    w.u8(static_cast<uint8_t>(std::clamp(e.options.picks, 1, kExtMaxPicks)));
    w.u8(static_cast<uint8_t>(e.options.results));
    w.u8(e.options.closed ? 1 : 0);
    w.i64(e.options.closes);
    w.u16(e.options.vote_level);
    w.u16(e.voters);
    const size_t callers = std::min<size_t>(e.callers.size(), kMaxCallers);
    w.u8(static_cast<uint8_t>(callers));
    for (size_t i = 0; i < callers; ++i) {
        const CallerPicks& c = e.callers[i];
        w.u8(static_cast<uint8_t>(c.row));
        w.text(c.name, kNameSlot);
        const size_t n = std::min<size_t>(c.answers.size(), kExtMaxPicks);
        w.u8(static_cast<uint8_t>(n));
        for (size_t k = 0; k < n; ++k) w.u8(c.answers[k]);
    }
}

// Every check waits on r.ok(), so the first fault found is the one reported. `picks` is read
// before the callers because each caller's pick count is checked against it.
std::optional<ExtEntry> decode_entry(Reader& r) {
    ExtEntry e;
    e.key.title = r.text(kTextSlot, "a title");
    e.key.creator = r.text(kNameSlot, "a creator");
    e.key.text = r.text(kTextSlot, "a question's text");
    e.key.nth = r.u8("an entry");
    if (r.ok() && e.key.nth >= kMaxQuestions) r.bad("an entry's place among equal questions out of range");
    e.options.picks = r.u8("an entry");
    if (r.ok() && (e.options.picks < 1 || e.options.picks > kExtMaxPicks)) r.bad("picks out of range");
    const uint8_t results = r.u8("an entry");
    if (r.ok() && results > static_cast<uint8_t>(ResultsRule::kSysop)) r.bad("an unknown results rule");
    e.options.results = static_cast<ResultsRule>(results);
    const uint8_t flags = r.u8("an entry");
    if (r.ok() && flags > 1) r.bad("unknown flags");
    e.options.closed = flags == 1;
    e.options.closes = r.i64("an entry");
    if (r.ok() && e.options.closes != kExtNever && (e.options.closes < 0 || e.options.closes > kExtLatest))
        r.bad("a closing time out of range");
    e.options.vote_level = r.u16("an entry");
    e.voters = r.u16("an entry");
    const size_t callers = r.u8("an entry");
    if (r.ok() && callers > kMaxCallers) r.bad("more callers than the booth has rows");
    for (size_t i = 0; i < callers && r.ok(); ++i) {
        CallerPicks c;
        c.row = r.u8("a caller's picks");
        if (r.ok() && c.row >= kMaxCallers) r.bad("a caller row out of range");
        for (const CallerPicks& other : e.callers)
            if (r.ok() && other.row == c.row) r.bad("a caller row twice in one entry");
        c.name = r.text(kNameSlot, "a caller's name");
        const size_t n = r.u8("a caller's picks");
        if (r.ok() && (n < 1 || n > static_cast<size_t>(e.options.picks))) r.bad("a caller's pick count out of range");
        for (size_t k = 0; k < n && r.ok(); ++k) {
            const uint8_t a = r.u8("a caller's picks");
            // Picks must rise strictly, as canonical's sort and unique leave them, so a repeated
            // pick is taken as damage.
            if (r.ok() && (a >= kMaxAnswers || (!c.answers.empty() && a <= c.answers.back())))
                r.bad("a caller's picks out of range or out of order");
            c.answers.push_back(a);
        }
        e.callers.push_back(std::move(c));
    }
    if (!r.ok()) return std::nullopt;
    return e;
}

// Returns "" on success and the reason otherwise, and fills `entries` as it goes. A failed entry
// stops the loop, and r.why then gives the reason.
std::string decode_questions(std::span<const uint8_t> body, std::vector<ExtEntry>& entries) {
    Reader r(body);
    const size_t count = r.u16("the entry count");
    if (r.ok() && count > kExtMaxEntries) return "more than " + std::to_string(kExtMaxEntries) + " entries";
    for (size_t i = 0; i < count && r.ok(); ++i) {
        auto e = decode_entry(r);
        if (!e) break;
        for (const ExtEntry& other : entries)
            if (other.key == e->key) return "two entries for the same question (entry " + std::to_string(i + 1) + ")";
        entries.push_back(std::move(*e));
    }
    if (!r.ok()) return "questions: " + r.why;
    if (r.at != body.size()) return "questions: " + std::to_string(body.size() - r.at) + " bytes left over";
    return "";
}

// The stamps are positional, one for each entry the questions section already added, so `count`
// must equal entries.size().
std::string decode_stamps(std::span<const uint8_t> body, std::vector<ExtEntry>& entries) {
    Reader r(body);
    const size_t count = r.u16("the stamp count");
    if (r.ok() && count != entries.size()) return "counts: not one stamp for each entry";
    bool any = false;
    for (size_t i = 0; i < count && r.ok(); ++i) {
        entries[i].equals = r.u8("a stamp");
        if (r.ok() && entries[i].equals > kMaxQuestions) r.bad("a count of equal questions out of range");
        const uint8_t has = r.u8("a stamp");
        if (r.ok() && has > 1) r.bad("a stamp's flag out of range");
        // With the flag at 0, counts_stamp is left as it was and no u32 follows.
        if (has == 1) entries[i].counts_stamp = r.u32("a stamp");
        any = any || has == 1 || entries[i].equals > 0;
    }
    if (!r.ok()) return "counts: " + r.why;
    if (r.at != body.size()) return "counts: " + std::to_string(body.size() - r.at) + " bytes left over";
    // Written only when there is something in it: anything else would not write back the same.
    if (!any) return "counts: a section without a stamp";
    return "";
}

// An entry that changes nothing for its question; such entries are pruned instead of kept.
bool is_default(const ExtEntry& e) {
    return e.options == QuestionOptions{} && e.voters == 0 && e.callers.empty();
}

void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

}  // namespace

// strnlen stops at a NUL or at the slot's last usable byte, whichever comes first, so a field that
// fills its slot still gives a bounded text that matches how Reader::text limits it.
QuestionKey booth_question_key(const char* title, const char* creator, const char* text, int nth) {
    return {std::string(title, ::strnlen(title, kTextSlot - 1)),
            std::string(creator, ::strnlen(creator, kNameSlot - 1)), std::string(text, ::strnlen(text, kTextSlot - 1)),
            nth};
}

// nth tells equal questions apart by the order of the record. If questions 0, 2 and 5 have the
// same three texts, question 5 gets nth 2.
QuestionKey booth_question_key(const BoothFile& rec, int q) {
    if (q < 0 || q >= kMaxQuestions) return {};  // names no question
    // Equal as the journal tells questions apart: the three texts up to their NUL.
    const auto same = [&](int p) {
        return std::strcmp(rec.title[p], rec.title[q]) == 0 && std::strcmp(rec.creator[p], rec.creator[q]) == 0 &&
               std::strcmp(rec.question[p], rec.question[q]) == 0;
    };
    int nth = 0;
    // Only slots before q are counted, so adding or removing an equal question after q leaves q's
    // key unchanged.
    for (int p = 0; p < q; ++p) nth += same(p);
    return booth_question_key(rec.title[q], rec.creator[q], rec.question[q], nth);
}

std::vector<uint8_t> booth_ext_encode(const BoothExt& ext) {
    ByteWriter body;
    std::vector<ExtEntry> entries;
    for (const ExtEntry& given : ext.entries) {
        // The limit is checked against entries kept so far, so twins that are dropped use up no
        // room.
        if (entries.size() >= kExtMaxEntries) break;
        ExtEntry e = canonical(given);
        // The key as written: texts cut to their slots, as the record holds them.
        e.key = booth_question_key(e.key.title.c_str(), e.key.creator.c_str(), e.key.text.c_str(), e.key.nth);
        // Of two entries that end up with one key after cutting, the first one is written.
        const bool twice =
            std::any_of(entries.begin(), entries.end(), [&](const ExtEntry& other) { return other.key == e.key; });
        if (!twice) entries.push_back(std::move(e));
    }
    body.u16(static_cast<uint16_t>(entries.size()));
    for (const ExtEntry& e : entries) encode_entry(body, e);

    // The section bodies are held by pointer and must stay alive until the loop below writes them;
    // they are all locals or parts of `ext`.
    std::vector<std::pair<uint16_t, const std::vector<uint8_t>*>> sections;
    sections.emplace_back(kExtQuestionsTag, &body.out);
    ByteWriter stamps;
    const bool stamped = std::any_of(entries.begin(), entries.end(),
                                     [](const ExtEntry& e) { return e.counts_stamp.has_value() || e.equals > 0; });
    if (stamped) {
        stamps.u16(static_cast<uint16_t>(entries.size()));
        for (const ExtEntry& e : entries) {
            stamps.u8(static_cast<uint8_t>(std::min<int>(e.equals, kMaxQuestions)));
            stamps.u8(e.counts_stamp ? 1 : 0);
            if (e.counts_stamp) stamps.u32(*e.counts_stamp);
        }
        sections.emplace_back(kExtCountsTag, &stamps.out);
    }
    // Sections of other tags are passed on unchanged, so a later door's data survives a round trip
    // through this version.
    for (const ExtSection& s : ext.others)
        if (s.tag != kExtQuestionsTag && s.tag != kExtCountsTag && s.body.size() <= kExtMaxBytes)
            sections.emplace_back(s.tag, &s.body);
    // The stable sort plus unique keeps the first section given for each tag, and leaves them in
    // the rising order booth_ext_decode demands.
    std::stable_sort(sections.begin(), sections.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    sections.erase(
        std::unique(sections.begin(), sections.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        sections.end());
    if (sections.size() > kExtMaxSections) {
        // The booth's own sections stay; a later door's beyond the limit go.
        std::vector<std::pair<uint16_t, const std::vector<uint8_t>*>> kept;
        // This leaves room for the other sections once the questions section, and the counts
        // section if written, are counted. Because the sections are sorted, the lowest other tags
        // are the ones kept.
        size_t room = kExtMaxSections - (stamped ? 2 : 1);
        for (const auto& sec : sections) {
            const bool own = sec.first == kExtQuestionsTag || sec.first == kExtCountsTag;
            if (own || room > 0) {
                kept.push_back(sec);
                if (!own) --room;
            }
        }
        sections = std::move(kept);
    }

    ByteWriter w;
    w.bytes(kMagic, sizeof kMagic);
    w.u16(kExtVersion);
    w.u16(static_cast<uint16_t>(sections.size()));
    for (const auto& [tag, b] : sections) {
        w.u16(tag);
        w.u32(static_cast<uint32_t>(b->size()));
        w.bytes(b->data(), b->size());
    }
    // The checksum covers every byte before it, header included; booth_ext_decode checks it before
    // reading any section.
    w.u32(booth_parked_checksum(w.out));
    return w.out;
}

ExtDecoded booth_ext_decode(std::span<const uint8_t> bytes) {
    ExtDecoded out;
    // Checks run from cheapest to dearest: size, magic, version, header length, checksum, and only
    // then the sections.
    if (bytes.size() > kExtMaxBytes) {
        out.why = "larger than " + std::to_string(kExtMaxBytes) + " bytes";
        return out;
    }
    if (bytes.size() < sizeof kMagic + 2 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        out.why = "not a quorix.ext file (no QXEXTDAT at its start)";
        return out;
    }
    Reader head(bytes);
    head.take(sizeof kMagic, "the header");
    const uint16_t version = head.u16("the header");
    // `newer` is set only in this case, so a caller can tell a file from a later door apart from a
    // damaged one.
    if (version > kExtVersion) {
        // Not ours to judge: its checksum or layout may differ.
        out.newer = true;
        out.why = "written by a later version (" + std::to_string(version) + ")";
        return out;
    }
    if (version != kExtVersion) {
        out.why = "an unknown version (" + std::to_string(version) + ")";
        return out;
    }
    if (bytes.size() < sizeof kMagic + 2 + 2 + 4) {
        out.why = "cut short in the header";
        return out;
    }
    // Everything before the last four bytes is the body; the sections are read from it alone, so a
    // section cannot run into the checksum.
    const size_t body = bytes.size() - 4;
    Reader sum(bytes.subspan(body));
    if (sum.u32("the checksum") != booth_parked_checksum(bytes.first(body))) {
        out.why = "the checksum does not match (a torn or edited file)";
        return out;
    }
    Reader r(bytes.first(body));
    // The body reader starts where the header reader stopped, just after the magic and the
    // version.
    r.at = head.at;
    const size_t sections = r.u16("the header");
    if (sections > kExtMaxSections) {
        out.why = "more than " + std::to_string(kExtMaxSections) + " sections";
        return out;
    }
    BoothExt ext;
    bool has_questions = false;
    int last_tag = -1;
    for (size_t i = 0; i < sections && r.ok(); ++i) {
        const uint16_t tag = r.u16("a section's header");
        const size_t length = r.u32("a section's header");
        if (!r.ok()) break;
        // Tags must rise strictly (last_tag starts at -1, so tag 0 is allowed). This rules out
        // both repeats and disorder.
        if (static_cast<int>(tag) <= last_tag) {
            out.why = "sections out of order or twice (tag " + std::to_string(tag) + ")";
            return out;
        }
        last_tag = tag;
        const uint8_t* p = r.take(length, "a section");
        if (!p) break;
        const std::span<const uint8_t> section(p, length);
        if (tag == kExtQuestionsTag) {
            has_questions = true;
            out.why = decode_questions(section, ext.entries);
            if (!out.why.empty()) return out;
        } else if (tag == kExtCountsTag) {
            out.why = decode_stamps(section, ext.entries);
            if (!out.why.empty()) return out;
        } else {
            // Sections this code does not know are kept as raw bytes, so booth_ext_encode can
            // write them back.
            ext.others.push_back({tag, std::vector<uint8_t>(section.begin(), section.end())});
        }
    }
    if (!r.ok()) {
        out.why = r.why;
        return out;
    }
    if (r.at != body) {
        out.why = std::to_string(body - r.at) + " bytes left over before the checksum";
        return out;
    }
    if (!has_questions) {
        out.why = "no questions section";
        return out;
    }
    // out.ext is filled only here, after every check has passed.
    out.ext = std::move(ext);
    return out;
}

// Returns the record index of the key's nth question among those whose three texts match, or -1.
// With equal questions at 0 and 3, nth 1 gives 3.
int booth_ext_slot(const BoothFile& rec, const QuestionKey& key) {
    int seen = 0;
    for (int q = 0; q < rec.question_count && q < kMaxQuestions; ++q) {
        if (key.title != rec.title[q] || key.creator != rec.creator[q] || key.text != rec.question[q]) continue;
        if (seen++ == key.nth) return q;
    }
    return -1;
}

// The pointer points into ext.entries and is valid only until that vector next changes.
const ExtEntry* booth_ext_find(const BoothExt& ext, const BoothFile& rec, int q) {
    if (q < 0 || q >= rec.question_count || q >= kMaxQuestions) return nullptr;
    const QuestionKey key = booth_question_key(rec, q);
    for (const ExtEntry& e : ext.entries)
        if (e.key == key) return &e;
    return nullptr;
}

QuestionOptions booth_ext_options(const BoothExt& ext, const BoothFile& rec, int q) {
    const ExtEntry* e = booth_ext_find(ext, rec, q);
    return e ? e->options : QuestionOptions{};
}

// Finds or appends the entry for q. Unlike booth_ext_find, it does not check q, so callers check
// it first, as booth_ext_set_options does.
ExtEntry& booth_ext_entry(BoothExt& ext, const BoothFile& rec, int q) {
    const QuestionKey key = booth_question_key(rec, q);
    for (ExtEntry& e : ext.entries)
        if (e.key == key) return e;
    ExtEntry e;
    e.key = key;
    ext.entries.push_back(std::move(e));
    return ext.entries.back();
}

bool booth_ext_options_valid(const QuestionOptions& o) {
    return o.picks >= 1 && o.picks <= kExtMaxPicks && o.results <= ResultsRule::kSysop &&
           (o.closes == kExtNever || (o.closes >= 0 && o.closes <= kExtLatest));
}

bool booth_ext_set_options(BoothExt& ext, const BoothFile& rec, int q, const QuestionOptions& options) {
    // Invalid options are refused here rather than clamped as canonical does, so a caller learns
    // that its value was not taken.
    if (q < 0 || q >= rec.question_count || q >= kMaxQuestions || !booth_ext_options_valid(options)) return false;
    ExtEntry& e = booth_ext_entry(ext, rec, q);
    e.options = options;
    // Setting an entry back to defaults removes it, together with any other default entry; `e` is
    // not used after this.
    if (is_default(e)) std::erase_if(ext.entries, is_default);
    return true;
}

// Takes the record as it was before question q is deleted. Later equal questions each move down
// one place among their equals. With equals at 1, 4 and 7, deleting 4 (nth 1) turns 7's nth 2 into
// 1, and 1 keeps nth 0.
void booth_ext_forget_question(BoothExt& ext, const BoothFile& before, int q) {
    if (q < 0 || q >= before.question_count || q >= kMaxQuestions) return;
    const QuestionKey gone = booth_question_key(before, q);
    std::erase_if(ext.entries, [&](const ExtEntry& e) { return e.key == gone; });
    for (ExtEntry& e : ext.entries) {
        QuestionKey k = e.key;
        k.nth = gone.nth;
        // Comparing with nth overwritten matches exactly the entries whose texts equal the deleted
        // question's.
        if (k == gone && e.key.nth > gone.nth) --e.key.nth;
    }
}

// Brings the entries in line with the record. It returns how many whole entries were dropped;
// callers and answers that are removed are not counted.
int booth_ext_reconcile(BoothExt& ext, const BoothFile& rec) {
    const size_t before = ext.entries.size();
    std::vector<int> taken;
    std::erase_if(ext.entries, [&](ExtEntry& e) {
        const int q = booth_ext_slot(rec, e.key);
        // Two entries that resolve to one question keep only the first.
        if (q < 0 || std::find(taken.begin(), taken.end(), q) != taken.end()) return true;
        taken.push_back(q);
        // Picks of callers and answers that are gone go with them.
        std::vector<int> rows;
        std::erase_if(e.callers, [&](CallerPicks& c) {
            // A row that no longer holds the caller's name, for instance after booth_record_forget
            // moved rows up, is looked up again by name.
            if (c.row < 0 || c.row >= rec.caller_count || c.name != rec.caller_name[c.row])
                c.row = booth_record_find_caller(rec, c.name.c_str());
            if (c.row < 0 || std::find(rows.begin(), rows.end(), c.row) != rows.end()) return true;
            rows.push_back(c.row);
            // Answers past the question's current answer count are dropped, and a caller left with
            // none is dropped too.
            std::erase_if(c.answers, [&](uint8_t a) { return a >= rec.answer_count[q]; });
            return c.answers.empty();
        });
        return is_default(e);
    });
    // Any entries past the limit are cut from the end, so the earlier ones stay.
    if (ext.entries.size() > kExtMaxEntries) ext.entries.resize(kExtMaxEntries);
    return static_cast<int>(before - ext.entries.size());
}

// A checksum of answer count, each answer's votes and the total, each as 16 bits. A tally changed
// since stamping will, in all likelihood, give a different value. For q out of range it is the
// checksum of nothing.
uint32_t booth_ext_counts_stamp(const BoothFile& rec, int q) {
    ByteWriter w;
    if (q >= 0 && q < kMaxQuestions) {
        const int n = std::clamp<int>(rec.answer_count[q], 0, kMaxAnswers);
        w.u16(static_cast<uint16_t>(rec.answer_count[q]));
        for (int j = 0; j < n; ++j) w.u16(static_cast<uint16_t>(rec.votes[q][j]));
        w.u16(static_cast<uint16_t>(rec.total_votes[q]));
    }
    return booth_parked_checksum(w.out);
}

int booth_ext_equal_questions(const BoothFile& rec, const QuestionKey& key) {
    int n = 0;
    for (int q = 0; q < rec.question_count && q < kMaxQuestions; ++q)
        n += key.title == rec.title[q] && key.creator == rec.creator[q] && key.text == rec.question[q];
    return n;
}

// Meant for after loading. It returns the number of entries dropped plus the number of entries
// whose callers were cleared.
int booth_ext_check_counts(BoothExt& ext, const BoothFile& rec) {
    const size_t before = ext.entries.size();
    // Equal questions deleted or added meanwhile: which one an entry named is lost.
    std::erase_if(ext.entries,
                  [&](const ExtEntry& e) { return e.equals > 0 && booth_ext_equal_questions(rec, e.key) != e.equals; });
    int dropped = static_cast<int>(before - ext.entries.size());
    for (ExtEntry& e : ext.entries) {
        if (e.callers.empty()) continue;
        const int q = booth_ext_slot(rec, e.key);
        // The picks are trusted only while the record's tally matches the stamp it was saved with.
        // A missing stamp or a question not found clears them, since they could no longer be
        // matched to the counts.
        if (q >= 0 && e.counts_stamp && *e.counts_stamp == booth_ext_counts_stamp(rec, q)) continue;
        e.callers.clear();
        ++dropped;
    }
    return dropped;
}

// Meant to run once the record's counts are final and before encoding, so that
// booth_ext_check_counts finds them unchanged on the next load. Entries with no callers get no
// stamp.
void booth_ext_stamp_counts(BoothExt& ext, const BoothFile& rec) {
    for (ExtEntry& e : ext.entries) {
        const int q = booth_ext_slot(rec, e.key);
        e.equals = q >= 0 ? static_cast<uint8_t>(booth_ext_equal_questions(rec, e.key)) : 0;
        e.counts_stamp =
            q >= 0 && !e.callers.empty() ? std::optional<uint32_t>(booth_ext_counts_stamp(rec, q)) : std::nullopt;
    }
}

// Closing is inclusive: with closes at 1000, a `now` of 1000 is already closed.
bool booth_ext_closed(const QuestionOptions& o, int64_t now) {
    return o.closed || (o.closes != kExtNever && now >= o.closes);
}

// Accepts YYYY-MM-DD or YYYY-MM-DDTHH:MM, read as UTC. "1970-01-02T01:01" gives 86400 + 3600 + 60
// = 90060.
std::optional<int64_t> booth_ext_parse_time(const std::string& s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    const auto digits = [&](size_t from, size_t n, int& v) {
        if (s.size() < from + n) return false;
        v = 0;
        for (size_t i = from; i < from + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
        }
        return true;
    };
    if (!(s.size() == 10 || s.size() == 16) || !digits(0, 4, y) || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' ||
        !digits(8, 2, d))
        return std::nullopt;
    if (s.size() == 16 && (s[10] != 'T' || !digits(11, 2, h) || s[13] != ':' || !digits(14, 2, mi)))
        return std::nullopt;
    namespace chr = std::chrono;
    const chr::year_month_day date{chr::year(y), chr::month(static_cast<unsigned>(mo)),
                                   chr::day(static_cast<unsigned>(d))};
    // date.ok() turns away days such as February 30. Years before 1970 are refused, so the result
    // is never negative.
    if (y < 1970 || !date.ok() || h > 23 || mi > 59) return std::nullopt;
    const int64_t days = chr::sys_days(date).time_since_epoch().count();
    return days * 86400 + h * 3600 + mi * 60;
}

std::string booth_ext_time_text(int64_t t) {
    if (t == kExtNever) return "never";
    // Division rounded down, so times before 1970 fall on the previous day: t = -1 gives days -1
    // and secs 86399, which is 23:59.
    const int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    const int64_t secs = t - days * 86400;
    int64_t y = 0;
    int m = 0, d = 0;
    civil_from_days(days, y, m, d);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d UTC", static_cast<long long>(y), m, d,
                  static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60));
    return buf;
}

// The return after the switch covers values outside the four named rules.
const char* booth_ext_results_name(ResultsRule rule) {
    switch (rule) {
        case ResultsRule::kAfterVote:
            return "after-vote";
        case ResultsRule::kAlways:
            return "always";
        case ResultsRule::kAfterClose:
            return "after-close";
        case ResultsRule::kSysop:
            return "sysop";
    }
    return "after-vote";
}

// The inverse of booth_ext_results_name, so a name it prints can be parsed again.
std::optional<ResultsRule> booth_ext_results_rule(const std::string& name) {
    for (const ResultsRule r :
         {ResultsRule::kAfterVote, ResultsRule::kAlways, ResultsRule::kAfterClose, ResultsRule::kSysop})
        if (name == booth_ext_results_name(r)) return r;
    return std::nullopt;
}

std::string booth_ext_options_text(const QuestionOptions& o, int64_t now) {
    std::string out = "Picks: " + std::to_string(o.picks) + "\n";
    out += "Closes: " + booth_ext_time_text(o.closes);
    // The note says whether the question is closed by its flag or because its closing time has
    // passed.
    if (booth_ext_closed(o, now)) out += o.closed || o.closes == kExtNever ? " (closed)" : " (closed: the time passed)";
    out += "\n";
    out += std::string("Results: ") + booth_ext_results_name(o.results) + "\n";
    out += "Vote level: " + std::to_string(o.vote_level) + "\n";
    return out;
}
