// The booth as a caller meets it: sign-on, menu, voting, "Other", results,
// adding and deleting questions, leaving, and damaged files; exact bytes to
// the caller and exact records on disk.
#include <gtest/gtest.h>

#include "booth/booth.h"
#include "tests/booth/booth_fixture.h"
#include "tests/booth/screens.h"

using namespace booth_testing;
using namespace booth_screens;

namespace {

// Every session that ends with Q is expected to finish with these exact bytes, after the last
// menu.
const std::string kReturn = "\n\rReturning you to Example BBS...\n\r";

// Builds one question with two answers and one caller row, Bob's row 0. A caller added by the
// booth lands in row 1, which is why the tests read voted[1][...].
BoothFile pets() {
    BoothFile rec = empty_record();
    add_question(rec, "Pets", "Bob", "Cats or dogs?", {"Cats", "Dogs"});
    add_caller(rec, "Bob");
    return rec;
}

// Counts hits by resuming the search one past each hit, so overlapping hits count. For example,
// count("aaa", "aa") is 2.
size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

// An empty fixture that only names the suite. The line, the files and the run() helper all come
// from BoothTest.
class BoothMenu : public BoothTest {};

// Q ends with errorlevel 10 and leaves DTR alone: the recorded line calls hold no "dtr 0". The new
// file holds only John Smith's caller row and no questions.
TEST_F(BoothMenu, FirstCallOfAPlainCallerCreatesTheFileAndReturnsToTheBbs) {
    caller("John Smith", /*ansi=*/false);
    script({"q"});
    EXPECT_EQ(run(), 10);
    EXPECT_EQ(line.sent, kSignOn + menu("", false, false) + kReturn);
    EXPECT_EQ(line.calls, (std::vector<std::string>{"purge", "deinit"}));  // no hang-up
    BoothFile expected = empty_record();
    add_caller(expected, "John Smith");
    EXPECT_EQ(read_file("quorix.bbs"), record_bytes(expected));
}

// The third argument of caller() names the sysop. A matching name adds the delete entry to the
// menu. G gives errorlevel 11 and drops DTR between purge and deinit.
TEST_F(BoothMenu, TheSysopSeesDeleteAndGoodbyeHangsUp) {
    caller("Jane Doe", true, "Jane Doe");
    script({"G"});
    EXPECT_EQ(run(), 11);
    EXPECT_EQ(line.sent, kSignOn + menu(kFirstRed, true) + "\n\rGoodbye from Example BBS...\n\r");
    EXPECT_EQ(line.calls, (std::vector<std::string>{"purge", "dtr 0", "deinit"}));
}

// Trace: the first menu is drawn, then redrawn after x and after each of the three empty topic
// lists is left with Enter. That gives 5 menus and 3 topic lists.
TEST_F(BoothMenu, CommandKeysActInEitherCaseAndOtherKeysRedraw) {
    caller("John Smith", false);
    script({"x", "V", "\r", "v", "\r", "r", "\r", "Q"});
    EXPECT_EQ(run(), 10);
    EXPECT_EQ(count(line.sent, "Select Command"), 5u);
    EXPECT_EQ(count(line.sent, "Choose A Topic:"), 3u);
    EXPECT_EQ(count(line.sent, "No Topics to choose from."), 3u);
}

// Keys: V, then topic 1, then answer 2 (Dogs), a space to leave the results, and Enter at the
// topic list. That list is now empty because John has voted on the only question.
TEST_F(BoothMenu, VoteShowsTheQuestionCountsTheVoteAndShowsResults) {
    store(pets());
    caller("John Smith");
    script({"V", "1\r", "2\r", " ", "\r", "Q"});
    EXPECT_EQ(run(), 10);
    const std::string prompt = "Select topic, or [Enter] to return to main menu: ";
    // One vote of one gives 100% for Dogs and 0% for Cats. The blank topic list after voting shows
    // that a question already voted on is not offered again.
    const std::string expected =
        kSignOn + menu(kFirstRed, false) +                                                            //
        R + kCls + "Choose A Topic:\n\r" + G + "    1.) Pets\n\r" + C + prompt + Y + "1\n\r" +        //
        R + "\n\r\n\r" + kCls + "Cats or dogs?\n\r" + G + "     1.) Cats\n\r     2.) Dogs\n\r" + C +  //
        "\n\rSelect answer, [O] for other, or [Enter] to pass: " + Y + "2\n\r" + C +                  //
        R + kCls + "Pets\n\r(Created by: Bob)\n\r" + G + "  0      0%   Cats\n\r  1    100%   Dogs\n\r" + C +
        "\n\rPress any key to continue...\n\r\n\r" +  //
        R + kCls + "Choose A Topic:\n\r" + G + "\n\r    No Topics to choose from.\n\r\n\r" + C + prompt + Y + "\n\r" +
        menu(R, false) + kReturn;
    EXPECT_EQ(line.sent, expected);
    BoothFile rec = stored();
    EXPECT_EQ(rec.caller_count, 2);
    EXPECT_EQ(rec.voted[1][0], 1);
    EXPECT_EQ(rec.votes[0][1], 1);
    EXPECT_EQ(rec.total_votes[0], 1);
    EXPECT_EQ(invariant_faults(rec), "");
}

// A lowercase o picks Other. The new answer is numbered 3 because Pets has two, is stored at index
// 2 and takes the caller's vote.
TEST_F(BoothMenu, OtherAddsTheCallersAnswerWithTheirVote) {
    store(pets());
    caller("John Smith");
    script({"V", "1\r", "o\r", "Ferrets\r", " ", "\r", "Q"});
    EXPECT_EQ(run(), 10);
    EXPECT_NE(line.sent.find(C + "\n\r\n\rWhat is your \"Other\" answer?\n\r  3> " + Y + "Ferrets\n\r"),
              std::string::npos);
    EXPECT_NE(line.sent.find("  0      0%   Dogs\n\r  1    100%   Ferrets\n\r"), std::string::npos);
    BoothFile rec = stored();
    EXPECT_EQ(rec.answer_count[0], 3);
    EXPECT_STREQ(rec.answer[0][2], "Ferrets");
    EXPECT_EQ(rec.votes[0][2], 1);
    EXPECT_EQ(invariant_faults(rec), "");
}

TEST_F(BoothMenu, AnswersThatCountNoVote) {
    // Beyond the list, zero, text, an empty line; and "Other" on a full question.
    BoothFile full = pets();
    // Fills answers 2 to 19 so the question holds 20. That is the most "Other" will accept.
    for (int j = 2; j < 20; ++j) booth_copy_text(full.answer[0][j], ("A" + std::to_string(j)).c_str());
    full.answer_count[0] = 20;
    // Each input is tried against a freshly stored file. Clearing line.sent lets the find below
    // see only this run's output.
    for (const char* answer : {"21\r", "0\r", "xy\r", "\r", "-1\r", "O\r"}) {
        SCOPED_TRACE(answer);
        line.sent.clear();
        store(full);
        caller("John Smith");
        script({"V", "1\r", answer, " ", "\r", "Q"});
        EXPECT_EQ(run(), 10);
        BoothFile rec = stored();
        EXPECT_EQ(rec.total_votes[0], 0);
        EXPECT_EQ(rec.answer_count[0], 20);
        EXPECT_EQ(rec.voted[1][0], 0);
        // Only Other on a full question prints a message. The other inputs are dropped silently.
        if (answer[0] == 'O') {
            EXPECT_NE(
                line.sent.find("\n\r\n\rThis question already has 20 answers!\n\rPress any key to continue...\n\r"),
                std::string::npos);
        }
    }
}

// John votes on "Two" before the call. The vote list then offers 1 and 3 under their own numbers,
// and the results list offers only 2.
TEST_F(BoothMenu, TopicListsKeepQuestionNumbersAndRedrawOnAChoiceNotListed) {
    BoothFile rec = empty_record();
    add_question(rec, "One", "Bob", "1?", {"a"});
    add_question(rec, "Two", "Bob", "2?", {"a"});
    add_question(rec, "Three", "Bob", "3?", {"a"});
    const int u = add_caller(rec, "John Smith");
    booth_record_count_vote(rec, u, 1, 0);
    store(rec);
    caller("John Smith", false);
    // Trace: 2 and 9 are not on the vote list, so it is drawn 3 times. At the results list, 1 is
    // not listed, and after the results it is shown again, so it is drawn 3 times as well.
    script({"V", "2\r", "9\r", "\r", "R", "1\r", "2\r", " ", "\r", "Q"});
    EXPECT_EQ(run(), 10);
    const std::string vote_list = "Choose A Topic:\n\r    1.) One\n\r    3.) Three\n\r";
    const std::string result_list = "Choose A Topic:\n\r    2.) Two\n\r";
    EXPECT_EQ(count(line.sent, vote_list), 3u);
    EXPECT_EQ(count(line.sent, result_list), 3u);
    EXPECT_NE(line.sent.find("Two\n\r(Created by: Bob)\n\r  1    100%   a\n\r"), std::string::npos);
}

TEST_F(BoothMenu, AddingAQuestion) {
    caller("John Smith");
    // An empty answer line ends the answers. At the save prompt, k is ignored without echo and
    // only Y saves.
    script({"A", "Lunch\r", "What is for lunch?\r", "Soup\r", "Salad\r", "\r", "k", "Y", "Q"});
    EXPECT_EQ(run(), 10);
    const std::string expected = kSignOn + menu(kFirstRed, false) + kCls +
                                 "\n\r\n\rWhat is the title of your question?\n\r > " + Y + "Lunch\n\r" + C +
                                 "\n\rWhat is your question?\n\r > " + Y + "What is for lunch?\n\r" + C +
                                 "\n\rNow, enter the possible answers to your question:\n\r" + "  1> " + Y +
                                 "Soup\n\r" + C + "  2> " + Y + "Salad\n\r" + C + "  3> " + Y + "\n\r" + C +
                                 "Do you wish to save this question? (Y/N) " + menu(R, false) + kReturn;
    EXPECT_EQ(line.sent, expected);
    BoothFile rec = stored();
    ASSERT_EQ(rec.question_count, 1);
    EXPECT_STREQ(rec.title[0], "Lunch");
    // The creator comes from the caller's name, not from anything typed.
    EXPECT_STREQ(rec.creator[0], "John Smith");
    EXPECT_STREQ(rec.question[0], "What is for lunch?");
    EXPECT_EQ(rec.answer_count[0], 2);
    EXPECT_STREQ(rec.answer[0][1], "Salad");
    EXPECT_EQ(invariant_faults(rec), "");
}

// These cases cover three ways to leave the add dialogue without saving. In each, Pets stays the
// only question.
TEST_F(BoothMenu, AddingNothing) {
    struct {
        const char* name;
        std::vector<std::string> keys;
    } cases[] = {
        {"empty title", {"A", "\r", "Q"}},
        {"empty question", {"A", "T\r", "\r", "Q"}},
        {"answered no", {"A", "T\r", "Q?\r", "a\r", "\r", "n", "Q"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(pets());
        caller("John Smith");
        script(c.keys);
        EXPECT_EQ(run(), 10);
        EXPECT_EQ(stored().question_count, 1);
    }
}

// With 20 questions stored, adding is refused before any prompt. A space dismisses the message.
TEST_F(BoothMenu, TwentyQuestionsAreTheLimit) {
    BoothFile rec = empty_record();
    for (int q = 0; q < 20; ++q) add_question(rec, "T", "Bob", "Q", {"a"});
    store(rec);
    caller("John Smith", false);
    script({"a", " ", "Q"});
    EXPECT_EQ(run(), 10);
    EXPECT_NE(line.sent.find("\x0cSorry, Quorix has a limit of 20 questions.\n\rPress any key to continue...\n\r\n\r"),
              std::string::npos);
    EXPECT_EQ(stored().question_count, 20);
}

TEST_F(BoothMenu, TheSysopDeletesAQuestion) {
    BoothFile rec = pets();
    add_question(rec, "Food", "Bob", "Pizza?", {"Yes"});
    store(rec);
    caller("Jane Doe", true, "Jane Doe");
    // x at "Are You Sure?" is ignored and a lowercase y confirms. Food then moves down into slot
    // 0.
    script({"D", "1\r", "x", "y", "Q"});
    EXPECT_EQ(run(), 10);
    EXPECT_NE(line.sent.find(menu(kFirstRed, true) + kCls + "Please enter question number to delete: " + Y + "1\n\r" +
                             C + "\n\r\n\r Delete: Pets\n\r\n\r" + R + "Are You Sure? (Y/N)\n\r" + C + kCls),
              std::string::npos);
    BoothFile after = stored();
    EXPECT_EQ(after.question_count, 1);
    EXPECT_STREQ(after.title[0], "Food");
}

TEST_F(BoothMenu, DeleteDoesNothingForCallersOrForNumbersOutOfRange) {
    // John's d must show no prompt. Jane tries 0, an empty line, and 2, which is past the one
    // question, then answers n for 1. Nothing is deleted in any case.
    for (auto [who, typed] : {std::pair<const char*, std::vector<std::string>>{"John Smith", {"d", "Q"}},
                              {"Jane Doe", {"D", "0\r", "D", "\r", "D", "2\r", "D", "1\r", "n", "Q"}}}) {
        SCOPED_TRACE(who);
        line.sent.clear();
        store(pets());
        caller(who, false, "Jane Doe");
        script(typed);
        EXPECT_EQ(run(), 10);
        EXPECT_EQ(stored().question_count, 1);
        if (std::string(who) == "John Smith") {
            EXPECT_EQ(line.sent.find("Please enter"), std::string::npos);
        }
    }
}

// 200 rows fill the caller table, so a new caller is refused right after sign-on. The file is left
// byte for byte as it was.
TEST_F(BoothMenu, AFullCallerTableEndsTheCallWithErrorlevel12) {
    BoothFile rec = empty_record();
    for (int u = 0; u < 200; ++u) add_caller(rec, ("Caller " + std::to_string(u)).c_str());
    store(rec);
    caller("John Smith");
    script({});
    EXPECT_EQ(run(), 12);
    EXPECT_EQ(line.sent, kSignOn);
    EXPECT_EQ(read_file("quorix.bbs"), record_bytes(rec));
}

// Neither "john smith" nor the sysop name "JOHN SMITH" matches "John Smith". The caller gets a
// third row and no delete entry.
TEST_F(BoothMenu, NamesAreComparedExactly) {
    BoothFile rec = pets();
    add_caller(rec, "john smith");
    store(rec);
    caller("John Smith", false, "JOHN SMITH");
    script({"D", "Q"});
    EXPECT_EQ(run(), 10);
    EXPECT_EQ(line.sent.find("[D] Delete Booth"), std::string::npos);
    BoothFile after = stored();
    EXPECT_EQ(after.caller_count, 3);
    EXPECT_STREQ(after.caller_name[2], "John Smith");
}

// Bob's vote flag sits on slot 1. Deleting Food and adding New into that slot must clear the flag,
// or Bob could never vote on New.
TEST_F(BoothMenu, AQuestionInAFreedSlotIsOpenToEveryone) {
    BoothFile rec = pets();
    add_question(rec, "Food", "Bob", "Pizza?", {"Yes"});
    booth_record_count_vote(rec, 0, 1, 0);  // Bob voted on Food
    store(rec);
    caller("Jane Doe", false, "Jane Doe");
    script({"D", "2\r", "Y", "A", "New\r", "New?\r", "a\r", "\r", "Y", "Q"});
    EXPECT_EQ(run(), 10);
    BoothFile after = stored();
    ASSERT_EQ(after.question_count, 2);
    EXPECT_STREQ(after.title[1], "New");
    EXPECT_EQ(after.voted[0][1], 0);
    EXPECT_EQ(invariant_faults(after), "");
}

// The script runs out while the results are shown. run() returns 1 and the vote is still on disk.
TEST_F(BoothMenu, LosingTheCarrierStillSavesTheVote) {
    store(pets());
    caller("John Smith");
    script({"V", "1\r", "1\r"});  // then the caller hangs up at the results
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(stored().votes[0][0], 1);
}

// Every count is out of range, a vote is negative, a total disagrees with its votes, a title and a
// name lack terminators, and a flag sits on a question with no total.
TEST_F(BoothMenu, DamagedFilesAreListedShownAndDeletedSafely) {
    BoothFile rec = pets();
    const int jane = add_caller(rec, "Jane Doe");
    rec.question_count = 300;
    rec.answer_count[0] = -5;
    rec.answer_count[1] = 999;
    rec.caller_count = 999;
    rec.total_votes[1] = 0;
    rec.votes[1][0] = 7;
    rec.votes[1][1] = -3;
    std::memset(rec.title[2], 'X', sizeof rec.title[2]);
    std::memset(rec.caller_name[0], 'B', sizeof rec.caller_name[0]);
    rec.voted[jane][1] = 1;  // a flag on question 2, whose total says 0
    write_file("quorix.bbs", record_bytes(rec));
    caller("Jane Doe", false, "Jane Doe");
    // Keys: vote on 3 and pass, results for 2, then delete 20 and delete 1. Both deletions are
    // confirmed.
    script({"V", "3\r", "\r", "\r", "R", "2\r", " ", "\r", "D", "20\r", "Y", "D", "1\r", "Y", "Q"});
    EXPECT_EQ(run(), 10);
    // Repaired before use: the negative count made 0, the total the votes' sum.
    EXPECT_NE(line.sent.find("(Created by: )\n\r  7    100%   \n\r  0      0%   \n\r  0      0%   \n\r"),
              std::string::npos);
    BoothFile after = stored();
    // A question count of 300 is cut to 20, and the two deletions leave 18.
    EXPECT_EQ(after.question_count, 18);
    EXPECT_EQ(after.caller_count, 200);
    // The former slot 1 moved to slot 0 when Pets was deleted. Its count of 999 reads back as 20.
    EXPECT_EQ(after.answer_count[0], 20);
    // The unterminated title, now in slot 1, comes back as 59 X's. The caller name comes back as
    // 35 B's.
    EXPECT_EQ(std::string(after.title[1]), std::string(59, 'X'));
    EXPECT_EQ(std::string(after.caller_name[0]), std::string(35, 'B'));
    // The repairs keep the file exactly one record long.
    EXPECT_EQ(read_file("quorix.bbs").size(), kBoothFileSize);
}

// The flag lets John see results for a question whose total is 0. Every answer must then print 0%.
TEST_F(BoothMenu, ResultsOfAQuestionWithNoVotesShowZeroPercent) {
    BoothFile rec = pets();
    const int u = add_caller(rec, "John Smith");
    rec.voted[u][0] = 1;  // a flag without a vote, as only an edited file has it
    store(rec);
    caller("John Smith", false);
    script({"R", "1\r", " ", "\r", "Q"});
    EXPECT_EQ(run(), 10);
    EXPECT_NE(line.sent.find("Pets\n\r(Created by: Bob)\n\r  0      0%   Cats\n\r  0      0%   Dogs\n\r"),
              std::string::npos);
}
