// The booth's modern face end to end (QUORIX_STYLE=modern): the real program
// over a socket pair, as an ANSI, an AVATAR and a plain caller see it. A plain
// caller's bytes are asserted exactly; an ANSI or AVATAR caller's screen is
// the same text under its colour codes, with the glyphs of its terminal.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "booth/ext.h"
#include "booth/record.h"
#include "tests/support/booth_records.h"
#include "tests/support/e2e.h"

using namespace porticora::e2e;
using namespace booth_records;
using namespace std::string_literals;

namespace {

// The three kinds of caller the tests drive. In start, AVATAR gets a DOOR32.SYS drop file and the
// others get DORINFO1.DEF. In expect_screen, only plain callers are compared byte for byte. bar
// and guide pick their marks by it.
enum class Term { kAnsi, kAvatar, kPlain };

// Gives SCOPED_TRACE a label, so that a failing loop pass names its terminal; any value other than
// kAnsi or kAvatar reads "plain".
const char* name_of(Term t) {
    return t == Term::kAnsi ? "ANSI" : t == Term::kAvatar ? "AVATAR" : "plain";
}

// This line comes before the menu's form feed. Only the plain menu case asserts it; the other
// tests read past it with read_until.
const std::string kSignOn = "[Quorix 3.20] Polls by and for the callers of this board\n\r";
const std::string kPressAnyKey = "Press any key to continue...";
const std::string kVoteWhich = "Vote on which topic? [Enter for the menu]: ";

// What a caller's screen says: colour codes dropped, a clear left as its form
// feed, an AVATAR run written out.
std::string text_of(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // An ESC [ sequence is skipped through its final byte, the first byte in 0x40..0x7E.
        // Setting i to j lets the loop's ++i step past that byte, so "\x1b[33mG" leaves just "G".
        // If no final byte arrives, j reaches the end and the rest of the input is dropped.
        if (c == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            size_t j = i + 2;
            while (j < raw.size() && !(raw[j] >= 0x40 && raw[j] <= 0x7E)) ++j;
            i = j;
        } else if (c == '\x16' && i + 2 < raw.size() && raw[i + 1] == '\x01') {
            i += 2;
        } else if (c == '\x19' && i + 2 < raw.size()) {
            out.append(static_cast<uint8_t>(raw[i + 2]), raw[i + 1]);
            i += 2;
        } else {
            // Everything else is kept as sent, including form feeds, CR and LF, so the text still
            // shows where the screen was cleared.
            out += c;
        }
    }
    return out;
}

// A results bar of the given length: '#' for a plain caller, byte 0xDB for the others. The
// expected lengths scale the largest count to 20 cells. With 3, 2 and 1 votes, that gives 20, 13
// and 7.
std::string bar(Term t, int cells) {
    return std::string(static_cast<size_t>(cells), t == Term::kPlain ? '#' : '\xDB');
}

// The ruler under a text field: the indent, then 59 marks, matching the "up to 59 letters" limit,
// then CR LF. The tests use indent 3 before a " > " field and indent 5 before numbered "  1> "
// answer lines.
std::string guide(Term t, int indent) {
    return std::string(static_cast<size_t>(indent), ' ') + std::string(59, t == Term::kPlain ? '-' : '\xC4') + "\n\r";
}

// With the defaults (plain, not sysop, 60 minutes), {} is a caller whose screens match prompt()
// and menu() called with no arguments.
struct Caller {
    Term term = Term::kPlain;
    bool sysop = false;
    int minutes = 60;
};

// The drop file of the caller's terminal (DOOR32.SYS for AVATAR: it names no
// board), the booth, and the door started in the modern face.
void start(Door& door, const Caller& c, const BoothFile* rec = nullptr, std::map<std::string, std::string> env = {}) {
    // A booth file is written only when one is given. Tests that pass none and read quorix.bbs
    // back afterwards expect the door to have made it.
    if (rec) door.write_file("quorix.bbs", bytes_of(*rec));
    if (c.term == Term::kAvatar) {
        // The minutes left sit in this file, so a time limit still reaches an AVATAR caller. The
        // sysop flag plays no part for AVATAR.
        door.write_file("DOOR32.SYS", "2\r\n3\r\n38400\r\nSome BBS\r\n1\r\nJohn Smith\r\nJohn\r\n50\r\n" +
                                          std::to_string(c.minutes) + "\r\n2\r\n1\r\n");
    } else {
        DorinfoCaller d;
        d.ansi = c.term == Term::kAnsi;
        d.minutes = c.minutes;
        // Being sysop only changes the name in the drop file. The tests expect the door to offer
        // the D command to a caller named JANE DOE.
        if (c.sysop) d.first = "JANE", d.last = "DOE";
        door.write_file("DORINFO1.DEF", dorinfo1(d));
    }
    // emplace leaves an existing key as it is, so a QUORIX_STYLE passed by the caller of start
    // would win. env is taken by value, so the caller's map is unchanged.
    env.emplace("QUORIX_STYLE", "modern");
    door.start({"."}, env);
}

// The menu the tests expect after the form feed. An empty board drops " on ..." from the heading,
// which is what an AVATAR caller gets. A sysop gets the D line between P and G.
std::string menu(bool sysop, const std::string& board = "EXAMPLE BBS") {
    std::string s = "\f\n\r  Quorix" + (board.empty() ? "" : " on " + board) +
                    "\n\r  Polls by and for the callers of this board\n\r\n\r"
                    "    V  Vote on a topic\n\r    R  See the results\n\r    A  Add a question\n\r"
                    "    P  Page the sysop\n\r";
    if (sysop) s += "    D  Delete a topic\n\r";
    return s + "    G  Goodbye (log off)\n\r    Q  Back to the BBS\n\r    ?  Help\n\r\n\r";
}

std::string prompt(bool sysop = false, int minutes = 60) {
    // For example, prompt(true, 1) gives "Select command [V R A P D G Q ?] (1 min left): ", with
    // no plural for one minute.
    return "Select command [V R A P "s + (sysop ? "D " : "") + "G Q ?] (" + std::to_string(minutes) + " min left): ";
}

