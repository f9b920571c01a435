// The booth record: taking in damaged files, deleting questions, percentages,
// and replaying a call's journal onto a file that another node changed.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

#include "booth/booth.h"
#include "tests/booth/booth_fixture.h"

using namespace booth_testing;

namespace {

// Everything that is significant in a record, as text: what two records must
// agree on when only insignificant bytes may differ.
std::string significant(const BoothFile& r) {
    std::ostringstream out;
    out << "questions " << r.question_count << "\n";
    // Only questions below question_count and answers below answer_count are written out, so a
    // slot left behind by a delete (slot 19 still holding "T19" in the delete test) cannot make
    // two records differ.
    for (int q = 0; q < r.question_count; ++q) {
        out << q << " [" << r.title[q] << "] [" << r.creator[q] << "] [" << r.question[q] << "] total "
            << r.total_votes[q] << "\n";
        for (int j = 0; j < r.answer_count[q]; ++j) out << "  " << r.votes[q][j] << " [" << r.answer[q][j] << "]\n";
    }
    out << "callers " << r.caller_count << "\n";
    for (int u = 0; u < r.caller_count; ++u) {
        out << " [" << r.caller_name[u] << "] ";
        // The cast prints each voted flag as a number, so one caller's line reads like "010" for
        // three questions.
        for (int q = 0; q < r.question_count; ++q) out << int(r.voted[u][q]);
        out << "\n";
    }
    return out.str();
}

// What a node does to its copy in memory, recorded as the booth records it.
struct Node {
    BoothFile mem;
    BoothJournal journal;
    int row = -1;
    std::string name;

    // journal.start takes the loaded copy as the base that every later change is recorded against,
    // so it must come before any change to mem. A caller missing from that copy is added to mem
    // directly, not through the journal; the replay finds or adds the caller on disk by the name
    // it is given, as Cyd ends up in row 2 in TwoNodesKeepEachOthersQuestionsAndVotes.
    Node(const BoothFile& loaded, const char* who) : mem(loaded), name(who) {
        journal.start(loaded);
        row = booth_record_find_caller(mem, who);
        if (row < 0) row = booth_record_add_caller(mem, who);
    }
    // A new question goes in at slot question_count, so the count read before the add is the slot
    // returned; -1 means the table was full and nothing was recorded.
    int add(const char* title, std::initializer_list<const char*> answers) {
        if (mem.question_count >= kMaxQuestions) return -1;
        const int n = mem.question_count;
        journal.add_question(mem, title, name, std::string(title) + "?", {answers.begin(), answers.end()});
        return n;
    }
    // Like add: the new answer's slot is the answer count before the change, or -1 when the
    // question already has kMaxAnswers answers.
    int other(int q, const char* text) {
        if (mem.answer_count[q] >= kMaxAnswers) return -1;
        const int j = mem.answer_count[q];
        journal.add_answer(mem, q, text);
        return j;
    }
    // A second vote by this node on the same question is not recorded at all, and neither is any
    // vote when the caller could get no row.
    void vote(int q, int j) {
        if (row < 0 || mem.voted[row][q]) return;
        journal.vote(mem, row, q, j);
    }
    void remove(int q) { journal.delete_question(mem, q); }
    // This node's save onto what is on disk now.
    ReplayOutcome save_onto(BoothFile& disk) const { return journal.replay(disk, name.c_str()); }
};

// Three questions and two callers: Ann (row 0) voted Cats and Bob (row 1) voted Dogs on Pets, so
// Pets has a total of 2 and Colour and Food have none.
BoothFile sample() {
    BoothFile rec = empty_record();
    add_question(rec, "Colour", "Ann", "Best colour?", {"Red", "Blue"});
    add_question(rec, "Pets", "Bob", "Cats or dogs?", {"Cats", "Dogs", "Neither"});
    add_question(rec, "Food", "Ann", "Pizza?", {"Yes", "No"});
    add_caller(rec, "Ann");
    add_caller(rec, "Bob");
    booth_record_count_vote(rec, 0, 1, 0);
    booth_record_count_vote(rec, 1, 1, 1);
    return rec;
}

}  // namespace

