// quorix.ext: its bytes both ways, a table of damaged and hostile files that
// must give nothing (and say why), options that stay with their question when
// the slots move, and the file read, kept aside and written on disk.
#include "booth/ext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "booth/export.h"
#include "booth/ext_store.h"
#include "booth/parked.h"
#include "tests/support/booth_records.h"

namespace fs = std::filesystem;
using booth_records::add_question;
using booth_records::empty_record;

namespace {

// Three distinct questions and two callers, Ann in row 0 and Bob in row 1; the options tests key
// their entries to these slots and rows.
BoothFile three_questions() {
    BoothFile rec = empty_record();
    add_question(rec, "Colour", "Ann", "Best colour?", {"Red", "Blue", "Green"});
    add_question(rec, "Pets", "Bob", "Cats or dogs?", {"Cats", "Dogs"});
    add_question(rec, "Lunch", "Cyd", "Soup?", {"Yes", "No"});
    booth_record_add_caller(rec, "Ann");
    booth_record_add_caller(rec, "Bob");
    return rec;
}

// Each field differs from the defaults that WithoutAnEntryAQuestionHasTodaysBooth lists, so an
// option lost or swapped shows as a mismatch.
QuestionOptions some_options() {
    QuestionOptions o;
    o.picks = 3;
    o.closes = 1800000000;
    o.results = ResultsRule::kAfterClose;
    o.vote_level = 20;
    return o;
}

// Every field away from its default, two entries, and a later door's section.
BoothExt full_ext(const BoothFile& rec) {
    // Entries go on slots 0 and 2, Colour and Lunch, leaving Pets in between without one.
    BoothExt ext;
    ExtEntry& a = booth_ext_entry(ext, rec, 0);
    a.options = some_options();
    a.voters = 2;
    // Rows 0 and 1 are Ann's and Bob's in the record, and each caller's picks are ascending and
    // within Colour's three answers, so the entry survives a decode unchanged. voters matches the
    // two callers.
    a.callers = {{0, "Ann", {0, 2}}, {1, "Bob", {1}}};
    ExtEntry& b = booth_ext_entry(ext, rec, 2);
    b.options.closed = true;
    b.options.results = ResultsRule::kSysop;
    // A section of an id this door does not handle; its bytes must come back exactly as given.
    ext.others.push_back({9, {1, 2, 3}});
    return ext;
}

// Drops the trailing 4-byte checksum, computes booth_parked_checksum over the rest and appends it
// low byte first. A sum of 0x12345678 ends the file with 78 56 34 12. This lets an edited file get
// past the checksum and reach the check that the edit is meant to trip.
std::vector<uint8_t> reseal(std::vector<uint8_t> bytes) {
    bytes.resize(bytes.size() - 4);
    const uint32_t sum = booth_parked_checksum(bytes);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    return bytes;
}

}  // namespace

// The decode must equal what was encoded, and encoding it again must give the same bytes, so
// nothing is normalised on a sound file.
TEST(BoothExt, RoundTripKeepsEveryFieldAndALaterDoorsSection) {
    const BoothFile rec = three_questions();
    const BoothExt ext = full_ext(rec);
    const auto bytes = booth_ext_encode(ext);
    const ExtDecoded back = booth_ext_decode(bytes);
    ASSERT_TRUE(back.ext) << back.why;
    EXPECT_EQ(*back.ext, ext);
    EXPECT_EQ(booth_ext_encode(*back.ext), bytes);
    EXPECT_EQ(booth_ext_options(*back.ext, rec, 0), some_options());
    EXPECT_TRUE(booth_ext_options(*back.ext, rec, 2).closed);
}

