// The door as a BBS runs it: a drop file, the caller on a socket pair, exact
// bytes to the caller, the errorlevel and quorix.bbs afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "booth/record.h"
#include "tests/booth/screens.h"
#include "tests/support/booth_records.h"
#include "tests/support/e2e.h"

using namespace porticora::e2e;
using namespace booth_records;
using namespace booth_screens;

namespace {

// Start-up's first colour, light grey from "no colour sent yet".
const std::string kStartColour = "\x1b[0;0;37;40m";
// The menu's last line ends with the minutes and "mins)", followed by LF CR as every line the door
// sends does; reading up to it waits for the whole menu.
const std::string kMenuEnd = "mins)\n\r";

// JANE DOE later reads back as "Jane Doe", the creator stored with the question she adds.
DorinfoCaller jane() {
    DorinfoCaller c;
    c.first = "JANE";
    c.last = "DOE";
    return c;
}

}  // namespace

// The default drop file: a lower-case q still returns to the BBS with errorlevel 10, and
// quorix.bbs is created holding an empty record plus this one caller.
TEST(BoothE2E, AnAnsiCallerSignsOnAndReturnsToTheBbs) {
    Door door;
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    door.start();
    EXPECT_EQ(door.read_until(kMenuEnd + C), kStartColour + kSignOn + menu(kFirstRed, false));
    door.send("q");
    EXPECT_EQ(door.read_rest(), "\n\rReturning you to Example Bbs...\n\r");
    EXPECT_EQ(door.wait_exit(), 10);
    BoothFile expected = empty_record();
    booth_record_add_caller(expected, "John Smith");
    EXPECT_EQ(door.read_file("quorix.bbs"), bytes_of(expected));
}

// A caller without ANSI gets neither the start colour nor any colour codes before the menu. The
// menu's third flag is false, and goodbye gives errorlevel 11.
TEST(BoothE2E, APlainCallerGetsNoColourAndTheTextBox) {
    Door door;
    DorinfoCaller plain;
    plain.ansi = false;
    door.write_file("DORINFO1.DEF", dorinfo1(plain));
    door.start();
    EXPECT_EQ(door.read_until(kMenuEnd), kSignOn + menu("", false, false));
    door.send("G");
    EXPECT_EQ(door.read_rest(), "\n\rGoodbye from Example Bbs...\n\r");
    EXPECT_EQ(door.wait_exit(), 11);
}

