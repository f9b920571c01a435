// Shared questions: the section's bytes both ways (damage gives nothing), and
// three boards exchanging their states as the forms travel, which must
// converge on the sums of what each board's callers did whatever the mail
// does: duplicates, reordering, a lost message, answers added on two boards at
// once, the owner's close and delete, and a board's own vector taken from its
// record.
#include "booth/shared_polls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/booth_records.h"

using booth_records::add_question;
using booth_records::empty_record;

namespace {

FtnAddress addr(uint16_t node) {
    return FtnAddress{1, 1, node, 0};
}

struct Board {
    BoothFile rec = empty_record();
    BoothExt ext;
    explicit Board(uint16_t node) {
        SharedState st;
        st.address = addr(node);
        shared_to_ext(ext, st);
    }
    SharedState state() const {
        std::string why;
        auto st = shared_from_ext(ext, &why);
        EXPECT_TRUE(st) << why;
        return st ? *st : SharedState{};
    }
    // Callers' votes: n votes for answer j of question q, each by a new caller.
    void vote(int q, int j, int n) {
        for (int k = 0; k < n; ++k) {
            const std::string name = "C" + std::to_string(rec.caller_count);
            const int u = booth_record_add_caller(rec, name.c_str());
            booth_record_count_vote(rec, u, q, j);
            booth_ext_entry(ext, rec, q).callers.push_back({u, name, {static_cast<uint8_t>(j)}});
        }
    }
    std::vector<std::string> post(bool all = false) {
        SharedState st = state();
        SharedMerge m(rec, ext, st);
        m.finish();
        std::vector<std::string> out;
        for (const PollForm& f : m.post(all)) {
            auto text = poll_form_encode(f);
            EXPECT_TRUE(text);
            out.push_back(*text);
        }
        shared_to_ext(ext, st);
        return out;
    }
    SharedOutcome read(const std::vector<std::string>& texts) {
        SharedState st = state();
        SharedMerge m(rec, ext, st);
        for (const std::string& t : texts) {
            std::string why;
            auto f = poll_form_parse(t, &why);
            EXPECT_TRUE(f) << why;
            if (f) m.merge(*f, f->from, "msg");
        }
        SharedOutcome o = m.finish();
        shared_to_ext(ext, st);
        booth_ext_reconcile(ext, rec);
        return o;
    }
    // "Answer=count ..." of the question titled title.
    std::string counts(const std::string& title) const {
        const int q = booth_records::find_title(rec, title);
        if (q < 0) return "(none)";
        std::string s;
        for (int j = 0; j < rec.answer_count[q]; ++j)
            s += std::string(j ? " " : "") + rec.answer[q][j] + "=" + std::to_string(rec.votes[q][j]);
        return s + " total=" + std::to_string(rec.total_votes[q]);
    }
};

// Everyone posts, then everyone reads everything the others posted.
void exchange(std::vector<Board*> boards, bool all = false) {
    std::vector<std::vector<std::string>> posts;
    for (Board* b : boards) posts.push_back(b->post(all));
    for (size_t i = 0; i < boards.size(); ++i) {
        std::vector<std::string> in;
        for (size_t k = 0; k < boards.size(); ++k)
            if (k != i) in.insert(in.end(), posts[k].begin(), posts[k].end());
        boards[i]->read(in);
    }
}

struct Three : ::testing::Test {
    Board hub{1}, two{2}, three{3};
    void SetUp() override {
        add_question(hub.rec, "Pizza", "Ann", "What goes on top?", {"Cheese", "Ham", "Olives"});
        SharedState st = hub.state();
        ASSERT_EQ(shared_share(st, hub.rec, 0), "");
        shared_to_ext(hub.ext, st);
        exchange({&hub, &two, &three});
    }
    std::vector<Board*> all() { return {&hub, &two, &three}; }
};

}  // namespace

