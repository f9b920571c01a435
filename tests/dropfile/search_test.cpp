// Finding the drop file: the order, names in any case, the argument as a
// directory or as the file itself, and the two fatal errors.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/dropfile/dropfile_test.h"

namespace porticora::testing {
namespace {

// The cause line when a directory is searched, naming the formats in the default search order with
// DORINFO1.DEF first; tests that call read() on the fixture's directory compare against it.
const std::string kLookedFor =
    "no drop file found (looked for DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS, DOOR32.SYS, in any "
    "case)";
// The whole standard output of the missing-file fatal error: a heading line, the cause on its own
// line, then one blank line.
std::string missing(const std::string& cause) {
    return "Critical Error [Porticora]: Door caller information file missing.\n" + cause + "\n\n";
}
// The same three-line shape for a file that was found but refused; only the heading's wording
// differs, and it has no full stop.
std::string invalid(const std::string& cause) {
    return "Critical Error [Porticora]: Invalid door caller information file\n" + cause + "\n\n";
}

// Smallest valid file of each format, for the search tests.
std::string dorinfo() {
    // Twelve lines. The tests expect the BBS name "BBS" to read back as "Bbs" and the caller's
    // names JOHN and SMITH to read back as "John Smith".
    return lines({"BBS", "JANE", "DOE", "COM1", "2400 BAUD,N,8,1", "0", "JOHN", "SMITH", "TOWN", "1", "10", "30"});
}
// Gives n copies of one line. That is enough for formats that are checked only for their line
// count and for numbers on the lines they need.
std::string n_lines(int n, const std::string& each = "1") {
    std::vector<std::string> v(static_cast<size_t>(n), each);
    return lines(v);
}
std::string chain() {
    // Thirty lines of "1", except the eighth, which must hold a date for CHAIN.TXT to be accepted.
    std::vector<std::string> v(30, "1");
    v[7] = "06/10/26";  // line 8 is a date
    return lines(v);
}
std::string sfdoors() {
    return n_lines(32);
}
std::string doorsys() {
    // Five lines are enough for DOOR.SYS to be taken as its short form, kDropDoorSysShort; the
    // node test uses a 29-line file instead.
    return lines({"JOHN SMITH", "1", "2400", "30", "GR"});
}
std::string callinfo() {
    return n_lines(31);
}
std::string door32() {
    // Eleven lines; the node test puts 4 on the last line and expects node 4, so the last line is
    // the node number.
    return lines({"0", "-1", "0", "BBS", "7", "John", "John", "10", "30", "1", "1"});
}

using SearchTest = DropFileTest;

// In every test here, read() returning 0 means the door must stop, and -1 means the drop file was
// taken.
TEST_F(SearchTest, NoFileIsTheMissingError) {
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(host.stdout_text, missing(dir + ": " + kLookedFor));
}

TEST_F(SearchTest, TheMissingErrorSaysWhereAndWhatWasLookedFor) {
    // The file the argument names comes first; the log has the same words.
    door_state.node_number = 2;
    // The argument names DOOR.SYS, which is not there, so its name is moved to the front of the
    // search list and the other five follow in their usual order.
    EXPECT_EQ(read_from(dir + "/door.sys"), 0);
    const std::string looked = dir +
                               ": no drop file found (looked for DOOR.SYS, DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, "
                               "CALLINFO.BBS, DOOR32.SYS, in any case)";
    EXPECT_EQ(host.stdout_text, missing(looked));
    // The log line carries the node set before the read, then the same heading and cause joined by
    // a space instead of a line break.
    EXPECT_EQ(host.log_lines, std::vector<std::string>{"node 2 start-up failure: Door caller information file "
                                                       "missing. " +
                                                       looked});

    host.stdout_text.clear();
    door_state_clear();
    // The trailing slash of the argument does not appear in the message.
    EXPECT_EQ(read_from(dir + "/no/such/place/"), 0);
    EXPECT_EQ(host.stdout_text, missing(dir + "/no/such/place: no such directory"));

    // A directory cut to fit would be another directory: nothing is searched.
    host.stdout_text.clear();
    door_state_clear();
    put("DORINFO1.DEF", dorinfo());
    const std::string too_long = dir + "/" + std::string(60, 'x');
    // The too-long value set in door_state is what gets reported, not the short dir passed to
    // read_from. Here dir plus a slash plus 60 characters is always over 59, so the valid
    // DORINFO1.DEF put just before is never reached.
    door_state.drop_file_arg_too_long = too_long.c_str();
    EXPECT_EQ(read_from(dir), 0);
    EXPECT_EQ(host.stdout_text, missing("drop file directory \"" + too_long + "\" is longer than 59 characters"));
}

TEST_F(SearchTest, ExitinfoAloneIsTheMissingError) {
    // EXITINFO.BBS is not in the search list, so on its own it does not count as a drop file.
    put("EXITINFO.BBS", std::string(1493, '\0'));
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(host.stdout_text, missing(dir + ": " + kLookedFor));
}

TEST_F(SearchTest, EmptyFileIsTheInvalidError) {
    // An empty file under a drop file name is found and refused, not skipped.
    put("DORINFO1.DEF", "");
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(host.stdout_text,
              invalid(dir + "/DORINFO1.DEF: too short, it ends before the last line its format needs"));
}

TEST_F(SearchTest, OrderOfTheSearch) {
    // Every format present; taking the winner away each time shows the order.
    struct Entry {
        const char* name;
        std::string bytes;
        uint8_t type;
    } order[] = {
        {"DORINFO1.DEF", dorinfo(), kDropDorinfo},   {"CHAIN.TXT", chain(), kDropChain},
        {"SFDOORS.DAT", sfdoors(), kDropSfdoors},    {"DOOR.SYS", doorsys(), kDropDoorSysShort},
        {"CALLINFO.BBS", callinfo(), kDropCallinfo}, {"DOOR32.SYS", door32(), kDropDoor32},
    };
    // All six formats are written first. Each pass removes the format that won, so the next read
    // must pick the one after it, and once all six are gone the read fails.
    for (const Entry& e : order) put(e.name, e.bytes);
    for (const Entry& e : order) {
        door_state_clear();
        // ASSERT ends the test at the first failed read and prints the door's output with it.
        ASSERT_EQ(read(), -1) << host.stdout_text;
        EXPECT_EQ(door_state.drop_file_type, e.type) << e.name;
        EXPECT_STREQ(door_state.drop_file_name, e.name);
        std::filesystem::remove(dir + "/" + e.name);
    }
    door_state_clear();
    EXPECT_EQ(read(), 0);
}

TEST_F(SearchTest, ShortFirstFileDoesNotFallBackToTheNext) {
    // The first file found decides the outcome. Its three lines make it invalid, even though a
    // valid DOOR.SYS sits beside it.
    put("DORINFO1.DEF", lines({"BBS", "JANE", "DOE"}));
    put("DOOR.SYS", doorsys());
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(host.stdout_text,
              invalid(dir + "/DORINFO1.DEF: too short, it ends before the last line its format needs"));
}

TEST_F(SearchTest, NamesInAnyCase) {
    // The stored drop_file_name is the spelling on disk, not the upper-case name that was searched
    // for.
    const char* names[] = {"dorinfo1.def", "DorInfo1.Def", "chain.TXT", "Sfdoors.dat",
                           "door.sys",     "CALLINFO.bbs", "door32.SYS"};
    const uint8_t types[] = {kDropDorinfo,      kDropDorinfo,  kDropChain, kDropSfdoors,
                             kDropDoorSysShort, kDropCallinfo, kDropDoor32};
    const std::string bytes[] = {dorinfo(), dorinfo(), chain(), sfdoors(), doorsys(), callinfo(), door32()};
    for (size_t i = 0; i < std::size(names); ++i) {
        door_state_clear();
        put(names[i], bytes[i]);
        ASSERT_EQ(read(), -1) << names[i];
        EXPECT_EQ(door_state.drop_file_type, types[i]) << names[i];
        EXPECT_STREQ(door_state.drop_file_name, names[i]);
        std::filesystem::remove(dir + "/" + names[i]);
    }
}

TEST_F(SearchTest, DorinfoNumber) {
    put("DORINFO1.DEF", dorinfo());
    // A second DORINFO file whose BBS name differs, so each read shows which of the two files was
    // taken.
    put("DORINFO3.DEF", lines({"THIRD", "JANE", "DOE", "COM1", "2400", "0", "JOHN", "SMITH", "TOWN", "1", "10", "30"}));
    // With 0 and 10, just as with 1, the read leaves dorinfo_number at 1 and reads DORINFO1.DEF.
    // Only 3 selects the other file.
    for (uint8_t n : std::initializer_list<uint8_t>{0, 10, 1}) {
        door_state_clear();
        door_state.dorinfo_number = n;
        ASSERT_EQ(read(), -1);
        EXPECT_EQ(door_state.dorinfo_number, 1);
        EXPECT_STREQ(door_state.bbs_name, "Bbs");
    }
    door_state_clear();
    door_state.dorinfo_number = 3;
    ASSERT_EQ(read(), -1);
    EXPECT_STREQ(door_state.bbs_name, "Third");
}

TEST_F(SearchTest, SwitchedOffReadsNothing) {
    put("DORINFO1.DEF", dorinfo());
    // With the drop file switched off, the read succeeds without filling in any caller data and
    // without printing anything.
    door_state.disable_options = kDisableDropFile;
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(door_state.drop_file_type, kDropNone);
    EXPECT_EQ(door_state.baud_rate, 0);
    EXPECT_STREQ(door_state.user_name, "");
    EXPECT_EQ(host.stdout_text, "");
}

TEST_F(SearchTest, DirectoryWithOrWithoutTrailingSeparator) {
    put("DORINFO1.DEF", dorinfo());
    // A slash and a backslash are both accepted as a trailing separator, and a missing
    // subdirectory fails.
    for (const std::string& arg : {dir, dir + "/", dir + "\\"}) {
        door_state_clear();
        ASSERT_EQ(read_from(arg), -1) << arg;
        EXPECT_STREQ(door_state.user_name, "John Smith") << arg;
    }
    door_state_clear();
    EXPECT_EQ(read_from(dir + "/missing-node"), 0);
}

TEST_F(SearchTest, EmptyArgumentSearchesTheCurrentDirectory) {
    put("DOOR.SYS", doorsys());
    char previous[4096];
    // The working directory is restored before any expectation is checked, so later tests do not
    // run inside dir.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    const int result = read_from("");
    // An empty argument resolves to "./"; it is copied out before the state is changed for the
    // write below.
    const std::string resolved = door_state.resolved_dir;
    // Clearing the name and setting 99 minutes shows that write() rewrites the caller line and the
    // minutes line from the state and keeps the other lines as read.
    door_state.user_name[0] = '\0';
    door_state.minutes_left = 99;
    write();  // rewritten in the current directory too
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(resolved, "./");
    EXPECT_EQ(get("DOOR.SYS"), lines({"", "1", "2400", "99", "GR"}));
}

TEST_F(SearchTest, ArgumentNamingTheFileItself) {
    put("DORINFO1.DEF", dorinfo());
    put("DOOR32.SYS", door32());
    put("notes.txt", "hello\n");
    // When the argument names the file itself, resolved_dir is that file's directory with a
    // trailing slash, and the named format wins over DORINFO1.DEF.
    ASSERT_EQ(read_from(dir + "/DOOR32.SYS"), -1);
    EXPECT_EQ(door_state.drop_file_type, kDropDoor32);
    EXPECT_EQ(std::string(door_state.resolved_dir), dir + "/");

    door_state_clear();  // named in another case than on disk
    ASSERT_EQ(read_from(dir + "/door32.sys"), -1);
    EXPECT_EQ(door_state.drop_file_type, kDropDoor32);

    door_state_clear();  // a file of no known format: its directory is searched
    ASSERT_EQ(read_from(dir + "/notes.txt"), -1);
    EXPECT_EQ(door_state.drop_file_type, kDropDorinfo);

    door_state_clear();  // a known name that is not there: the directory is searched
    ASSERT_EQ(read_from(dir + "/CHAIN.TXT"), -1);
    EXPECT_EQ(door_state.drop_file_type, kDropDorinfo);
}

TEST_F(SearchTest, DirectoryCarryingADropFileNameIsPassedOver) {
    // A directory that bears the first name in the order is passed over, so CHAIN.TXT, the next
    // format in the order, is read.
    std::filesystem::create_directory(dir + "/DORINFO1.DEF");
    put("CHAIN.TXT", chain());
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(door_state.drop_file_type, kDropChain);
}

// What another user may plant where the BBS leaves its files: a link or a
// FIFO as the drop file stops the door with the reason; as EXITINFO.BBS it
// counts as missing and goes to the log. None of it is ever waited on.
TEST_F(SearchTest, PlantedLinksAndFifosAreRefused) {
    put("elsewhere", dorinfo());
    // DORINFO1.DEF is a link to a valid file; the link is refused rather than followed, and the
    // refusal makes one log line.
    ASSERT_EQ(::symlink((dir + "/elsewhere").c_str(), (dir + "/DORINFO1.DEF").c_str()), 0);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(host.stdout_text, "Critical Error [Porticora]: Invalid door caller information file\n" + dir +
                                    "/DORINFO1.DEF: a symbolic link, not followed\n\n");
    ASSERT_EQ(host.log_lines.size(), 1u);

    std::filesystem::remove(dir + "/DORINFO1.DEF");
    put("DORINFO1.DEF", dorinfo());
    // This time the valid drop file is a regular file and the FIFO bears the EXITINFO.BBS name.
    // The read succeeds, EXITINFO.BBS is left unread, and the refusal is logged.
    ASSERT_EQ(::mkfifo((dir + "/EXITINFO.BBS").c_str(), 0666), 0);
    host.stdout_text.clear();
    host.log_lines.clear();
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(door_state.exitinfo_read, 0);
    ASSERT_EQ(host.log_lines.size(), 1u);
    EXPECT_NE(host.log_lines[0].find("drop file refused: " + dir + "/EXITINFO.BBS: a FIFO, not a regular file"),
              std::string::npos)
        << host.log_lines[0];
}

TEST_F(SearchTest, OversizedFileIsInvalid) {
    // A valid file with just over one MiB of padding is refused for its size before its lines are
    // looked at.
    put("DORINFO1.DEF", dorinfo() + std::string((1u << 20) + 1, 'x'));
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(host.stdout_text, invalid(dir + "/DORINFO1.DEF: larger than any drop file (over 1 MiB)"));
}

}  // namespace
}  // namespace porticora::testing