// The booth starts with one question, Pets, so after the new question is added it is numbered 2
// and deleting number 1 leaves it alone.
TEST(BoothE2E, TheSysopAddsVotesWithOtherSeesResultsAndDeletes) {
    Door door;
    BoothFile start = empty_record();
    add_question(start, "Pets", "Bob", "Cats or dogs?", {"Cats", "Dogs"});
    door.write_file("quorix.bbs", bytes_of(start));
    door.write_file("DORINFO1.DEF", dorinfo1(jane()));
    door.start();
    door.read_until(menu(kFirstRed, true));

    // Add a question with two answers.
    door.send("A");
    door.read_until("What is the title of your question?\n\r > " + Y);
    door.send("Lunch\r");
    door.read_until("What is your question?\n\r > " + Y);
    door.send("Soup or salad?\r");
    // The typed question is echoed, then colour C is set, and then the first answer prompt
    // follows.
    EXPECT_EQ(door.read_until(" 1> " + Y),
              "Soup or salad?\n\r" + C + "\n\rNow, enter the possible answers to your question:\n\r  1> " + Y);
    door.send("Soup\r");
    door.read_until(" 2> " + Y);
    door.send("Salad\r");
    door.read_until(" 3> " + Y);
    // An empty answer ends the list after two answers.
    door.send("\r");
    door.read_until("Do you wish to save this question? (Y/N) ");
    door.send("y");
    door.read_until(menu(R, true));

    // Vote on it with an answer of her own.
    door.send("v");
    EXPECT_EQ(door.read_until("main menu: " + Y), R + kCls + "Choose A Topic:\n\r" + G + "    1.) Pets\n\r" +
                                                      "    2.) Lunch\n\r" + C +
                                                      "Select topic, or [Enter] to return to main menu: " + Y);
    door.send("2\r");
    EXPECT_EQ(door.read_until("to pass: " + Y), "2\n\r" + R + "\n\r\n\r" + kCls + "Soup or salad?\n\r" + G +
                                                    "     1.) Soup\n\r     2.) Salad\n\r" + C +
                                                    "\n\rSelect answer, [O] for other, or [Enter] to pass: " + Y);
    // O lets her enter an answer of her own, which becomes answer 3.
    door.send("O\r");
    door.read_until("What is your \"Other\" answer?\n\r  3> " + Y);
    door.send("Bread\r");
    // The result screen shows the creator and gives the only vote, 100%, to the answer she added.
    EXPECT_EQ(door.read_until("Press any key to continue..."),
              "Bread\n\r" + R + kCls + "Lunch\n\r(Created by: Jane Doe)\n\r" + G +
                  "  0      0%   Soup\n\r  0      0%   Salad\n\r  1    100%   Bread\n\r" + C +
                  "\n\rPress any key to continue...");
    door.send(" ");
    door.read_until("main menu: ");
    door.send("\r");
    door.read_until(kMenuEnd);

    // Results of the questions she voted on.
    door.send("R");
    EXPECT_NE(door.read_until("main menu: ").find("    2.) Lunch\n\r"), std::string::npos);
    door.send("\r");
    door.read_until(kMenuEnd);

    // Delete the first question.
    door.send("D");
    door.read_until("Please enter question number to delete: " + Y);
    door.send("1\r");
    // Confirmation comes before the delete; the Y sent next confirms it.
    EXPECT_EQ(door.read_until("(Y/N)\n\r" + C),
              "1\n\r" + C + "\n\r\n\r Delete: Pets\n\r\n\r" + R + "Are You Sure? (Y/N)\n\r" + C);
    door.send("Y");
    door.read_until(kMenuEnd);
    door.send("Q");
    EXPECT_EQ(door.wait_exit(), 10);

    // After the delete, Lunch has moved to index 0, and voted[0][0] records that the only caller
    // voted on it. The file keeps its fixed size.
    BoothFile after = record_of(door.read_file("quorix.bbs"));
    ASSERT_EQ(after.question_count, 1);
    EXPECT_STREQ(after.title[0], "Lunch");
    EXPECT_STREQ(after.creator[0], "Jane Doe");
    EXPECT_EQ(after.answer_count[0], 3);
    EXPECT_STREQ(after.answer[0][2], "Bread");
    EXPECT_EQ(after.votes[0][2], 1);
    EXPECT_EQ(after.total_votes[0], 1);
    EXPECT_EQ(after.caller_count, 1);
    EXPECT_EQ(after.voted[0][0], 1);
    EXPECT_EQ(door.read_file("quorix.bbs")->size(), kBoothFileSize);
}

// The sysop's keys reach a door without a terminal through its sysop console
// socket: a message 'K', a 16-bit length of 2, then the key code, both little-endian.
int press_sysop_key(Door& door, uint16_t code) {
    // This is the same path the ending test passes in PORTICORA_SYSOP_SOCKET.
    const std::string path = door.dir() + "/sysop.sock";
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy is cut one byte short of sun_path, so the zeroed address keeps its terminating NUL.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ADD_FAILURE() << "no sysop console at " << path;
        ::close(fd);
        return -1;
    }
    // 'K', the length 2 as low byte then high byte, then the key code as low byte then high byte.
    const char message[] = {'K', 2, 0, static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
    if (::write(fd, message, sizeof message) != static_cast<ssize_t>(sizeof message)) ADD_FAILURE() << "key not sent";
    return fd;  // kept open until the door has ended
}

// Every way a call ends saves the booth first.
struct Ending {
    // Shown by PrintTo and used as the instance name.
    const char* name;
    // The minutes written into the drop file for this caller.
    int minutes;
    // PORTICORA_CLOCK_RATE for this case; nullptr leaves it unset.
    const char* clock_rate;
    int (*act)(Door&);  // a descriptor to close after the end, or -1
    // The exit status the ending must produce.
    int errorlevel;
    const char* last_words;  // sent just before the end
};

// gtest prints the case name instead of the struct's bytes when a case fails.
void PrintTo(const Ending& c, std::ostream* os) {
    *os << c.name;
}

class BoothEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(BoothEnding, EndsWithItsErrorlevelAndSaves) {
    const Ending& e = GetParam();
    Door door;
    DorinfoCaller c;
    c.minutes = e.minutes;
    door.write_file("DORINFO1.DEF", dorinfo1(c));
    std::map<std::string, std::string> env;
    // Only the two timeout cases set a clock rate.
    if (e.clock_rate) env["PORTICORA_CLOCK_RATE"] = e.clock_rate;
    // Always set, so the sysop-key cases can connect to it.
    env["PORTICORA_SYSOP_SOCKET"] = door.dir() + "/sysop.sock";
    door.start({"."}, env);
    door.read_until(kMenuEnd);
    // Runs the ending once the menu is shown; a descriptor it returns stays open until the door
    // has exited.
    const int keep = e.act(door);
    EXPECT_EQ(door.wait_exit(), e.errorlevel);
    if (keep >= 0) ::close(keep);
    // An empty last_words skips the check on the final text.
    if (e.last_words[0]) {
        EXPECT_NE(door.received().find(e.last_words), std::string::npos) << door.received();
    }
    // However the call ended, quorix.bbs holds exactly this caller.
    BoothFile after = record_of(door.read_file("quorix.bbs"));
    EXPECT_EQ(after.caller_count, 1);
    EXPECT_STREQ(after.caller_name[0], "John Smith");
}