// Whatever a later change leaves in memory, the file written reads back:
// a file the next reader took for damaged would lose every option.
TEST(BoothExt, WhatIsWrittenAlwaysReadsBack) {
    // Every value here is outside what the decoder accepts; the encoder must bring each one back
    // into range rather than write a file that would be refused.
    const BoothFile rec = three_questions();
    BoothExt ext = full_ext(rec);
    ExtEntry& e = ext.entries[0];
    e.options.picks = 40;
    e.options.closes = -7;
    e.key.nth = 99;
    e.key.title = std::string(200, 'x');
    // Expected result: row 300 is dropped, Ann's picks are sorted, de-duplicated and cut to those
    // below 20, giving {0, 2, 7, 19}, the second row-0 caller is dropped, and Bob goes because he
    // has no picks.
    e.callers = {{300, "Gone", {1}}, {0, "Ann", {19, 2, 2, 40, 0, 7}}, {0, "Ann again", {1}}, {1, "Bob", {}}};
    // Makes three entries, two of them for one question; only two may come back.
    ext.entries.push_back(ext.entries[1]);  // one question twice
    const ExtDecoded back = booth_ext_decode(booth_ext_encode(ext));
    ASSERT_TRUE(back.ext) << back.why;
    ASSERT_EQ(back.ext->entries.size(), 2u);
    const ExtEntry& got = back.ext->entries[0];
    // Out-of-range values are clamped rather than dropped: picks 40 becomes kExtMaxPicks, a
    // negative closing time becomes 0 and nth 99 becomes the last question index.
    EXPECT_EQ(got.options.picks, kExtMaxPicks);
    EXPECT_EQ(got.options.closes, 0);
    EXPECT_EQ(got.key.nth, kMaxQuestions - 1);
    EXPECT_EQ(got.key.title, std::string(kTextSlot - 1, 'x'));
    const std::vector<CallerPicks> callers = {{0, "Ann", {0, 2, 7, 19}}};
    EXPECT_EQ(got.callers, callers);
}

// A question without an entry behaves as the booth does without quorix.ext: one pick, no closing
// time, results after voting and no level needed.
TEST(BoothExt, WithoutAnEntryAQuestionHasTodaysBooth) {
    const BoothFile rec = three_questions();
    const QuestionOptions o = booth_ext_options(BoothExt{}, rec, 1);
    EXPECT_EQ(o.picks, 1);
    EXPECT_EQ(o.closes, kExtNever);
    EXPECT_FALSE(o.closed);
    EXPECT_EQ(o.results, ResultsRule::kAfterVote);
    EXPECT_EQ(o.vote_level, 0);
    EXPECT_FALSE(booth_ext_closed(o, kExtLatest));
    // Out of range asks are the defaults, never a read outside the record.
    EXPECT_EQ(booth_ext_options(full_ext(rec), rec, -1), QuestionOptions{});
    EXPECT_EQ(booth_ext_options(full_ext(rec), rec, 3), QuestionOptions{});
    EXPECT_EQ(booth_ext_options(full_ext(rec), rec, 25), QuestionOptions{});
}

