// Parked changes to and from their file's bytes.
#include "booth/parked.h"

#include <algorithm>
#include <cstring>

#include "booth/byte_writer.h"

namespace {

// Every parked file starts with these eight bytes, and decode rejects any file that starts with
// anything else.
constexpr char kMagic[8] = {'Q', 'X', 'P', 'A', 'R', 'K', 'E', 'D'};
// Version 2 is written only when at least one kept entry carries picks. Otherwise version 1 is
// written, so a door that reads only version 1 still takes the file.
constexpr uint16_t kVersion = 2;
constexpr uint16_t kVersionWithoutPicks = 1;

// These are the two kinds that carry a list of picks. The same test picks the version to write and
// decides whether an entry has a pick count.
bool has_picks(JournalEntry::Kind kind) {
    return kind == JournalEntry::Kind::kVotePicks || kind == JournalEntry::Kind::kChangeVote;
}

// Reads little-endian fields from a span. The first read that runs short clears ok, and every
// later read then yields null or zero, so a caller can read a run of fields and test ok once.
struct Reader {
    std::span<const uint8_t> in;
    size_t at = 0;
    bool ok = true;
    const uint8_t* take(size_t n) {
        // Comparing the remaining bytes with n, rather than at + n with the size, cannot overflow
        // because at never passes in.size(). For example, size 10, at 8 and n 4 gives 2 < 4, so
        // the read fails.
        if (!ok || in.size() - at < n) {
            ok = false;
            return nullptr;
        }
        const uint8_t* p = in.data() + at;
        at += n;
        return p;
    }
    uint8_t u8() {
        const uint8_t* p = take(1);
        return p ? p[0] : 0;
    }
    uint16_t u16() {
        const uint8_t* p = take(2);
        // The low byte comes first: the bytes 0x34, 0x12 give 0x1234.
        return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
    }
    uint32_t u32() {
        const uint8_t* p = take(4);
        return p ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                       static_cast<uint32_t>(p[3]) << 24
                 : 0;
    }
    // A text is a u8 length followed by that many bytes. The length must be below slot so the text
    // fits its fixed slot with a terminating NUL: slot 36 accepts at most 35 bytes.
    std::string text(size_t slot) {
        const size_t n = u8();
        if (n >= slot) ok = false;
        const uint8_t* p = take(n);
        std::string t = p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
        // An embedded NUL would cut the text short once it is stored in a fixed slot, so the read
        // fails instead.
        if (t.find('\0') != std::string::npos) ok = false;
        return t;
    }
};

}  // namespace

