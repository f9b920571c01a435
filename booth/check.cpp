// Checking and repairing a booth record.
#include "booth/check.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "booth/parked.h"

namespace {

// Collects findings in the order they are found; booth_check_bytes sorts them by offset
// afterwards.
struct Checker {
    std::vector<RecordProblem> found;

    void add(size_t offset, std::string what, bool damage) { found.push_back({offset, std::move(what), damage}); }

    // Flags a count below 0 or above hi as damage. For example, -1 for a count with hi 20 reads
    // "is -1, outside 0..20".
    void count(size_t offset, const char* name, int value, int hi) {
        if (value < 0 || value > hi)
            add(offset, std::string(name) + " is " + std::to_string(value) + ", outside 0.." + std::to_string(hi),
                true);
    }

    // Reports a slot with no zero byte in any of its N bytes. Its offset is the slot's distance
    // from the start of the record. This is not damage, because repair can terminate the text in
    // place.
    template <size_t N>
    void text(const BoothFile& rec, const char (&slot)[N], const std::string& name) {
        if (std::memchr(slot, 0, N) == nullptr)
            add(static_cast<size_t>(reinterpret_cast<const char*>(&slot) - reinterpret_cast<const char*>(&rec)),
                name + " has no end within its " + std::to_string(N) + " bytes", false);
    }
};

// Works because the caller's record is a byte copy of the file, so a field's distance from the
// record's start is its offset in the file.
template <typename T>
size_t offset_of(const BoothFile& rec, const T& field) {
    return static_cast<size_t>(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&rec));
}

// Votes below 0 count as 0, and the sum is capped at the int16_t maximum so it always fits a
// total. For example, votes 3, -2 and 5 give 8.
int vote_sum(const BoothFile& rec, int q) {
    int sum = 0;
    for (int j = 0; j < rec.answer_count[q]; ++j) sum += std::max<int>(rec.votes[q][j], 0);
    return std::min(sum, int{std::numeric_limits<int16_t>::max()});
}

}  // namespace

// The bytes past the record must decode as a merged block whose own length is exactly what
// remains. For example, a record plus 40 bytes whose block says 40 gives 40; if the block says 32,
// the result is 0. A file of exactly the record's size also gives 0.
size_t booth_merge_block_length(std::span<const uint8_t> bytes) {
    if (bytes.size() <= kBoothFileSize) return 0;
    const auto block = booth_merged_decode(bytes.subspan(kBoothFileSize));
    return block && block->length == bytes.size() - kBoothFileSize ? block->length : 0;
}

// Checks the size first, then every count, text, vote, total and flag, reading each from a
// record-shaped copy of the bytes.
std::vector<RecordProblem> booth_check_bytes(std::span<const uint8_t> bytes) {
    Checker c;
    if (bytes.size() != kBoothFileSize && booth_merge_block_length(bytes) == 0)
        c.add(
            std::min(bytes.size(), kBoothFileSize),
            "the file is " + std::to_string(bytes.size()) + " bytes; a booth file is " + std::to_string(kBoothFileSize),
            true);
    // The copy starts zeroed, so a short file is still checked field by field, with its missing
    // bytes read as 0.
    BoothFile raw;
    std::memset(static_cast<void*>(&raw), 0, sizeof raw);
    if (!bytes.empty()) std::memcpy(static_cast<void*>(&raw), bytes.data(), std::min(bytes.size(), sizeof raw));

    c.count(offset_of(raw, raw.question_count), "the question count", raw.question_count, kMaxQuestions);
    // Loops use the clamped count, so a damaged count never indexes past the arrays. The count
    // itself is already reported above.
    const int questions = std::clamp<int>(raw.question_count, 0, kMaxQuestions);
    for (int q = 0; q < questions; ++q) {
        const std::string name = "question " + std::to_string(q + 1);
        c.text(raw, raw.title[q], name + "'s title");
        c.text(raw, raw.creator[q], name + "'s creator");
        c.text(raw, raw.question[q], name + "'s text");
        c.count(offset_of(raw, raw.answer_count[q]), (name + "'s answer count").c_str(), raw.answer_count[q],
                kMaxAnswers);
        const int answers = std::clamp<int>(raw.answer_count[q], 0, kMaxAnswers);
        for (int j = 0; j < answers; ++j) {
            const std::string answer = name + ", answer " + std::to_string(j + 1);
            c.text(raw, raw.answer[q][j], answer);
            if (raw.votes[q][j] < 0)
                c.add(offset_of(raw, raw.votes[q][j]), answer + " has " + std::to_string(raw.votes[q][j]) + " votes",
                      true);
        }
        // The copy with the clamped answer count keeps vote_sum inside the answer array when the
        // stored count is out of range.
        BoothFile clamped = raw;
        clamped.answer_count[q] = static_cast<int16_t>(answers);
        const int sum = vote_sum(clamped, q);
        if (raw.total_votes[q] != sum)
            c.add(offset_of(raw, raw.total_votes[q]),
                  name + "'s total is " + std::to_string(raw.total_votes[q]) + " but its votes add up to " +
                      std::to_string(sum),
                  true);
    }
    c.count(offset_of(raw, raw.caller_count), "the caller count", raw.caller_count, kMaxCallers);
    const int callers = std::clamp<int>(raw.caller_count, 0, kMaxCallers);
    for (int u = 0; u < callers; ++u) {
        const std::string name = "caller " + std::to_string(u + 1);
        c.text(raw, raw.caller_name[u], name + "'s name");
        // Every question slot is checked, not only those in use, so that a flag set for a question
        // past the count is found.
        for (int q = 0; q < kMaxQuestions; ++q) {
            const uint8_t flag = raw.voted[u][q];
            if (flag > 1)
                c.add(offset_of(raw, raw.voted[u][q]),
                      name + "'s flag for question " + std::to_string(q + 1) + " is " + std::to_string(flag), false);
            else if (flag == 1 && q >= questions)
                c.add(
                    offset_of(raw, raw.voted[u][q]),
                    name + " is marked as having voted on question " + std::to_string(q + 1) + ", which does not exist",
                    false);
        }
    }
    // A stable sort keeps findings at the same offset in the order they were added.
    std::stable_sort(c.found.begin(), c.found.end(),
                     [](const RecordProblem& a, const RecordProblem& b) { return a.offset < b.offset; });
    return c.found;
}

bool booth_damaged(const std::vector<RecordProblem>& problems) {
    return std::any_of(problems.begin(), problems.end(), [](const RecordProblem& p) { return p.damage; });
}

// Votes are floored at 0 before each total is recomputed, so every total afterwards equals the sum
// that booth_check_bytes compares against.
void booth_record_repair(BoothFile& rec) {
    booth_record_sanitise(rec);
    for (int q = 0; q < rec.question_count; ++q) {
        for (int j = 0; j < rec.answer_count[q]; ++j) rec.votes[q][j] = std::max<int16_t>(rec.votes[q][j], 0);
        rec.total_votes[q] = static_cast<int16_t>(vote_sum(rec, q));
    }
    // A bad flag becomes 1 for a question in use and 0 otherwise. For example, with 5 questions, a
    // flag of 7 on question 2 becomes 1, and a flag of 1 on question 8 becomes 0. Flags of 0 or 1
    // on questions that exist are not written, which keeps a sound record unchanged.
    for (int u = 0; u < rec.caller_count; ++u)
        for (int q = 0; q < kMaxQuestions; ++q)
            if (rec.voted[u][q] > 1 || (rec.voted[u][q] != 0 && q >= rec.question_count))
                rec.voted[u][q] = q < rec.question_count;
}