// Offsets in the encoding of one entry {"T", "C", "Q"} with one caller "Ann"
// who picked answers 0 and 2: see the layout in booth/ext.h.
namespace {
// Fixed byte positions in one_entry's encoding. They hold only because its texts are one letter
// each and it has one caller with two picks, so changing one_entry moves them. The first entry
// begins at 20, after the 4-byte section length and the 2-byte entry count.
constexpr size_t kSectionCount = 10, kSectionLength = 14, kEntryCount = 18, kTitleLength = 20, kNth = 26, kPicks = 27,
                 kResults = 28, kFlags = 29, kCloses = 30, kCallerCount = 42, kRow = 43, kPickCount = 48,
                 kFirstPick = 49;

// A minimal sound file with one entry. picks is 2 so that Ann's two picks are allowed, and the
// question has three answers so that pick 2 is in range.
std::vector<uint8_t> one_entry() {
    BoothFile rec = empty_record();
    add_question(rec, "T", "C", "Q", {"a", "b", "c"});
    booth_record_add_caller(rec, "Ann");
    BoothExt ext;
    ExtEntry& e = booth_ext_entry(ext, rec, 0);
    e.options.picks = 2;
    e.voters = 1;
    e.callers = {{0, "Ann", {0, 2}}};
    return booth_ext_encode(ext);
}

// One refused file: why need only appear somewhere in the decoder's reason, and newer says whether
// the decoder must flag the file as a later version.
struct Hostile {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* why;  // part of the reason given
    bool newer = false;
};

// Prints a case by name, not by its bytes.
void PrintTo(const Hostile& h, std::ostream* os) {
    *os << h.name;
}

// Overwrites consecutive bytes from at onward. vector::at throws rather than writing past the end,
// and resealing is the default so the checksum passes and the decoder reaches the field being
// tested.
std::vector<uint8_t> with(size_t at, std::initializer_list<uint8_t> values, bool sealed = true) {
    auto b = one_entry();
    for (uint8_t v : values) b.at(at++) = v;
    return sealed ? reseal(b) : b;
}

// Inserts extra bytes just before the checksum. With grow_section set, the section length's low
// byte grows by their count, so the bytes lie inside the section; without it they sit after all
// sections. Four placeholder bytes stand where reseal puts the checksum.
std::vector<uint8_t> appended(std::vector<uint8_t> b, std::initializer_list<uint8_t> extra, bool grow_section) {
    b.resize(b.size() - 4);
    b.insert(b.end(), extra);
    if (grow_section) b[kSectionLength] = static_cast<uint8_t>(b[kSectionLength] + extra.size());
    b.insert(b.end(), {0, 0, 0, 0});
    return reseal(b);
}

// Each case must be refused for its own reason, so most are resealed copies of one sound file with
// a single field changed.
std::vector<Hostile> hostile_cases() {
    const auto good = one_entry();
    std::vector<uint8_t> twice = good;
    {
        // The same entry twice: the count says 2 and the section is longer.
        const size_t entry = kSectionLength + 4 + 2;
        // The first entry's bytes, up to the checksum; one_entry has no other section, so this
        // span is exactly one entry.
        std::vector<uint8_t> e(good.begin() + entry, good.end() - 4);
        // Called with nothing to add, this only reseals good, giving a copy that the following
        // lines extend.
        twice = appended(good, {}, false);
        twice.resize(twice.size() - 4);
        twice.insert(twice.end(), e.begin(), e.end());
        twice[kEntryCount] = 2;
        // Only the low byte of the section length grows, which is enough for an entry this small.
        twice[kSectionLength] = static_cast<uint8_t>(twice[kSectionLength] + e.size());
        twice.insert(twice.end(), {0, 0, 0, 0});
        twice = reseal(twice);
    }
    std::vector<uint8_t> flipped = good;
    // XOR with 0x20 changes the case of the title's letter without resealing, so only the checksum
    // can catch it.
    flipped[kTitleLength + 1] ^= 0x20;
    // Padded past kExtMaxBytes with zeros. The reason expected is the size, so size is judged
    // before the checksum that the padding also breaks.
    std::vector<uint8_t> huge = good;
    huge.resize(kExtMaxBytes + 1, 0);
    return {
        {"Empty", {}, "not a quorix.ext file"},
        {"OtherMagic", std::vector<uint8_t>(64, 'Q'), "not a quorix.ext file"},
        {"HeaderOnly", {'Q', 'X', 'E', 'X', 'T', 'D', 'A', 'T', 1, 0}, "cut short in the header"},
        {"Torn", std::vector<uint8_t>(good.begin(), good.end() - 7), "checksum"},
        {"OneBitEdited", flipped, "checksum"},
        {"Huge", huge, "larger than"},
        {"VersionZero", with(8, {0, 0}), "unknown version (0)"},
        {"Newer", with(8, {2, 0}, false), "later version (2)", true},
        {"ManySections", with(kSectionCount, {0xFF, 0xFF}), "more than 16 sections"},
        {"SectionPastTheEnd", with(kSectionLength, {0xFF, 0xFF, 0xFF, 0x7F}), "cut short in a section"},
        {"ManyEntries", with(kEntryCount, {0xFF, 0xFF}), "more than 64 entries"},
        {"EntriesPastTheSection", with(kEntryCount, {2, 0}), "cut short"},
        {"TitleTooLong", with(kTitleLength, {60}), "a title longer than its slot"},
        {"TitleWithNul", with(kTitleLength + 1, {0}), "a title holds a NUL"},
        {"NthOutOfRange", with(kNth, {20}), "place among equal questions"},
        {"NoPicks", with(kPicks, {0}), "picks out of range"},
        {"TooManyPicks", with(kPicks, {21}), "picks out of range"},
        {"UnknownResults", with(kResults, {4}), "unknown results rule"},
        {"UnknownFlags", with(kFlags, {2}), "unknown flags"},
        {"ClosesBefore1970", with(kCloses, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "closing time"},
        {"ClosesPast9999", with(kCloses, {0, 0, 0, 0, 0x80, 0, 0, 0}), "closing time"},
        {"CallersPastTheRows", with(kCallerCount, {201}), "more callers"},
        {"RowOutOfRange", with(kRow, {200}), "caller row out of range"},
        {"MorePicksThanAllowed", with(kPickCount, {3}), "pick count out of range"},
        {"PicksOutOfOrder", with(kFirstPick, {2, 0}), "out of order"},
        {"PickTwice", with(kFirstPick, {2, 2}), "out of order"},
        {"PickPastTheAnswers", with(kFirstPick, {0, 20}), "out of range"},
        {"TwoEntriesOneQuestion", twice, "two entries for the same question"},
        {"BytesLeftInTheSection", appended(good, {7}, true), "1 bytes left over"},
        {"BytesLeftAfterTheSections", appended(good, {7}, false), "1 bytes left over before the checksum"},
    };
}

}  // namespace

class BoothExtHostile : public ::testing::TestWithParam<Hostile> {};

// Each edit is made to bytes that decode as sound, so any refusal is the edit's doing.
TEST_P(BoothExtHostile, GivesNothingAndSaysWhy) {
    const Hostile& h = GetParam();
    // Guards the table: if one_entry stopped decoding, every case would pass for the wrong reason.
    ASSERT_TRUE(booth_ext_decode(one_entry()).ext);
    const ExtDecoded d = booth_ext_decode(h.bytes);
    EXPECT_FALSE(d.ext);
    EXPECT_EQ(d.newer, h.newer);
    EXPECT_NE(d.why.find(h.why), std::string::npos) << d.why;
}

INSTANTIATE_TEST_SUITE_P(Table, BoothExtHostile, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& c) { return std::string(c.param.name); });

