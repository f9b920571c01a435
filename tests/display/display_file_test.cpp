// Display files: which variant is chosen, how lines are paged and answered,
// and that the bytes reach the caller exactly as stored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/display/display_support.h"

namespace porticora::testing {
namespace {

const std::string kPrompt = "Continue? [Y/n/=]";
// Backspaces over the 17-character prompt, as the door sends them after an answer.
std::string erase() {
    std::string s;
    for (int i = 0; i < 17; ++i) s += "\b \b";
    return s;
}
std::string numbered_line(int n) {
    // Pads to two digits, so 5 gives "L05\r\n" and 50 gives "L50\r\n".
    return std::string("L") + (n < 10 ? "0" : "") + std::to_string(n) + "\r\n";
}
std::string numbered_lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += numbered_line(i);
    return s;
}

class DisplayFileTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        // Every test starts from a 23-line caller screen; some tests lower it afterwards.
        door_state.screen_length = 23;
    }
    std::string base(const std::string& name) const { return dir.path() + "/" + name; }
    // Passes the full path inside the scratch directory; the tests expect 1 when a file was shown
    // and 0 when none was.
    int show(const std::string& name) { return door_show_file(base(name).c_str()); }

    ScratchDir dir;
};

// --- Choosing the file -------------------------------------------------------

