// Checking a booth file: each finding with its offset and whether it is
// damage, and the repair that leaves nothing to find.
#include "booth/check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Builds a record the checker finds nothing in. Every byte starts at zero, there are two questions
// of two answers each and one caller, and the single vote goes in through booth_record_count_vote
// so the totals and the caller's flag agree with it. The cases below each break one thing in these
// bytes, so their messages rely on this vote: question 2's votes add up to 1.
BoothFile sound_record() {
    BoothFile rec;
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    rec.question_count = 2;
    for (int q = 0; q < 2; ++q) {
        booth_copy_text(rec.title[q], "Title");
        booth_copy_text(rec.creator[q], "Ann Caller");
        booth_copy_text(rec.question[q], "Which?");
        rec.answer_count[q] = 2;
        booth_copy_text(rec.answer[q][0], "Yes");
        booth_copy_text(rec.answer[q][1], "No");
    }
    rec.caller_count = 1;
    booth_copy_text(rec.caller_name[0], "Ann Caller");
    booth_record_count_vote(rec, 0, 1, 1);
    return rec;
}

// Takes the struct's bytes as they lie in memory, sizeof rec of them, so the offsets in the table
// below are offsets into BoothFile as well as into the file.
std::vector<uint8_t> bytes_of(const BoothFile& rec) {
    const auto* p = reinterpret_cast<const uint8_t*>(&rec);
    return {p, p + sizeof rec};
}

// One finding to provoke: harm edits the sound bytes, and offset, damage and what are what the
// checker must report for it.
struct CheckCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> harm;
    size_t offset;
    bool damage;
    const char* what;
};

// Lets gtest print a case by its name instead of the bytes of its std::function.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, FindsTheOneProblemAtItsOffset) {
    const CheckCase& c = GetParam();
    std::vector<uint8_t> bytes = bytes_of(sound_record());
    c.harm(bytes);
    const auto found = booth_check_bytes(bytes);
    // Exactly one finding is required, so a harm that also trips a second check fails here; the
    // message shows what was found instead.
    ASSERT_EQ(found.size(), 1u) << (found.empty() ? "nothing found" : found[0].what);
    EXPECT_EQ(found[0].offset, c.offset);
    EXPECT_EQ(found[0].what, c.what);
    EXPECT_EQ(found[0].damage, c.damage);
    EXPECT_EQ(booth_damaged(found), c.damage);

    BoothFile repaired;
    std::memset(static_cast<void*>(&repaired), 0, sizeof repaired);
    // The harmed bytes may be any length. A short input leaves the rest of the zeroed record as it
    // was, and for the 40000-byte case only the first sizeof repaired bytes are taken.
    std::memcpy(static_cast<void*>(&repaired), bytes.data(), std::min(bytes.size(), sizeof repaired));
    booth_record_repair(repaired);
    EXPECT_TRUE(booth_check_bytes(bytes_of(repaired)).empty());
}

// Writes v in the machine's byte order through memcpy, so the offset need not be aligned for an
// int16_t.
void put16(std::vector<uint8_t>& b, size_t at, int16_t v) {
    std::memcpy(&b[at], &v, 2);
}

// The last three cases expect damage false, so booth_damaged must report false when only such
// findings are present. In TotalWrong the second question's total becomes 5 while its one counted
// vote adds up to 1, which is the message expected.
INSTANTIATE_TEST_SUITE_P(
    Findings, CheckTest,
    ::testing::Values(
        CheckCase{"Short", [](auto& b) { b.resize(10); }, 10, true, "the file is 10 bytes; a booth file is 39204"},
        CheckCase{"Long", [](auto& b) { b.resize(40000, 0xAA); }, 39204, true,
                  "the file is 40000 bytes; a booth file is 39204"},
        CheckCase{"QuestionCount", [](auto& b) { put16(b, 0, 21); }, 0, true,
                  "the question count is 21, outside 0..20"},
        CheckCase{"NegativeCallerCount", [](auto& b) { put16(b, 28002, -3); }, 28002, true,
                  "the caller count is -3, outside 0..200"},
        CheckCase{"AnswerCount", [](auto& b) { put16(b, 3122 + 2, 300); }, 3124, true,
                  "question 2's answer count is 300, outside 0..20"},
        CheckCase{"TotalWrong", [](auto& b) { put16(b, 27162 + 2, 5); }, 27164, true,
                  "question 2's total is 5 but its votes add up to 1"},
        CheckCase{"NegativeVote",
                  [](auto& b) {
                      put16(b, 27202, -2);  // question 1, answer 1
                  },
                  27202, true, "question 1, answer 1 has -2 votes"},
        CheckCase{"UnterminatedTitle", [](auto& b) { std::memset(&b[2], 'x', 60); }, 2, false,
                  "question 1's title has no end within its 60 bytes"},
        CheckCase{"FlagForMissingQuestion", [](auto& b) { b[35204 + 5] = 1; }, 35209, false,
                  "caller 1 is marked as having voted on question 6, which does not exist"},
        CheckCase{"FlagValue", [](auto& b) { b[35204 + 1] = 7; }, 35205, false, "caller 1's flag for question 2 is 7"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Check, SoundFilesHaveNothingAndRepairLeavesThemAlone) {
    BoothFile empty;
    std::memset(static_cast<void*>(&empty), 0, sizeof empty);
    // Each record is checked as it is, and a repaired copy must come back byte for byte the same.
    for (const BoothFile& rec : {empty, sound_record()}) {
        EXPECT_TRUE(booth_check_bytes(bytes_of(rec)).empty());
        BoothFile repaired = rec;
        booth_record_repair(repaired);
        EXPECT_EQ(bytes_of(repaired), bytes_of(rec));
    }
}

// Covers an empty input, one byte, a short file, the exact size and a longer one. Each must count
// as damaged, and the record built from it must have nothing left to find once repaired.
TEST(Check, RandomBytesNeverReadOutsideTheRecordAndRepairMakesThemSound) {
    uint32_t seed = 12345;
    for (size_t size : {size_t{0}, size_t{1}, size_t{1000}, kBoothFileSize, kBoothFileSize + 7}) {
        std::vector<uint8_t> bytes(size);
        // A fixed-seed linear congruential step, wrapping modulo 2^32 in uint32_t, with its top 8
        // bits taken as the byte, so every run sees the same bytes.
        for (auto& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
        const auto found = booth_check_bytes(bytes);
        EXPECT_EQ(booth_damaged(found), true) << size;
        BoothFile rec;
        booth_record_from_bytes(rec, bytes);
        booth_record_repair(rec);
        EXPECT_TRUE(booth_check_bytes(bytes_of(rec)).empty()) << size;
    }
}

}  // namespace