// Every prefix shorter than the whole, from zero bytes upward, must be refused, never read as a
// smaller sound file.
TEST(BoothExt, EveryCutOfASoundFileIsRefused) {
    const auto good = booth_ext_encode(full_ext(three_questions()));
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(booth_ext_decode(std::span<const uint8_t>(good.data(), n)).ext) << n << " bytes";
}

// A delete moves the later slots down: each question keeps its own options.
TEST(BoothExt, OptionsStayWithTheirQuestionWhenADeleteMovesTheSlots) {
    // booth_ext_forget_question is given the record as it was before the delete, because it must
    // look up slot 0's question while that question is still there.
    BoothFile rec = three_questions();
    BoothExt ext;
    ASSERT_TRUE(booth_ext_set_options(ext, rec, 2, some_options()));
    const BoothFile before = rec;
    booth_ext_forget_question(ext, before, 0);
    booth_record_delete(rec, 0);
    EXPECT_EQ(booth_ext_options(ext, rec, 1), some_options());  // Lunch, now in slot 1
    EXPECT_EQ(booth_ext_options(ext, rec, 0), QuestionOptions{});
    // Zero here means the entry already matches a question, so reconcile has nothing to drop.
    EXPECT_EQ(booth_ext_reconcile(ext, rec), 0);

    // Deleting the question that has options drops them.
    booth_ext_forget_question(ext, rec, 1);
    booth_record_delete(rec, 1);
    EXPECT_TRUE(ext.entries.empty());
}

// Equal questions (same title, creator and text) are told apart by their
// order, as the journal does: deleting the first leaves the second its own.
TEST(BoothExt, EqualQuestionsKeepTheirOwnOptionsAcrossADelete) {
    // Slots 0 and 2 hold equal questions; slot 2 is the second of them, so its nth is 1 when
    // counting from 0.
    BoothFile rec = empty_record();
    add_question(rec, "Same", "Ann", "Again?", {"Yes"});
    add_question(rec, "Other", "Bob", "Else?", {"No"});
    add_question(rec, "Same", "Ann", "Again?", {"Yes"});
    BoothExt ext;
    QuestionOptions first;
    first.picks = 2;
    ASSERT_TRUE(booth_ext_set_options(ext, rec, 0, first));
    ASSERT_TRUE(booth_ext_set_options(ext, rec, 2, some_options()));
    EXPECT_EQ(booth_question_key(rec, 2).nth, 1);

    const BoothFile before = rec;
    // After the delete, the former slot 2 is the first of its kind, with nth 0, and its options
    // must still be found in slot 1.
    booth_ext_forget_question(ext, before, 0);
    booth_record_delete(rec, 0);
    EXPECT_EQ(booth_ext_options(ext, rec, 1), some_options());
    EXPECT_EQ(booth_ext_reconcile(ext, rec), 0);
    ASSERT_EQ(ext.entries.size(), 1u);
}

