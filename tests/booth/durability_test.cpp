// What the caller and the sysop see of the booth's saving: results that show
// the file as it stands (other nodes' votes included), the caller's one line
// when a change could not be saved, and the sysop told (log and status line)
// of damaged files, failed saves and a full caller table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "booth/booth.h"
#include "kit/platform/files.h"
#include "tests/booth/booth_fixture.h"

using namespace booth_testing;
using porticora::testing::screen_row;

namespace {

BoothFile pets() {
    BoothFile rec;
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    add_question(rec, "Pets", "Bob", "Cats or dogs?", {"Cats", "Dogs"});
    add_caller(rec, "Bob");
    return rec;
}

// Another node's save: a new file renamed into place, as the booth writes.
void other_node_saves(const BoothFile& rec) {
    const std::string bytes = record_bytes(rec);
    ASSERT_TRUE(porticora::files::replace("quorix.bbs", porticora::files::Bytes(bytes.begin(), bytes.end())));
}

class BoothDurability : public BoothTest {
protected:
    // Runs `then` once, at the door's first wait for the caller (after the load).
    void at_first_wait(std::function<void()> then) {
        auto inner = host.on_wait;
        host.on_wait = [this, inner, then, done = false]() mutable {
            if (!done) then();
            done = true;
            inner();
        };
    }
    // Runs `then` once, when the next piece the caller types is `piece`.
    void before_typing(const std::string& piece, std::function<void()> then) {
        auto inner = host.on_wait;
        host.on_wait = [this, inner, piece, then, done = false]() mutable {
            if (!done && line.input.empty() && !pieces.empty() && pieces.front() == piece) {
                then();
                done = true;
            }
            inner();
        };
    }
    bool logged(const std::string& part) const {
        for (const auto& l : host.log_lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST_F(BoothDurability, ResultsShowVotesOtherNodesSavedDuringTheCall) {
    BoothFile rec = pets();
    const int john = add_caller(rec, "John Smith");
    booth_record_count_vote(rec, john, 0, 0);
    store(rec);
    caller("John Smith", false);
    at_first_wait([rec]() mutable {
        booth_record_count_vote(rec, 0, 0, 1);  // Bob votes Dogs on another node
        other_node_saves(rec);
    });
    script({"R", "1\r", " ", "\r", "Q"});
    EXPECT_EQ(run(), 10);
    EXPECT_NE(line.sent.find("  1     50%   Cats\n\r  1     50%   Dogs\n\r"), std::string::npos);
}

TEST_F(BoothDurability, TheResultsAfterAVoteAreTheFilesAndTheVoteIsOnDiskBeforeThem) {
    store(pets());
    caller("John Smith", false);
    at_first_wait([] {
        BoothFile rec = pets();
        booth_record_count_vote(rec, 0, 0, 0);  // Bob votes Cats on another node
        other_node_saves(rec);
    });
    BoothFile seen{};
    // When the results wait for a key, the vote is on disk already.
    script({"V", "1\r", "2\r"});
    host.on_wait = [this, inner = host.on_wait, &seen]() mutable {
        if (line.sent.find("Press any key to continue...") != std::string::npos && seen.question_count == 0)
            seen = stored();
        inner();
    };
    pieces.push_back(" ");
    pieces.push_back("\r");
    pieces.push_back("Q");
    EXPECT_EQ(run(), 10);
    EXPECT_NE(line.sent.find("  1     50%   Cats\n\r  1     50%   Dogs\n\r"), std::string::npos);
    EXPECT_EQ(seen.votes[0][1], 1);
    EXPECT_EQ(seen.votes[0][0], 1);
    EXPECT_EQ(invariant_faults(stored()), "");
}

TEST_F(BoothDurability, AReadOnlyBoothTellsTheCallerAndStaysUnchanged) {
    BoothFile rec = pets();
    add_caller(rec, "John Smith");
    store(rec);
    ASSERT_EQ(::chmod("quorix.bbs", 0444), 0);
    caller("John Smith", false);
    script({"V", "1\r", "1\r", " ", "\r", "Q"});
    EXPECT_EQ(run(), 10);
    EXPECT_NE(line.sent.find("  1    100%   Cats\n\r  0      0%   Dogs\n\r\n\rThis booth is read-only: your vote was "
                             "not kept.\n\r\n\rPress any key to continue..."),
              std::string::npos);
    EXPECT_EQ(read_file("quorix.bbs"), record_bytes(rec));
    EXPECT_TRUE(logged("is read-only"));
}

// A directory the door may no longer write once the call is under way (the
// file itself may be written): each change gets the caller's line, the log
// gets the cause, the door goes on, and the file keeps what it had. (A
// directory unwritable from the start stops the door at start-up.)
TEST_F(BoothDurability, AFailedSaveIsReportedAndTheDoorGoesOn) {
    BoothFile rec = pets();
    add_caller(rec, "John Smith");
    store(rec);
    write_file("quorix.bbs.lck", "");
    ASSERT_EQ(::chmod("quorix.bbs", 0666), 0);
    ASSERT_EQ(::chmod("quorix.bbs.lck", 0666), 0);
    // The call's user owns the directory and takes its own write right away.
    ASSERT_EQ(::chown(dir->path().c_str(), 65534, 65534), 0);
    at_first_wait([&] { ::chmod(dir->path().c_str(), 0555); });
    caller("John Smith", false);
    script({"V", "1\r", "2\r", " ", "\r", "A", "Lunch\r", "Soup?\r", "Yes\r", "\r", "Y", " ", "Q"});
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Root may write anywhere: the call runs as an ordinary user.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const int level = run();
        int faults = 0;
        const auto has = [&](const std::string& s) { return line.sent.find(s) != std::string::npos; };
        faults += level != 10;
        faults += !has(
            "  0      0%   Cats\n\r  1    100%   Dogs\n\r\n\rYour vote could not be saved: the sysop has been "
            "told.\n\r\n\rPress any key to continue...");
        faults += !has(
            "(Y/N) \n\rYour question could not be saved: the sysop has been told.\n\rPress any key to "
            "continue...\n\r");
        faults += !logged("cannot be replaced: Permission denied");
        faults += has("Permission");  // the caller never sees the sysop's text
        faults += std::string(door_state.sysop_notice).find("Quorix: ") != 0;
        ::_exit(faults);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(dir->path().c_str(), 0700);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "faults seen by the call";
    EXPECT_EQ(read_file("quorix.bbs"), record_bytes(rec));
}

TEST_F(BoothDurability, AFullCallerTableIsExplainedToTheSysopOnly) {
    BoothFile full = pets();
    for (int u = 1; u < kMaxCallers; ++u) add_caller(full, ("Caller " + std::to_string(u)).c_str());
    store(full);
    caller("John Smith", false);
    script({});
    EXPECT_EQ(run(), 12);
    EXPECT_TRUE(logged("the caller table is full (200 callers): John Smith was sent back with errorlevel 12"));
    EXPECT_EQ(std::string(door_state.sysop_notice).substr(0, 30), "Quorix: the caller table is fu");
    EXPECT_EQ(line.sent.find("full"), std::string::npos);
}

TEST_F(BoothDurability, ADamagedFileIsToldToTheSysopNotTheCaller) {
    BoothFile rec = pets();
    rec.total_votes[0] = 4;
    store(rec);
    caller("John Smith", false);
    std::string row;
    at_first_wait([&] { row = screen_row(screen, 24); });
    script({"Q"});
    EXPECT_EQ(run(), 10);
    EXPECT_TRUE(logged("the damaged "));
    // On the local status line while the call runs, padded up to its markers.
    EXPECT_EQ(row, std::string("Quorix: quorix.bbs was damaged and repaired; see the log").append(1, ' ') +
                       "            [Line: 1]");
    EXPECT_EQ(line.sent.find("damaged"), std::string::npos);
    EXPECT_EQ(stored().total_votes[0], 0);
}

// --- Changes that no longer fit when they are saved ---

// Another node took the last caller row between this call's load and its
// claim of a row: the call ends at once with errorlevel 12, before the caller
// votes on anything that could not be kept.
TEST_F(BoothDurability, TheLastRowTakenMeanwhileEndsTheCallAtOnce) {
    BoothFile rec = pets();
    while (rec.caller_count < kMaxCallers - 1) add_caller(rec, ("Caller " + std::to_string(rec.caller_count)).c_str());
    store(rec);
    caller("John Smith", false);
    Booth b;
    booth_load(b);
    add_caller(rec, "Late Comer");
    other_node_saves(rec);
    EXPECT_EQ(exit_of([&] { booth_identify_caller(b); }), 12);
    EXPECT_TRUE(logged("the caller table is full (200 callers): John Smith was sent back with errorlevel 12"));
    EXPECT_EQ(stored().caller_count, kMaxCallers);
    EXPECT_EQ(booth_record_find_caller(stored(), "John Smith"), -1);
}

// The booth's 20th question or a question's 20th answer was taken by another
// node while the caller typed theirs: one line tells the caller, the log
// tells the sysop, and the file has the other node's.
TEST_F(BoothDurability, AQuestionThatNoLongerFitsIsToldToTheCaller) {
    BoothFile rec = pets();
    add_caller(rec, "John Smith");
    while (rec.question_count < kMaxQuestions - 1)
        add_question(rec, ("Q" + std::to_string(rec.question_count)).c_str(), "Bob", "?", {"a"});
    store(rec);
    caller("John Smith", false);
    script({"A", "Lunch\r", "Soup?\r", "Yes\r", "\r", "Y", " ", "Q"});
    before_typing("Y", [&] {
        BoothFile full = rec;
        add_question(full, "Theirs", "Bob", "?", {"b"});
        other_node_saves(full);
    });
    EXPECT_EQ(run(), 10);
    EXPECT_NE(line.sent.find("(Y/N) \n\rYour question could not be added: this booth already has 20 "
                             "questions.\n\rPress any key to continue...\n\r"),
              std::string::npos)
        << line.sent;
    EXPECT_TRUE(
        logged("no longer fit the booth and were left out: an added question (the booth has its 20 "
               "questions)"));
    EXPECT_STREQ(stored().title[kMaxQuestions - 1], "Theirs");
}

TEST_F(BoothDurability, AnAnswerThatNoLongerFitsIsToldOnTheResults) {
    BoothFile rec = pets();
    add_caller(rec, "John Smith");
    for (int j = 2; j < kMaxAnswers - 1; ++j) booth_copy_text(rec.answer[0][rec.answer_count[0]++], "More");
    store(rec);
    caller("John Smith", false);
    script({"V", "1\r", "O\r", "Mine\r", " ", "\r", "Q"});
    before_typing("Mine\r", [&] {
        BoothFile full = rec;
        booth_copy_text(full.answer[0][full.answer_count[0]++], "Theirs");
        other_node_saves(full);
    });
    EXPECT_EQ(run(), 10);
    EXPECT_NE(line.sent.find("  0      0%   Theirs\n\r\n\rYour answer could not be added: this question already "
                             "has 20 answers.\n\r\n\rPress any key to continue..."),
              std::string::npos)
        << line.sent;
    EXPECT_TRUE(logged("an added answer (the question has its 20 answers), a vote (the question has its 20 answers)"));
    EXPECT_STREQ(stored().answer[0][kMaxAnswers - 1], "Theirs");
    EXPECT_EQ(stored().total_votes[0], 0);
}
