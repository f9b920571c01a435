// Parked changes: the file a call writes when it cannot lock quorix.bbs, read
// back by another process. Round trips, and damaged files that must be refused.
#include "booth/parked.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/booth/booth_fixture.h"

using namespace booth_testing;

namespace {

BoothFile base() {
    BoothFile rec;
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    add_question(rec, "Colour", "Ann", "Best colour?", {"Red", "Blue"});
    add_question(rec, "Pets", "Bob", "Cats or dogs?", {"Cats", "Dogs"});
    add_caller(rec, "Ann");
    return rec;
}

// A call that used every kind of change: a question added with answers, an
// answer added to a loaded question, votes on both, a delete.
BoothJournal busy_journal() {
    BoothFile mem = base();
    BoothJournal j;
    j.start(mem);
    const int row = booth_journal_caller_row(mem, "Cyd");
    const int n = mem.question_count;
    j.add_question(mem, "Lunch", "Cyd", "Soup?", {"Yes", "No"});
    j.add_answer(mem, 0, "Green");
    j.vote(mem, row, 0, 2);
    j.vote(mem, row, n, 1);
    j.delete_question(mem, 1);
    return j;
}

std::string replayed(const BoothJournal& j, const char* name) {
    BoothFile disk = base();
    j.replay(disk, name);
    return record_bytes(disk);
}

}  // namespace

TEST(BoothParked, ARoundTripReplaysTheSame) {
    const BoothJournal j = busy_journal();
    for (const char* name : {"Cyd", static_cast<const char*>(nullptr)}) {
        const auto bytes = booth_parked_encode(j, name);
        const auto back = booth_parked_decode(bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->has_caller, name != nullptr);
        EXPECT_EQ(back->caller, name ? name : "");
        EXPECT_EQ(back->journal.entries().size(), j.entries().size());
        EXPECT_EQ(replayed(back->journal, name), replayed(j, name));
        EXPECT_EQ(booth_parked_encode(back->journal, name), bytes);
    }
    const BoothFile after = record_of(replayed(j, "Cyd"));
    EXPECT_EQ(after.question_count, 2);  // Pets deleted, Lunch added
    EXPECT_STREQ(after.answer[0][2], "Green");
    EXPECT_EQ(after.votes[0][2], 1);
    EXPECT_EQ(invariant_faults(after), "");
}

TEST(BoothParked, DamagedFilesAreRefused) {
    const auto good = booth_parked_encode(busy_journal(), "Cyd");
    // Every cut short.
    for (size_t n = 0; n < good.size(); ++n)
        ASSERT_FALSE(booth_parked_decode(std::span(good).first(n)).has_value()) << "cut at " << n;
    // Any byte changed, a byte added.
    std::mt19937 rng(12);
    for (int i = 0; i < 2000; ++i) {
        auto bad = good;
        bad[rng() % bad.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        ASSERT_FALSE(booth_parked_decode(bad).has_value());
    }
    auto longer = good;
    longer.push_back(0);
    EXPECT_FALSE(booth_parked_decode(longer).has_value());
}

// Fields that are wrong although the checksum fits (a writer of another
// version, or a hand-made file): each is refused on its own.
TEST(BoothParked, WrongFieldsWithARightChecksumAreRefused) {
    const auto good = booth_parked_encode(busy_journal(), "Cyd");
    const size_t entries = 8 + 2 + 1 + kNameSlot + kBoothFileSize;  // the entry count
    const size_t first = entries + 2;                               // the first entry's kind
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    };
    for (const Case& c : {Case{"version", 8, 2}, Case{"caller flag", 10, 7}, Case{"count", entries, 0xFF},
                          Case{"kind", first, 9}, Case{"texts", first + 9, 2}, Case{"magic", 0, 'X'}}) {
        auto bad = good;
        bad[c.at] = c.value;
        bad.erase(bad.end() - 4, bad.end());  // the checksum, made again below
        const uint32_t h = booth_parked_checksum(bad);
        for (int i = 0; i < 4; ++i) bad.push_back(static_cast<uint8_t>(h >> (8 * i)));
        EXPECT_FALSE(booth_parked_decode(bad).has_value()) << c.name;
    }
}