TEST(BoothRecord, ShortFileLeavesTheRestZero) {
    BoothFile full = sample();
    // The cut keeps the question count and the first titles but not the caller count or
    // answer_count[0], which the expectations below show lie past byte 1000.
    std::string bytes = record_bytes(full).substr(0, 1000);
    BoothFile rec;
    booth_record_from_bytes(rec, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_EQ(rec.question_count, 3);
    EXPECT_STREQ(rec.title[1], "Pets");
    EXPECT_EQ(rec.caller_count, 0);
    EXPECT_EQ(rec.answer_count[0], 0);
    // Every byte that was not read must come out zero, and not be left holding whatever rec held
    // before.
    EXPECT_EQ(record_bytes(rec).substr(1000), std::string(kBoothFileSize - 1000, '\0'));
}

// The counts the record must hold after sanitising one kind of damage.
struct DamageCase {
    const char* name;
    void (*damage)(BoothFile&);
    int question_count, answer_count0, caller_count;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedRecord : public ::testing::TestWithParam<DamageCase> {};

// Each damaged count is clamped into its range (questions and answers 0 to 20, callers 0 to 200),
// and every text slot must hold its end byte inside the slot.
TEST_P(DamagedRecord, CountsAreClampedAndTextsEnded) {
    BoothFile rec = sample();
    GetParam().damage(rec);
    booth_record_sanitise(rec);
    EXPECT_EQ(rec.question_count, GetParam().question_count);
    EXPECT_EQ(rec.answer_count[0], GetParam().answer_count0);
    EXPECT_EQ(rec.caller_count, GetParam().caller_count);
    for (int q = 0; q < kMaxQuestions; ++q) {
        EXPECT_LT(strnlen(rec.title[q], kTextSlot), size_t(kTextSlot));
        EXPECT_LT(strnlen(rec.creator[q], kNameSlot), size_t(kNameSlot));
        for (int j = 0; j < kMaxAnswers; ++j) EXPECT_LT(strnlen(rec.answer[q][j], kTextSlot), size_t(kTextSlot));
    }
    for (int u = 0; u < kMaxCallers; ++u) EXPECT_LT(strnlen(rec.caller_name[u], kNameSlot), size_t(kNameSlot));
}

// Only the damaged count moves. The others stay at sample's 3 questions, 2 answers on question 0
// and 2 callers; for example 25 questions becomes 20 and -3 becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Booth, DamagedRecord,
    ::testing::Values(DamageCase{"QuestionsAbove20", [](BoothFile& r) { r.question_count = 25; }, 20, 2, 2},
                      DamageCase{"QuestionsNegative", [](BoothFile& r) { r.question_count = -3; }, 0, 2, 2},
                      DamageCase{"AnswersAbove20", [](BoothFile& r) { r.answer_count[0] = 32767; }, 3, 20, 2},
                      DamageCase{"AnswersNegative", [](BoothFile& r) { r.answer_count[0] = -32768; }, 3, 0, 2},
                      DamageCase{"CallersAbove200", [](BoothFile& r) { r.caller_count = 201; }, 3, 2, 200},
                      DamageCase{"CallersNegative", [](BoothFile& r) { r.caller_count = -1; }, 3, 2, 0},
                      DamageCase{"TextsWithoutEnd",
                                 [](BoothFile& r) {
                                     // Every text slot filled to the brim with no end byte, while
                                     // the counts stay untouched.
                                     std::memset(r.title, 'T', sizeof r.title);
                                     std::memset(r.creator, 'C', sizeof r.creator);
                                     std::memset(r.answer, 'A', sizeof r.answer);
                                     std::memset(r.caller_name, 'N', sizeof r.caller_name);
                                 },
                                 3, 2, 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A full slot loses its last character to the end byte, leaving 59 'x'.
TEST(BoothRecord, TextSlotThatIsFullKeepsItsFirst59Characters) {
    BoothFile rec = sample();
    std::memset(rec.title[0], 'x', kTextSlot);
    booth_record_sanitise(rec);
    EXPECT_EQ(std::string(rec.title[0]), std::string(59, 'x'));
    // A slot that has its NUL keeps every byte, the ones behind the NUL too.
    std::strcpy(rec.title[1], "ab");
    // Sanitising ends only the texts that have no end byte; it does not clear what follows an
    // existing one.
    rec.title[1][10] = 'z';
    booth_record_sanitise(rec);
    EXPECT_EQ(rec.title[1][10], 'z');
}

// Twenty questions, the most a record holds, so the move reaches the very last slot.
TEST(BoothRecord, DeletingQuestionZeroOfTwentyMovesEveryArrayAndFlag) {
    BoothFile rec = empty_record();
    for (int q = 0; q < 20; ++q) {
        std::string t = "T" + std::to_string(q);
        add_question(rec, t.c_str(), ("C" + std::to_string(q)).c_str(), ("Q" + std::to_string(q)).c_str(), {"a", "b"});
    }
    add_caller(rec, "Ann");
    add_caller(rec, "Bob");
    // Ann's vote on old question 1 becomes question 0 after the delete, and her flag for the next
    // slot comes from old question 2, where she did not vote.
    booth_record_count_vote(rec, 0, 1, 1);   // Ann on old question 2
    // Bob's flag on the last question must move down to slot 18.
    booth_record_count_vote(rec, 1, 19, 0);  // Bob on old question 20
    const BoothFile before = rec;
    booth_record_delete(rec, 0);
    EXPECT_EQ(rec.question_count, 19);
    for (int q = 0; q < 19; ++q) {
        EXPECT_STREQ(rec.title[q], before.title[q + 1]);
        EXPECT_STREQ(rec.creator[q], before.creator[q + 1]);
        EXPECT_STREQ(rec.question[q], before.question[q + 1]);
        EXPECT_EQ(rec.total_votes[q], before.total_votes[q + 1]);
        EXPECT_EQ(rec.votes[q][1], before.votes[q + 1][1]);
    }
    EXPECT_EQ(rec.voted[0][0], 1);
    EXPECT_EQ(rec.voted[0][1], 0);
    EXPECT_EQ(rec.voted[1][18], 1);
    // Slot 19 keeps what it held; it is no longer in use.
    EXPECT_STREQ(rec.title[19], "T19");
    // The stale slot 19 must not break the record's rules, since it lies beyond the count.
    EXPECT_EQ(invariant_faults(rec), "");
}

// With nothing after the last question to move, the delete changes nothing but the count.
TEST(BoothRecord, DeletingTheLastQuestionOnlyLowersTheCount) {
    BoothFile rec = sample();
    const std::string before = record_bytes(rec);
    booth_record_delete(rec, 2);
    std::string after = record_bytes(rec);
    EXPECT_EQ(rec.question_count, 2);
    // Putting back byte 0, which holds the changed count, must make the two records equal byte for
    // byte, the deleted slot included.
    after[0] = before[0];
    EXPECT_EQ(after, before);
}

// Integer division rounds down: 3 of 7 is 42.86 and gives 42, and 2 of 3 gives 66. A total of 0
// gives 0 even with 5 votes, instead of dividing by zero.
TEST(BoothRecord, PercentagesRoundDownAndZeroTotalGivesZero) {
    struct {
        int votes, total, percent;
    } table[] = {{3, 7, 42}, {1, 3, 33}, {2, 3, 66}, {1, 1, 100}, {0, 0, 0}, {5, 0, 0}, {200, 200, 100}};
    for (auto c : table) EXPECT_EQ(booth_percent(c.votes, c.total), c.percent) << c.votes << "/" << c.total;
}

// At 32767 a further vote leaves both counters unchanged instead of wrapping, yet the caller is
// still marked as having voted.
TEST(BoothRecord, CountersStopAtTheirLimitInADamagedFile) {
    BoothFile rec = sample();
    rec.total_votes[0] = 32767;
    rec.votes[0][0] = 32767;
    booth_record_count_vote(rec, 0, 0, 0);
    EXPECT_EQ(rec.total_votes[0], 32767);
    EXPECT_EQ(rec.votes[0][0], 32767);
    EXPECT_EQ(rec.voted[0][0], 1);
}

// --- Replaying a call's changes ---

TEST(BoothJournal, ReplayOntoTheLoadedFileGivesWhatTheCallSaw) {
    // 200 rounds of 12 random steps each. Cases 2 and 3 both vote, so votes come twice as often as
    // the other kinds of change. Every third round uses a caller who is not yet in the record, so
    // the replay must add the row.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        BoothFile loaded = sample();
        Node node(loaded, round % 3 == 0 ? "Newcomer" : "Bob");
        for (int step = 0; step < 12; ++step) {
            const int qc = node.mem.question_count;
            switch (rng() % 5) {
                case 0:
                    node.add(("Q" + std::to_string(step)).c_str(), {"x", "y"});
                    break;
                case 1:
                    if (qc > 0) node.other(int(rng() % qc), ("o" + std::to_string(step)).c_str());
                    break;
                case 2:
                case 3:
                    if (qc > 0) {
                        const int q = int(rng() % qc);
                        if (node.mem.answer_count[q] > 0) node.vote(q, int(rng() % node.mem.answer_count[q]));
                    }
                    break;
                case 4:
                    if (qc > 0) node.remove(int(rng() % qc));
                    break;
            }
        }
        // With no other node in between, the replay must rebuild exactly the call's own copy. The
        // two are compared by their significant text, since unused slots may differ.
        BoothFile disk = loaded;
        node.save_onto(disk);
        ASSERT_EQ(significant(disk), significant(node.mem)) << "round " << round;
        ASSERT_EQ(invariant_faults(disk), "");
    }
}

// Both nodes load the same file and neither sees the other's work until each save replays onto the
// file the other left.
TEST(BoothJournal, TwoNodesKeepEachOthersQuestionsAndVotes) {
    const BoothFile loaded = sample();
    Node a(loaded, "Ann"), c(loaded, "Cyd");
    a.vote(0, 1);
    const int qa = a.add("Ann's", {"p", "q"});
    a.vote(qa, 1);
    c.vote(0, 0);
    c.vote(1, 2);
    // In Cyd's copy this question is slot 3, but Ann's save takes slot 3 on disk first, so the
    // replay must place it, its Other answer and its vote at slot 4.
    const int qc = c.add("Cyd's", {"r"});
    const int oc = c.other(qc, "s");
    c.vote(qc, oc);

    BoothFile disk = loaded;
    a.save_onto(disk);
    c.save_onto(disk);
    EXPECT_EQ(invariant_faults(disk), "");
    ASSERT_EQ(disk.question_count, 5);
    EXPECT_STREQ(disk.title[3], "Ann's");
    EXPECT_STREQ(disk.title[4], "Cyd's");
    EXPECT_EQ(disk.votes[0][0], 1);
    EXPECT_EQ(disk.votes[0][1], 1);
    EXPECT_EQ(disk.votes[1][2], 1);
    // Pets had 2 votes; Cyd's vote for Neither makes 3, while Ann, who had already voted on Pets,
    // added none.
    EXPECT_EQ(disk.total_votes[1], 3);
    EXPECT_EQ(disk.votes[3][1], 1);
    EXPECT_EQ(disk.answer_count[4], 2);
    EXPECT_EQ(disk.votes[4][1], 1);
    EXPECT_EQ(disk.caller_count, 3);
    EXPECT_STREQ(disk.caller_name[2], "Cyd");
}

TEST(BoothJournal, ChangesThatNoLongerApplyAreDropped) {
    const BoothFile loaded = sample();

    // The sysop on one node deletes "Colour"; a caller on another voted on it
    // and on "Food", which moves to slot 1 on disk.
    Node sysop(loaded, "Jane Doe"), voter(loaded, "Cyd");
    // Slot 0 is Colour. Voter's vote on it must be dropped, and the vote on Food (slot 2 when
    // loaded) must follow Food to slot 1.
    sysop.remove(0);
    voter.vote(0, 0);
    voter.vote(2, 1);
    BoothFile disk = loaded;
    sysop.save_onto(disk);
    voter.save_onto(disk);
    EXPECT_EQ(invariant_faults(disk), "");
    ASSERT_EQ(disk.question_count, 2);
    EXPECT_STREQ(disk.title[1], "Food");
    EXPECT_EQ(disk.votes[1][1], 1);
    EXPECT_EQ(disk.total_votes[1], 1);

    // A delete of a question already deleted elsewhere deletes nothing else.
    Node sysop2(loaded, "Jane Doe");
    // Slot 0 of the loaded copy is Colour, which is already gone. The replay must not take slot 0
    // on disk, where Pets now sits, for it.
    sysop2.remove(0);
    sysop2.save_onto(disk);
    EXPECT_EQ(disk.question_count, 2);
    EXPECT_STREQ(disk.title[0], "Pets");
}

TEST(BoothJournal, AFullBoothOrCallerTableDropsTheChangesThatNeedRoom) {
    BoothFile loaded = sample();
    // Sixteen questions on top of sample's three make 19, leaving room for exactly one more.
    for (int q = 3; q < 19; ++q) add_question(loaded, ("F" + std::to_string(q)).c_str(), "Ann", "?", {"a"});
    Node a(loaded, "Ann"), b(loaded, "Bob");
    const int qa = a.add("Twentieth", {"a"});
    const int qb = b.add("Also twentieth", {"b"});
    b.vote(qb, 0);
    // qa - 1 is question 18, which has one answer, so this Other answer takes answer slot 1, and
    // it still fits on disk.
    const int ob = b.other(qa - 1, "late answer");
    b.vote(qa - 1, ob);
    a.vote(qa, 0);
    BoothFile disk = loaded;
    // Ann saves first and takes slot 19. Bob's added question then finds the table full and is
    // dropped together with his vote on it.
    a.save_onto(disk);
    b.save_onto(disk);
    EXPECT_EQ(disk.question_count, 20);
    EXPECT_STREQ(disk.title[19], "Twentieth");
    EXPECT_EQ(disk.total_votes[19], 1);  // Ann's vote only; Bob's question never arrived
    EXPECT_EQ(disk.answer_count[18], 2);
    EXPECT_EQ(disk.votes[18][1], 1);
    EXPECT_EQ(invariant_faults(disk), "");

    // A caller table that filled up meanwhile: the newcomer's votes go nowhere.
    BoothFile callers = sample();
    Node late(callers, "Late");
    late.vote(0, 0);
    BoothFile full = callers;
    // Fills the caller table to kMaxCallers, 200 rows, after Late's node loaded the file.
    for (int u = full.caller_count; u < kMaxCallers; ++u) add_caller(full, ("U" + std::to_string(u)).c_str());
    late.save_onto(full);
    EXPECT_EQ(full.caller_count, 200);
    EXPECT_EQ(booth_record_find_caller(full, "Late"), -1);
    EXPECT_EQ(full.total_votes[0], 0);
    EXPECT_EQ(invariant_faults(full), "");
}

// What a replay leaves out it says, and why: the caller is told and the log
// gets it, instead of a save that reports success for a change it dropped.
TEST(BoothJournal, AReplayTellsWhatItLeftOutAndWhy) {
    using K = JournalEntry::Kind;
    using D = ReplayDrop;
    BoothFile loaded = sample();
    // 19 questions again, with room for one more question.
    for (int q = 3; q < 19; ++q) add_question(loaded, ("F" + std::to_string(q)).c_str(), "Ann", "?", {"a"});
    // Eighteen more answers bring question 18 to 19, one short of full, so one answer saved by
    // another node fills it.
    for (int j = 1; j < 19; ++j) booth_copy_text(loaded.answer[18][loaded.answer_count[18]++], "more");
    struct Case {
        const char* name;
        std::function<void(Node&)> act;             // what the call did
        std::function<void(BoothFile&)> meanwhile;  // what another node saved before it
        std::vector<std::pair<K, D>> dropped;
        bool row_missing;
    };
    const std::vector<Case> cases = {
        {"twentieth question taken",
         [](Node& n) { n.vote(n.add("Mine", {"x"}), 0); },
         [](BoothFile& d) { add_question(d, "Theirs", "Bob", "?", {"y"}); },
         {{K::kAddQuestion, D::kQuestionsFull}, {K::kVote, D::kQuestionsFull}},
         false},
        {"twentieth answer taken",
         [](Node& n) { n.vote(18, n.other(18, "mine")); },
         [](BoothFile& d) { booth_copy_text(d.answer[18][d.answer_count[18]++], "theirs"); },
         {{K::kAddAnswer, D::kAnswersFull}, {K::kVote, D::kAnswersFull}},
         false},
        {"last caller row taken",
         [](Node& n) { n.vote(0, 0); },
         [](BoothFile& d) {
             // Takes every remaining caller row, so Cyd, who is new to the file, finds none.
             for (int u = d.caller_count; u < kMaxCallers; ++u) add_caller(d, ("U" + std::to_string(u)).c_str());
         },
         {{K::kVote, D::kNoRow}},
         true},
        {"question deleted",
         [](Node& n) { n.vote(2, 0); },
         [](BoothFile& d) { booth_record_delete(d, 2); },
         {{K::kVote, D::kQuestionGone}},
         false},
        {"all fits", [](Node& n) { n.vote(2, 0); }, [](BoothFile&) {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node n(loaded, "Cyd");
        c.act(n);
        BoothFile disk = loaded;
        c.meanwhile(disk);
        const ReplayOutcome out = n.save_onto(disk);
        // Each dropped change is listed with its kind and cause, in order; a vote on something
        // that never arrived is dropped for the same cause.
        EXPECT_EQ(out.dropped, c.dropped);
        EXPECT_EQ(out.row_missing, c.row_missing);
        // Each journal entry is either applied or listed as dropped, never both and never neither.
        EXPECT_EQ(out.applied, static_cast<int>(n.journal.entries().size() - c.dropped.size()));
        EXPECT_EQ(invariant_faults(disk), "");
    }
}

TEST(BoothJournal, OneCallerOnTwoNodesVotesOnce) {
    const BoothFile loaded = sample();
    // Both nodes act for the same caller name. The second replay finds Ann's row already marked
    // for question 0, so only the first save's vote counts.
    Node one(loaded, "Ann"), two(loaded, "Ann");
    one.vote(0, 0);
    two.vote(0, 1);
    BoothFile disk = loaded;
    one.save_onto(disk);
    two.save_onto(disk);
    EXPECT_EQ(disk.total_votes[0], 1);
    EXPECT_EQ(disk.votes[0][0], 1);
    EXPECT_EQ(invariant_faults(disk), "");
}

// Two identical questions can only be told apart by order, so a vote on the second must land on
// the second and leave the first without votes.
TEST(BoothJournal, EqualQuestionsAreMatchedInTheirOrder) {
    BoothFile loaded = empty_record();
    add_question(loaded, "Same", "Ann", "Same?", {"a", "b"});
    add_question(loaded, "Same", "Ann", "Same?", {"a", "b"});
    Node n(loaded, "Bob");
    n.vote(1, 1);
    BoothFile disk = loaded;
    n.save_onto(disk);
    EXPECT_EQ(disk.votes[1][1], 1);
    EXPECT_EQ(disk.total_votes[0], 0);
}