// A pair of files from different moments (a kill between the two writes):
// the slot that held a question with options now holds another one, which
// must not take them.
TEST(BoothExt, ANewQuestionInAnOldSlotNeverTakesItsOptions) {
    // The delete skips booth_ext_forget_question, as if the two files had been written at
    // different moments.
    BoothFile rec = three_questions();
    BoothExt ext;
    ASSERT_TRUE(booth_ext_set_options(ext, rec, 2, some_options()));
    booth_record_delete(rec, 2);
    add_question(rec, "Lunch", "Dee", "Soup?", {"Yes", "No"});  // another creator
    EXPECT_EQ(booth_ext_options(ext, rec, 2), QuestionOptions{});
    // The entry's key names creator Cyd while slot 2 now holds Dee's question, so no question
    // matches and reconcile drops it, returning 1.
    EXPECT_EQ(booth_ext_reconcile(ext, rec), 1);
    EXPECT_TRUE(ext.entries.empty());
}

// Worked case: Bob is forgotten, Cyd's row moves from 2 to 1, answer 2 of the first question is
// cut, and Zed has row 7, which does not exist.
TEST(BoothExt, ReconcileDropsWhatTheRecordNoLongerHas) {
    BoothFile rec = three_questions();
    booth_record_add_caller(rec, "Cyd");
    BoothExt ext;
    ExtEntry& e = booth_ext_entry(ext, rec, 0);
    e.options.picks = 3;
    e.voters = 3;
    e.callers = {{0, "Ann", {0}}, {1, "Bob", {1, 2}}, {2, "Cyd", {2}}, {7, "Zed", {0}}};
    // Cyd's row moves when Bob is forgotten; Zed has no row; answer 2 goes.
    booth_record_forget(rec, 1);
    // Cutting the count to 2 leaves only answers 0 and 1 valid, which removes Cyd's only pick.
    rec.answer_count[0] = 2;
    // Keyed to slot 1 and then given a title that no question has, so reconcile finds no question
    // for it.
    ExtEntry& gone = booth_ext_entry(ext, rec, 1);
    gone.key.title = "Deleted meanwhile";
    gone.options.picks = 2;
    // An entry left at the defaults with no callers is dropped as well, making two dropped entries
    // in all.
    ExtEntry& plain = booth_ext_entry(ext, rec, 2);
    plain.options = QuestionOptions{};

    EXPECT_EQ(booth_ext_reconcile(ext, rec), 2);
    ASSERT_EQ(ext.entries.size(), 1u);
    const ExtEntry& kept = ext.entries[0];
    EXPECT_EQ(kept.voters, 3);  // the count stays: votes stay in quorix.bbs
    const std::vector<CallerPicks> want = {{0, "Ann", {0}}};
    EXPECT_EQ(kept.callers, want);  // Bob forgotten; Cyd's only pick gone; Zed unknown

    // Cyd's row is found again by the name.
    ExtEntry& again = booth_ext_entry(ext, rec, 0);
    // Row 5 is wrong on purpose; reconcile must match the caller by name and set the row to 1.
    again.callers.push_back({5, "Cyd", {1}});
    booth_ext_reconcile(ext, rec);
    EXPECT_EQ(ext.entries[0].callers.back().row, 1);
}

// Rejected settings must leave ext as it was, and setting a question back to the defaults must
// remove its entry rather than store one.
TEST(BoothExt, SetOptionsChecksRangesAndDropsAnEntryBackToTheDefaults) {
    const BoothFile rec = three_questions();
    BoothExt ext;
    QuestionOptions o;
    // Picks must lie between 1 and 20; both bounds are tried.
    for (int picks : {0, 21}) {
        o.picks = picks;
        EXPECT_FALSE(booth_ext_set_options(ext, rec, 0, o)) << picks;
    }
    o = QuestionOptions{};
    // A negative closing time is refused here, while the encoder clamps it to 0 instead.
    o.closes = -5;
    EXPECT_FALSE(booth_ext_set_options(ext, rec, 0, o));
    EXPECT_FALSE(booth_ext_set_options(ext, rec, 3, some_options()));
    EXPECT_TRUE(ext.entries.empty());
    EXPECT_TRUE(booth_ext_set_options(ext, rec, 1, some_options()));
    EXPECT_EQ(ext.entries.size(), 1u);
    // Returns true while removing the entry, since defaults need no entry.
    EXPECT_TRUE(booth_ext_set_options(ext, rec, 1, QuestionOptions{}));
    EXPECT_TRUE(ext.entries.empty());
}