// Reads up to `until` and checks it is `want` on the caller's screen: the
// exact bytes for a plain caller.
void expect_screen(Door& door, Term t, const std::string& until, const std::string& want) {
    // The bytes up to and including until. For ANSI and AVATAR callers only colour codes and runs
    // are stripped, so glyph bytes such as the bar's still have to match.
    const std::string raw = door.read_until(until);
    if (t == Term::kPlain)
        EXPECT_EQ(raw, want);
    else
        EXPECT_EQ(text_of(raw), want);
}

// Reads to the menu's prompt and leaves the call with Q.
void quit(Door& door, bool sysop = false) {
    // This waits for the non-sysop prompt unless told otherwise. Q is expected to end the door
    // with exit code 10; G gives 11 (see the ANSI colours case).
    door.read_until(prompt(sysop));
    door.send("Q");
    door.read_rest();
    EXPECT_EQ(door.wait_exit(), 10);
}

// One question, "Pets", with answers Cats and Dogs. The votes fill the answers in order and add up
// into the total: pets({3, 1}) gives 3 and 1, totalling 4.
BoothFile pets(std::initializer_list<int> votes = {0, 0}) {
    BoothFile rec = empty_record();
    add_question(rec, "Pets", "Bob", "Cats or dogs?", {"Cats", "Dogs"});
    int j = 0;
    for (int v : votes) {
        rec.votes[0][j++] = static_cast<int16_t>(v);
        rec.total_votes[0] = static_cast<int16_t>(rec.total_votes[0] + v);
    }
    return rec;
}

// The caller John Smith in the record, voted on the topics given (0-based).
void voted(BoothFile& rec, std::initializer_list<int> topics) {
    // The caller's row is found, or added if missing, so calling voted twice on the same record
    // reuses the row.
    int row = booth_record_find_caller(rec, "John Smith");
    if (row < 0) row = booth_record_add_caller(rec, "John Smith");
    // Topics are 0-based here, while the screens number them from 1.
    for (int q : topics) rec.voted[row][q] = 1;
}

// --- The setting ---

TEST(ModernSetting, AnyValueButClassicOrModernIsAStartUpFailure) {
    // The setting is matched case-sensitively, so "Modern" fails. A control byte in the value is
    // shown as '?' in the cause, as the ESC case expects.
    struct Case {
        const char* value;
        const char* cause;
    } cases[] = {
        {"fancy", "QUORIX_STYLE=\"fancy\": it takes classic or modern"},
        {"Modern", "QUORIX_STYLE=\"Modern\": it takes classic or modern"},
        {"modern\x1b[2J", "QUORIX_STYLE=\"modern?[2J\": it takes classic or modern"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Door door;
        door.write_file("DORINFO1.DEF", dorinfo1({}));
        door.start({"."}, {{"QUORIX_STYLE", c.value}, {"PORTICORA_LOG", door.dir() + "/door.log"}});
        // A refused setting ends with code 0, prints its cause to door.output(), sends the caller
        // nothing, and writes the same cause to the log after "start-up failure: ".
        EXPECT_EQ(door.wait_exit(), 0);
        EXPECT_EQ(door.output(), "Critical Error [Porticora]: Invalid QUORIX_STYLE.\n"s + c.cause + "\n\n");
        EXPECT_EQ(door.received(), "");
        EXPECT_NE(door.read_file("door.log").value_or("").find("start-up failure: Invalid QUORIX_STYLE. "s + c.cause),
                  std::string::npos);
    }
}

// The classic face is entered by name here. Its farewell writes the board as "Example Bbs", unlike
// the modern "EXAMPLE BBS".
TEST(ModernSetting, ClassicByNameIsTheClassicFace) {
    Door door;
    DorinfoCaller plain;
    plain.ansi = false;
    door.write_file("DORINFO1.DEF", dorinfo1(plain));
    door.start({"."}, {{"QUORIX_STYLE", "classic"}});
    EXPECT_NE(door.read_until("Select Command (60 mins)\n\r").find("[V] Vote on a Topic"), std::string::npos);
    door.send("Q");
    EXPECT_EQ(door.read_rest(), "\n\rReturning you to Example Bbs...\n\r");
    EXPECT_EQ(door.wait_exit(), 10);
}

// --- 1. The menu ---

TEST(ModernMenu, NamesTheBoardAsWrittenItsKeysAndTheMinutesLeft) {
    // One case per terminal: a plain caller, an ANSI sysop with one minute left, and an AVATAR
    // caller with no board name.
    struct Case {
        Caller caller;
        std::string board;
    } cases[] = {
        {{Term::kPlain, false, 60}, "EXAMPLE BBS"},
        {{Term::kAnsi, true, 1}, "EXAMPLE BBS"},
        {{Term::kAvatar, false, 60}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.caller.term));
        Door door;
        start(door, c.caller);
        const std::string ask = prompt(c.caller.sysop, c.caller.minutes);
        const std::string raw = door.read_until(ask);
        if (c.caller.term == Term::kPlain) {
            // Only a plain caller's bytes are checked in full, sign-on line included.
            EXPECT_EQ(raw, kSignOn + menu(c.caller.sysop, c.board) + ask);
        }
        // Every terminal's text is compared from its first form feed on, which skips the sign-on
        // line.
        EXPECT_EQ(text_of(raw).substr(text_of(raw).find('\f')), menu(c.caller.sysop, c.board) + ask);
        // The cursor stays after the prompt: the key typed is echoed there.
        door.send("q");
        // The modern farewell uses the board name as the drop file gives it, or "the BBS" when
        // there is none.
        const std::string farewell =
            c.board.empty() ? "Returning you to the BBS...\n\r" : "Returning you to " + c.board + "...\n\r";
        // The lowercase q is accepted and echoed, then two line ends come before the farewell.
        EXPECT_EQ(text_of(door.read_rest()), "q\n\r\n\r" + farewell);
        EXPECT_EQ(door.wait_exit(), 10);
    }
    {
        SCOPED_TRACE("ANSI colours");
        Door door;
        start(door, {Term::kAnsi});
        // The key letter is written in yellow (33) and its words in green (32), exactly as these
        // bytes.
        EXPECT_NE(door.read_until(prompt()).find("\x1b[33m    V  \x1b[32mVote on a topic\n\r"), std::string::npos);
        door.send("G");
        // G is goodbye, not back to the board, so the exit code is 11 rather than 10.
        EXPECT_EQ(door.read_rest(), "\x1b[33mG\n\r\n\rGoodbye from EXAMPLE BBS. Thanks for voting!\n\r");
        EXPECT_EQ(door.wait_exit(), 11);
    }
}