// FNV-1a: catches a torn or edited file; not a defence against a forger, who
// could as well write quorix.bbs itself.
uint32_t booth_parked_checksum(std::span<const uint8_t> bytes) {
    // These are the 32-bit FNV-1a offset basis and prime. Each byte is XORed in and then
    // multiplied, so the order of the bytes changes the sum.
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

std::vector<uint8_t> booth_parked_encode(const BoothJournal& journal, const char* caller) {
    const auto& entries = journal.entries();
    // Entries past kParkedMaxEntries are dropped, so the count fits its u16 and passes decode's
    // limit.
    const size_t count = std::min(entries.size(), kParkedMaxEntries);
    // Without the new kinds the file is as a door of version 1 writes it.
    const bool picks = std::any_of(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count),
                                   [](const JournalEntry& e) { return has_picks(e.kind); });
    ByteWriter w;
    w.bytes(kMagic, sizeof kMagic);
    w.u16(picks ? kVersion : kVersionWithoutPicks);
    // The flag is kept apart from the name so that a null caller can be told from an empty name.
    w.u8(caller != nullptr);
    // The slot is zero-filled and at most kNameSlot - 1 characters are copied, so its last byte
    // stays NUL, which decode requires.
    char name[kNameSlot] = {};
    if (caller) std::strncpy(name, caller, kNameSlot - 1);
    w.bytes(name, sizeof name);
    // The loaded record is written as raw bytes, the base that the entries' origins refer to.
    // Decode copies them back the same way, so both sides depend on the same BoothFile layout.
    w.bytes(&journal.loaded(), sizeof(BoothFile));
    w.u16(static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const JournalEntry& e = entries[i];
        w.u8(static_cast<uint8_t>(e.kind));
        w.u32(static_cast<uint32_t>(e.question));
        w.u32(static_cast<uint32_t>(e.answer));
        if (e.kind == JournalEntry::Kind::kAddQuestion) {
            const size_t answers = std::min<size_t>(e.answers.size(), kMaxAnswers);
            // The count is title, creator and text plus up to kMaxAnswers answers, which matches
            // the range decode accepts.
            w.u8(static_cast<uint8_t>(3 + answers));
            w.text(e.title, kTextSlot);
            // The creator is trimmed here because decode reads it against the smaller name slot.
            w.text(e.creator.substr(0, kNameSlot - 1), kTextSlot);
            w.text(e.text, kTextSlot);
            for (size_t j = 0; j < answers; ++j) w.text(e.answers[j], kTextSlot);
        } else if (e.kind == JournalEntry::Kind::kAddAnswer) {
            w.u8(1);
            // An add-answer entry always writes exactly one text, empty when it has no answer,
            // because decode insists on one.
            w.text(e.answers.empty() ? std::string() : e.answers.front(), kTextSlot);
        } else {
            w.u8(0);
        }
        // A version 1 file has no pick-count byte at all.
        if (!picks) continue;
        const size_t n = has_picks(e.kind) ? std::min<size_t>(e.picks.size(), kMaxAnswers) : 0;
        w.u8(static_cast<uint8_t>(n));
        for (size_t k = 0; k < n; ++k) w.u32(static_cast<uint32_t>(e.picks[k]));
    }
    // The checksum covers every byte written so far and closes the file.
    w.u32(booth_parked_checksum(w.out));
    return w.out;
}

std::optional<ParkedChanges> booth_parked_decode(std::span<const uint8_t> bytes) {
    // Fewer than four bytes cannot even hold the checksum.
    if (bytes.size() < 4) return std::nullopt;
    const size_t body = bytes.size() - 4;
    Reader sum{bytes.subspan(body)};
    // The checksum is checked before any field is parsed.
    if (sum.u32() != booth_parked_checksum(bytes.first(body))) return std::nullopt;
    Reader r{bytes.first(body)};
    const uint8_t* magic = r.take(sizeof kMagic);
    if (!magic || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return std::nullopt;
    const uint16_t version = r.u16();
    if (version != kVersion && version != kVersionWithoutPicks) return std::nullopt;
    // This is the highest kind number the version allows. Kinds are compared by number, so version
    // 1 rejects the two picks kinds.
    const auto last_kind = version == kVersion ? JournalEntry::Kind::kChangeVote : JournalEntry::Kind::kDeleteQuestion;
    ParkedChanges out;
    const uint8_t has = r.u8();
    const uint8_t* name = r.take(kNameSlot);
    const uint8_t* record = r.take(sizeof(BoothFile));
    // r.ok is tested first, so the null pointers left by a short read never reach memchr.
    // Requiring a NUL inside the slot keeps the string built from it within those bytes.
    if (!r.ok || has > 1 || std::memchr(name, 0, kNameSlot) == nullptr) return std::nullopt;
    out.has_caller = has == 1;
    out.caller = reinterpret_cast<const char*>(name);
    BoothFile loaded;
    std::memcpy(static_cast<void*>(&loaded), record, sizeof loaded);
    // The record comes from disk, so it is sanitised before use.
    booth_record_sanitise(loaded);
    const size_t count = r.u16();
    if (count > kParkedMaxEntries) return std::nullopt;
    std::vector<JournalEntry> entries;
    for (size_t i = 0; i < count && r.ok; ++i) {
        JournalEntry e;
        const uint8_t kind = r.u8();
        // A kind above the version's last is rejected before it is cast to the enum.
        if (kind > static_cast<uint8_t>(last_kind)) return std::nullopt;
        e.kind = static_cast<JournalEntry::Kind>(kind);
        e.question = static_cast<int32_t>(r.u32());
        e.answer = static_cast<int32_t>(r.u32());
        const size_t texts = r.u8();
        // A reference to an entry is to one before it.
        const auto earlier = [&](Origin o) { return o >= 0 || static_cast<size_t>(-(int64_t{o} + 1)) < i; };
        if (!earlier(e.question) || !earlier(e.answer)) return std::nullopt;
        switch (e.kind) {
            case JournalEntry::Kind::kAddQuestion:
                // Each text count must match what encode writes for that kind.
                if (texts < 3 || texts > 3 + kMaxAnswers) return std::nullopt;
                e.title = r.text(kTextSlot);
                e.creator = r.text(kNameSlot);
                e.text = r.text(kTextSlot);
                for (size_t j = 3; j < texts; ++j) e.answers.push_back(r.text(kTextSlot));
                break;
            case JournalEntry::Kind::kAddAnswer:
                if (texts != 1) return std::nullopt;
                e.answers.push_back(r.text(kTextSlot));
                break;
            default:
                if (texts != 0) return std::nullopt;
        }
        if (version == kVersion) {
            const size_t n = r.u8();
            // Kinds with picks need from 1 to kMaxAnswers picks; every other kind needs 0.
            if (has_picks(e.kind) ? n < 1 || n > static_cast<size_t>(kMaxAnswers) : n != 0) return std::nullopt;
            for (size_t k = 0; k < n && r.ok; ++k) {
                e.picks.push_back(static_cast<int32_t>(r.u32()));
                // Each pick is an answer origin, so it follows the same rule as the entry's own
                // origins.
                if (!earlier(e.picks.back())) return std::nullopt;
            }
        }
        entries.push_back(std::move(e));
    }
    // The body must be used up exactly; bytes left over reject the file.
    if (!r.ok || r.at != body) return std::nullopt;
    out.journal.restore(loaded, std::move(entries));
    return out;
}

// This is the 64-bit FNV-1a hash of the name, the id stored in the merged block.
uint64_t booth_parked_id(const std::string& name) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    return h;
}

