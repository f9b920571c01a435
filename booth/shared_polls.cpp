/*
 * Keeps the state of questions shared between boards by network address, and stores it as one
 * tagged binary section of quorix.ext that shared_encode and shared_decode read and write in the
 * same field order. A SharedMerge must be used in order: construct it over the record, the ext and
 * the state; call merge once for each incoming form; call finish; then call post. The constructor
 * works out this board's own counts by taking the other boards' vectors off the record's sums.
 * merge keeps the latest vector from each other board. finish places, deletes and rewrites
 * questions so the record holds sums over all boards. post builds forms from this board's own
 * counts, using the answer lists that finish fills.
 */
#include "booth/shared_polls.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <set>
#include <tuple>

#include "booth/byte_writer.h"

namespace {

// Lowercases ASCII letters only. "Yes" and "YES" fold alike, while bytes outside A–Z stay as they
// are.
std::string fold(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A cursor over the bytes. The first failure sticks: later reads return zero or empty values, so a
// decoder can keep reading and test ok when it needs to, and why keeps only the first cause.
struct Reader {
    std::span<const uint8_t> in;
    size_t at = 0;
    bool ok = true;
    std::string why;
    bool fail(const std::string& w) {
        if (ok) why = w;
        ok = false;
        return false;
    }
    bool take(size_t n) {
        if (!ok) return false;
        // Compares the bytes left with n instead of computing at + n, so the check cannot
        // overflow; at never passes the end.
        if (in.size() - at < n) return fail("cut short");
        return true;
    }
    uint64_t uint(int bytes) {
        if (!take(static_cast<size_t>(bytes))) return 0;
        uint64_t v = 0;
        // Little-endian: byte i is shifted left by 8*i, so the bytes 0x34 0x12 read as 0x1234.
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(in[at + static_cast<size_t>(i)]) << (8 * i);
        at += static_cast<size_t>(bytes);
        return v;
    }
    uint8_t u8() { return static_cast<uint8_t>(uint(1)); }
    uint16_t u16() { return static_cast<uint16_t>(uint(2)); }
    uint32_t u32() { return static_cast<uint32_t>(uint(4)); }
    uint64_t u64() { return uint(8); }
    std::string bytes(size_t n) {
        if (!take(n)) return {};
        std::string s(reinterpret_cast<const char*>(in.data() + at), n);
        at += n;
        return s;
    }
    // A text of at most max bytes, without NUL; control characters refused
    // when strict (answers and question texts go into forms and slots).
    std::string text(size_t max, bool nonempty) {
        // The length prefix is a single byte, so a text is at most 255 bytes before the max check
        // is applied.
        const size_t n = u8();
        std::string s = bytes(n);
        if (!ok) return {};
        // The checks run after the bytes are taken. Each one sets ok to false, and only the first
        // cause is kept.
        if (n > max) fail("a text of " + std::to_string(n) + " bytes");
        if (nonempty && n == 0) fail("an empty text");
        if (std::memchr(s.data(), 0, s.size())) fail("a text holding a NUL");
        return s;
    }
    FtnAddress address() {
        FtnAddress a;
        a.zone = u16();
        a.net = u16();
        a.node = u16();
        a.point = u16();
        // Only a zone or net of 0 is refused; node and point may be 0.
        if (ok && (a.zone == 0 || a.net == 0)) fail("an address with zone or net 0");
        return a;
    }
};

void put_address(ByteWriter& w, const FtnAddress& a) {
    w.u16(a.zone);
    w.u16(a.net);
    w.u16(a.node);
    w.u16(a.point);
}

void put_text(ByteWriter& w, const std::string& s, size_t max) {
    // The length is written in one byte, so a longer text is cut to max bytes.
    const size_t n = std::min(s.size(), max);
    w.u8(static_cast<uint8_t>(n));
    w.bytes(s.data(), n);
}

void put_u64(ByteWriter& w, uint64_t v) {
    // The 64 bits are handed to the writer's signed call unchanged, and Reader::u64 reads them
    // back.
    w.i64(static_cast<int64_t>(v));
}

bool address_less(const FtnAddress& a, const FtnAddress& b) {
    // Compares zone, then net, then node, then point. Vectors are kept in this order, and decode
    // checks it.
    return std::tie(a.zone, a.net, a.node, a.point) < std::tie(b.zone, b.net, b.node, b.point);
}

// A vector's bytes in the section, as shared_encode writes it.
size_t vector_bytes(const std::vector<PollVote>& votes) {
    // The fixed part is an address (four u16), a u64 sequence, a u32 voter count and a u8 answer
    // count. Each vote adds a length byte, its text and a u32. For example, votes "yes" and "no"
    // give 21 + 8 + 7 = 36.
    size_t n = 8 + 8 + 4 + 1;
    for (const PollVote& v : votes) n += 1 + v.answer.size() + 4;
    return n;
}

uint32_t fnv(const std::string& s) {
    // 32-bit FNV-1a with its standard offset basis and prime, used as the digest of a posted form.
    uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

int16_t clamp16(uint64_t v) {
    // Caps the value at 32767, the largest int16, as the record's counters need.
    return static_cast<int16_t>(std::min<uint64_t>(v, 32767));
}

std::optional<PollUtcMinute> minute_of(int64_t t) {
    // kExtNever means the question has no closing time, so the form carries no minute.
    if (t == kExtNever) return std::nullopt;
    // The form's dates start in 1980: an earlier closing time is as good as then.
    t = std::max<int64_t>(t, 315532800);
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // gmtime_r breaks the time down in UTC, with years counted from 1900 and months from 0; both
    // are shifted back for the form.
    gmtime_r(&tt, &tm);
    return PollUtcMinute{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

int64_t seconds_of(const std::optional<PollUtcMinute>& m) {
    if (!m) return kExtNever;
    std::tm tm{};
    tm.tm_year = m->year - 1900;
    tm.tm_mon = m->month - 1;
    tm.tm_mday = m->day;
    tm.tm_hour = m->hour;
    tm.tm_min = m->minute;
    // timegm reads the fields as UTC, and the seconds stay 0 from the zeroed tm. The result is
    // clamped into the range the ext accepts.
    const int64_t t = static_cast<int64_t>(timegm(&tm));
    return std::clamp<int64_t>(t, 0, kExtLatest);
}

}  // namespace

bool shared_same_text(const std::string& a, const std::string& b) {
    // Two texts match when they are equal after ASCII case folding.
    return fold(a) == fold(b);
}

std::string shared_key_text(const SharedQuestion& sq) {
    // The owner's formatted address, then '#', then the serial. Notes and messages use this to
    // name a shared question.
    return ftn_address_format(sq.owner) + "#" + std::to_string(sq.serial);
}

std::vector<uint8_t> shared_encode(const SharedState& st) {
    ByteWriter w;
    // The field order here must match shared_decode exactly. Every count is cut to its maximum, so
    // a length byte or u16 cannot wrap.
    w.u8(kSharedVersion);
    w.u8(st.address ? 1 : 0);
    if (st.address) put_address(w, *st.address);
    w.u32(st.next_serial);
    const size_t path = std::min(st.msgbase.size(), kSharedMaxPath);
    w.u16(static_cast<uint16_t>(path));
    w.bytes(st.msgbase.data(), path);
    w.u32(st.last_read);
    w.u32(st.refused);
    const size_t nq = std::min(st.questions.size(), kSharedMaxQuestions);
    w.u16(static_cast<uint16_t>(nq));
    for (size_t i = 0; i < nq; ++i) {
        const SharedQuestion& sq = st.questions[i];
        put_address(w, sq.owner);
        w.u32(sq.serial);
        put_text(w, sq.key.title, kTextSlot - 1);
        put_text(w, sq.key.creator, kNameSlot - 1);
        put_text(w, sq.key.text, kTextSlot - 1);
        w.u8(static_cast<uint8_t>(std::clamp(sq.key.nth, 0, kMaxQuestions - 1)));
        // The flag bits are: 1 placed, 2 closed, 4 deleted, 8 gone and 16 owner_known. Decode
        // refuses any value above 31.
        w.u8(static_cast<uint8_t>((sq.placed ? 1 : 0) | (sq.closed ? 2 : 0) | (sq.deleted ? 4 : 0) | (sq.gone ? 8 : 0) |
                                  (sq.owner_known ? 16 : 0)));
        // picks is clamped to 1..20 and base to 0..20, the same ranges decode checks.
        w.u8(static_cast<uint8_t>(std::clamp(sq.picks, 1, kMaxAnswers)));
        w.i64(sq.closes);
        w.u8(static_cast<uint8_t>(sq.results));
        w.u8(static_cast<uint8_t>(std::clamp(sq.base, 0, kMaxAnswers)));
        put_u64(w, sq.next_sequence);
        w.u32(sq.posted);
        const size_t nw = std::min(sq.waiting.size(), kPollFormMaxAnswers);
        w.u8(static_cast<uint8_t>(nw));
        for (size_t k = 0; k < nw; ++k) put_text(w, sq.waiting[k], kPollFormMaxText);
        const size_t nv = std::min(sq.vectors.size(), kSharedMaxOrigins);
        w.u8(static_cast<uint8_t>(nv));
        for (size_t k = 0; k < nv; ++k) {
            const SharedVector& v = sq.vectors[k];
            put_address(w, v.from);
            put_u64(w, v.sequence);
            w.u32(v.voters);
            const size_t na = std::min(v.votes.size(), kPollFormMaxAnswers);
            w.u8(static_cast<uint8_t>(na));
            for (size_t a = 0; a < na; ++a) {
                put_text(w, v.votes[a].answer, kPollFormMaxText);
                w.u32(v.votes[a].count);
            }
        }
    }
    return w.out;
}

std::optional<SharedState> shared_decode(std::span<const uint8_t> bytes, std::string* why) {
    // Reads in encode's order. After a failure every read gives zero, so the loops stop through
    // r.ok and the first cause is reported with a prefix.
    Reader r{bytes, 0, true, {}};
    SharedState st;
    auto bad = [&](const std::string& w) -> std::optional<SharedState> {
        if (why) *why = "shared questions: " + w;
        return std::nullopt;
    };
    const uint8_t version = r.u8();
    // The version is compared only when its byte was actually read. An empty input fails as "cut
    // short".
    if (r.ok && version != kSharedVersion) return bad("version " + std::to_string(version) + " not understood");
    const uint8_t has = r.u8();
    if (r.ok && has > 1) return bad("address flag " + std::to_string(has));
    if (has == 1) st.address = r.address();
    st.next_serial = r.u32();
    // A next serial of 0 is refused; shared_share never hands out 0 either.
    if (r.ok && st.next_serial == 0) r.fail("next serial 0");
    const uint16_t path = r.u16();
    if (r.ok && path > kSharedMaxPath) r.fail("a msgbase path of " + std::to_string(path) + " bytes");
    st.msgbase = r.bytes(path);
    st.last_read = r.u32();
    st.refused = r.u32();
    const uint16_t nq = r.u16();
    if (r.ok && nq > kSharedMaxQuestions) r.fail(std::to_string(nq) + " questions");
    std::set<std::pair<std::string, uint32_t>> keys;
    for (uint16_t i = 0; r.ok && i < nq; ++i) {
        SharedQuestion sq;
        sq.owner = r.address();
        sq.serial = r.u32();
        if (r.ok && sq.serial == 0) r.fail("serial 0");
        // Each (owner, serial) pair may appear only once across the questions.
        if (r.ok && !keys.insert({ftn_address_format(sq.owner), sq.serial}).second)
            r.fail("question " + shared_key_text(sq) + " twice");
        sq.key.title = r.text(kTextSlot - 1, false);
        sq.key.creator = r.text(kNameSlot - 1, false);
        sq.key.text = r.text(kTextSlot - 1, false);
        sq.key.nth = r.u8();
        if (r.ok && sq.key.nth >= kMaxQuestions) r.fail("nth " + std::to_string(sq.key.nth));
        const uint8_t flags = r.u8();
        if (r.ok && flags > 31) r.fail("flags " + std::to_string(flags));
        sq.placed = flags & 1;
        sq.closed = flags & 2;
        sq.deleted = flags & 4;
        sq.gone = flags & 8;
        sq.owner_known = flags & 16;
        sq.picks = r.u8();
        if (r.ok && (sq.picks < 1 || sq.picks > kMaxAnswers)) r.fail("picks " + std::to_string(sq.picks));
        sq.closes = static_cast<int64_t>(r.u64());
        // A closing time must be kExtNever or lie between 0 and kExtLatest.
        if (r.ok && sq.closes != kExtNever && (sq.closes < 0 || sq.closes > kExtLatest)) r.fail("a closing time");
        const uint8_t results = r.u8();
        if (r.ok && results > 3) r.fail("results " + std::to_string(results));
        sq.results = static_cast<ResultsRule>(results);
        sq.base = r.u8();
        if (r.ok && sq.base > kMaxAnswers) r.fail("base " + std::to_string(sq.base));
        sq.next_sequence = r.u64();
        if (r.ok && (sq.next_sequence == 0 || sq.next_sequence > kPollFormMaxSequence + 1))
            r.fail("next sequence " + std::to_string(sq.next_sequence));
        sq.posted = r.u32();
        const uint8_t nw = r.u8();
        if (r.ok && nw > kPollFormMaxAnswers) r.fail(std::to_string(nw) + " waiting answers");
        for (uint8_t k = 0; r.ok && k < nw; ++k) sq.waiting.push_back(r.text(kPollFormMaxText, true));
        const uint8_t nv = r.u8();
        for (uint8_t k = 0; r.ok && k < nv; ++k) {
            SharedVector v;
            v.from = r.address();
            // A vector may not come from this board's own address, because this board's counts
            // live in the record.
            if (r.ok && st.address && v.from == *st.address) r.fail("a vector of this board's own");
            // Each vector's address must be strictly greater than the one before. This rules out
            // both disorder and duplicates.
            if (r.ok && !sq.vectors.empty() && !address_less(sq.vectors.back().from, v.from))
                r.fail("vectors out of order or twice");
            v.sequence = r.u64();
            if (r.ok && (v.sequence == 0 || v.sequence > kPollFormMaxSequence)) r.fail("a sequence out of range");
            v.voters = r.u32();
            if (r.ok && v.voters > kPollFormMaxCount) r.fail("voters out of range");
            const uint8_t na = r.u8();
            if (r.ok && na > kPollFormMaxAnswers) r.fail(std::to_string(na) + " answers");
            std::set<std::string> seen;
            for (uint8_t a = 0; r.ok && a < na; ++a) {
                PollVote pv;
                pv.answer = r.text(kPollFormMaxText, true);
                pv.count = r.u32();
                if (r.ok && pv.count > kPollFormMaxCount) r.fail("a count out of range");
                // Answers within one vector must differ after case folding.
                if (r.ok && !seen.insert(fold(pv.answer)).second) r.fail("an answer twice");
                v.votes.push_back(std::move(pv));
            }
            sq.vectors.push_back(std::move(v));
        }
        st.questions.push_back(std::move(sq));
    }
    // Any bytes after the last question make the whole section invalid.
    if (r.ok && r.at != bytes.size()) r.fail(std::to_string(bytes.size() - r.at) + " bytes left over");
    if (!r.ok) return bad(r.why);
    return st;
}

std::optional<SharedState> shared_from_ext(const BoothExt& ext, std::string* why) {
    // A missing section is not an error and gives an empty state. The first section with the tag
    // is the one decoded.
    for (const ExtSection& s : ext.others)
        if (s.tag == kExtSharedTag) return shared_decode(s.body, why);
    return SharedState{};
}

void shared_to_ext(BoothExt& ext, const SharedState& st) {
    ExtSection section{kExtSharedTag, shared_encode(st)};
    // An existing section is replaced in place. Otherwise the new one goes before the first
    // section with a larger tag, which keeps sections sorted if they already were.
    for (ExtSection& s : ext.others)
        if (s.tag == kExtSharedTag) {
            s = std::move(section);
            return;
        }
    auto at =
        std::find_if(ext.others.begin(), ext.others.end(), [](const ExtSection& s) { return s.tag > kExtSharedTag; });
    ext.others.insert(at, std::move(section));
}

std::string shared_share(SharedState& st, const BoothFile& rec, int q) {
    // Returns a line for the sysop, or an empty string on success. The checks run in the order
    // written.
    if (!st.address) return "this board has no address yet: quorix-admin net init ZONE:NET/NODE";
    if (q < 0 || q >= rec.question_count) return "no such question";
    const QuestionKey key = booth_question_key(rec, q);
    for (const SharedQuestion& sq : st.questions)
        if (sq.placed && !sq.gone && !sq.deleted && sq.key == key)
            return "question " + std::to_string(q + 1) + " is shared already as " + shared_key_text(sq);
    if (key.title.empty()) return "a question needs a title to be shared";
    if (st.questions.size() >= kSharedMaxQuestions) return "too many shared questions";
    if (st.next_serial == 0) return "no serial left";
    SharedQuestion sq;
    sq.owner = *st.address;
    sq.serial = st.next_serial++;
    sq.key = key;
    sq.placed = true;
    sq.owner_known = true;
    // base records how many answers the question had when shared. On the owner, order_of takes
    // those answers, in order, as the lead.
    sq.base = std::clamp<int>(rec.answer_count[q], 0, kMaxAnswers);
    st.questions.push_back(std::move(sq));
    return {};
}

SharedMerge::SharedMerge(BoothFile& rec, BoothExt& ext, SharedState& st)
    : rec_(rec), ext_(ext), st_(st), self_(st.address.value_or(FtnAddress{})), bytes_(shared_encode(st).size()) {
    // This board's own vector: the record holds the sums over every board
    // (written here under the lock), and only this board's callers and sysop
    // change it between two passes, so what is beyond the others' is ours.
    own_.resize(st_.questions.size());
    // For each live, placed question found in the record, own counts start from the record's sums.
    // Suppose "Yes" shows 10, and two other boards' vectors hold 4 and 3: this board's own count
    // is then 3.
    for (size_t i = 0; i < st_.questions.size(); ++i) {
        const SharedQuestion& sq = st_.questions[i];
        if (!sq.placed || sq.gone || sq.deleted) continue;
        const int q = booth_ext_slot(rec_, sq.key);
        if (q < 0) continue;
        Own& own = own_[i];
        for (int j = 0; j < rec_.answer_count[q]; ++j) {
            const std::string text = rec_.answer[q][j];
            // Empty answer slots are skipped. Answers that differ only in case share one entry
            // under the folded text and keep the first spelling.
            if (text.empty()) continue;
            auto& slot = own.counts[fold(text)];
            if (slot.first.empty()) slot.first = text;
            // A negative count in the record is taken as 0.
            slot.second += static_cast<uint32_t>(std::max<int16_t>(rec_.votes[q][j], 0));
        }
        for (const SharedVector& v : sq.vectors)
            for (const PollVote& pv : v.votes) {
                auto it = own.counts.find(fold(pv.answer));
                // The subtraction stops at 0, so vectors larger than the record's sum cannot make
                // a count wrap.
                if (it != own.counts.end()) it->second.second -= std::min(it->second.second, pv.count);
            }
        // The caller table is this board's own: its marks are its voters.
        for (int u = 0; u < rec_.caller_count && u < kMaxCallers; ++u) own.voters += rec_.voted[u][q] ? 1u : 0u;
    }
}

void SharedMerge::merge(const PollForm& f, const std::optional<FtnAddress>& msgid_from, const std::string& where) {
    // A refusal counts both in this pass's outcome and in the stored total shown by the status
    // text.
    auto refuse = [&](const std::string& why) {
        ++out_.refused;
        ++st_.refused;
        out_.notes.push_back(where + ": refused: " + why);
    };
    // When the message carries an MSGID origin, it must be the same board as the form's sender.
    if (msgid_from && !(*msgid_from == f.from))
        return refuse("its MSGID is from " + ftn_address_format(*msgid_from) + " but its form from " +
                      ftn_address_format(f.from));
    // Forms this board posted itself, when they come back, are counted and otherwise ignored.
    if (f.from == self_) {
        ++out_.own;
        return;
    }
    auto it = std::find_if(st_.questions.begin(), st_.questions.end(), [&](const SharedQuestion& sq) {
        return sq.owner == f.key_origin && sq.serial == f.key_serial;
    });
    // What the message adds to the state as quorix.ext keeps it: never past
    // kSharedMaxBytes, however many boards and questions a network sends.
    size_t grow = vector_bytes(f.votes);
    // When the sender already has a vector here, the size of its old vector is credited back,
    // never taking grow below 0.
    if (it != st_.questions.end())
        for (const SharedVector& x : it->vectors)
            if (x.from == f.from) grow -= std::min(grow, vector_bytes(x.votes));
    // A question not yet known adds a fixed 64 bytes plus its three texts.
    if (it == st_.questions.end()) grow += 64 + f.title.size() + f.creator.size() + f.question.size();
    if (bytes_ + grow > kSharedMaxBytes)
        return refuse("this board keeps at most " + std::to_string(kSharedMaxBytes / 1024) +
                      " KiB of shared questions' state");
    if (it == st_.questions.end()) {
        // A question keyed to this board but missing from the state is refused: this board does
        // not learn its own questions from other boards.
        if (f.key_origin == self_) return refuse("question " + poll_form_key(f) + " of this board is not known here");
        if (st_.questions.size() >= kSharedMaxQuestions) return refuse("too many shared questions");
        SharedQuestion sq;
        sq.owner = f.key_origin;
        sq.serial = f.key_serial;
        // A new question starts unplaced with nth 0; finish gives it a slot later.
        sq.key = QuestionKey{f.title, f.creator, f.question, 0};
        st_.questions.push_back(std::move(sq));
        // own_ stays parallel to the questions, one entry per index. place and form_of index it
        // with the question's position.
        own_.emplace_back();
        it = std::prev(st_.questions.end());
    } else if (it->key.title != f.title || it->key.creator != f.creator || it->key.text != f.question) {
        return refuse("its title, creator or text differ from question " + poll_form_key(f) + " as known here");
    }
    SharedQuestion& sq = *it;
    if (sq.deleted || sq.gone) {  // nothing more is merged into it
        ++out_.old;
        return;
    }
    auto v =
        std::find_if(sq.vectors.begin(), sq.vectors.end(), [&](const SharedVector& x) { return x.from == f.from; });
    // Each board's sequence must rise strictly. With 5 stored, an incoming 5 or 4 counts as old
    // and is ignored.
    if (v != sq.vectors.end() && f.sequence <= v->sequence) {
        ++out_.old;
        return;
    }
    if (v == sq.vectors.end()) {
        if (sq.vectors.size() >= kSharedMaxOrigins) return refuse("too many boards on question " + poll_form_key(f));
        // The new vector is inserted at its address-ordered position, so the order shared_decode
        // checks still holds.
        v = sq.vectors.insert(std::find_if(sq.vectors.begin(), sq.vectors.end(),
                                           [&](const SharedVector& x) { return address_less(f.from, x.from); }),
                              SharedVector{f.from, 0, 0, {}});
    }
    // bytes_ grows only once the message is actually kept.
    bytes_ += grow;
    v->sequence = f.sequence;
    v->voters = f.voters;
    v->votes = f.votes;
    // Picks, closing time and results are taken only from the owner's own form.
    if (f.from == sq.owner) {
        sq.owner_known = true;
        sq.picks = f.picks;
        sq.closes = seconds_of(f.closes);
        sq.results = static_cast<ResultsRule>(f.results);
        // The owner's closed and deleted marks are for good.
        if (f.mark == PollMark::kClosed) sq.closed = true;
        if (f.mark == PollMark::kDeleted) sq.deleted = true;
    }
    ++out_.applied;
}

std::vector<std::string> SharedMerge::order_of(const SharedQuestion& sq,
                                               const std::map<std::string, std::string>& texts) const {
    // The owner's answers first, in the owner's order (on the owner: the
    // answers the question was shared with); every other one after them by
    // its folded text. The same set of answers gives the same order on every
    // board, whatever order the messages came in.
    std::vector<std::string> lead;
    // On the owner, the lead is the record's first base answers. Elsewhere, it is the order of the
    // owner's vector.
    if (sq.owner == self_) {
        const int q = booth_ext_slot(rec_, sq.key);
        for (int j = 0; q >= 0 && j < sq.base && j < rec_.answer_count[q]; ++j) lead.push_back(fold(rec_.answer[q][j]));
    } else {
        for (const SharedVector& v : sq.vectors)
            if (v.from == sq.owner)
                for (const PollVote& pv : v.votes) lead.push_back(fold(pv.answer));
    }
    std::vector<std::string> keys;
    for (const auto& [k, text] : texts) keys.push_back(k);
    // Keys in the lead rank by their position, and all others rank after them, tied and then
    // ordered by folded text. For example, lead [yes, no] with keys {maybe, no, yes} gives yes,
    // no, maybe.
    auto rank = [&](const std::string& k) {
        const auto at = std::find(lead.begin(), lead.end(), k);
        return at == lead.end() ? lead.size() : static_cast<size_t>(at - lead.begin());
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
        return std::make_tuple(rank(a), a) < std::make_tuple(rank(b), b);
    });
    return keys;
}

void SharedMerge::place(SharedQuestion& sq, size_t index) {
    // Rebuilds question q's answers and counts from this board's own counts plus every vector. A
    // question with no slot is left as it is.
    const int q = booth_ext_slot(rec_, sq.key);
    if (q < 0) return;
    const Own& own = own_[index];
    // Each answer's text: the owner's spelling, else the smallest seen.
    std::map<std::string, std::string> texts;
    // Keys are folded texts. When spellings differ, the smallest by byte order wins, so "Yes" is
    // kept over "yes" because 'Y' is below 'y'.
    auto offer = [&](const std::string& t) {
        if (t.empty()) return;
        auto [it, fresh] = texts.emplace(fold(t), t);
        if (!fresh && t < it->second) it->second = t;
    };
    std::set<std::string> in_record;
    for (int j = 0; j < rec_.answer_count[q]; ++j) {
        offer(rec_.answer[q][j]);
        if (rec_.answer[q][j][0] != '\0') in_record.insert(fold(rec_.answer[q][j]));
    }
    for (const SharedVector& v : sq.vectors)
        for (const PollVote& pv : v.votes) offer(pv.answer);
    for (const std::string& w : sq.waiting) offer(w);
    const SharedVector* owner = nullptr;
    for (const SharedVector& v : sq.vectors)
        if (v.from == sq.owner) owner = &v;
    // The owner's spelling replaces the smallest one. On the owner itself, the record's spelling
    // replaces even that.
    if (owner)
        for (const PollVote& pv : owner->votes) texts[fold(pv.answer)] = pv.answer;
    if (sq.owner == self_)
        for (int j = 0; j < rec_.answer_count[q]; ++j)
            if (rec_.answer[q][j][0] != '\0') texts[fold(rec_.answer[q][j])] = rec_.answer[q][j];

    const std::vector<std::string> order = order_of(sq, texts);
    // Answers in the record keep a place (their votes are there); new ones
    // take the free places in order, and the rest wait.
    size_t room = kMaxAnswers - std::min<size_t>(in_record.size(), kMaxAnswers);
    std::vector<std::string> placed;
    // The waiting list is rebuilt on every pass, so a waiting answer gets a place once one frees.
    sq.waiting.clear();
    for (const std::string& k : order) {
        if (in_record.count(k)) {
            placed.push_back(k);
        } else if (room > 0) {
            placed.push_back(k);
            --room;
        } else {
            sq.waiting.push_back(texts[k]);
        }
    }
    if (!sq.waiting.empty())
        out_.notes.push_back("question " + shared_key_text(sq) + ": " + std::to_string(sq.waiting.size()) +
                             " answer(s) wait for a free place of its 20");

    // Old place -> new place, for the callers' picks in quorix.ext.
    std::vector<int> moved(kMaxAnswers, -1);
    // Maps each old slot to its new position, by folded text. A slot whose answer did not keep a
    // place stays at -1.
    for (int j = 0; j < rec_.answer_count[q]; ++j) {
        const auto at = std::find(placed.begin(), placed.end(), fold(rec_.answer[q][j]));
        if (at != placed.end()) moved[static_cast<size_t>(j)] = static_cast<int>(at - placed.begin());
    }
    uint64_t total = 0;
    // Every slot is wiped before being refilled. Each count is then the board's own count plus
    // each vector's count for that answer.
    for (int j = 0; j < kMaxAnswers; ++j) {
        std::memset(rec_.answer[q][j], 0, kTextSlot);
        rec_.votes[q][j] = 0;
    }
    for (size_t j = 0; j < placed.size(); ++j) {
        const std::string& k = placed[j];
        uint64_t n = 0;
        if (auto it = own.counts.find(k); it != own.counts.end()) n += it->second.second;
        for (const SharedVector& v : sq.vectors)
            for (const PollVote& pv : v.votes)
                if (fold(pv.answer) == k) n += pv.count;
        booth_copy_text(rec_.answer[q][j], texts[k].c_str());
        rec_.votes[q][j] = clamp16(n);
        total += static_cast<uint64_t>(rec_.votes[q][j]);
    }
    rec_.answer_count[q] = static_cast<int16_t>(placed.size());
    rec_.total_votes[q] = clamp16(total);
    if (total > 32767) out_.notes.push_back("question " + shared_key_text(sq) + ": counts beyond 32767 are cut");

    // The key is read from the record as it now stands. Each caller's picks move to the new
    // positions, are sorted and lose duplicates, and picks whose answer has no place are dropped.
    const QuestionKey key = booth_question_key(rec_, q);
    for (ExtEntry& e : ext_.entries) {
        if (!(e.key == key)) continue;
        for (CallerPicks& c : e.callers) {
            std::vector<uint8_t> now;
            for (uint8_t a : c.answers)
                if (a < kMaxAnswers && moved[a] >= 0) now.push_back(static_cast<uint8_t>(moved[a]));
            std::sort(now.begin(), now.end());
            now.erase(std::unique(now.begin(), now.end()), now.end());
            c.answers = std::move(now);
        }
    }
    // Holds the placed answers, then the waiting ones, in their chosen spelling. form_of posts
    // from this list.
    lists_[index].clear();
    for (const std::string& k : placed) lists_[index].push_back(texts[k]);
    for (const std::string& w : sq.waiting) lists_[index].push_back(w);
}

void SharedMerge::owner_options(SharedQuestion& sq, int q) {
    // The owner's picks, closing time, results and closed mark replace the local ones; the other
    // options stay. When the set call refuses them, the local options remain unchanged.
    QuestionOptions opts = booth_ext_options(ext_, rec_, q);
    QuestionOptions want = opts;
    want.picks = sq.picks;
    want.closes = sq.closes;
    want.results = sq.results;
    want.closed = sq.closed;
    if (opts.closed && !sq.closed)
        out_.notes.push_back("question " + shared_key_text(sq) + ": closing is its owner's (" +
                             ftn_address_format(sq.owner) + "); it stays open");
    if (!(want == opts) && !booth_ext_set_options(ext_, rec_, q, want))
        out_.notes.push_back("question " + shared_key_text(sq) + ": its owner's options are out of range here");
}

SharedOutcome SharedMerge::finish() {
    // lists_ is sized to the questions here, so post must come after finish.
    lists_.assign(st_.questions.size(), {});
    for (size_t i = 0; i < st_.questions.size(); ++i) {
        SharedQuestion& sq = st_.questions[i];
        if (sq.gone) continue;
        const int q = sq.placed ? booth_ext_slot(rec_, sq.key) : -1;
        if (sq.deleted) {
            // Only a foreign owner's deletion removes the local question. On the owner, the
            // deletion already happened here.
            if (q >= 0 && sq.owner != self_) {
                booth_ext_forget_question(ext_, rec_, q);
                booth_record_delete(rec_, q);
                ++out_.deleted;
                out_.notes.push_back("question " + shared_key_text(sq) + " deleted by its owner");
            }
            // A foreign deleted question keeps no vectors. The owner keeps its own vectors, which
            // its deletion form does not carry.
            if (sq.owner != self_) sq.vectors.clear();
            sq.waiting.clear();
            continue;
        }
        // Placed, but its key is no longer in the record, so it was deleted on this board.
        if (sq.placed && q < 0) {
            if (sq.owner == self_) {
                sq.deleted = true;  // deleted here, by its owner: the others are told at the next post
                out_.notes.push_back("question " + shared_key_text(sq) + " was deleted here: its deletion goes out");
            } else {
                sq.gone = true;
                sq.vectors.clear();
                sq.waiting.clear();
                out_.notes.push_back("question " + shared_key_text(sq) +
                                     " was deleted here: it is no longer merged or posted");
            }
            continue;
        }
        if (!sq.placed) {
            // With all 20 slots used, the question stays unplaced and is tried again on the next
            // pass.
            if (rec_.question_count >= kMaxQuestions) {
                out_.notes.push_back("question " + shared_key_text(sq) + " waits: the booth has its 20 questions");
                continue;
            }
            const int n = rec_.question_count;
            booth_copy_text(rec_.title[n], sq.key.title.c_str());
            booth_copy_text(rec_.creator[n], sq.key.creator.c_str());
            booth_copy_text(rec_.question[n], sq.key.text.c_str());
            rec_.answer_count[n] = 0;
            rec_.total_votes[n] = 0;
            // All 200 flag columns are cleared, not only those of callers in use, so later callers
            // start with no vote on it.
            for (int u = 0; u < kMaxCallers; ++u) rec_.voted[u][n] = 0;
            rec_.question_count = static_cast<int16_t>(n + 1);
            // The key is read back from the slots, whose copies may be shorter, so later slot
            // lookups match.
            sq.key = booth_question_key(rec_, n);
            sq.placed = true;
            ++out_.added;
        }
        place(sq, i);
        if (sq.owner != self_ && sq.owner_known) owner_options(sq, booth_ext_slot(rec_, sq.key));
    }
    return out_;
}

PollForm SharedMerge::form_of(const SharedQuestion& sq, size_t index) const {
    // Options come from the ext for the question's slot, or stay at their defaults when it has
    // none. A deletion form carries no votes.
    PollForm f;
    f.key_origin = sq.owner;
    f.key_serial = sq.serial;
    f.from = self_;
    f.title = sq.key.title;
    f.question = sq.key.text;
    f.creator = sq.key.creator;
    const int q = booth_ext_slot(rec_, sq.key);
    QuestionOptions opts;
    if (q >= 0) opts = booth_ext_options(ext_, rec_, q);
    f.picks = opts.picks;
    f.closes = minute_of(opts.closes);
    f.results = static_cast<PollResults>(opts.results);
    f.mark = sq.deleted ? PollMark::kDeleted : opts.closed ? PollMark::kClosed : PollMark::kOpen;
    if (sq.deleted) return f;
    const Own& own = own_[index];
    // Only this board's own voters and counts are sent; each board adds up the others' counts
    // itself.
    f.voters = std::min(own.voters, kPollFormMaxCount);
    for (const std::string& text : lists_[index]) {
        if (f.votes.size() >= kPollFormMaxAnswers) break;
        uint32_t n = 0;
        if (auto it = own.counts.find(fold(text)); it != own.counts.end()) n = it->second.second;
        f.votes.push_back({text, std::min(n, kPollFormMaxCount)});
    }
    return f;
}

std::vector<PollForm> SharedMerge::post(bool all) {
    // With all set, every question is posted. Otherwise, only those whose encoded state differs
    // from the last digest are posted.
    std::vector<PollForm> out;
    for (size_t i = 0; i < st_.questions.size(); ++i) {
        SharedQuestion& sq = st_.questions[i];
        if (sq.gone || !sq.placed) continue;
        // A deletion is posted only by the question's owner.
        if (sq.deleted && sq.owner != self_) continue;
        PollForm f = form_of(sq, i);
        f.sequence = 1;  // the digest is of the state, whatever its number
        std::string why;
        const auto text = poll_form_encode(f, &why);
        if (!text) {
            out_.notes.push_back("question " + shared_key_text(sq) + " not posted: " + why);
            continue;
        }
        // Setting the lowest bit makes the digest odd, so it is never 0.
        const uint32_t digest = fnv(*text) | 1;  // 0: never posted
        if (!all && digest == sq.posted) continue;
        // With no sequence number left, the question is no longer posted.
        if (sq.next_sequence > kPollFormMaxSequence) continue;
        // Every post a new sequence: a state sent again under its old MSGID
        // would be a duplicate to every tosser that saw it once.
        f.sequence = sq.next_sequence++;
        sq.posted = digest;
        out.push_back(std::move(f));
    }
    return out;
}

std::string shared_status_text(const SharedState& st, const BoothFile& rec) {
    // A plain-text report of the address, the reading position, the refusals and each shared
    // question with its vectors and waiting answers.
    std::string out = "Address: " + (st.address ? ftn_address_format(*st.address) : std::string("not set")) + "\n";
    if (!st.msgbase.empty()) out += "Read: " + st.msgbase + " up to message " + std::to_string(st.last_read) + "\n";
    out += "Messages refused: " + std::to_string(st.refused) + "\n";
    if (st.questions.empty()) return out + "No shared questions.\n";
    for (const SharedQuestion& sq : st.questions) {
        const int q = sq.placed ? booth_ext_slot(rec, sq.key) : -1;
        out += "\n" + shared_key_text(sq) + "  " + sq.key.title;
        // The comparison is with an optional address, so with no address set, no question is
        // marked as this board's.
        if (sq.owner == st.address) out += "  (ours)";
        out += "\n";
        if (sq.deleted)
            out += "  deleted by its owner\n";
        else if (sq.gone)
            out += "  deleted here: no longer merged or posted\n";
        else if (q >= 0)
            out += "  question " + std::to_string(q + 1) + (sq.closed ? ", closed by its owner" : "") + "\n";
        else
            out += "  waits for a question slot: the booth has its 20 questions\n";
        out += "  our next sequence " + std::to_string(sq.next_sequence) + (sq.posted ? "" : ", never posted") + "\n";
        for (const SharedVector& v : sq.vectors)
            out += "  " + ftn_address_format(v.from) + (v.from == sq.owner ? " (owner)" : "") + ": sequence " +
                   std::to_string(v.sequence) + ", " + std::to_string(v.voters) + " voter(s)\n";
        for (const std::string& w : sq.waiting)
            out += "  waits: answer \"" + w + "\" (the question has no free place of its 20)\n";
    }
    return out;
}
