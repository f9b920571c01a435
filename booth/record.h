// The booth's data record, quorix.bbs: one packed 39204-byte block that is the
// same in memory and on disk, and the pure operations on it that the menu and
// the save share (taking it in from raw bytes, deleting a question, voting).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

inline constexpr int kMaxQuestions = 20;
inline constexpr int kMaxAnswers = 20;
inline constexpr int kMaxCallers = 200;
inline constexpr int kTextSlot = 60;  // titles, questions, answers
inline constexpr int kNameSlot = 36;  // creators, callers

#pragma pack(push, 1)
struct BoothFile {
    int16_t question_count;
    char title[kMaxQuestions][kTextSlot];
    char creator[kMaxQuestions][kNameSlot];
    char question[kMaxQuestions][kTextSlot];
    int16_t answer_count[kMaxQuestions];
    char answer[kMaxQuestions][kMaxAnswers][kTextSlot];
    int16_t total_votes[kMaxQuestions];
    int16_t votes[kMaxQuestions][kMaxAnswers];
    int16_t caller_count;
    char caller_name[kMaxCallers][kNameSlot];
    uint8_t voted[kMaxCallers][kMaxQuestions];
};
#pragma pack(pop)

inline constexpr size_t kBoothFileSize = 39204;

// The layout is the file format: little-endian 16-bit integers at fixed offsets.
static_assert(sizeof(BoothFile) == kBoothFileSize);
static_assert(offsetof(BoothFile, title) == 2);
static_assert(offsetof(BoothFile, creator) == 1202);
static_assert(offsetof(BoothFile, question) == 1922);
static_assert(offsetof(BoothFile, answer_count) == 3122);
static_assert(offsetof(BoothFile, answer) == 3162);
static_assert(offsetof(BoothFile, total_votes) == 27162);
static_assert(offsetof(BoothFile, votes) == 27202);
static_assert(offsetof(BoothFile, caller_count) == 28002);
static_assert(offsetof(BoothFile, caller_name) == 28004);
static_assert(offsetof(BoothFile, voted) == 35204);
static_assert(std::endian::native == std::endian::little, "quorix.bbs is little-endian");

// Fills rec from the bytes of a file: what the file holds, the rest zero, then
// makes it safe to use (booth_record_sanitise).
void booth_record_from_bytes(BoothFile& rec, std::span<const uint8_t> bytes);

// A file may be damaged or edited by hand. Counts are clamped to their ranges
// (question_count and answer_count 0..20, caller_count 0..200) and a text slot
// with no NUL gets one in its last byte, so no routine reads or writes outside
// its arrays. Votes and totals are kept as they are; readers cope with any value.
void booth_record_sanitise(BoothFile& rec);

// Removes question q (0 <= q < question_count) by moving the later slots of
// every per-question array, and every caller's flags, down one place.
void booth_record_delete(BoothFile& rec, int q);

// Counts one vote of caller row u for answer j of question q; the counters
// stop at their largest value rather than wrap.
void booth_record_count_vote(BoothFile& rec, int u, int q, int j);

// Bounded copy of a NUL-terminated text into a slot, keeping the bytes behind
// the NUL as they were (as a plain string copy does).
template <size_t N>
void booth_copy_text(char (&slot)[N], const char* text) {
    size_t n = ::strnlen(text, N - 1);
    std::memcpy(slot, text, n);
    slot[n] = '\0';
}

// Question qa of a and qb of b are the same question: the same title, creator and text.
bool booth_record_same_question(const BoothFile& a, int qa, const BoothFile& b, int qb);

// The row of name in the caller table, or -1.
int booth_record_find_caller(const BoothFile& rec, const char* name);

// Appends a caller row (name, all flags clear); -1 when the table is full.
int booth_record_add_caller(BoothFile& rec, const char* name);

// Percentage of votes out of total, rounded down; 0 when total is 0.
int booth_percent(int votes, int total);