INSTANTIATE_TEST_SUITE_P(
    Booth, BoothEnding,
    ::testing::Values(
        Ending{"CarrierLost", 60, nullptr, [](Door& d) { return d.hang_up(), -1; }, 1, ""},
        Ending{"TerminationRequest", 60, nullptr, [](Door& d) { return d.signal(SIGTERM), -1; }, 1, ""},
        Ending{"HangUpSignal", 60, nullptr, [](Door& d) { return d.signal(SIGHUP), -1; }, 1, ""},
        Ending{"SysopHangsUp", 60, nullptr, [](Door& d) { return press_sysop_key(d, 0x2300); }, 2, ""},
        Ending{"SysopLocksOut", 60, nullptr, [](Door& d) { return press_sysop_key(d, 0x2600); }, 2, ""},
        Ending{"SysopDropsToBbs", 60, nullptr, [](Door& d) { return press_sysop_key(d, 0x2000); }, 5, ""},
        Ending{"TimeUsedUp", 2, "400", [](Door&) { return -1; }, 3,
               "Warning, only 0 minute(s) remaining today...\n\r\n\r"
               "Sorry, you have used up your time for today...\n\r\n\r"},
        Ending{"Inactivity", 60, "400", [](Door&) { return -1; }, 4,
               "Inactivity timeout in 5 seconds...\n\r\n\rUser sleeping at keyboard, inactivity timeout...\n\r\n\r"},
        Ending{"ReturnToBbs", 60, nullptr, [](Door& d) { return d.send("Q"), -1; }, 10,
               "Returning you to Example Bbs...\n\r"},
        Ending{"Goodbye", 60, nullptr, [](Door& d) { return d.send("g"), -1; }, 11, "Goodbye from Example Bbs...\n\r"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Filling all kMaxCallers slots makes the door end with errorlevel 12 right after the sign-on, and
// the booth file is left byte for byte as it was.
TEST(BoothE2E, AFullCallerTableEndsWithErrorlevel12AfterTheSignOnOnly) {
    Door door;
    BoothFile full = empty_record();
    for (int u = 0; u < kMaxCallers; ++u) booth_record_add_caller(full, ("Caller " + std::to_string(u)).c_str());
    door.write_file("quorix.bbs", bytes_of(full));
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    door.start();
    EXPECT_EQ(door.wait_exit(), 12);
    EXPECT_EQ(door.received(), kStartColour + kSignOn);
    EXPECT_EQ(door.read_file("quorix.bbs"), bytes_of(full));
}

struct StartFailure {
    const char* name;
    // Written as DORINFO1.DEF when set.
    const char* dropfile;  // nullptr: none
    const char* line;      // PORTICORA_LINE, nullptr: the socket pair
    // The heading of the error, after "Critical Error [Porticora]: ".
    const char* report;
    const char* cause;  // the line after the report ("{dir}": the node directory); nullptr: none
    std::vector<std::string> args = {"."};
};

void PrintTo(const StartFailure& c, std::ostream* os) {
    *os << c.name;
}

class BoothStartFailure : public ::testing::TestWithParam<StartFailure> {};

TEST_P(BoothStartFailure, ReportsOnStandardOutputAndEndsWithErrorlevel0) {
    const StartFailure& f = GetParam();
    Door door;
    // Without a drop file, the node directory stays empty apart from the log.
    if (f.dropfile) door.write_file("DORINFO1.DEF", f.dropfile);
    std::map<std::string, std::string> env;
    if (f.line) env["PORTICORA_LINE"] = f.line;
    env["PORTICORA_LOG"] = door.dir() + "/door.log";
    door.start(f.args, env);
    EXPECT_EQ(door.wait_exit(), 0);
    std::string cause = f.cause ? f.cause : "";
    // Only the first "{dir}" is replaced; 5 is that token's length.
    if (const size_t at = cause.find("{dir}"); at != std::string::npos) cause.replace(at, 5, door.dir());
    EXPECT_EQ(door.output(),
              std::string("Critical Error [Porticora]: ") + f.report + "\n" + (f.cause ? cause + "\n" : "") + "\n");
    // A failed start sends nothing to the caller and creates no booth file.
    EXPECT_EQ(door.received(), "");
    EXPECT_FALSE(door.read_file("quorix.bbs").has_value());
    // One line in the log, with the same words, and the node once the drop
    // file has been read (DORINFO1.DEF: node 1).
    const std::string log = door.read_file("door.log").value_or("");
    // A drop file that was given and not refused as invalid has been read, so the log names node
    // 1; in every other case it names node 0.
    const bool read = f.dropfile && std::string(f.report).rfind("Invalid door caller", 0) != 0;
    const std::string event = std::string(read ? " node 1" : " node 0") + " start-up failure: " + f.report +
                              (f.cause ? " " + cause : std::string()) + "\n";
    // Exactly one newline, at the end, means a single log line. It must be longer than the event
    // because the time and pid come before it.
    EXPECT_TRUE(log.size() > event.size() && log.ends_with(event) && log.find('\n') == log.size() - 1) << log;
}

// A drop file whose rate is 57600; its report has no cause line.
const std::string kRate57600 = [] {
    DorinfoCaller c;
    c.rate = 57600;
    return dorinfo1(c);
}();
const std::string kDropFile = dorinfo1({});
// Cut just before the caller's last name, so the file ends before the last line DORINFO needs.
const std::string kShortDropFile = kDropFile.substr(0, kDropFile.find("SMITH"));
// Lines enough, but no drop file: issue 23's fifteen lines of junk.
const std::string kJunkDropFile = [] {
    std::string s;
    for (int i = 1; i <= 15; ++i) s += "garbage" + std::to_string(i) + " ###\r\n";
    return s;
}();

INSTANTIATE_TEST_SUITE_P(
    Booth, BoothStartFailure,
    ::testing::Values(
        StartFailure{"NoDropFile", nullptr, nullptr, "Door caller information file missing.",
                     "{dir}: no drop file found (looked for DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, "
                     "CALLINFO.BBS, DOOR32.SYS, in any case)"},
        StartFailure{"MissingDirectory",
                     nullptr,
                     nullptr,
                     "Door caller information file missing.",
                     "{dir}/nowhere: no such directory",
                     {"nowhere"}},
        StartFailure{"DirectoryTooLong",
                     nullptr,
                     nullptr,
                     "Door caller information file missing.",
                     "drop file directory \"./nodes/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" is longer "
                     "than 59 characters",
                     {"./nodes/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},
        StartFailure{"ShortDropFile", kShortDropFile.c_str(), nullptr, "Invalid door caller information file",
                     "{dir}/DORINFO1.DEF: too short, it ends before the last line its format needs"},
        StartFailure{"JunkDropFile", kJunkDropFile.c_str(), nullptr, "Invalid door caller information file",
                     "{dir}/DORINFO1.DEF: line 5 should hold the line rate (a number) but holds \"garbage5 ###\""},
        StartFailure{"NoLine", kDropFile.c_str(), "fd:99", "Fossil driver not installed.",
                     "fd:99: Bad file descriptor"},
        StartFailure{"LineNotANumber", kDropFile.c_str(), "fd:abc", "Fossil driver not installed.",
                     "PORTICORA_LINE=fd:abc: not a descriptor number"},
        StartFailure{"PortOutOfRange", kDropFile.c_str(), "listen:99999", "Fossil driver not installed.",
                     "PORTICORA_LINE=listen:99999: port out of range"},
        StartFailure{"UnknownLineKind", kDropFile.c_str(), "telnet:23", "Fossil driver not installed.",
                     "PORTICORA_LINE=telnet:23: No such file or directory (not stdio, fd:N, listen:, connect: or a "
                     "device path)"},
        StartFailure{"ConnectRefused", kDropFile.c_str(), "connect:127.0.0.1:1", "Fossil driver not installed.",
                     "connect:127.0.0.1:1: Connection refused"},
        StartFailure{"Rate57600", kRate57600.c_str(), nullptr, "Invalid Baud rate", nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(BoothE2E, ATelnetCallerOnAListeningPort) {
    Door door;
    BoothFile start = empty_record();
    // The title holds a 0xFF byte, which the door must double on the telnet line.
    add_question(start,
                 "A\xFF"
                 "B",
                 "Bob", "Q", {"x"});
    door.write_file("quorix.bbs", bytes_of(start));
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    const int port = free_port();
    door.start({"."}, {{"PORTICORA_LINE", "listen:127.0.0.1:" + std::to_string(port)}});
    ASSERT_TRUE(door.connect_tcp(port));
    // Anything before the sign-on is the door's own negotiation; after it the bytes match the
    // socket-pair case exactly.
    const std::string opening = door.read_until(kMenuEnd + C);
    const size_t sign_on = opening.find(kSignOn);
    ASSERT_NE(sign_on, std::string::npos);
    const std::string before = opening.substr(0, sign_on);
    EXPECT_NE(before.find("\xFF\xFB\x01"), std::string::npos) << "WILL ECHO";
    EXPECT_NE(before.find("\xFF\xFB\x03"), std::string::npos) << "WILL SUPPRESS-GO-AHEAD";
    EXPECT_EQ(opening.substr(sign_on), kSignOn + menu(kFirstRed, false));
    // The client's own negotiation is not taken as keys; 0xFF in data is doubled.
    door.send("\xFF\xFD\x01\xFF\xFD\x03V");
    EXPECT_NE(door.read_until("main menu: ")
                  .find("    1.) A\xFF\xFF"
                        "B\n\r"),
              std::string::npos);
    // Only one Enter is taken, so the door returns to the main menu and does not see a second
    // empty line.
    door.send("\r\n");  // CR LF is one Enter
    door.read_until(kMenuEnd);
    door.send("Q");
    EXPECT_EQ(door.wait_exit(), 10);
}

namespace {

// The log's lines without their time and pid ("... pid N node ..." -> "node ...").
std::vector<std::string> log_events(const std::string& log) {
    // Splits on newlines, dropping a last line that has no newline. Lines that contain " node "
    // keep only the text from "node" on.
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = log.substr(start, end - start);
        const size_t node = line.find(" node ");
        out.push_back(node == std::string::npos ? line : line.substr(node + 1));
    }
    return out;
}

}  // namespace

TEST(BoothE2E, TheLogHasTheCallsStartAndEnd) {
    Door door;
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    door.start({"."}, {{"PORTICORA_LOG", door.dir() + "/door.log"}});
    door.read_until(kMenuEnd);
    door.send("G");
    EXPECT_EQ(door.wait_exit(), 11);
    EXPECT_EQ(log_events(door.read_file("door.log").value_or("")),
              (std::vector<std::string>{"node 1 call start: caller \"John Smith\", drop file ./DORINFO1.DEF, line "
                                        "fd:3, 38400 bps, charset cp437, 60 minutes left",
                                        "node 1 call end: errorlevel 11 (caller said goodbye), 0 minutes used, 60 "
                                        "minutes left"}));
}

// True once a socket listens on 127.0.0.1:port (without connecting to it,
// which would make the probe the door's caller).
bool listening_on(int port) {
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    for (int i = 0; i < 3000; ++i) {
        std::ifstream tcp("/proc/net/tcp");
        for (std::string line; std::getline(tcp, line);)
            if (line.find(want) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
        ::usleep(10000);
    }
    return false;
}

TEST(BoothE2E, NoCallerOnTheListeningPortEndsAsCarrierLostOnASignal) {
    // Each signal arrives while the door is still waiting for a caller, and both end with
    // errorlevel 1 and a single log line.
    for (int sig : {SIGTERM, SIGINT}) {
        Door door;
        door.write_file("DORINFO1.DEF", dorinfo1({}));
        const int port = free_port();
        const std::string where = "listen:127.0.0.1:" + std::to_string(port);
        door.start({"."}, {{"PORTICORA_LINE", where}, {"PORTICORA_LOG", door.dir() + "/door.log"}});
        ASSERT_TRUE(listening_on(port));
        door.signal(sig);
        EXPECT_EQ(door.wait_exit(), 1);
        EXPECT_EQ(door.output(), where + ": a signal ended the wait for a caller\n");
        EXPECT_EQ(log_events(door.read_file("door.log").value_or("")),
                  std::vector<std::string>{"node 1 call end: errorlevel 1 (carrier lost), no caller: " + where +
                                           ": a signal ended the wait for a caller"});
    }
}

// The node the drop file names is in every line of the log; arguments the
// BBS adds behind the drop file are written there too.
TEST(BoothE2E, TheLogHasTheNodeAndTheArgumentsNotUsed) {
    Door door;
    door.write_file("DORINFO3.DEF", dorinfo1({}));
    // The drop file is named directly, and the two extra arguments are quoted in the log.
    door.start({"./DORINFO3.DEF", "3", "two words"}, {{"PORTICORA_LOG", door.dir() + "/door.log"}});
    door.read_until(kMenuEnd);
    door.send("G");
    EXPECT_EQ(door.wait_exit(), 11);
    EXPECT_EQ(log_events(door.read_file("door.log").value_or("")),
              (std::vector<std::string>{"node 3 call start: caller \"John Smith\", drop file ./DORINFO3.DEF, line "
                                        "fd:3, 38400 bps, charset cp437, 60 minutes left",
                                        "node 3 arguments not used: \"3\" \"two words\"",
                                        "node 3 call end: errorlevel 11 (caller said goodbye), 0 minutes used, 60 "
                                        "minutes left"}));
}

// Runs quorix with these arguments in dir, without a caller; its exit status,
// standard output and standard error.
struct QuorixRun {
    int status = -1;
    std::string out, err;
};
QuorixRun run_quorix(const std::string& dir, const std::vector<std::string>& args) {
    // Each piece goes in single quotes. PORTICORA_LOCAL=off is set, both outputs go to files in
    // dir, and standard input is /dev/null.
    std::string command = "cd '" + dir + "' && PORTICORA_LOCAL=off '" + std::string(quorix_binary()) + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >out.txt 2>err.txt </dev/null";
    QuorixRun r;
    const int st = std::system(command.c_str());
    // A run ended by a signal reports -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream out(dir + "/out.txt"), err(dir + "/err.txt");
    r.out.assign(std::istreambuf_iterator<char>(out), {});
    r.err.assign(std::istreambuf_iterator<char>(err), {});
    return r;
}

TEST(BoothE2E, UnknownOptionsAreUsageErrors) {
    // The door is never started; only its directory and drop file are used.
    Door door;  // for its directory: a drop file the door must not start from
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    // Unknown options are rejected before or after the directory with status 2, nothing on
    // standard output and the usage on standard error.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"-x"}, {".", "--bogus"}, {"-v", "."}, {"--help=yes"}}) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const QuorixRun r = run_quorix(door.dir(), args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: quorix [NODE_DIRECTORY | DROP_FILE]\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("option"), std::string::npos) << r.err;  // which one, in getopt's words
    }
    EXPECT_FALSE(door.read_file("quorix.bbs").has_value());
    // -h is help, as for quorix-admin and porticora-sysop.
    const QuorixRun help = run_quorix(door.dir(), {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: quorix [NODE_DIRECTORY | DROP_FILE]\n")) << help.out;
    EXPECT_EQ(help.err, "");
}

TEST(BoothE2E, HelpAndVersionAreNoDropFileDirectory) {
    Door door;
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    // --version prints the version and exits 0 without sending anything to the caller, even though
    // a drop file is present.
    door.start({"--version"});
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.output(), "quorix 1.0.0\n");
    EXPECT_EQ(door.received(), "");

    // Help needs no drop file and creates no booth file.
    Door help;
    help.start({"--help"});
    EXPECT_EQ(help.wait_exit(), 0);
    EXPECT_TRUE(help.output().starts_with("usage: quorix [NODE_DIRECTORY | DROP_FILE]\n")) << help.output();
    EXPECT_NE(help.output().find("See quorix(1).\n"), std::string::npos);
    EXPECT_FALSE(help.read_file("quorix.bbs").has_value());
}