TEST(SharedSection, EveryFieldReadsBackAndDamageGivesNothing) {
    SharedState st;
    st.address = FtnAddress{2, 5020, 77, 3};
    st.next_serial = 9;
    st.msgbase = "/srv/ftn/msg/quorix";
    st.last_read = 41;
    st.refused = 2;
    SharedQuestion sq;
    sq.owner = FtnAddress{1, 1, 1, 0};
    sq.serial = 7;
    sq.key = {"Pizza", "Ann", "Top?", 1};
    sq.placed = sq.closed = sq.owner_known = true;
    sq.picks = 3;
    sq.closes = 1800000000;
    sq.results = ResultsRule::kAfterClose;
    sq.base = 2;
    sq.next_sequence = 12;
    sq.posted = 0xdeadbeef;
    sq.waiting = {"Anchovies"};
    sq.vectors = {{FtnAddress{1, 1, 1, 0}, 5, 4, {{"Cheese", 3}, {"Ham", 1}}}, {FtnAddress{1, 1, 3, 0}, 2, 0, {}}};
    st.questions.push_back(sq);
    const std::vector<uint8_t> bytes = shared_encode(st);
    std::string why;
    auto back = shared_decode(bytes, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, st);

    // Cut anywhere, or one byte more: nothing, with a reason.
    for (size_t n = 0; n < bytes.size(); ++n) {
        why.clear();
        EXPECT_FALSE(shared_decode(std::span(bytes.data(), n), &why)) << n;
        EXPECT_FALSE(why.empty());
    }
    auto extra = bytes;
    extra.push_back(0);
    EXPECT_FALSE(shared_decode(extra, &why));
    EXPECT_NE(why.find("left over"), std::string::npos);

    struct Case {
        const char* what;
        void (*spoil)(SharedState&);
        const char* why;
    };
    const Case cases[] = {
        {"a vector of this board", [](SharedState& s) { s.questions[0].vectors[0].from = *s.address; }, "own"},
        {"vectors out of order",
         [](SharedState& s) { std::swap(s.questions[0].vectors[0], s.questions[0].vectors[1]); }, "order"},
        {"an answer twice", [](SharedState& s) { s.questions[0].vectors[0].votes[1].answer = "CHEESE"; }, "twice"},
        {"a question twice", [](SharedState& s) { s.questions.push_back(s.questions[0]); }, "twice"},
        {"a count beyond the form's", [](SharedState& s) { s.questions[0].vectors[0].votes[0].count = 1000001; },
         "count"},
        {"serial 0", [](SharedState& s) { s.questions[0].serial = 0; }, "serial"},
    };
    for (const Case& c : cases) {
        SharedState bad = st;
        c.spoil(bad);
        why.clear();
        EXPECT_FALSE(shared_decode(shared_encode(bad), &why)) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
    std::vector<uint8_t> newer = bytes;
    newer[0] = 2;
    EXPECT_FALSE(shared_decode(newer, &why));

    // In quorix.ext: its own section, beside a later door's, kept in tag order.
    BoothExt ext;
    ext.others.push_back({9, {1, 2}});
    shared_to_ext(ext, st);
    ASSERT_EQ(ext.others.size(), 2u);
    EXPECT_EQ(ext.others[0].tag, kExtSharedTag);
    auto round = booth_ext_decode(booth_ext_encode(ext));
    ASSERT_TRUE(round.ext) << round.why;
    auto again = shared_from_ext(*round.ext, &why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(*again, st);
}

TEST_F(Three, ConvergesOnTheSumsWhateverTheMailDoes) {
    EXPECT_EQ(two.counts("Pizza"), "Cheese=0 Ham=0 Olives=0 total=0");
    hub.vote(0, 0, 2);
    two.vote(0, 1, 3);
    three.vote(0, 2, 1);
    three.vote(0, 0, 1);
    const auto from_two = two.post();
    ASSERT_EQ(from_two.size(), 1u);
    exchange(all(), true);  // every state again, under new sequences
    for (Board* b : all()) EXPECT_EQ(b->counts("Pizza"), "Cheese=3 Ham=3 Olives=1 total=7");

    // The same message again, and an older one after a newer: nothing changes.
    two.vote(0, 0, 1);
    const auto newer = two.post();
    for (Board* b : {&hub, &three}) {
        b->read(newer);
        const SharedOutcome o = b->read({newer[0], from_two[0]});
        EXPECT_EQ(o.applied, 0);
        EXPECT_EQ(o.old, 2);
        EXPECT_EQ(b->counts("Pizza"), "Cheese=4 Ham=3 Olives=1 total=8");
    }

    // A lost message is healed by the next one from the same board.
    three.vote(0, 1, 2);
    (void)three.post();  // lost on the way
    three.vote(0, 1, 1);
    exchange(all());
    for (Board* b : all()) EXPECT_EQ(b->counts("Pizza"), "Cheese=4 Ham=6 Olives=1 total=11");

    // The board's own vector is its record less the others': a local vote
    // after a merge is one more of its own, and nobody counts it twice.
    hub.vote(0, 2, 1);
    exchange(all(), true);
    exchange(all(), true);
    for (Board* b : all()) EXPECT_EQ(b->counts("Pizza"), "Cheese=4 Ham=6 Olives=2 total=12");
    // Each board's voters are its own callers', from its caller table.
    const SharedState seen = three.state();
    const auto& vectors = seen.questions[0].vectors;
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[0].voters, 3u);  // the hub's 3 callers
    EXPECT_EQ(vectors[1].voters, 4u);  // spoke 2's 4 callers
}

TEST_F(Three, OtherAnswersOnTwoBoardsAtOnceEndInOneOrder) {
    // Added as Other on two boards (one twice, in other letters) before any mail.
    auto other = [](Board& b, const char* text, int n) {
        const int q = 0;
        booth_copy_text(b.rec.answer[q][b.rec.answer_count[q]], text);
        ++b.rec.answer_count[q];
        b.vote(q, b.rec.answer_count[q] - 1, n);
    };
    other(three, "Pineapple", 2);
    other(two, "Anchovies", 1);
    other(two, "PINEAPPLE", 1);
    // Mail in different orders on different boards.
    const auto p2 = two.post(), p3 = three.post();
    hub.read({p3[0], p2[0]});
    three.read(p2);
    two.read(p3);
    exchange(all());
    for (Board* b : all())
        EXPECT_EQ(b->counts("Pizza"), "Cheese=0 Ham=0 Olives=0 Anchovies=1 PINEAPPLE=3 total=4")
            << b->state().address->node;
    // The callers' picks in quorix.ext followed their answers to their new places.
    const ExtEntry* e = booth_ext_find(two.ext, two.rec, 0);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->callers.size(), 2u);
    EXPECT_EQ(e->callers[0].answers, std::vector<uint8_t>{3});  // Anchovies
    EXPECT_EQ(e->callers[1].answers, std::vector<uint8_t>{4});  // PINEAPPLE
}