struct ChoiceCase {
    const char* name;
    bool avatar, ansi;
    std::vector<std::string> present;
    int result;
    std::string shown;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

// AVATAR callers get .AVT, then .ANS, then .ASC; ANSI callers get .ANS then .ASC and never .AVT;
// plain callers get only .ASC. When nothing fitting is found the result is 0 and nothing is sent.
// Only the last part of the name is matched without regard to case, and a directory named like a
// variant is passed over.
const std::vector<ChoiceCase> kChoices = {
    {"avatar_gets_avt_first", true, true, {"QUORIX.AVT", "QUORIX.ANS", "QUORIX.ASC"}, 1, "QUORIX.AVT"},
    {"avatar_falls_back_to_ans", true, false, {"QUORIX.ANS", "QUORIX.ASC"}, 1, "QUORIX.ANS"},
    {"avatar_falls_back_to_asc", true, false, {"QUORIX.ASC"}, 1, "QUORIX.ASC"},
    {"ansi_gets_ans", false, true, {"QUORIX.AVT", "QUORIX.ANS", "QUORIX.ASC"}, 1, "QUORIX.ANS"},
    {"ansi_never_gets_avt", false, true, {"QUORIX.AVT"}, 0, ""},
    {"plain_gets_asc", false, false, {"QUORIX.AVT", "QUORIX.ANS", "QUORIX.ASC"}, 1, "QUORIX.ASC"},
    {"plain_never_gets_ans", false, false, {"QUORIX.ANS"}, 0, ""},
    {"nothing_on_disk", true, true, {}, 0, ""},
    {"case_does_not_matter", false, true, {"quorix.ans"}, 1, "quorix.ans"},
    {"a_directory_is_not_a_file", false, true, {"QUORIX.ANS/", "QUORIX.ASC"}, 1, "QUORIX.ASC"},
};

class FileChoice : public DisplayFileTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(FileChoice, PicksTheRichestVariantTheTerminalTakes) {
    const ChoiceCase& c = GetParam();
    // Each file holds its own name as content, so the sent text tells which variant was chosen; a
    // name ending in '/' becomes a directory by writing a file inside it.
    for (const std::string& f : c.present) {
        if (f.back() == '/') {
            dir.write(f + "x", "");
        } else {
            dir.write(f, f);
        }
    }
    door_state.avatar = c.avatar ? 2 : 0;
    door_state.ansi = c.ansi ? 8 : 0;
    EXPECT_EQ(show("QUORIX"), c.result);
    // The caller's line and the local window must both carry the chosen file.
    EXPECT_EQ(line.take(), c.shown);
    EXPECT_EQ(window_text(screen), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Variants, FileChoice, ::testing::ValuesIn(kChoices),
                         [](const ::testing::TestParamInfo<ChoiceCase>& i) { return std::string(i.param.name); });

TEST_F(DisplayFileTest, NameWithADotIsOpenedUnchanged) {
    dir.write("BBS.DIR/MENU.ASC", "menu");
    // The dot in the directory part counts as a dot in the name, so no .ASC is tried and nothing
    // opens.
    EXPECT_EQ(show("BBS.DIR/MENU"), 0) << "no extension may be added to a name with a dot";
    EXPECT_EQ(line.take(), "");
    EXPECT_EQ(show("BBS.DIR/MENU.ASC"), 1);
    // A lower-case directory part fails because only the last part is matched without case; with
    // backslashes taken as separators the fourth call opens the file, so "menu" is sent twice in
    // all.
    EXPECT_EQ(show("bbs.dir\\menu.asc"), 0) << "only the last part of the name is looked up ignoring case";
    EXPECT_EQ(show("BBS.DIR\\menu.asc"), 1) << "DOS separators";
    EXPECT_EQ(line.take(), "menumenu");
}

TEST_F(DisplayFileTest, NamesTooLongAreRefused) {
    // Names of 251 bytes or more are refused with or without an extension; empty and null names
    // also give 0, and nothing is sent for any of them.
    for (size_t len : {251u, 252u, 255u, 256u, 1000u}) {
        EXPECT_EQ(door_show_file(std::string(len, 'A').c_str()), 0);
        EXPECT_EQ(door_show_file((std::string(len, 'A') + ".ANS").c_str()), 0);
    }
    EXPECT_EQ(door_show_file(""), 0);
    EXPECT_EQ(door_show_file(nullptr), 0);
    EXPECT_EQ(line.take(), "");
}

// --- Paging ------------------------------------------------------------------

struct PagingCase {
    const char* name;
    std::string keys;
    std::string sent;  // what the caller receives from a 50-line file
};

void PrintTo(const PagingCase& c, std::ostream* os) {
    *os << c.name;
}

// Enter, y and Y go on; any other key is ignored while the prompt waits; = shows the rest with no
// more prompts; n, N, s and S stop at once, leaving the last prompt sent. With a 50-line file the
// pages are 1-21, 22-43 and 44-50, each later page one line longer because the erased prompt gives
// its row back.
const std::vector<PagingCase> kPaging = {
    {"enter_goes_on", "\r\r",
     numbered_lines(1, 21) + kPrompt + erase() + numbered_lines(22, 43) + kPrompt + erase() + numbered_lines(44, 50)},
    {"y_and_Y_go_on", "yY",
     numbered_lines(1, 21) + kPrompt + erase() + numbered_lines(22, 43) + kPrompt + erase() + numbered_lines(44, 50)},
    {"other_keys_ignored", "x\x1b q\rZ\x01y",
     numbered_lines(1, 21) + kPrompt + erase() + numbered_lines(22, 43) + kPrompt + erase() + numbered_lines(44, 50)},
    {"equals_ends_paging", "=", numbered_lines(1, 21) + kPrompt + erase() + numbered_lines(22, 50)},
    {"n_stops", "n", numbered_lines(1, 21) + kPrompt},
    {"N_stops", "N", numbered_lines(1, 21) + kPrompt},
    {"s_stops", "s", numbered_lines(1, 21) + kPrompt},
    {"S_stops_at_second_prompt", "\rS", numbered_lines(1, 21) + kPrompt + erase() + numbered_lines(22, 43) + kPrompt},
};

class Paging : public DisplayFileTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(Paging, AnswersAtTheContinuePrompt) {
    const PagingCase& c = GetParam();
    dir.write("LONG.ASC", numbered_lines(1, 50));
    door_state.ansi = 0;
    // Keys are queued before show, so each prompt reads them in turn.
    line.receive(c.keys);
    EXPECT_EQ(show("LONG"), 1);
    EXPECT_EQ(line.take(), c.sent);
    // A case whose output ends with the prompt stopped there, so nothing was erased after it.
    if (c.sent.ends_with(kPrompt)) {
        // Stopped: the prompt stays on the screen where it was sent.
        EXPECT_TRUE(window_text(screen).ends_with("\n" + kPrompt)) << window_text(screen);
    } else {
        // When the whole file went through, the window scrolled: L50 sits on row 22 with the
        // cursor on row 23, so row 1 holds L29, which is 50 - 21.
        EXPECT_EQ(screen_row(screen, 22), "L50");
        EXPECT_EQ(screen_row(screen, 1), "L29");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, Paging, ::testing::ValuesIn(kPaging),
                         [](const ::testing::TestParamInfo<PagingCase>& i) { return std::string(i.param.name); });

TEST_F(DisplayFileTest, PromptIsErasedOnBothScreens) {
    dir.write("TWO.ASC", "abc" + std::string("\r\n") + "de");
    // At screen length 2 a prompt comes before every line, including the first.
    door_state.screen_length = 2;
    line.receive("\r\r");
    EXPECT_EQ(show("TWO"), 1);
    // Erased prompts leave the cursor where they began; each line follows it.
    EXPECT_EQ(window_text(screen), "abc\nde");
    EXPECT_EQ(line.take(), kPrompt + erase() + "abc\r\n" + kPrompt + erase() + "de");
}

TEST_F(DisplayFileTest, PromptIsSentInTheCurrentColour) {
    dir.write("COL.ANS", "\x1b[1;33;44mA\r\nB\r\nC\r\n");
    // With screen length 3 only one line, A, fits before the prompt; ESC[1;33;44m is bright yellow
    // on blue, attribute 0x1E, which the prompt keeps on row 2.
    door_state.screen_length = 3;
    line.receive("n");
    EXPECT_EQ(show("COL"), 1);
    // The prompt comes before the line that fills the caller's screen.
    EXPECT_EQ(screen_row(screen, 2), kPrompt);
    EXPECT_EQ(line.take(), "\x1b[1;33;44mA\r\n" + kPrompt);
    EXPECT_EQ(screen.cell(1, 2).attr, 0x1E);
}

TEST_F(DisplayFileTest, ExitinfoPauseBitDecidesPaging) {
    dir.write("LONG.ASC", numbered_lines(1, 30));
    // With EXITINFO read, user_attribute alone decides whether pages stop.
    door_state.exitinfo_read = 1;
    door_state.user_attribute = 0x02;  // pause bit clear
    EXPECT_EQ(show("LONG"), 1);
    EXPECT_EQ(line.take(), numbered_lines(1, 30));

    door_state.user_attribute = 0x04;  // pause bit set
    line.receive("\r");
    EXPECT_EQ(show("LONG"), 1);
    EXPECT_EQ(line.take(), numbered_lines(1, 21) + kPrompt + erase() + numbered_lines(22, 30));
}

TEST_F(DisplayFileTest, EqualsLastsForOneFileOnly) {
    dir.write("LONG.ASC", numbered_lines(1, 50));
    door_state.exitinfo_read = 1;
    door_state.user_attribute = 0x04;
    // The = answers the first show's prompt; the n is left for the second show's first prompt,
    // proving = did not carry over.
    line.receive("=n");
    EXPECT_EQ(show("LONG"), 1);
    EXPECT_EQ(line.take(), numbered_lines(1, 21) + kPrompt + erase() + numbered_lines(22, 50));
    EXPECT_EQ(show("LONG"), 1);
    EXPECT_EQ(line.take(), numbered_lines(1, 21) + kPrompt);
}

TEST_F(DisplayFileTest, TinyScreensPromptBeforeEveryLine) {
    dir.write("THREE.ASC", numbered_lines(1, 3));
    // Screen lengths 0, 1 and 2 all give a prompt before each of the three lines, each answered
    // with Enter.
    for (uint16_t len : std::initializer_list<uint16_t>{0, 1, 2}) {
        SCOPED_TRACE(len);
        door_state.screen_length = len;
        line.receive("\r\r\r");
        EXPECT_EQ(show("THREE"), 1);
        EXPECT_EQ(line.take(), kPrompt + erase() + numbered_line(1) + kPrompt + erase() + numbered_line(2) + kPrompt +
                                   erase() + numbered_line(3));
    }
}

TEST_F(DisplayFileTest, LongLineCountsIn255BytePieces) {
    // The 300-byte line counts as two lines, 255 then 45; at screen length 4 a page holds two
    // lines, so the prompt comes right after it and B and C follow.
    const std::string long_line = std::string(299, 'x') + "\n";  // 255 + 45 bytes
    dir.write("WIDE.ASC", long_line + "B\r\nC\r\n");
    door_state.screen_length = 4;
    line.receive("\r");
    EXPECT_EQ(show("WIDE"), 1);
    EXPECT_EQ(line.take(), long_line + kPrompt + erase() + "B\r\nC\r\n");
}

// --- Bytes as stored ---------------------------------------------------------

TEST_F(DisplayFileTest, CtrlZIsShownAndForwarded) {
    // Ctrl-Z does not end the file: it is drawn as a glyph and sent on.
    dir.write("Z.ASC", "abc\x1a");
    EXPECT_EQ(show("Z"), 1);
    EXPECT_EQ(line.take(), "abc\x1a");
    EXPECT_EQ(screen_row(screen, 1), "abc\x1a");
}

TEST_F(DisplayFileTest, NulTextDrawsNothingAndIsForwarded) {
    // The NUL is sent on but draws no cell, so row 1 reads "abcd"; the line break after it still
    // works.
    dir.write("NUL.ASC", std::string("ab\0cd\r\nef", 9));
    EXPECT_EQ(show("NUL"), 1);
    EXPECT_EQ(line.take(), std::string("ab\0cd\r\nef", 9));
    EXPECT_EQ(screen_row(screen, 1), "abcd");
    EXPECT_EQ(screen_row(screen, 2), "ef");
}

// AVATAR colour 0 (^V^A NUL, black on black) mid-line, as real art uses it:
// the rest of the line is drawn and forwarded.
TEST_F(DisplayFileTest, AvatarColourZeroMidLineKeepsTheLine) {
    dir.write("BLACK.AVT", std::string("ab\x16\x01\0cd\x16\x01\x1e"
                                       "ef\r\n",
                                       14));
    door_state.avatar = 1;
    EXPECT_EQ(show("BLACK"), 1);
    EXPECT_EQ(line.take(), std::string("ab\x16\x01\0cd\x16\x01\x1e"
                                       "ef\r\n",
                                       14));
    EXPECT_EQ(screen_row(screen, 1), "abcdef");
    // 'c' comes after ^V^A NUL and takes attribute 0x00; 'e' comes after ^V^A 0x1E.
    EXPECT_EQ(screen.cell(3, 1).attr, 0x00);
    EXPECT_EQ(screen.cell(5, 1).attr, 0x1E);
}

TEST_F(DisplayFileTest, SequencesRunAcrossLineEnds) {
    // The row of a ^V^H move is a line feed; a code's letter is a line feed.
    dir.write("SPLIT.AVT", "\x16\x08\n\x05X\r\nHi\x06\nthere");
    door_state.avatar = 2;
    EXPECT_EQ(show("SPLIT"), 1);
    // ^V^H takes '\n' (10) as the row and ^E (5) as the column, so X lands at column 5, row 10; CR
    // LF then moves to row 11, and ^F takes the second '\n' as its code letter, so "there" follows
    // "Hi" on the same row and the ^F pair is not sent.
    EXPECT_EQ(screen.cell(5, 10).ch, 'X');
    EXPECT_EQ(screen_row(screen, 11), "Hithere");
    EXPECT_EQ(line.take(), "\x16\x08\n\x05X\r\nHithere");
}

TEST_F(DisplayFileTest, SequenceSplitAt255BytesIsStillUnderstood) {
    const std::vector<std::string> sequences = {
        "\x1b[12;34H",
        "\x1b[1;33;44m",
        "\x16\x08\x07\x09",
        "\x16\x0d\x1e#\x02\x03",
        "\x16\x19\x03"
        "abc\x04",
        "\x19*\x07",
        "\x16\x0a\x01\x01\x01\x17\x50",
        "\x06"
        "A",
    };
    std::strcpy(door_state.user_name, "Split Person");
    for (const std::string& seq : sequences) {
        // Fillers from 255 - size to 255 put the 255-byte boundary at every point of the sequence,
        // from ending exactly on it to starting just after it; the trailing Z shows whether the
        // sequence was closed.
        for (size_t filler = 255 - seq.size(); filler <= 255; ++filler) {
            const std::string body = std::string(filler, '.') + seq + "Z";
            // Reference: the same bytes fed one at a time.
            screen.textattr(0x07);
            screen.clrscr();
            // The emulator is cleared before each run so neither run inherits an open sequence.
            emu_state_clear();
            for (unsigned char b : body) door_emulate_char(b);
            const std::string want_screen = window_text(screen);
            const int want_x = screen.wherex(), want_y = screen.wherey();
            const uint8_t want_attr = screen.attribute();
            const std::string want_sent = line.take();

            screen.textattr(0x07);
            screen.clrscr();
            emu_state_clear();
            dir.write("SPLIT.ASC", body);
            door_state.ansi = 0;
            door_state.avatar = 0;
            ASSERT_EQ(show("SPLIT"), 1);
            SCOPED_TRACE(::testing::PrintToString(seq) + " after " + std::to_string(filler) + " bytes");
            EXPECT_EQ(window_text(screen), want_screen);
            EXPECT_EQ(screen.wherex(), want_x);
            EXPECT_EQ(screen.wherey(), want_y);
            EXPECT_EQ(screen.attribute(), want_attr);
            EXPECT_EQ(line.take(), want_sent);
        }
    }
}

TEST_F(DisplayFileTest, EachFileStartsWithTheMachinesAtRest) {
    // The sequence opened in A would make B's m a final; carried insert mode would shift D's Q; an
    // open repeat would eat D's bytes. At rest, m lands at column 1, x and y follow, CR returns,
    // and Q overwrites m.
    dir.write("A.AVT", "\x1b[1");
    dir.write("B.AVT", "m\x16\x09");
    dir.write("C.AVT", "\x19");
    dir.write("D.AVT",
              "xy\r"
              "Q");
    door_state.avatar = 2;
    for (const char* f : {"A", "B", "C", "D"}) EXPECT_EQ(show(f), 1);
    // The open sequence, insert mode and the open repeat were dropped between files.
    EXPECT_EQ(screen_row(screen, 1), "Qxy");
}

TEST_F(DisplayFileTest, CtrlKXStopsTheFileAndEndsTheDoor) {
    dir.write("BYE.ASC", "ab\x0bXcd\r\nmore\r\n");
    // exit_of runs the call and reports the exit code; only the bytes before ^K X reach the line.
    EXPECT_EQ(exit_of([&] { show("BYE"); }), 2);
    EXPECT_EQ(line.take(), "ab");
}

TEST_F(DisplayFileTest, OneMebibyteFileGoesThroughWhole) {
    std::string body;
    // Each line is an SGR colour 31-37, 70 copies of one letter and CR LF, repeated until the body
    // reaches 1 MiB, 1048576 bytes.
    for (int i = 0; body.size() < (1u << 20); ++i)
        body += "\x1b[" + std::to_string(31 + i % 7) + "m" + std::string(70, static_cast<char>('A' + i % 26)) + "\r\n";
    dir.write("BIG.ANS", body);
    door_state.exitinfo_read = 1;
    // Pause bit clear, so no prompt is put into the output being compared.
    door_state.user_attribute = 0;
    EXPECT_EQ(show("BIG"), 1);
    EXPECT_EQ(line.sent.size(), body.size());
    // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing a megabyte; the size
    // check before it shows how far apart they are.
    EXPECT_TRUE(line.take() == body);
}

}  // namespace
}  // namespace porticora::testing