// When QUORIX.ASC exists, its text follows the form feed in place of the built-in menu, CR LF kept
// as written, and the prompt follows it at once.
TEST(ModernMenu, TheSysopsMenuFileStandsForTheBuiltInMenu) {
    Door door;
    door.write_file("QUORIX.ASC", "The Quorix corner\r\n");
    start(door, {});
    EXPECT_EQ(door.read_until(prompt()), kSignOn + "\fThe Quorix corner\r\n" + prompt());
    door.send("Q");
    door.read_rest();
    EXPECT_EQ(door.wait_exit(), 10);
}

// --- 2. Wrong input: one line, the same screen ---

TEST(ModernWrongInput, OneLineAndThePromptAgain) {
    for (Term t : {Term::kPlain, Term::kAnsi}) {
        SCOPED_TRACE(name_of(t));
        Door door;
        const BoothFile rec = pets();
        start(door, {t}, &rec);
        door.read_until(prompt());
        // Sends one input and checks the screen up to the next stop. Each refusal is a single line
        // followed by the same prompt again, with no redraw of the list or menu.
        const auto expect = [&](const std::string& send, const std::string& until, const std::string& want) {
            door.send(send);
            expect_screen(door, t, until, want);
        };
        expect("x", prompt(), "x\n\rNo command \"x\": press ? for help.\n\r" + prompt());
        expect("D", prompt(), "D\n\rOnly the sysop may delete topics.\n\r" + prompt());
        // A byte above 0x7F is echoed and quoted as it was received.
        expect("\x82", prompt(), "\x82\n\rNo command \"\x82\": press ? for help.\n\r" + prompt());
        expect("V", kVoteWhich, "V\n\r\fVote on a topic\n\r\n\r   1. Pets\n\r\n\r" + kVoteWhich);
        // Topic input ends with Enter. A number out of range names the only valid range, here just
        // "1".
        expect("9\r", kVoteWhich, "9\n\rThere is no topic 9: type 1.\n\r" + kVoteWhich);
        const std::string answer = "Your answer [1 to 2, O for your own, Enter to pass]: ";
        door.send("1\r");
        door.read_until(answer);
        expect("7\r", answer, "7\n\rThere is no answer 7: type 1 to 2, or O for your own.\n\r" + answer);
        // A non-number answer is quoted; a number out of range is not.
        expect("x\r", answer, "x\n\rThere is no answer \"x\": type 1 to 2, or O for your own.\n\r" + answer);
        // Enter on an empty answer passes the topic. Enter on the list goes back to the menu.
        door.send("\r");
        door.read_until(kVoteWhich);
        door.send("\r");
        door.read_until(prompt());
        const std::string see = "See which topic? [1, Enter for the menu]: ";
        door.send("R");
        door.read_until(see);
        // "00" is read as the number 0, and is refused like any other missing topic.
        expect("00\r", see, "00\n\rThere is no topic 0: type 1.\n\r" + see);
        door.send("\r");
        quit(door);
    }
}

// --- 3. Help ---

TEST(ModernHelp, NamesEveryCommandAndTheKeysThatEditALine) {
    // The help screen is built from pieces because each terminal gets a different set of
    // line-editing keys.
    const std::string commands =
        "?\n\r\fHelp\n\r\n\r  V  Vote on a topic you have not voted on yet.\n\r"
        "  R  See how every topic stands, once you have voted on it.\n\r"
        "  A  Ask the callers a question, with up to 20 answers.\n\r  P  Ask the sysop for a chat.\n\r";
    const std::string rest =
        "  G  Log off and hang up.\n\r  Q  Go back to the board.\n\r  ?  This help.\n\r\n\r"
        "Typing a line:\n\r";
    const std::string moves = "  Left, Right move along the line\n\r  Home, End   go to its start or end\n\r";
    const std::string back = "  Backspace   erase the letter before the cursor\n\r";
    const std::string del = "  Delete      erase the letter under the cursor\n\r";
    const std::string others =
        "  Ctrl-U      erase the whole line\n\r  Ctrl-W      erase the word before the cursor\n\r"
        "  Esc         cancel the line\n\r  Enter       done\n\r\n\r" +
        kPressAnyKey;
    // A plain caller gets no Left, Right, Home, End or Delete lines. ANSI and AVATAR callers get
    // them all, and a sysop also gets the D line.
    struct Case {
        Caller caller;
        std::string want;
    } cases[] = {
        {{Term::kPlain}, commands + rest + back + others},
        {{Term::kAnsi, true}, commands + "  D  Delete a topic and its votes.\n\r" + rest + moves + back + del + others},
        {{Term::kAvatar}, commands + rest + moves + back + del + others},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.caller.term));
        Door door;
        start(door, c.caller);
        door.read_until(prompt(c.caller.sysop));
        door.send("?");
        expect_screen(door, c.caller.term, kPressAnyKey, c.want);
        // Any key leaves help. The redraw starts with a line end before the menu's form feed.
        door.send(" ");
        // Back to the whole menu.
        EXPECT_EQ(text_of(door.read_until(prompt(c.caller.sysop))),
                  "\n\r" + menu(c.caller.sysop, c.caller.term == Term::kAvatar ? "" : "EXAMPLE BBS") +
                      prompt(c.caller.sysop));
        door.send("Q");
        door.read_rest();
        EXPECT_EQ(door.wait_exit(), 10);
    }
}

// --- 4. and 5. The vote list and the results list ---