// Accepted forms are YYYY-MM-DD and YYYY-MM-DDTHH:MM in UTC, with a two-digit month and day.
// 2028-02-29 is a leap day and 2027-02-29 is not. kExtLatest is the last second of 9999-12-31, so
// 23:59 lies 59 seconds before it.
TEST(BoothExt, TimesAreUtcDatesBetween1970And9999) {
    struct Case {
        const char* text;
        std::optional<int64_t> t;
    } cases[] = {
        {"1970-01-01", 0},
        {"2027-03-01T12:30", 1803904200},
        {"2028-02-29", 1835395200},
        {"9999-12-31T23:59", kExtLatest - 59},
        {"2027-02-29", std::nullopt},
        {"1969-12-31", std::nullopt},
        {"2027-13-01", std::nullopt},
        {"2027-01-01T24:00", std::nullopt},
        {"2027-01-01 12:00", std::nullopt},
        {"2027-1-01", std::nullopt},
        {"2027-01-01T12:00Z", std::nullopt},
        {"", std::nullopt},
    };
    // Each text either parses to its exact second count or gives no value.
    for (const Case& c : cases) EXPECT_EQ(booth_ext_parse_time(c.text), c.t) << c.text;
    EXPECT_EQ(booth_ext_time_text(1803904200), "2027-03-01 12:30 UTC");
    EXPECT_EQ(booth_ext_time_text(kExtNever), "never");
    QuestionOptions o;
    o.closes = 1000;
    // A question is closed from its closing second onward: 999 is still open and 1000 is closed.
    EXPECT_FALSE(booth_ext_closed(o, 999));
    EXPECT_TRUE(booth_ext_closed(o, 1000));
}

// --- On disk ---

class BoothExtFiles : public ::testing::Test {
protected:
    // Each test gets its own new directory, so the kept-aside copies that copies() counts come
    // only from that test.
    void SetUp() override {
        std::string d = (fs::temp_directory_path() / "quorix-ext-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which needs the writable buffer that
        // std::string::data gives.
        ASSERT_NE(::mkdtemp(d.data()), nullptr);
        dir = d;
        ext_path = booth_ext_path(dir + "/quorix.bbs");
    }
    void TearDown() override { fs::remove_all(dir); }
    // Reads the whole file as raw bytes for exact comparison.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Lists the kept-aside copies: files whose names begin with quorix.ext.damaged-, tested by
    // rfind at position 0.
    std::vector<std::string> copies() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("quorix.ext.damaged-", 0) == 0) out.push_back(e.path().string());
        return out;
    }
    std::string dir, ext_path;
};

// A .bbs extension is replaced by .ext, and any other name gets .ext appended. A name that is only
// .bbs counts as having no extension under std::filesystem, so it is appended to.
TEST_F(BoothExtFiles, TheSecondFileIsNamedAfterTheBooth) {
    EXPECT_EQ(booth_ext_path("/b/quorix.bbs"), "/b/quorix.ext");
    EXPECT_EQ(booth_ext_path("quorix.bbs"), "quorix.ext");
    EXPECT_EQ(booth_ext_path("/b/booth"), "/b/booth.ext");
    EXPECT_EQ(booth_ext_path("/b/.bbs"), "/b/.bbs.ext");
}

// Absent counts as sound defaults with no notes, and writing empty options must not create the
// file.
TEST_F(BoothExtFiles, NoFileIsTheDefaultsAndNothingIsMadeWithoutANeed) {
    const ExtLocked had = booth_ext_read_locked(ext_path);
    EXPECT_EQ(had.load.state, ExtLoad::State::kAbsent);
    EXPECT_TRUE(had.notes.empty());
    std::vector<std::string> notes;
    std::string cause;
    EXPECT_TRUE(booth_ext_write_locked(ext_path, had, BoothExt{}, three_questions(), notes, &cause));
    EXPECT_FALSE(fs::exists(ext_path));
}

