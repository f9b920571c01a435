// The modern face's results screen as the sysop's terminal shows it: a local
// call in an 80x25 tmux window (the booth's 23 rows and the status line), the
// caller voting from the keyboard, the window compared row by row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/booth_records.h"
#include "tests/support/e2e.h"
#include "tests/sysop/tmux.h"

namespace {

using porticora::sysop_test::Tmux;

// Splits a pane capture into rows at each newline; a final newline adds no empty row, because
// getline stops at end of input.
std::vector<std::string> rows_of(const std::string& capture) {
    std::vector<std::string> rows;
    std::istringstream in(capture);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
}

TEST(ModernInTmux, TheResultsScreenAt80x25) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed; the terminal test needs it";
    char tmpl[] = "/tmp/quorix-modern-XXXXXX";
    // mkdtemp rewrites the XXXXXX in tmpl in place, so tmpl then holds the new directory's name.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    porticora::e2e::DorinfoCaller local;
    local.rate = 0;
    std::ofstream(dir + "/DORINFO1.DEF", std::ios::binary) << porticora::e2e::dorinfo1(local);
    BoothFile rec = booth_records::empty_record();
    booth_records::add_question(rec, "Pets", "Bob", "Cats or dogs?",
                                {"Cats", "Dogs", "Fish", "A rather long answer that will not fit"});
    // The booth starts with Cats 3, Dogs 1, the long answer 1 and a total of 5. After the caller
    // votes for Dogs it is 3, 2, 0, 1 out of 6. That gives the 50%, 33%, 0% and 17% shares
    // expected below, with bars of 20, 13 and 7 blocks.
    rec.votes[0][0] = 3, rec.votes[0][1] = 1, rec.votes[0][3] = 1, rec.total_votes[0] = 5;
    std::ofstream(dir + "/quorix.bbs", std::ios::binary) << booth_records::bytes_of(rec);
    // Unsetting those variables keeps the runner's own environment out of the door. The UTF-8
    // locale lets the pane show the block character.
    const std::string command = "cd " + dir +
                                " && env -u PORTICORA_LINE -u PORTICORA_SYSOP_SOCKET -u PORTICORA_CHARSET"
                                " LANG=C.UTF-8 LC_ALL=C.UTF-8 PORTICORA_LOCAL=auto QUORIX_STYLE=modern " +
                                porticora::e2e::quorix_binary() + " .";
    {
        Tmux term(command, 80, 25);
        ASSERT_TRUE(term.started());
        ASSERT_TRUE(term.wait_for("min left):")) << term.capture();
        term.type("V");
        ASSERT_TRUE(term.wait_for("Vote on which topic?")) << term.capture();
        term.type("1");
        term.key("Enter");
        ASSERT_TRUE(term.wait_for("Enter to pass]:")) << term.capture();
        // Answer 2 is Dogs, which is why row 7 carries "(yours)".
        term.type("2");
        term.key("Enter");
        ASSERT_TRUE(term.wait_for("Press any key to continue...")) << term.capture();
        const std::string full = "\u2588";  // the full block, as the view draws code page 437's 0xDB
        std::string bar20, bar13, bar7;
        for (int i = 0; i < 20; ++i) bar20 += full;
        for (int i = 0; i < 13; ++i) bar13 += full;
        for (int i = 0; i < 7; ++i) bar7 += full;
        const std::vector<std::string> want = {
            "Pets",
            "Asked by Bob",
            "Cats or dogs?",
            "",
            "  #  Answer                       Votes  Share",
            "  1  Cats                             3    50%  " + bar20,
            "  2  Dogs                             2    33%  " + bar13 + " (yours)",
            "  3  Fish                             0     0%",
            "  4  A rather long answer that will not fit",
            "                                      1    17%  " + bar7,
            "     Total                            6   100%",
            "",
            "Your vote for Dogs is counted.",
            "Press any key to continue...",
        };
        const std::vector<std::string> rows = rows_of(term.capture());
        // At least 25 rows are needed before rows[23] can be indexed below.
        ASSERT_GE(rows.size(), 25u) << term.capture();
        for (size_t r = 0; r < want.size(); ++r) {
            std::string row = rows[r];
            // The pane pads rows with spaces. On an all-blank row find_last_not_of gives npos, and
            // npos + 1 wraps to 0, so the whole row is erased to "".
            row.erase(row.find_last_not_of(' ') + 1);
            EXPECT_EQ(row, want[r]) << "row " << r + 1;
        }
        // Rows up to index 22 are the booth's 23 rows, so every row after the expected text must
        // be blank.
        for (size_t r = want.size(); r < 23; ++r) EXPECT_EQ(rows[r].find_first_not_of(' '), std::string::npos);
        // rfind with position 0 is a prefix test: row 24 must begin with the name.
        EXPECT_EQ(rows[23].rfind("John Smith", 0), 0u) << "the status line below the booth's rows";
        term.key("Space");
        ASSERT_TRUE(term.wait_for("min left):")) << term.capture();
        term.type("Q");
        EXPECT_TRUE(term.wait_gone());
    }
    // The Tmux block has already closed, so the session has ended before its working directory is
    // removed.
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