TEST_F(Three, ClosingAndDeletingAreTheOwners) {
    // A spoke closes: undone at its next pass, the others never take it.
    booth_ext_set_options(two.ext, two.rec, 0, QuestionOptions{1, kExtNever, true, ResultsRule::kAfterVote, 0});
    exchange(all());
    for (Board* b : all()) EXPECT_FALSE(booth_ext_options(b->ext, b->rec, 0).closed);

    // The owner closes: every board, for good (a later open is not taken).
    QuestionOptions closed{2, 1800000000, true, ResultsRule::kAfterClose, 0};
    booth_ext_set_options(hub.ext, hub.rec, 0, closed);
    exchange(all());
    for (Board* b : {&two, &three}) EXPECT_EQ(booth_ext_options(b->ext, b->rec, 0), closed);
    booth_ext_set_options(hub.ext, hub.rec, 0, QuestionOptions{});
    exchange(all());
    for (Board* b : {&two, &three}) EXPECT_TRUE(booth_ext_options(b->ext, b->rec, 0).closed);

    // The owner deletes: gone everywhere, and no later message brings it back.
    const auto before = two.post(true);
    booth_record_delete(hub.rec, 0);
    exchange(all());
    for (Board* b : all()) EXPECT_EQ(b->rec.question_count, 0);
    three.read(before);
    EXPECT_EQ(three.rec.question_count, 0);
    EXPECT_TRUE(three.state().questions[0].deleted);
}