namespace {
constexpr char kMergedMagic[8] = {'Q', 'X', 'M', 'E', 'R', 'G', 'E', 'D'};
}

std::vector<uint8_t> booth_merged_encode(const std::vector<uint64_t>& ids) {
    ByteWriter w;
    w.bytes(kMergedMagic, sizeof kMergedMagic);
    // The u16 count written here never exceeds kMergedMax, so decode accepts it.
    const size_t count = std::min(ids.size(), kMergedMax);
    w.u16(static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        // Each u64 id is written as two u32 halves, low half first.
        w.u32(static_cast<uint32_t>(ids[i]));
        w.u32(static_cast<uint32_t>(ids[i] >> 32));
    }
    w.u32(booth_parked_checksum(w.out));
    return w.out;
}

// The span may run past the block. The checksum is found right after the ids, and length reports
// how many bytes the block took.
std::optional<MergedBlock> booth_merged_decode(std::span<const uint8_t> bytes) {
    Reader r{bytes};
    const uint8_t* magic = r.take(sizeof kMergedMagic);
    if (!magic || std::memcmp(magic, kMergedMagic, sizeof kMergedMagic) != 0) return std::nullopt;
    const size_t count = r.u16();
    if (!r.ok || count > kMergedMax) return std::nullopt;
    MergedBlock out;
    for (size_t i = 0; i < count && r.ok; ++i) {
        const uint64_t lo = r.u32();
        out.ids.push_back(lo | uint64_t{r.u32()} << 32);
    }
    const size_t body = r.at;
    const uint32_t sum = r.u32();
    // The ids must not decrease. Encode does not sort them, so its caller must pass them already
    // sorted.
    if (!r.ok || sum != booth_parked_checksum(bytes.first(body)) || !std::is_sorted(out.ids.begin(), out.ids.end()))
        return std::nullopt;
    out.length = r.at;
    return out;
}
