// The booth record's pure operations: taking in file bytes, deleting, voting.
#include "booth/record.h"

#include <algorithm>
#include <limits>

namespace {

// Negative counts become 0 and counts above hi become hi. For example, a question_count of -5
// reads as 0 and one of 300 reads as 20, so loops over the arrays stay inside them.
int16_t clamp_count(int16_t v, int16_t hi) {
    return std::clamp<int16_t>(v, 0, hi);
}

template <size_t N>
void terminate_slot(char (&slot)[N]) {
    // Only a slot with no NUL in any of its N bytes is changed. A slot that has a NUL keeps every
    // byte, including those after it.
    if (std::memchr(slot, 0, N) == nullptr) slot[N - 1] = '\0';
}

void bump(int16_t& v) {
    // The increment saturates: at 32767 the counter stays where it is instead of wrapping to a
    // negative value.
    if (v < std::numeric_limits<int16_t>::max()) ++v;
}

}  // namespace

void booth_record_from_bytes(BoothFile& rec, std::span<const uint8_t> bytes) {
    // The record is zeroed first. A file shorter than 39204 bytes therefore leaves its missing
    // tail as zero counts and empty texts, and a longer file is cut at the record's size.
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    // An empty file has no data pointer to copy from.
    if (!bytes.empty()) std::memcpy(static_cast<void*>(&rec), bytes.data(), std::min(bytes.size(), sizeof rec));
    booth_record_sanitise(rec);
}

void booth_record_sanitise(BoothFile& rec) {
    rec.question_count = clamp_count(rec.question_count, kMaxQuestions);
    rec.caller_count = clamp_count(rec.caller_count, kMaxCallers);
    for (int q = 0; q < kMaxQuestions; ++q) {
        rec.answer_count[q] = clamp_count(rec.answer_count[q], kMaxAnswers);
        terminate_slot(rec.title[q]);
        terminate_slot(rec.creator[q]);
        terminate_slot(rec.question[q]);
        for (auto& a : rec.answer[q]) terminate_slot(a);
    }
    for (auto& name : rec.caller_name) terminate_slot(name);
}

void booth_record_delete(BoothFile& rec, int q) {
    if (q < 0 || q >= rec.question_count) return;
    // The count drops before the shift. When q was the last question, nothing after it needs to
    // move.
    --rec.question_count;
    if (q == rec.question_count) return;
    // Every slot from q+1 to 19 moves down one place, in use or not; for q = 3 that is 16 slots.
    // The last slot keeps its old bytes.
    const size_t moved = static_cast<size_t>(kMaxQuestions - 1 - q);
    std::memmove(rec.title[q], rec.title[q + 1], moved * sizeof rec.title[0]);
    std::memmove(rec.creator[q], rec.creator[q + 1], moved * sizeof rec.creator[0]);
    std::memmove(rec.question[q], rec.question[q + 1], moved * sizeof rec.question[0]);
    std::memmove(&rec.answer_count[q], &rec.answer_count[q + 1], moved * sizeof rec.answer_count[0]);
    std::memmove(rec.answer[q], rec.answer[q + 1], moved * sizeof rec.answer[0]);
    std::memmove(&rec.total_votes[q], &rec.total_votes[q + 1], moved * sizeof rec.total_votes[0]);
    std::memmove(rec.votes[q], rec.votes[q + 1], moved * sizeof rec.votes[0]);
    // A caller row holds one byte per question, so moved is already the byte count here.
    for (int u = 0; u < rec.caller_count; ++u) std::memmove(&rec.voted[u][q], &rec.voted[u][q + 1], moved);
}

void booth_record_count_vote(BoothFile& rec, int u, int q, int j) {
    // Indices outside the arrays make the call do nothing, without any report.
    if (u < 0 || u >= kMaxCallers || q < 0 || q >= kMaxQuestions || j < 0 || j >= kMaxAnswers) return;
    rec.voted[u][q] = 1;
    bump(rec.total_votes[q]);
    bump(rec.votes[q][j]);
}

int booth_record_find_caller(const BoothFile& rec, const char* name) {
    for (int u = 0; u < rec.caller_count; ++u)
        if (std::strcmp(rec.caller_name[u], name) == 0) return u;
    return -1;
}

int booth_record_add_caller(BoothFile& rec, const char* name) {
    if (rec.caller_count < 0 || rec.caller_count >= kMaxCallers) return -1;
    int u = rec.caller_count++;
    booth_copy_text(rec.caller_name[u], name);
    std::memset(rec.voted[u], 0, sizeof rec.voted[u]);
    return u;
}

int booth_percent(int votes, int total) {
    // Integer division rounds down, so 1 vote out of 3 gives 33.
    return total == 0 ? 0 : votes * 100 / total;
}

bool booth_record_same_question(const BoothFile& a, int qa, const BoothFile& b, int qb) {
    return std::strcmp(a.title[qa], b.title[qb]) == 0 && std::strcmp(a.creator[qa], b.creator[qb]) == 0 &&
           std::strcmp(a.question[qa], b.question[qb]) == 0;
}