TEST(ModernLists, TheVoteListHasOnlyOpenTopicsTheResultsListHasEvery) {
    // Ten topics, with the caller already voted on the second and ninth.
    BoothFile rec = empty_record();
    const std::string titles[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten"};
    for (const std::string& t : titles) add_question(rec, t.c_str(), "Bob", "Which?", {"Yes", "No"});
    voted(rec, {1, 8});
    Door door;
    start(door, {Term::kPlain}, &rec);
    door.read_until(prompt());
    door.send("V");
    // The vote list leaves out voted topics but keeps their numbers, right-aligned so that "10."
    // lines up with the single digits.
    EXPECT_EQ(door.read_until(kVoteWhich),
              "V\n\r\fVote on a topic\n\r\n\r   1. One\n\r   3. Three\n\r   4. Four\n\r   5. Five\n\r   6. Six\n\r"
              "   7. Seven\n\r   8. Eight\n\r  10. Ten\n\r\n\r" +
                  kVoteWhich);
    // Choosing a topic already voted on stays on the list and points to R.
    door.send("2\r");
    EXPECT_EQ(door.read_until(kVoteWhich),
              "2\n\rYou have voted on topic 2 already: R shows its results.\n\r" + kVoteWhich);
    door.send("\r");
    door.read_until(prompt());
    const std::string see = "See which topic? [1 to 10, Enter for the menu]: ";
    door.send("R");
    // The results list shows every topic. Those not yet voted on are marked "(vote first)".
    EXPECT_EQ(
        door.read_until(see),
        "R\n\r\fResults\n\r\n\r   1. One  (vote first)\n\r   2. Two\n\r   3. Three  (vote first)\n\r"
        "   4. Four  (vote first)\n\r   5. Five  (vote first)\n\r   6. Six  (vote first)\n\r"
        "   7. Seven  (vote first)\n\r   8. Eight  (vote first)\n\r   9. Nine\n\r  10. Ten  (vote first)\n\r\n\r" +
            see);
    // 5: a topic the caller has not voted on says why, on the same screen.
    door.send("3\r");
    EXPECT_EQ(door.read_until(see), "3\n\rVote on this topic to see its results.\n\r" + see);
    door.send("9\r");
    // A voted topic opens its results screen: form feed, title, asker, question.
    EXPECT_NE(door.read_until(kPressAnyKey).find("\fNine\n\rAsked by Bob\n\rWhich?\n\r"), std::string::npos);
    door.send(" ");
    door.read_until(see);
    door.send("\r");
    quit(door);
}

// With nothing left to vote on, or nothing at all, V and R answer with one line at the menu
// instead of opening a list.
TEST(ModernLists, AllVotedAndAnEmptyBoothSaySoAtTheMenu) {
    BoothFile all = pets();
    voted(all, {0});
    const BoothFile empty = empty_record();
    struct Case {
        const char* name;
        const BoothFile* rec;
        std::string vote, results;
    } cases[] = {
        {"all voted", &all, "You have voted on every topic.", ""},
        {"empty", &empty, "There are no topics yet: press A to add one.",
         "There are no topics yet: press A to add one."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Door door;
        start(door, {Term::kPlain}, c.rec);
        door.read_until(prompt());
        door.send("V");
        EXPECT_EQ(door.read_until(prompt()), "V\n\r" + c.vote + "\n\r" + prompt());
        if (!c.results.empty()) {
            door.send("R");
            EXPECT_EQ(door.read_until(prompt()), "R\n\r" + c.results + "\n\r" + prompt());
        }
        door.send("Q");
        door.read_rest();
        EXPECT_EQ(door.wait_exit(), 10);
    }
}

// --- 6. and 7. The results screen, and the word after a vote ---

TEST(ModernResults, QuestionCountsSharesBarsTheCallersChoiceAndTheTotal) {
    for (Term t : {Term::kPlain, Term::kAnsi, Term::kAvatar}) {
        SCOPED_TRACE(name_of(t));
        BoothFile rec = empty_record();
        add_question(rec, "Pets", "Bob", "Cats or dogs?",
                     {"Cats", "Dogs", "Fish", "A rather long answer that will not fit"});
        // Five votes are stored before the call, and the caller's vote for Dogs makes six.
        rec.votes[0][0] = 3, rec.votes[0][1] = 1, rec.votes[0][3] = 1, rec.total_votes[0] = 5;
        Door door;
        start(door, {t}, &rec);
        door.read_until(prompt());
        door.send("V1\r");
        door.read_until("Enter to pass]: ");
        door.send("2\r");
        // Six votes: 50, 33.3, 0, 16.7 make 50, 33, 0 and 17 (the largest remainder).
        const std::string screen =
            "2\n\r\fPets\n\rAsked by Bob\n\rCats or dogs?\n\r\n\r"
            "  #  Answer                       Votes  Share\n\r"
            "  1  Cats                             3    50%  " +
            bar(t, 20) +
            "\n\r"
            "  2  Dogs                             2    33%  " +
            bar(t, 13) +
            " (yours)\n\r"
            "  3  Fish                             0     0%\n\r"
            "  4  A rather long answer that will not fit\n\r"
            "                                      1    17%  " +
            bar(t, 7) +
            "\n\r"
            "     Total                            6   100%\n\r\n\r"
            "Your vote for Dogs is counted.\n\r" +
            kPressAnyKey;
        // The answer longer than the Answer column is put on a line of its own, with its counts on
        // the next line.
        const std::string raw = door.read_until(kPressAnyKey);
        if (t == Term::kPlain) {
            EXPECT_EQ(raw, screen);
        }
        // For a plain caller, text_of leaves the bytes as they are, so this repeats the exact
        // check in a weaker form.
        EXPECT_EQ(text_of(raw), screen);
        if (t == Term::kAnsi) {
            // ANSI receives the top bar as 20 literal bytes, not as a run.
            EXPECT_NE(raw.find(std::string(20, '\xDB')), std::string::npos);
        }
        if (t == Term::kAvatar) {
            // AVATAR sends Dogs' bar as a run code just before " (yours)", not as 13 separate
            // bytes.
            EXPECT_NE(raw.find("\x19\xDB\x0D (yours)"), std::string::npos) << "a run of 13";
        }
        door.send(" ");
        door.read_until(prompt());
        door.send("R1\r");
        // The caller's choice stays marked for the rest of the call.
        EXPECT_NE(text_of(door.read_until(kPressAnyKey)).find("33%  " + bar(t, 13) + " (yours)\n\r"),
                  std::string::npos);
        // The space leaves the results screen, and Enter leaves the "See which topic?" prompt for
        // the menu.
        door.send(" \r");
        quit(door);
        // The vote is saved to quorix.bbs when the call ends: Dogs goes from 1 to 2 and the total
        // from 5 to 6.
        const BoothFile after = record_of(door.read_file("quorix.bbs"));
        EXPECT_EQ(after.votes[0][1], 2);
        EXPECT_EQ(after.total_votes[0], 6);
    }
}

// Leftover points go by largest remainder, earlier answers first on ties. For {1..6}, the total is
// 21 and the floors 4, 9, 14, 19, 23, 28 sum to 97. The three largest remainders belong to the
// fifth, first and sixth answers, which gives 5 9 14 19 24 29. With no votes, every share and the
// total show 0.
TEST(ModernResults, SharesAlwaysAddUpTo100) {
    struct Case {
        std::vector<int> votes;
        std::string shares;  // each answer's, then the total's
    } cases[] = {
        {{1, 1, 1}, "34 33 33 100"},
        {{0, 0, 0}, "0 0 0 0"},
        {{1, 2, 3, 4, 5, 6}, "5 9 14 19 24 29 100"},
        {{2, 2, 2, 2, 2, 2, 2}, "15 15 14 14 14 14 14 100"},
    };
    for (const Case& c : cases) {
        BoothFile rec = empty_record();
        // The question starts with no answers. Their texts, "1" onwards, and answer_count are set
        // directly below, so that any number of answers can be tested.
        add_question(rec, "Q", "Bob", "Which?", {});
        for (size_t j = 0; j < c.votes.size(); ++j) {
            booth_copy_text(rec.answer[0][j], std::to_string(j + 1).c_str());
            rec.votes[0][j] = static_cast<int16_t>(c.votes[j]);
            rec.total_votes[0] = static_cast<int16_t>(rec.total_votes[0] + c.votes[j]);
        }
        rec.answer_count[0] = static_cast<int16_t>(c.votes.size());
        // The caller is marked as voted, so R1 shows the results instead of refusing.
        voted(rec, {0});
        Door door;
        start(door, {Term::kPlain}, &rec);
        door.read_until(prompt());
        door.send("R1\r");
        const std::string screen = door.read_until(kPressAnyKey);
        std::string shares;
        // Each share is read back from the digits before a '%' to the space before them, answers
        // first and then the total. The "Share" heading has no '%', so it is not counted.
        for (size_t at = screen.find('%'); at != std::string::npos; at = screen.find('%', at + 1)) {
            size_t from = at;
            while (from > 0 && screen[from - 1] != ' ') --from;
            shares += (shares.empty() ? "" : " ") + screen.substr(from, at - from);
        }
        EXPECT_EQ(shares, c.shares);
        door.send(" \r");
        quit(door);
    }
}

// --- 7. A word after each change; "Other" ---

TEST(ModernFeedback, AnOtherAnswerLikeAnExistingOneIsAVoteForIt) {
    // An own answer that the door matches to an existing one (here typed in other case) counts as
    // a vote for that answer. The answer count stays 2 and the stored spelling is the one shown.
    BoothFile rec = empty_record();
    add_question(rec, "Drinks", "Bob", "Coffee?", {"Caf\x82 cr\x8Ame", "Tea"});
    Door door;
    start(door, {Term::kPlain}, &rec);
    door.read_until(prompt());
    door.send("V1\r");
    door.read_until("Enter to pass]: ");
    door.send("o\r");
    // O opens a free-text field with its limit, a ruler indented 3, and the " > " marker.
    EXPECT_EQ(door.read_until(" > "),
              "o\n\r\n\rYour own answer, up to 59 letters (Enter on an empty line goes back):\n\r" +
                  guide(Term::kPlain, 3) + " > ");
    door.send("CAF\x90 CR\x8Ame\r");  // É, and è as it was
    EXPECT_NE(door.read_until(kPressAnyKey).find("Your vote for Caf\x82 cr\x8Ame is counted.\n\r"), std::string::npos);
    door.send(" ");
    quit(door);
    const BoothFile after = record_of(door.read_file("quorix.bbs"));
    EXPECT_EQ(after.answer_count[0], 2);
    EXPECT_EQ(after.votes[0][0], 1);
}

// A new own answer is added as answer 3 and counted. As the only vote, it has 100% and the full
// 20-cell bar.
TEST(ModernFeedback, ANewOtherAnswerIsAddedAndCounted) {
    const BoothFile rec = pets();
    Door door;
    start(door, {Term::kPlain}, &rec);
    door.read_until(prompt());
    door.send("V1\rO\r");
    door.read_until(" > ");
    door.send("Birds\r");
    EXPECT_NE(door.read_until(kPressAnyKey)
                  .find("  3  Birds                            1   100%  " + bar(Term::kPlain, 20) + " (yours)\n\r"),
              std::string::npos);
    door.send(" ");
    quit(door);
    const BoothFile after = record_of(door.read_file("quorix.bbs"));
    ASSERT_EQ(after.answer_count[0], 3);
    EXPECT_STREQ(after.answer[0][2], "Birds");
    EXPECT_EQ(after.votes[0][2], 1);
}

// With kMaxAnswers answers (20, as the prompt shows), O is left off both the list and the prompt.
// O is then refused as an unknown answer.
TEST(ModernFeedback, NoOtherOnAQuestionWith20Answers) {
    BoothFile rec = empty_record();
    add_question(rec, "Numbers", "Bob", "Which?", {});
    for (int j = 0; j < kMaxAnswers; ++j) booth_copy_text(rec.answer[0][j], std::to_string(j + 1).c_str());
    rec.answer_count[0] = kMaxAnswers;
    Door door;
    start(door, {Term::kPlain}, &rec);
    door.read_until(prompt());
    door.send("V1\r");
    const std::string answer = "Your answer [1 to 20, Enter to pass]: ";
    const std::string screen = door.read_until(answer);
    EXPECT_NE(screen.find("  20. 20\n\r\n\r" + answer), std::string::npos) << "no O line";
    door.send("O\r");
    EXPECT_EQ(door.read_until(answer), "O\n\rThere is no answer \"O\": type 1 to 20.\n\r" + answer);
    // The first Enter passes the topic and the second leaves the vote list.
    door.send("\r\r");
    quit(door);
}

// --- 8. Adding a question ---

TEST(ModernAdd, FieldsWithTheirLimitsThenAReviewThenSaved) {
    for (Term t : {Term::kPlain, Term::kAnsi, Term::kAvatar}) {
        SCOPED_TRACE(name_of(t));
        const BoothFile rec = pets();
        Door door;
        start(door, {t}, &rec);
        door.read_until(prompt());
        door.send("A");
        // Each field shows its limit, a ruler indented 3 and the " > " marker. The cancel rule is
        // said once, at the top.
        expect_screen(door, t, " > ",
                      "A\n\r\fAdd a question\n\r\n\rAn empty title or question, or Esc, cancels.\n\r\n\r"
                      "Title, up to 59 letters:\n\r" +
                          guide(t, 3) + " > ");
        door.send("Lunch\r");
        expect_screen(door, t, " > ", "Lunch\n\r\n\rQuestion, up to 59 letters:\n\r" + guide(t, 3) + " > ");
        door.send("Soup or salad?\r");
        expect_screen(door, t, "  1> ",
                      "Soup or salad?\n\r\n\rAnswers, up to 20, each up to 59 letters. An empty line ends them.\n\r" +
                          guide(t, 5) + "  1> ");
        door.send("\r");
        // An empty first answer does not end the list: it is refused, and the same answer number
        // is asked again.
        expect_screen(door, t, "  1> ", "\n\rA question needs at least one answer.\n\r  1> ");
        // An empty answer line after at least one answer ends the list and opens the review
        // screen.
        door.send("Soup\rSalad\r\r");
        const std::string review = "[S]ave, change the [T]itle, [Q]uestion or [A]nswers, or [C]ancel: ";
        expect_screen(door, t, review,
                      "Soup\n\r  2> Salad\n\r  3> \n\r\fYour question\n\r\n\r Title:    Lunch\n\r"
                      " Question: Soup or salad?\n\r Answers:\n\r   1. Soup\n\r   2. Salad\n\r\n\r" +
                          review);
        door.send("x");
        expect_screen(door, t, review, "x\n\rPress S, T, Q, A or C.\n\r" + review);
        // T re-opens the title field with the current title already in it.
        door.send("t");
        door.read_until(" > ");
        door.send(
            "\x15"
            "Dinner\r");  // the field starts with the title: Ctrl-U erases it
        EXPECT_NE(text_of(door.read_until(review)).find(" Title:    Dinner\n\r"), std::string::npos);
        door.send("s");
        // Saving redraws the whole menu, form feed included, followed by one line. The new topic
        // is number 2, after the Pets topic from pets().
        expect_screen(
            door, t, prompt(),
            "s\n\r" + menu(false, t == Term::kAvatar ? "" : "EXAMPLE BBS") + "Saved as topic 2.\n\r" + prompt());
        door.send("Q");
        door.read_rest();
        EXPECT_EQ(door.wait_exit(), 10);
        const BoothFile after = record_of(door.read_file("quorix.bbs"));
        ASSERT_EQ(after.question_count, 2);
        EXPECT_STREQ(after.title[1], "Dinner");
        EXPECT_STREQ(after.question[1], "Soup or salad?");
        // The creator is the caller's name from the drop file.
        EXPECT_STREQ(after.creator[1], "John Smith");
        EXPECT_EQ(after.answer_count[1], 2);
    }
}

TEST(ModernAdd, TheTwentiethAnswerIsTheLastAndTypeAheadNeverAnswersTheReview) {
    // Cancelled at the review with C or with Esc.
    for (const std::string cancel : {"c", "\x1b"}) {
        SCOPED_TRACE(cancel == "c" ? "C" : "Esc");
        Door door;
        start(door, {Term::kPlain});
        door.read_until(prompt());
        std::string typed = "ATwenty\rCount?\r";
        for (int j = 1; j <= 20; ++j) typed += std::to_string(j) + "\r";
        door.send(typed + "S");  // the S typed ahead is flushed, not taken as Save
        const std::string review = "[S]ave, change the [T]itle, [Q]uestion or [A]nswers, or [C]ancel: ";
        const std::string screen = door.read_until(review);
        EXPECT_NE(screen.find(" 20> 20\n\rThat was the 20th answer, the last a question may have.\n\r\f"),
                  std::string::npos)
            << screen;
        EXPECT_NE(screen.find("  20. 20\n\r\n\r" + review), std::string::npos);
        door.send(cancel);
        // C is echoed and Esc is not. Either way the menu comes back, saying nothing was added.
        EXPECT_EQ(door.read_until(prompt()),
                  (cancel == "c" ? "c" : "") + "\n\r"s + menu(false) + "Nothing was added.\n\r" + prompt());
        door.send("Q");
        door.read_rest();
        EXPECT_EQ(door.wait_exit(), 10);
        // The booth file exists afterwards with no topics, although none was written before the
        // call.
        EXPECT_EQ(record_of(door.read_file("quorix.bbs")).question_count, 0);
    }
}

TEST(ModernAdd, AFullBoothSaysSoAtTheMenu) {
    BoothFile rec = empty_record();
    // kMaxQuestions topics fill the booth (20, by the message below), so A is refused at the menu
    // without opening a form.
    for (int q = 0; q < kMaxQuestions; ++q) add_question(rec, "T", "Bob", "Q?", {"A"});
    Door door;
    start(door, {Term::kPlain}, &rec);
    door.read_until(prompt());
    door.send("A");
    EXPECT_EQ(door.read_until(prompt()), "A\n\rThe booth is full: it holds 20 topics, the most it can.\n\r" + prompt());
    door.send("Q");
    door.read_rest();
    EXPECT_EQ(door.wait_exit(), 10);
}

// --- 12. and 7. The sysop's delete ---

TEST(ModernDelete, ListsTheTopicsAsksWhichAndSaysDeleted) {
    // Delete is tried only with the sysop flag set, which puts the D command on the menu and
    // prompt.
    for (Term t : {Term::kPlain, Term::kAnsi}) {
        SCOPED_TRACE(name_of(t));
        BoothFile rec = pets();
        add_question(rec, "Lunch", "Jane Doe", "Soup or salad?", {"Soup", "Salad"});
        Door door;
        start(door, {t, true}, &rec);
        door.read_until(prompt(true));
        const std::string which = "Delete which topic? [1 to 2, Enter for the menu]: ";
        door.send("D");
        expect_screen(door, t, which, "D\n\r\fDelete a topic\n\r\n\r   1. Pets\n\r   2. Lunch\n\r\n\r" + which);
        door.send("3\r");
        expect_screen(door, t, which, "3\n\rThere is no topic 3: type 1 to 2.\n\r" + which);
        door.send("1\r");
        const std::string sure = "Delete topic 1, \"Pets\", and its votes? [Y/N]: ";
        // A valid number asks for confirmation, naming the topic's number and title.
        expect_screen(door, t, sure, "1\n\r" + sure);
        door.send("y");
        expect_screen(door, t, prompt(true), "y\n\r" + menu(true) + "Deleted.\n\r" + prompt(true));
        door.send("Q");
        door.read_rest();
        EXPECT_EQ(door.wait_exit(), 10);
        const BoothFile after = record_of(door.read_file("quorix.bbs"));
        // After deleting topic 1, Lunch moves up to the first slot.
        ASSERT_EQ(after.question_count, 1);
        EXPECT_STREQ(after.title[0], "Lunch");
    }
}

// --- 9. Line editing in the fields ---

TEST(ModernEdit, FieldsAreEditedWithTheCallersKeysAndEscCancels) {
    // With ANSI, "Lnch" and three Lefts put the cursor after L, where u is inserted. End, then !
    // gives "Lunch!". With a plain caller, Ctrl-W erases "salat" from "Soup or salat". "salaa"
    // plus Backspace leaves "sala", and "d?" completes "Soup or salad?".
    struct Case {
        Term term;
        std::string title, text;  // as typed
    } cases[] = {
        // Left three times, then the missing letter; End and one more.
        {Term::kAnsi, "Lnch\x1b[D\x1b[D\x1b[Du\x1b[F!\r", "Soup or salad?\r"},
        // A plain caller: Ctrl-W erases the word, Backspace a letter.
        {Term::kPlain, "Lunch!\r",
         "Soup or salat\x17salaa\x08"
         "d?\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.term));
        Door door;
        start(door, {c.term});
        door.read_until(prompt());
        door.send("A");
        door.read_until(" > ");
        door.send(c.title);
        door.read_until("Question, up to 59 letters:");
        // The question is followed by one answer, Soup, and an empty line ends the answers.
        door.send(c.text + "Soup\r\r");
        door.read_until("[C]ancel: ");
        door.send("s");
        door.read_until("Saved as topic 1.");
        door.send("A");
        door.read_until(" > ");
        // Esc in the title field drops the whole question, not just the field.
        door.send("Never mind\x1b");  // Esc: the whole question is dropped
        door.read_until("Nothing was added.\n\r");
        quit(door);
        const BoothFile after = record_of(door.read_file("quorix.bbs"));
        ASSERT_EQ(after.question_count, 1);
        EXPECT_STREQ(after.title[0], "Lunch!");
        EXPECT_STREQ(after.question[0], "Soup or salad?");
    }
}

// --- 10. The prompt comes back ---

TEST(ModernRedraw, AWarningStartsOnItsOwnLineAndTheOpenFieldComesBack) {
    for (Term t : {Term::kPlain, Term::kAnsi}) {
        SCOPED_TRACE(name_of(t));
        Door door;
        // A minute is a second: the first warning comes with 2 minutes left.
        start(door, {t, false, 3}, nullptr, {{"PORTICORA_CLOCK_RATE", "60"}});
        door.read_until(prompt(false, 3));
        door.send("A");
        door.read_until(" > ");
        door.send("Lun");
        door.read_until("Lun");
        // The warning starts on a new line. Then the open field, " > Lun", is drawn again with
        // what was typed.
        expect_screen(door, t, "Lun", "\n\rWarning, only 2 minute(s) remaining today...\n\r\n\r > Lun");
        // The field goes on where it was.
        door.send("ch\r");
        door.read_until("Question, up to 59 letters:");
        // Exit code 3 is what the door returns when the caller's minutes are used up.
        EXPECT_EQ(door.wait_exit(), 3);  // the time runs out
    }
}

// The warning comes 5 s before the 200 s limit: at 20 times the pace, a
// quarter of a second, which a busy machine still sees.
TEST(ModernRedraw, TheInactivityWarningGivesThePromptBack) {
    Door door;
    start(door, {Term::kPlain}, nullptr, {{"PORTICORA_CLOCK_RATE", "20"}});
    door.read_until(prompt());
    // In the modern face the warning is followed by the menu prompt again. No key is sent after
    // that, so the door ends with inactivity code 4.
    EXPECT_EQ(door.read_until(prompt()), "\n\rInactivity timeout in 5 seconds...\n\r\n\r" + prompt());
    EXPECT_EQ(door.wait_exit(), 4);
}

// The classic face prints the same warning without the prompt after it, then times out.
TEST(ModernRedraw, TheClassicFaceRegistersNoHook) {
    Door door;
    DorinfoCaller plain;
    plain.ansi = false;
    door.write_file("DORINFO1.DEF", dorinfo1(plain));
    door.start({"."}, {{"PORTICORA_CLOCK_RATE", "20"}});
    door.read_until("Select Command (60 mins)\n\r");
    EXPECT_EQ(door.read_rest(),
              "Inactivity timeout in 5 seconds...\n\r\n\rUser sleeping at keyboard, inactivity timeout...\n\r\n\r");
    EXPECT_EQ(door.wait_exit(), 4);
}

// --- 11. Paging ---

TEST(ModernPage, APageNobodyAnswersSaysSoAndTheReasonIsLogged) {
    Door door;
    // The log path is given so that the page's reason and outcome can be checked after the call.
    start(door, {Term::kPlain}, nullptr, {{"PORTICORA_CLOCK_RATE", "20"}, {"PORTICORA_LOG", door.dir() + "/door.log"}});
    door.read_until(prompt());
    door.send("P");
    door.read_until("Why would you like to chat?");
    door.send("need a hand\r");
    // The page gets no answer within its wait (sped up by the clock rate). The whole menu then
    // comes back with one line saying so.
    door.read_until(" No response.\n\r\n\r");
    EXPECT_EQ(door.read_until(prompt()), menu(false) + "The sysop is not available right now.\n\r" + prompt());
    // A page the caller gives up (no reason) pages nobody: nothing to say.
    door.send("P");
    door.read_until("Why would you like to chat?");
    door.send("\r");
    door.read_until("\f");
    // read_until("\f") has already taken the form feed, so the expected menu is given without its
    // first byte.
    EXPECT_EQ(door.read_until(prompt()), menu(false).substr(1) + prompt());
    door.send("Q");
    door.read_rest();
    EXPECT_EQ(door.wait_exit(), 10);
    const std::string log = door.read_file("door.log").value_or("");
    EXPECT_NE(log.find("page: \"need a hand\""), std::string::npos) << log;
    EXPECT_NE(log.find("page not answered"), std::string::npos) << log;
}

// --- Question options (quorix.ext) in the modern face ---

TEST(ModernPoll, ClosedLevelHiddenResultsSeveralPicksAndNewTopics) {
    // Four topics, each given different options: two picks with results shown at any time, a
    // closing time, results only after close, and a minimum voting level of 100.
    BoothFile rec = empty_record();
    for (const char* t : {"Open", "Closed", "Later", "Staff"})
        add_question(rec, t, "Bob", "Which?", {"A0", "A1", "A2"});
    BoothExt ext;
    QuestionOptions open;
    open.picks = 2;
    open.results = ResultsRule::kAlways;
    QuestionOptions closed;
    closed.closes = 1767312000;  // 2026-01-02 00:00 UTC
    QuestionOptions later;
    later.results = ResultsRule::kAfterClose;
    QuestionOptions staff;
    staff.vote_level = 100;
    ASSERT_TRUE(booth_ext_set_options(ext, rec, 0, open));
    ASSERT_TRUE(booth_ext_set_options(ext, rec, 1, closed));
    ASSERT_TRUE(booth_ext_set_options(ext, rec, 2, later));
    ASSERT_TRUE(booth_ext_set_options(ext, rec, 3, staff));
    Door door;
    const auto ext_file = booth_ext_encode(ext);
    door.write_file("quorix.ext", std::string(ext_file.begin(), ext_file.end()));
    // QUORIX_ADD_LEVEL of 100 is above this caller's level, so A is refused below.
    start(door, {Term::kPlain}, &rec, {{"QUORIX_ADD_LEVEL", "100"}});
    // Two topics are announced, the ones this caller may vote on: Open and Later. Closed has
    // closed, and Staff needs a higher level.
    EXPECT_NE(door.read_until(prompt()).find("\n\rYou have 2 new topics to vote on.\n\r" + prompt()),
              std::string::npos);
    door.send("A");
    EXPECT_EQ(door.read_until(prompt()), "A\n\rYour level may not add questions.\n\r" + prompt());
    door.send("V");
    // Closed and level-locked topics are left off the vote list, but keep their numbers.
    EXPECT_EQ(door.read_until(kVoteWhich),
              "V\n\r\fVote on a topic\n\r\n\r   1. Open\n\r   3. Later\n\r\n\r" + kVoteWhich);
    door.send("2\r");
    EXPECT_EQ(door.read_until(kVoteWhich), "2\n\rTopic 2 is closed: R shows its results.\n\r" + kVoteWhich);
    door.send("4\r");
    EXPECT_EQ(door.read_until(kVoteWhich), "4\n\rYour level may not vote on topic 4.\n\r" + kVoteWhich);
    door.send("1\r");
    const std::string answers = "Your answers [1 to 3, up to 2 like 1 3, O for your own, Enter to pass]: ";
    door.read_until(answers);
    // Open allows 2 picks, so three are refused, a repeated pick is refused, and a comma works as
    // a separator.
    door.send("1 2 3\r");
    EXPECT_EQ(door.read_until(answers), "1 2 3\n\rUp to 2 answers, please.\n\r" + answers);
    door.send("1 1\r");
    EXPECT_EQ(door.read_until(answers), "1 1\n\rAnswer 1 is there twice.\n\r" + answers);
    door.send("1,3\r");
    const std::string results = door.read_until(kPressAnyKey);
    // Both picks count one vote each, so both answers get 50% and the full 20-cell bar.
    EXPECT_NE(results.find("  1  A0                               1    50%  " + bar(Term::kPlain, 20) + " (yours)\n\r"),
              std::string::npos)
        << results;
    EXPECT_NE(results.find("  3  A2                               1    50%  " + bar(Term::kPlain, 20) + " (yours)\n\r"),
              std::string::npos);
    EXPECT_NE(results.find("Your vote for A0, A2 is counted.\n\r"), std::string::npos);
    door.send(" ");
    // Back at the list: the topic voted on may be voted on again by its number.
    EXPECT_NE(door.read_until(kVoteWhich)
                  .find("   3. Later\n\r\n\rTo vote again on a topic you voted on, type its number.\n\r"),
              std::string::npos);
    door.send("1\r");
    // Voting again shows the earlier picks. The new vote replaces them rather than adding to them.
    EXPECT_NE(door.read_until(answers).find("You voted for A0, A2. A new vote takes its place.\n\r"),
              std::string::npos);
    door.send("2\r");
    EXPECT_NE(door.read_until(kPressAnyKey).find("Your vote for A1 is counted."), std::string::npos);
    door.send(" \r");
    door.read_until(prompt());
    const std::string see = "See which topic? [1 to 4, Enter for the menu]: ";
    door.send("R");
    // Open has no mark because its results show at any time. The others say why their results may
    // be held back.
    EXPECT_EQ(door.read_until(see),
              "R\n\r\fResults\n\r\n\r   1. Open\n\r   2. Closed  (closed)\n\r"
              "   3. Later  (when it closes)\n\r   4. Staff  (vote first)\n\r\n\r" +
                  see);
    door.send("3\r");
    EXPECT_EQ(door.read_until(see), "3\n\rIts results show once it closes.\n\r" + see);
    // A closed topic's results show without a vote, together with its closing date.
    door.send("2\r");
    EXPECT_NE(
        door.read_until(kPressAnyKey).find("\fClosed\n\rAsked by Bob\n\rWhich?\n\rThis poll closed on 2026-01-02.\n\r"),
        std::string::npos);
    door.send(" \r");
    quit(door);
    const BoothFile after = record_of(door.read_file("quorix.bbs"));
    // Only the second vote remains: A0 and A2 go back to 0, and A1 has the one vote.
    EXPECT_EQ(after.votes[0][0], 0);
    EXPECT_EQ(after.votes[0][1], 1);
    EXPECT_EQ(after.votes[0][2], 0);
}

}  // namespace