// Flipping one bit inside the entries without resealing breaks the checksum, so the file reads as
// damaged with no entries and is copied aside unchanged.
TEST_F(BoothExtFiles, ADamagedFileIsKeptAsideAndReplacedByASoundOne) {
    const BoothFile rec = three_questions();
    auto bytes = booth_ext_encode(full_ext(rec));
    bytes[20] ^= 1;
    const std::string damaged(bytes.begin(), bytes.end());
    std::ofstream(ext_path, std::ios::binary) << damaged;

    const ExtLocked had = booth_ext_read_locked(ext_path);
    EXPECT_EQ(had.load.state, ExtLoad::State::kDamaged);
    EXPECT_TRUE(had.load.ext.entries.empty());
    EXPECT_TRUE(had.kept_aside);
    const auto kept = copies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(slurp(kept[0]), damaged);
    // The copy's name is the path plus .damaged- and a date-time stamp of 8 and 6 digits; only the
    // length is compared, since the time varies.
    EXPECT_EQ(kept[0].size(), ext_path.size() + std::string(".damaged-YYYYMMDD-HHMMSS").size());

    std::vector<std::string> notes;
    std::string cause;
    // Unlike the absent case, writing empty options here replaces the damaged file with a sound
    // one.
    ASSERT_TRUE(booth_ext_write_locked(ext_path, had, BoothExt{}, rec, notes, &cause)) << cause;
    const ExtLoad now = booth_ext_read(ext_path);
    EXPECT_EQ(now.state, ExtLoad::State::kSound);
    EXPECT_TRUE(now.ext.entries.empty());
}

TEST_F(BoothExtFiles, ANewerFileAndAFifoAreLeftAlone) {
    ASSERT_EQ(::mkfifo(ext_path.c_str(), 0600), 0);
    // Opening a FIFO for reading can block until a writer appears; the read must return Refused
    // instead.
    const ExtLocked fifo = booth_ext_read_locked(ext_path);  // never waits for a writer
    EXPECT_EQ(fifo.load.state, ExtLoad::State::kRefused);
    std::vector<std::string> notes;
    // The write reports success yet leaves the FIFO in place, and a null cause pointer is
    // accepted.
    EXPECT_TRUE(booth_ext_write_locked(ext_path, fifo, full_ext(three_questions()), three_questions(), notes, nullptr));
    EXPECT_TRUE(fs::is_fifo(ext_path));
    fs::remove(ext_path);

    auto bytes = booth_ext_encode(BoothExt{});
    // A version byte of 7 marks the file as a later version. It is neither kept aside nor
    // overwritten, so its options stay for the door that wrote it.
    bytes[8] = 7;
    const std::string newer(bytes.begin(), bytes.end());
    std::ofstream(ext_path, std::ios::binary) << newer;
    const ExtLocked had = booth_ext_read_locked(ext_path);
    EXPECT_EQ(had.load.state, ExtLoad::State::kNewer);
    EXPECT_TRUE(copies().empty());
    EXPECT_TRUE(booth_ext_write_locked(ext_path, had, full_ext(three_questions()), three_questions(), notes, nullptr));
    EXPECT_EQ(slurp(ext_path), newer);
}

// The write reconciles ext against the record, so what reads back is the input with picks stamped
// by booth_ext_stamp_counts.
TEST_F(BoothExtFiles, AWriteReconcilesWithTheRecordAndReadsBack) {
    BoothFile rec = three_questions();
    const BoothExt ext = full_ext(rec);
    std::vector<std::string> notes;
    std::string cause;
    ASSERT_TRUE(booth_ext_write_locked(ext_path, booth_ext_read_locked(ext_path), ext, rec, notes, &cause)) << cause;
    // Read back as written: the callers' picks stamped with the counts they go with.
    BoothExt stamped = ext;
    booth_ext_stamp_counts(stamped, rec);
    EXPECT_EQ(booth_ext_read(ext_path).ext, stamped);
    // The question with options deleted meanwhile: its entry goes at the next write.
    booth_record_delete(rec, 0);
    // Colour is gone from the record; the same ext written again loses its entry, while Lunch's
    // entry and the unknown section stay.
    ASSERT_TRUE(booth_ext_write_locked(ext_path, booth_ext_read_locked(ext_path), ext, rec, notes, &cause));
    const ExtLoad now = booth_ext_read(ext_path);
    ASSERT_EQ(now.ext.entries.size(), 1u);
    EXPECT_EQ(now.ext.entries[0].key.title, "Lunch");
    EXPECT_EQ(now.ext.others, ext.others);
    // Each write that drops entries appends a note that names the count and the file.
    EXPECT_EQ(notes.back(), "dropped 1 entry of " + ext_path + " for questions that are gone");
}