namespace porticora::testing {
namespace {

// The node goes into the log and the status line: each format that carries
// one gives it; the others (and EXITINFO.BBS, which has none) leave node 1.
TEST_F(SearchTest, NodeFromEveryFileThatCarriesOne) {
    // A CALLINFO.BBS of 35 lines whose last line is 5 gives node 5; the 31-line file further down
    // gives node 1.
    std::vector<std::string> callinfo35(35, "1");
    callinfo35[34] = "5";
    const struct {
        const char* name;
        std::string bytes;
        uint16_t node;
    } cases[] = {
        {"DORINFO3.DEF", dorinfo(), 3},
        {"DORINFOB.DEF", dorinfo(), 11},
        {"DOOR32.SYS", lines({"0", "-1", "0", "BBS", "7", "John", "John", "10", "30", "1", "4"}), 4},
        {"DOOR.SYS", lines({"COM1:", "38400", "8",   "6",  "38400",    "Y",  "Y",        "Y",    "Y",  "JOHN SMITH",
                            "TOWN",  "1",     "2",   "PW", "50",       "42", "06/10/26", "3600", "60", "GR",
                            "24",    "N",     "ABC", "0",  "01/01/70", "7",  "Z",        "3",    "5"}),
         6},
        {"CALLINFO.BBS", lines(callinfo35), 5},
        {"CALLINFO.BBS", callinfo(), 1},
        {"CHAIN.TXT", chain(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        door_state_clear();
        put(c.name, c.bytes);
        // EXITINFO.BBS is written on every pass and must be read beside each format, without
        // changing the node.
        put("EXITINFO.BBS", std::string(1493, '\0'));
        ASSERT_EQ(read_from(dir + "/" + c.name), -1) << host.stdout_text;
        EXPECT_EQ(door_state.node_number, c.node);
        EXPECT_TRUE(door_state.exitinfo_read);
        std::filesystem::remove(dir + "/" + c.name);
    }
}

}  // namespace
}  // namespace porticora::testing

namespace porticora::testing {
namespace {

// The formats beside DORINFO, DOOR.SYS and CHAIN.TXT (whose lines are tried
// in formats_test): a needed line without its number refuses the file.
TEST_F(SearchTest, NeededLineWithoutItsNumberRefusesTheFile) {
    // Builds n lines of "1" and replaces line number at, counted from 1, with text.
    auto one_changed = [](int n, int at, const std::string& text) {
        std::vector<std::string> v(static_cast<size_t>(n), "1");
        v[static_cast<size_t>(at - 1)] = text;
        return lines(v);
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* cause;
    } cases[] = {
        {"SFDOORS.DAT", one_changed(32, 5, "fast"), "line 5 should hold the line rate (a number) but holds \"fast\""},
        {"SFDOORS.DAT", one_changed(32, 7, ""), "line 7 should hold the minutes left (a number) but holds \"\""},
        {"CALLINFO.BBS", one_changed(31, 4, "SYSOP"),
         "line 4 should hold the security level (a number) but holds \"SYSOP\""},
        {"CALLINFO.BBS", one_changed(31, 31, "LOCAL"),
         "line 31 should hold the line rate (a number) but holds \"LOCAL\""},
        {"DOOR32.SYS", lines({"0", "-1", "0", "BBS", "7", "John", "John", "10", "thirty", "1", "1"}),
         "line 9 should hold the minutes left (a number) but holds \"thirty\""},
        {"DOOR32.SYS", lines({"0", "-1", "0", "BBS", "7", "John", "John", "10", "30", "1", "node"}),
         "line 11 should hold the node number (0 to 65535) but holds \"node\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        door_state_clear();
        host.stdout_text.clear();
        put(c.name, c.bytes);
        // Each case must stop the door with the invalid error, naming the line, what it should
        // hold and what it actually holds.
        EXPECT_EQ(read(), 0);
        EXPECT_EQ(host.stdout_text, invalid(dir + "/" + c.name + ": " + c.cause));
        std::filesystem::remove(dir + "/" + c.name);
    }
}

}  // namespace
}  // namespace porticora::testing