TEST_F(Three, WhatHasNoRoomWaitsAndNothingIsDropped) {
    // The question is full on spoke 3; spoke 2 adds a 4th answer... up to 20 on
    // the hub, and one more on spoke 2.
    for (int k = 3; k < kMaxAnswers; ++k) {
        const std::string t = "A" + std::to_string(k);
        booth_copy_text(hub.rec.answer[0][k], t.c_str());
    }
    hub.rec.answer_count[0] = kMaxAnswers;
    booth_copy_text(two.rec.answer[0][3], "Extra");
    two.rec.answer_count[0] = 4;
    two.vote(0, 3, 1);
    exchange(all());
    exchange(all());
    SharedState st = hub.state();
    EXPECT_EQ(st.questions[0].waiting, std::vector<std::string>{"Extra"});
    EXPECT_NE(shared_status_text(st, hub.rec).find("waits: answer \"Extra\""), std::string::npos);

    // A board with its 20 questions keeps an arriving one waiting.
    Board full(4);
    for (int q = 0; q < kMaxQuestions; ++q) add_question(full.rec, ("T" + std::to_string(q)).c_str(), "X", "Q", {"a"});
    const SharedOutcome o = full.read(hub.post(true));
    EXPECT_EQ(o.added, 0);
    EXPECT_NE(shared_status_text(full.state(), full.rec).find("waits for a question slot"), std::string::npos);
}

TEST(SharedMergeInput, HostileMessagesAreRefusedWhole) {
    Board b(2);
    add_question(b.rec, "Mine", "Me", "?", {"Y"});
    SharedState st = b.state();
    ASSERT_EQ(shared_share(st, b.rec, 0), "");
    shared_to_ext(b.ext, st);
    const BoothFile before = b.rec;

    PollForm f;
    f.key_origin = addr(2);
    f.key_serial = 1;
    f.from = addr(3);
    f.sequence = 1;
    f.title = "Mine";
    f.creator = "Me";
    f.question = "?";
    f.votes = {{"Y", 100}};
    PollForm forged = f;
    forged.title = "Other text";  // claims our question with other texts
    PollForm unknown = f;
    unknown.key_serial = 99;  // a question of ours we never shared
    SharedState s2 = b.state();
    SharedMerge m(b.rec, b.ext, s2);
    m.merge(forged, forged.from, "1.msg");
    m.merge(unknown, unknown.from, "2.msg");
    m.merge(f, addr(4), "3.msg");  // MSGID from another board than the form
    const SharedOutcome o = m.finish();
    EXPECT_EQ(o.refused, 3);
    EXPECT_EQ(o.applied, 0);
    EXPECT_EQ(booth_records::bytes_of(b.rec), booth_records::bytes_of(before));
    EXPECT_EQ(s2.refused, 3u);
}

// A network that sends ever more questions and boards cannot grow the state
// past what quorix.ext keeps (a larger section would be left out of the file,
// and every shared question with it): the merge refuses what would.
TEST(SharedMergeInput, AFloodNeverMakesTheFileUnreadable) {
    Board b(2);
    SharedState st = b.state();
    SharedMerge m(b.rec, b.ext, st);
    PollForm f;
    f.key_origin = addr(9);
    f.from = addr(9);
    f.sequence = 1;
    f.title = "Flood";
    for (int a = 0; a < 64; ++a) f.votes.push_back({std::string(55, 'x') + std::to_string(1000 + a), 1});
    for (uint32_t serial = 1; serial <= kSharedMaxQuestions; ++serial) {
        f.key_serial = serial;
        m.merge(f, f.from, "msg");
    }
    const SharedOutcome o = m.finish();
    EXPECT_GT(o.refused, 0);
    EXPECT_GT(o.applied, 400);
    shared_to_ext(b.ext, st);
    EXPECT_LE(shared_encode(st).size(), kSharedMaxBytes + 20 * 64 * 64);  // and the waiting answers
    const ExtDecoded back = booth_ext_decode(booth_ext_encode(b.ext));
    ASSERT_TRUE(back.ext) << back.why;
    std::string why;
    const auto kept = shared_from_ext(*back.ext, &why);
    ASSERT_TRUE(kept) << why;
    EXPECT_EQ(*kept, st);  // all of it: quorix.ext leaves out no section too big to read back
}
