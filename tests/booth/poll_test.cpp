// Question options as a caller meets them in the classic face (who sees the
// results, who may vote, closing by date, who may add), the poll API's votes
// of several picks and changed votes on two nodes, their journal and parked
// form, and quorix.ext beside the booth: damaged, stale, or following a delete.
#include "booth/poll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "booth/booth.h"
#include "booth/ext_store.h"
#include "booth/parked.h"
#include "booth/store.h"
#include "kit/platform/files.h"
#include "tests/booth/booth_fixture.h"

using namespace booth_testing;

namespace {

// 1193182 / 65536 ticks a second.
constexpr uint32_t kTicksAMinute = 1092;

BoothFile pets() {
    BoothFile rec = empty_record();
    add_question(rec, "Pets", "Bob", "Cats or dogs?", {"Cats", "Dogs", "Fish"});
    add_caller(rec, "Bob");
    return rec;
}

void store_ext(const BoothExt& ext) {
    const auto bytes = booth_ext_encode(ext);
    write_file("quorix.ext", std::string(bytes.begin(), bytes.end()));
}

BoothExt with_options(const BoothFile& rec, int q, const QuestionOptions& o) {
    BoothExt ext;
    EXPECT_TRUE(booth_ext_set_options(ext, rec, q, o));
    return ext;
}

BoothExt stored_ext() {
    const ExtLoad load = booth_ext_read("quorix.ext");
    EXPECT_EQ(load.state, ExtLoad::State::kSound) << load.why;
    return load.ext;
}

const CallerPicks* picks_of(const BoothExt& ext, const BoothFile& rec, int q, const char* name) {
    const ExtEntry* e = booth_ext_find(ext, rec, q);
    if (!e) return nullptr;
    for (const CallerPicks& c : e->callers)
        if (c.name == name) return &c;
    return nullptr;
}

std::vector<uint8_t> answers(std::initializer_list<int> places) {
    std::vector<uint8_t> out;
    for (int p : places) out.push_back(static_cast<uint8_t>(p));
    return out;
}

bool has(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

}  // namespace

class BoothPoll : public BoothTest {
protected:
    bool logged(const std::string& part) const {
        for (const auto& l : host.log_lines)
            if (has(l, part)) return true;
        return false;
    }
    // The call of `name` at level `security`, run with what it types.
    int call(const char* name, uint16_t security, const std::vector<std::string>& typed) {
        caller(name, false);
        door_state.user_security = security;
        script(typed);
        return run();
    }
    // A node's booth in this process, loaded and with its caller known.
    void node(Booth& b, const char* name) {
        std::strcpy(door_state.user_name, name);
        booth_load(b);
        booth_identify_caller(b);
    }
};

// --- The results rule in the results list ---

struct ResultsCase {
    const char* name;
    ResultsRule rule;
    bool closed;
    bool voter, other, sysop;  // the question is in the results list of each
};

void PrintTo(const ResultsCase& c, std::ostream* os) {
    *os << c.name;
}

class BoothResultsRule : public BoothPoll, public ::testing::WithParamInterface<ResultsCase> {};

TEST_P(BoothResultsRule, TheResultsListHoldsWhatTheRuleLetsEachCallerSee) {
    const ResultsCase& c = GetParam();
    BoothFile rec = pets();
    const int voter = add_caller(rec, "Vera Voter");
    booth_record_count_vote(rec, voter, 0, 1);
    QuestionOptions o;
    o.results = c.rule;
    o.closed = c.closed;
    for (const auto& [who, listed] :
         {std::pair{"Vera Voter", c.voter}, std::pair{"Nora None", c.other}, std::pair{"Jane Doe", c.sysop}}) {
        store(rec);
        store_ext(with_options(rec, 0, o));
        EXPECT_EQ(call(who, 10, {"R", "1\r", " ", "\r", "Q"}), 10);
        EXPECT_EQ(has(line.sent, "    1.) Pets\n\r"), listed) << who;
        // Listed or not, the results themselves are shown only when listed.
        EXPECT_EQ(has(line.sent, "  1    100%   Dogs\n\r"), listed) << who;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Booth, BoothResultsRule,
    ::testing::Values(ResultsCase{"AfterVote", ResultsRule::kAfterVote, false, true, false, false},
                      ResultsCase{"AfterVoteClosed", ResultsRule::kAfterVote, true, true, true, true},
                      ResultsCase{"Always", ResultsRule::kAlways, false, true, true, true},
                      ResultsCase{"AfterClose", ResultsRule::kAfterClose, false, false, false, false},
                      ResultsCase{"AfterCloseClosed", ResultsRule::kAfterClose, true, true, true, true},
                      ResultsCase{"Sysop", ResultsRule::kSysop, false, false, false, true},
                      ResultsCase{"SysopClosed", ResultsRule::kSysop, true, true, true, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// After a vote the results follow only when the rule lets a voter see them.
TEST_F(BoothPoll, AVoteOnAQuestionWhoseResultsWaitForTheCloseShowsNone) {
    store(pets());
    QuestionOptions o;
    o.results = ResultsRule::kAfterClose;
    store_ext(with_options(pets(), 0, o));
    EXPECT_EQ(call("John Smith", 0, {"V", "1\r", "2\r", "\r", "Q"}), 10);
    EXPECT_FALSE(has(line.sent, "Press any key to continue..."));
    EXPECT_EQ(stored().votes[0][1], 1);
}

// --- Who may vote ---

struct VoteListCase {
    const char* name;
    bool closed;
    int64_t closes_from_now;  // seconds; 0: never
    uint16_t vote_level, security;
    bool listed;
};

void PrintTo(const VoteListCase& c, std::ostream* os) {
    *os << c.name;
}

class BoothVoteList : public BoothPoll, public ::testing::WithParamInterface<VoteListCase> {};

TEST_P(BoothVoteList, AQuestionClosedOrAboveTheCallersLevelIsLeftOutAndCannotBeOpened) {
    const VoteListCase& c = GetParam();
    store(pets());
    QuestionOptions o;
    o.closed = c.closed;
    if (c.closes_from_now != 0) o.closes = host.utc + c.closes_from_now;
    o.vote_level = c.vote_level;
    store_ext(with_options(pets(), 0, o));
    // The number typed for a question not listed opens nothing.
    EXPECT_EQ(call("John Smith", c.security, {"V", "1\r", "1\r", " ", "\r", "\r", "Q"}), 10);
    EXPECT_EQ(has(line.sent, "    1.) Pets\n\r"), c.listed);
    EXPECT_EQ(has(line.sent, "Cats or dogs?"), c.listed);
    EXPECT_EQ(stored().total_votes[0], c.listed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Booth, BoothVoteList,
                         ::testing::Values(VoteListCase{"Open", false, 0, 0, 0, true},
                                           VoteListCase{"ClosedForGood", true, 0, 0, 0, false},
                                           VoteListCase{"ClosingLater", false, 3600, 0, 0, true},
                                           VoteListCase{"ClosedByItsDate", false, -60, 0, 0, false},
                                           VoteListCase{"AtTheVoteLevel", false, 0, 20, 20, true},
                                           VoteListCase{"BelowTheVoteLevel", false, 0, 20, 19, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The closing time passes while the caller reads the answers: the vote typed
// after it is refused, and from then on the results are everyone's.
TEST_F(BoothPoll, AQuestionThatClosesDuringTheCallRefusesTheVoteAndOpensItsResults) {
    store(pets());
    QuestionOptions o;
    o.closes = host.utc + 60;
    o.results = ResultsRule::kAfterClose;
    store_ext(with_options(pets(), 0, o));
    caller("John Smith", false);
    script({"V", "1\r", "2\r", "\r", "R", "1\r", " ", "\r", "Q"});
    host.on_wait = [this, inner = host.on_wait, done = false]() mutable {
        // The minute passes as the caller types the answer.
        if (!done && line.input.empty() && !pieces.empty() && pieces.front() == "2\r") {
            clock.now += 2 * kTicksAMinute;
            done = true;
        }
        inner();
    };
    EXPECT_EQ(run(), 10);
    EXPECT_TRUE(has(line.sent, "Cats or dogs?"));
    EXPECT_EQ(stored().total_votes[0], 0);
    EXPECT_TRUE(has(line.sent, "  0      0%   Dogs\n\r"));  // the results, shown to one who did not vote
}

TEST_F(BoothPoll, BoothNowFollowsTheTickClockAndNeverFallsBehindTheTimeOfDay) {
    store(pets());
    caller("John Smith", false);
    Booth b;
    booth_load(b);
    const int64_t start = booth_now();
    EXPECT_EQ(start, host.utc);
    clock.now += 10 * kTicksAMinute;
    EXPECT_EQ(booth_now(), start + 599);  // 10920 ticks are 599.9 s
    host.utc += 3600;
    EXPECT_EQ(booth_now(), host.utc);
}

// --- Who may add ---

TEST_F(BoothPoll, ACallerBelowTheAddLevelGetsOneLineAndNoQuestion) {
    store(pets());
    host.environment["QUORIX_ADD_LEVEL"] = "100";
    EXPECT_EQ(call("John Smith", 99, {"A", " ", "Q"}), 10);
    EXPECT_TRUE(
        has(line.sent, "Sorry, your security level may not add questions.\n\rPress any key to continue...\n\r"));
    EXPECT_FALSE(has(line.sent, "What is the title"));
    EXPECT_EQ(call("John Smith", 100, {"A", "\r", "Q"}), 10);
    EXPECT_TRUE(has(line.sent, "What is the title of your question?"));
    EXPECT_FALSE(has(line.sent, "Sorry, your security level"));
}

TEST_F(BoothPoll, AnAddLevelThatIsNoLevelStopsTheDoorAtStartWithItsCause) {
    for (const char* bad : {"abc", "-1", "65536", "", "1e3", " 5"}) {
        store(pets());
        host.environment["QUORIX_ADD_LEVEL"] = bad;
        host.stdout_text.clear();
        EXPECT_EQ(call("John Smith", 0, {"Q"}), 0) << bad;
        EXPECT_EQ(host.stdout_text,
                  std::string("Critical Error [Porticora]: QUORIX_ADD_LEVEL is not a security level.\n"
                              "QUORIX_ADD_LEVEL=\"") +
                      bad + "\": a number from 0 to 65535 is wanted\n\n");
    }
    for (const char* good : {"0", "65535", "00042"}) EXPECT_TRUE(booth_add_level_setting(std::string(good))) << good;
    EXPECT_EQ(booth_add_level_setting(std::nullopt), uint16_t{0});
}

// --- Several picks and changed votes ---

// The classic face offers one pick; the caller's pick is kept in quorix.ext.
TEST_F(BoothPoll, AMultiPickQuestionIsOfferedAsOnePickInTheClassicFace) {
    store(pets());
    QuestionOptions o;
    o.picks = 3;
    store_ext(with_options(pets(), 0, o));
    EXPECT_EQ(call("John Smith", 0, {"V", "1\r", "3\r", " ", "\r", "Q"}), 10);
    const BoothFile rec = stored();
    EXPECT_EQ(rec.votes[0][2], 1);
    EXPECT_EQ(rec.total_votes[0], 1);
    const BoothExt ext = stored_ext();
    const CallerPicks* mine = picks_of(ext, rec, 0, "John Smith");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->answers, answers({2}));
    EXPECT_EQ(booth_ext_find(ext, rec, 0)->voters, 1);

    // An Other answer is that caller's one pick.
    EXPECT_EQ(call("Ann One", 0, {"V", "1\r", "O\r", "Birds\r", " ", "\r", "Q"}), 10);
    const BoothFile after = stored();
    EXPECT_STREQ(after.answer[0][3], "Birds");
    EXPECT_EQ(after.votes[0][3], 1);
    EXPECT_EQ(after.total_votes[0], 2);
    EXPECT_EQ(picks_of(stored_ext(), after, 0, "Ann One")->answers, answers({3}));
    EXPECT_EQ(booth_ext_find(stored_ext(), after, 0)->voters, 2);
}

// The question closes while the caller types an Other answer: neither the
// answer nor the vote is kept.
TEST_F(BoothPoll, AnOtherAnswerToAQuestionThatClosedMeanwhileIsNotAdded) {
    store(pets());
    QuestionOptions o;
    o.closes = host.utc + 60;
    store_ext(with_options(pets(), 0, o));
    caller("John Smith", false);
    script({"V", "1\r", "O\r", "Birds\r", "\r", "Q"});
    host.on_wait = [this, inner = host.on_wait, done = false]() mutable {
        if (!done && line.input.empty() && !pieces.empty() && pieces.front() == "Birds\r") {
            clock.now += 2 * kTicksAMinute;
            done = true;
        }
        inner();
    };
    EXPECT_EQ(run(), 10);
    EXPECT_EQ(stored().answer_count[0], 3);
    EXPECT_EQ(stored().total_votes[0], 0);
}

// Two nodes at once on a 3-pick question: votes of several picks, each
// changed, each node seeing the other's, the total always the sum.
TEST_F(BoothPoll, MultiPickAndChangedVotesOnTwoNodesMoveTheCountsExactly) {
    store(pets());
    QuestionOptions o;
    o.picks = 3;
    store_ext(with_options(pets(), 0, o));
    caller("Ann One", false);
    pieces.assign(40, " ");  // a key for every results screen
    Booth ann, bob;
    node(ann, "Ann One");
    node(bob, "Bob Two");
    const auto counts = [](const BoothFile& r) {
        return std::vector<int>{r.votes[0][0], r.votes[0][1], r.votes[0][2], r.total_votes[0]};
    };

    std::strcpy(door_state.user_name, "Ann One");
    EXPECT_TRUE(booth_may_vote(ann, 0));
    EXPECT_FALSE(booth_may_change_vote(ann, 0));
    booth_cast(ann, 0, {4});     // no such answer: nothing
    booth_cast(ann, 0, {1, 1});  // twice: nothing
    EXPECT_EQ(stored().total_votes[0], 0);
    booth_cast(ann, 0, {1, 3});
    EXPECT_EQ(counts(stored()), (std::vector<int>{1, 0, 1, 2}));
    EXPECT_TRUE(booth_may_change_vote(ann, 0));
    ASSERT_NE(booth_own_picks(ann, 0), nullptr);
    EXPECT_EQ(booth_own_picks(ann, 0)->answers, answers({0, 2}));

    // Bob loaded before Ann voted: his vote goes onto hers.
    std::strcpy(door_state.user_name, "Bob Two");
    EXPECT_EQ(booth_new_topics(bob), 1);
    booth_cast(bob, 0, {2, 3});
    EXPECT_EQ(counts(stored()), (std::vector<int>{1, 1, 2, 4}));
    EXPECT_EQ(counts(bob.record), counts(stored()));
    EXPECT_EQ(booth_new_topics(bob), 0);

    std::strcpy(door_state.user_name, "Ann One");
    booth_cast(ann, 0, {2});
    EXPECT_EQ(counts(stored()), (std::vector<int>{0, 2, 1, 3}));
    EXPECT_EQ(booth_own_picks(ann, 0)->answers, answers({1}));

    // Bob's node sees Ann's change and changes his own onto it.
    std::strcpy(door_state.user_name, "Bob Two");
    booth_refresh(bob);
    EXPECT_EQ(counts(bob.record), (std::vector<int>{0, 2, 1, 3}));
    booth_cast(bob, 0, {1});
    const BoothFile after = stored();
    EXPECT_EQ(counts(after), (std::vector<int>{1, 1, 0, 2}));
    const BoothExt ext = stored_ext();
    EXPECT_EQ(booth_ext_find(ext, after, 0)->voters, 2);
    EXPECT_EQ(picks_of(ext, after, 0, "Ann One")->answers, answers({1}));
    EXPECT_EQ(picks_of(ext, after, 0, "Bob Two")->answers, answers({0}));
    EXPECT_TRUE(has(line.sent, "  1     50%   Cats\n\r  1     50%   Dogs\n\r  0      0%   Fish\n\r"));

    // Closed: no change any more.
    o.closed = true;
    ASSERT_EQ(booth_ext_update("quorix.bbs", 1000,
                               [&](const BoothFile& rec, BoothExt& e) {
                                   booth_ext_set_options(e, rec, 0, o);
                                   return std::string();
                               })
                  .status,
              StoreStatus::kSaved);
    booth_refresh(bob);
    EXPECT_FALSE(booth_may_change_vote(bob, 0));
    booth_cast(bob, 0, {2});
    EXPECT_EQ(counts(stored()), (std::vector<int>{1, 1, 0, 2}));
}

// A changed vote parked by one node and merged by another: it takes off the
// picks that node's copy holds and adds the new ones.
TEST_F(BoothPoll, AChangedVoteReplaysExactlyOntoAnotherNodesCopyAlsoFromAParkedFile) {
    BoothFile loaded = pets();
    const int ann = add_caller(loaded, "Ann One");
    booth_record_count_vote(loaded, ann, 0, 0);
    booth_record_count_vote(loaded, ann, 0, 1);
    BoothExt loaded_ext;
    ExtEntry& e = booth_ext_entry(loaded_ext, loaded, 0);
    e.options.picks = 2;
    e.voters = 1;
    e.callers.push_back({ann, "Ann One", answers({0, 1})});

    BoothJournal j;
    j.start(loaded);
    BoothFile mem = loaded;
    BoothExt mem_ext = loaded_ext;
    EXPECT_FALSE(j.change_vote(mem, ann, 0, {2}, &mem_ext));
    EXPECT_EQ(mem.votes[0][2], 1);
    EXPECT_EQ(mem.total_votes[0], 1);

    // Meanwhile on disk: a question added before it and Bob's vote for Cats.
    BoothFile disk = empty_record();
    add_question(disk, "First", "Zed", "?", {"x"});
    add_question(disk, "Pets", "Bob", "Cats or dogs?", {"Cats", "Dogs", "Fish"});
    add_caller(disk, "Bob");
    const int ann_disk = add_caller(disk, "Ann One");
    booth_record_count_vote(disk, ann_disk, 1, 0);
    booth_record_count_vote(disk, ann_disk, 1, 1);
    booth_record_count_vote(disk, 0, 1, 0);
    BoothExt disk_ext = loaded_ext;
    booth_ext_reconcile(disk_ext, disk);

    const auto parked = booth_parked_encode(j, "Ann One");
    EXPECT_EQ(parked[8], 2);  // a journal with picks is version 2
    const auto back = booth_parked_decode(parked);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->journal.entries().size(), 1u);
    EXPECT_EQ(back->journal.entries()[0].picks, std::vector<Origin>{2});
    for (const BoothJournal* journal : {static_cast<const BoothJournal*>(&j), &back->journal}) {
        BoothFile copy = disk;
        BoothExt copy_ext = disk_ext;
        const ReplayOutcome out = journal->replay(copy, "Ann One", &copy_ext);
        EXPECT_EQ(out.applied, 1);
        EXPECT_EQ(copy.votes[1][0], 1);  // Bob's stays
        EXPECT_EQ(copy.votes[1][1], 0);
        EXPECT_EQ(copy.votes[1][2], 1);
        EXPECT_EQ(copy.total_votes[1], 2);
        EXPECT_EQ(picks_of(copy_ext, copy, 1, "Ann One")->answers, answers({2}));
        EXPECT_EQ(booth_ext_find(copy_ext, copy, 1)->voters, 1);
        // Without the picks on that copy nothing is taken off: the change is left out.
        BoothFile bare = disk;
        BoothExt none;
        const ReplayOutcome left = journal->replay(bare, "Ann One", &none);
        ASSERT_EQ(left.dropped.size(), 1u);
        EXPECT_EQ(left.dropped[0].second, ReplayDrop::kPicksUnknown);
        EXPECT_EQ(std::memcmp(&bare, &disk, sizeof bare), 0);
    }
}

// Parked files of the doors before picks: still read, and still written so.
TEST_F(BoothPoll, ParkedChangesWithoutPicksStayVersionOne) {
    BoothFile loaded = pets();
    BoothJournal j;
    j.start(loaded);
    BoothFile mem = loaded;
    j.vote(mem, 0, 0, 1);
    j.delete_question(mem, 0);
    const auto v1 = booth_parked_encode(j, "Bob");
    EXPECT_EQ(v1[8], 1);
    const auto back = booth_parked_decode(v1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->journal.entries().size(), 2u);
    // A version 1 file that names a kind of version 2 is not taken.
    std::vector<uint8_t> forged = v1;
    const size_t first_kind = 8 + 2 + 1 + kNameSlot + kBoothFileSize + 2;
    forged[first_kind] = static_cast<uint8_t>(JournalEntry::Kind::kVotePicks);
    forged.resize(forged.size() - 4);
    const uint32_t sum = booth_parked_checksum(forged);
    for (int i = 0; i < 4; ++i) forged.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    EXPECT_FALSE(booth_parked_decode(forged));
}

// --- quorix.ext beside the booth ---

// quorix.bbs written without quorix.ext (a kill between the two renames, an
// older door): the picks no longer match the counts and are not trusted, so a
// change can never take off what was not counted.
TEST_F(BoothPoll, PicksThatNoLongerMatchTheCountsAreNotUsedToChangeAVote) {
    store(pets());
    QuestionOptions o;
    o.picks = 2;
    store_ext(with_options(pets(), 0, o));
    caller("Ann One", false);
    pieces.assign(10, " ");
    Booth ann;
    node(ann, "Ann One");
    booth_cast(ann, 0, {1, 2});
    ASSERT_TRUE(booth_may_change_vote(ann, 0));
    // The counts change on disk without quorix.ext: Ann's vote now seen as Fish.
    BoothFile rec = stored();
    rec.votes[0][1] = 0;
    rec.votes[0][2] = 1;
    store(rec);
    Booth again;
    node(again, "Ann One");
    EXPECT_EQ(booth_own_picks(again, 0), nullptr);
    EXPECT_FALSE(booth_may_change_vote(again, 0));
    booth_cast(again, 0, {3});
    EXPECT_EQ(stored().votes[0][2], 1);
    // The next update drops them on disk too, and says so.
    booth_save(again);
    EXPECT_TRUE(logged("no longer match quorix.bbs"));
    EXPECT_EQ(booth_ext_find(stored_ext(), stored(), 0)->callers.size(), 0u);
    EXPECT_EQ(booth_ext_options(stored_ext(), stored(), 0).picks, 2);
}

TEST_F(BoothPoll, ADamagedExtIsKeptAsideLoggedAndTheCallVotesOnTheDefaults) {
    store(pets());
    QuestionOptions o;
    o.closed = true;
    auto bytes = booth_ext_encode(with_options(pets(), 0, o));
    bytes[bytes.size() / 2] ^= 0x55;
    const std::string damaged(bytes.begin(), bytes.end());
    write_file("quorix.ext", damaged);
    EXPECT_EQ(call("John Smith", 0, {"V", "1\r", "1\r", " ", "\r", "Q"}), 10);
    EXPECT_EQ(stored().votes[0][0], 1);  // the defaults: open
    EXPECT_TRUE(logged("quorix.ext is damaged"));
    std::string copy;
    for (const auto& f : std::filesystem::directory_iterator("."))
        if (f.path().filename().string().rfind("quorix.ext.damaged-", 0) == 0) copy = f.path().string();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(read_file(copy), damaged);
    EXPECT_FALSE(has(line.sent, "damaged"));
    EXPECT_EQ(picks_of(stored_ext(), stored(), 0, "John Smith")->answers, answers({0}));
}

// A newer quorix.ext is the defaults for this door and never written over.
TEST_F(BoothPoll, ANewerExtIsLeftAloneAndTheBoothRunsOnTheDefaults) {
    store(pets());
    auto bytes = booth_ext_encode(BoothExt{});
    bytes[8] = 9;
    const std::string newer(bytes.begin(), bytes.end());
    write_file("quorix.ext", newer);
    EXPECT_EQ(call("John Smith", 0, {"V", "1\r", "1\r", " ", "\r", "Q"}), 10);
    EXPECT_EQ(stored().votes[0][0], 1);
    EXPECT_EQ(read_file("quorix.ext"), newer);
}

// The sysop deletes the first of two equal questions: its options go, and
// the second keeps its own, though it moved a slot down and is now the first.
TEST_F(BoothPoll, ADeleteInTheDoorForgetsItsQuestionsOptionsAndNoOther) {
    BoothFile rec = empty_record();
    add_question(rec, "Same", "Bob", "?", {"a", "b"});
    add_question(rec, "Same", "Bob", "?", {"a", "b"});
    add_question(rec, "Lunch", "Bob", "Soup?", {"Yes"});
    store(rec);
    BoothExt ext;
    QuestionOptions first, second, lunch;
    first.picks = 2;
    second.vote_level = 7;
    lunch.results = ResultsRule::kAlways;
    booth_ext_set_options(ext, rec, 0, first);
    booth_ext_set_options(ext, rec, 1, second);
    booth_ext_set_options(ext, rec, 2, lunch);
    store_ext(ext);
    EXPECT_EQ(call("Jane Doe", 0, {"D", "1\r", "Y", "Q"}), 10);
    const BoothFile after = stored();
    ASSERT_EQ(after.question_count, 2);
    const BoothExt now = stored_ext();
    EXPECT_EQ(booth_ext_options(now, after, 0), second);
    EXPECT_EQ(booth_ext_options(now, after, 1), lunch);
    EXPECT_EQ(now.entries.size(), 2u);
}

// Options the sysop sets while a call runs reach it at its next list.
TEST_F(BoothPoll, OptionsSetDuringACallAreSeenAtTheNextList) {
    store(pets());
    caller("John Smith", false);
    script({"V", "\r", "V", "\r", "Q"});
    host.on_wait = [this, inner = host.on_wait, done = false]() mutable {
        if (!done && line.input.empty() && pieces.size() == 3) {
            QuestionOptions o;
            o.closed = true;
            booth_ext_update("quorix.bbs", 1000, [&](const BoothFile& rec, BoothExt& e) {
                booth_ext_set_options(e, rec, 0, o);
                return std::string();
            });
            done = true;
        }
        inner();
    };
    EXPECT_EQ(run(), 10);
    const size_t first = line.sent.find("    1.) Pets");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(line.sent.find("    1.) Pets", first + 1), std::string::npos);
    EXPECT_TRUE(has(line.sent, "No Topics to choose from."));
}
