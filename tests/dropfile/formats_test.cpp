// Each text format line by line: what a line gives, what a damaged line gives,
// what is written back, and that a rewrite changes only what the call changed.
#include <filesystem>
#include <functional>

#include "tests/dropfile/dropfile_test.h"

namespace porticora::testing {
namespace {

// The first line of every refusal. The helpers below append the file's path and the reason.
const std::string kInvalid = "Critical Error [Porticora]: Invalid door caller information file\n";

using Lines = std::vector<std::string>;

// Line numbers count from 1. at() throws for a line past the end, so a wrong case number fails
// loudly instead of writing out of range.
Lines with(Lines v, size_t line, const std::string& text) {
    v.at(line - 1) = text;
    return v;
}
// Keeps the first n lines, which makes a file too short for its format.
Lines first(Lines v, size_t n) {
    v.resize(n);
    return v;
}

// One line changed from a base file, and what the record must then hold.
struct LineCase {
    const char* what;
    // 0 keeps the base file as it is, and text is then ignored.
    size_t line;
    std::string text;
    // Runs after the read, against door_state.
    std::function<void()> check;
};

class FormatTest : public DropFileTest {
protected:
    // Each case starts from a cleared record and empty output, rewrites the same file, and then
    // reads it. So a case sees only what its own file gave.
    void run_cases(const char* name, const Lines& base, const std::vector<LineCase>& cases) {
        for (const LineCase& c : cases) {
            SCOPED_TRACE(c.what);
            door_state_clear();
            host.stdout_text.clear();
            put(name, lines(c.line ? with(base, c.line, c.text) : base));
            ASSERT_EQ(read(), -1) << host.stdout_text;
            c.check();
        }
    }
    // A line that does not hold what it must refuses the whole file, saying
    // where and what it found.
    void expect_refused(const char* name, const std::string& bytes, int at, const std::string& should,
                        const std::string& holds) {
        // A refused file is expected to end the program with errorlevel 0. The report names the
        // path, the line, what the line should hold and what it holds, followed by a blank line.
        door_state_clear();
        host.stdout_text.clear();
        put(name, bytes);
        EXPECT_EQ(read(), 0) << name;
        EXPECT_EQ(host.stdout_text, kInvalid + dir + "/" + name + ": line " + std::to_string(at) + " should hold " +
                                        should + " but holds " + holds + "\n\n")
            << name;
    }
    // Used for files that run out of lines before the format's last required line, which the
    // report words differently from a refused line.
    void expect_invalid(const char* name, const std::string& bytes) {
        door_state_clear();
        host.stdout_text.clear();
        put(name, bytes);
        EXPECT_EQ(read(), 0) << name;
        EXPECT_EQ(host.stdout_text,
                  kInvalid + dir + "/" + name + ": too short, it ends before the last line its format needs\n\n")
            << name;
    }
};

// --- DORINFOn.DEF ---

const Lines kDorinfo = {"EXAMPLE BBS",      "JANE", "DOE", "COM1", "38400 BAUD,N,8,1", "0", "JOHN", "SMITH",
                        "SPRINGFIELD, USA", "1",    "50",  "60"};

TEST_F(FormatTest, DorinfoLines) {
    auto& s = door_state;
    run_cases("DORINFO1.DEF", kDorinfo,
              {
                  {"as written", 0, "",
                   [&] {
                       EXPECT_EQ(s.drop_file_type, kDropDorinfo);
                       // Names come back with the first letter of each word upper-case and the
                       // rest lower-case. The long-BBS-name case shows the name cut to 39
                       // characters.
                       EXPECT_STREQ(s.bbs_name, "Example Bbs");
                       EXPECT_STREQ(s.sysop_name, "Jane Doe");
                       // COM1 gives port 0, because ports count from 0.
                       EXPECT_EQ(s.com_port, 0);
                       EXPECT_EQ(s.baud_rate, 38400);
                       EXPECT_STREQ(s.carry_line[1], "0\n");
                       EXPECT_STREQ(s.user_name, "John Smith");
                       // The long-location case shows locations cut to 25 characters.
                       EXPECT_STREQ(s.user_location, "Springfield, Usa");
                       // On the graphics line only "0" turns ANSI off; "2", an empty line and a
                       // blank all leave it on.
                       EXPECT_EQ(s.ansi, 1);
                       // Security wraps to 16 bits: 70000 - 65536 = 4464.
                       EXPECT_EQ(s.user_security, 50);
                       // Minutes may be negative, so "-5" gives -5.
                       EXPECT_EQ(s.minutes_left, 60);
                   }},
                  {"COM2", 4, "COM2", [&] { EXPECT_EQ(s.com_port, 1); }},
                  {"COM0", 4, "COM0",
                   [&] {
                       // Only the character after "COM", or a bare digit, is read, less one.
                       // "COM10" gives 0 from its '1' and "2" gives 1, while "COM0" and a bare
                       // "COM" give 255 and keep the rate.
                       EXPECT_EQ(s.com_port, 255);
                       // The name cases show each name part cut to 17 characters, and an empty
                       // last name leaving no trailing blank. In the binary case a NUL cuts
                       // "J\0HN" to "J".
                       EXPECT_EQ(s.baud_rate, 38400);
                   }},
                  {"COM10: only the fourth character", 4, "COM10", [&] { EXPECT_EQ(s.com_port, 0); }},
                  {"bare port digit", 4, "2", [&] { EXPECT_EQ(s.com_port, 1); }},
                  {"no port digit", 4, "COM", [&] { EXPECT_EQ(s.com_port, 255); }},
                  {"rate with text", 5, "2400 BAUD,N,8,1", [&] { EXPECT_EQ(s.baud_rate, 2400); }},
                  {"graphics 0", 10, "0", [&] { EXPECT_EQ(s.ansi, 0); }},
                  {"graphics 2", 10, "2", [&] { EXPECT_EQ(s.ansi, 1); }},
                  {"graphics empty", 10, "", [&] { EXPECT_EQ(s.ansi, 1); }},
                  {"graphics blank", 10, " ", [&] { EXPECT_EQ(s.ansi, 1); }},
                  {"security 70000", 11, "70000", [&] { EXPECT_EQ(s.user_security, 4464); }},
                  {"minutes negative", 12, "-5", [&] { EXPECT_EQ(s.minutes_left, -5); }},
                  {"first name of 20", 7, "ABCDEFGHIJKLMNOPQRST",
                   [&] { EXPECT_STREQ(s.user_name, "Abcdefghijklmnopq Smith"); }},
                  {"last name of 20", 8, "ABCDEFGHIJKLMNOPQRST",
                   [&] { EXPECT_STREQ(s.user_name, "John Abcdefghijklmnopq"); }},
                  {"empty last name", 8, "", [&] { EXPECT_STREQ(s.user_name, "John"); }},
                  {"whole sysop name on one line", 3, "", [&] { EXPECT_STREQ(s.sysop_name, "Jane"); }},
                  {"long BBS name", 1, std::string(50, 'B'),
                   [&] { EXPECT_EQ(std::string(s.bbs_name), "B" + std::string(38, 'b')); }},
                  {"long location", 9, std::string(30, 'L'),
                   [&] { EXPECT_EQ(std::string(s.user_location), "L" + std::string(24, 'l')); }},
                  {"binary bytes", 7, std::string("J\0HN\x01\xFF", 6), [&] { EXPECT_STREQ(s.user_name, "J Smith"); }},
              });
}

TEST_F(FormatTest, DorinfoSysopWithWholeNameOnFirstLine) {
    put("DORINFO1.DEF", lines(with(with(kDorinfo, 2, "Jane Doe"), 3, "")));
    ASSERT_EQ(read(), -1);
    EXPECT_STREQ(door_state.sysop_name, "Jane Doe");  // no blank behind: the sysop is recognised
}

TEST_F(FormatTest, DorinfoOverlongLineShiftsTheRest) {
    // The first 254 characters are line 1; the rest of that line is read as
    // line 2, so the port lands on the rate's line.
    expect_refused("DORINFO1.DEF", lines(with(kDorinfo, 1, std::string(300, 'X'))), 5, "the line rate (a number)",
                   "\"COM1\"");
    // Where every shifted line still holds what its new place needs, the shift shows.
    Lines numbers = with(with(with(kDorinfo, 1, std::string(300, 'X')), 5, "38400"), 4, "38400");
    numbers = with(with(numbers, 10, "50"), 11, "60");
    door_state_clear();
    put("DORINFO1.DEF", lines(numbers));
    ASSERT_EQ(read(), -1) << host.stdout_text;
    // The first 254 X's become the BBS name, cut to 39 characters. The remaining 46 are read as
    // the sysop's first name and cut to 19, and "JANE" shifts onto the last-name line.
    EXPECT_EQ(std::string(door_state.bbs_name), "X" + std::string(38, 'x'));
    EXPECT_EQ(std::string(door_state.sysop_name), "X" + std::string(18, 'x') + " Jane");
    EXPECT_EQ(door_state.baud_rate, 38400);
    EXPECT_EQ(door_state.user_security, 50);
    EXPECT_EQ(door_state.minutes_left, 60);
}

// Files that are no drop file although they have lines enough: a field that
// must hold a number holds none.
TEST_F(FormatTest, DorinfoOfJunkIsRefused) {
    Lines junk;
    for (int i = 1; i <= 15; ++i) junk.push_back("garbage" + std::to_string(i) + " ###");
    expect_refused("DORINFO1.DEF", lines(junk), 5, "the line rate (a number)", "\"garbage5 ###\"");
    expect_refused("DORINFO1.DEF", lines(with(kDorinfo, 5, "FAST")), 5, "the line rate (a number)", "\"FAST\"");
    expect_refused("DORINFO1.DEF", lines(with(kDorinfo, 11, "abc")), 11, "the security level (a number)", "\"abc\"");
    expect_refused("DORINFO1.DEF", lines(with(kDorinfo, 12, "abc")), 12, "the minutes left (a number)", "\"abc\"");
    expect_refused("DORINFO1.DEF", lines(with(kDorinfo, 12, "")), 12, "the minutes left (a number)", "\"\"");
    // Bytes that do not print, and the quote mark, appear in the report as \x escapes.
    expect_refused("DORINFO1.DEF", lines(with(kDorinfo, 5, std::string("\x01\xFF\"x", 4))), 5,
                   "the line rate (a number)", "\"\\x01\\xFF\\x22x\"");
}

TEST_F(FormatTest, DorinfoDamaged) {
    // Eleven lines is one short of the twelve the format needs.
    expect_invalid("DORINFO1.DEF", lines(first(kDorinfo, 11)));
    expect_invalid("DORINFO1.DEF", "EXAMPLE BBS");                          // no line ends, one line
    // A Ctrl-Z ends the file, so a leading one leaves no lines at all.
    expect_invalid("DORINFO1.DEF", std::string("\x1A") + lines(kDorinfo));  // Ctrl-Z first
    // Bytes without any line end are pieces of 254: enough of them make twelve
    // lines, but no rate.
    expect_refused("DORINFO1.DEF", std::string(4000, 'A'), 5, "the line rate (a number)",
                   "\"" + std::string(40, 'A') + "\" (cut)");
}

TEST_F(FormatTest, DorinfoIsNeverWritten) {
    const std::string bytes = lines(kDorinfo);
    put("DORINFO1.DEF", bytes);
    ASSERT_EQ(read(), -1);
    door_state.minutes_left = 5;
    door_state.user_security = 0;
    write();
    EXPECT_EQ(get("DORINFO1.DEF"), bytes);
    // The read and write leave exactly one file in the directory, so writing created no other
    // file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

// --- DOOR.SYS ---

const Lines kDoorSys = {"COM1:",
                        "38400",
                        "8",
                        "1",
                        "38400",
                        "Y",
                        "Y",
                        "Y",
                        "Y",
                        "JOHN SMITH",
                        "SPRINGFIELD, USA",
                        "555-555-1234",
                        "555-555-9999",
                        "SECRET",
                        "50",
                        "42",
                        "06/10/26",
                        "3600",
                        "60",
                        "GR",
                        "24",
                        "N",
                        "ABC",
                        "0",
                        "01/01/70",
                        "7",
                        "Z",
                        "3",
                        "5",
                        "120",
                        "1000"};

TEST_F(FormatTest, DoorSysLongLines) {
    auto& s = door_state;
    run_cases("DOOR.SYS", kDoorSys,
              {
                  {"as written", 0, "",
                   [&] {
                       EXPECT_EQ(s.drop_file_type, kDropDoorSysLong);
                       EXPECT_EQ(s.com_port, 0);
                       EXPECT_EQ(s.baud_rate, 38400);
                       EXPECT_STREQ(s.carry_line[0], "38400\n");
                       EXPECT_STREQ(s.carry_line[2], "1\n");
                       EXPECT_STREQ(s.carry_line[6], "Y\n");
                       // The long-name case shows the name cut to 35 characters.
                       EXPECT_STREQ(s.user_name, "John Smith");
                       EXPECT_STREQ(s.user_location, "Springfield, Usa");
                       EXPECT_STREQ(s.user_home_phone, "555-555-1234");
                       EXPECT_STREQ(s.user_data_phone, "555-555-9999");
                       // The password is capitalised the same way names are.
                       EXPECT_STREQ(s.user_password, "Secret");
                       EXPECT_EQ(s.user_security, 50);
                       EXPECT_EQ(s.user_times_on, 42);
                       // A four-digit year is shortened to two digits, while a date in another
                       // form keeps its first 8 characters.
                       EXPECT_STREQ(s.user_last_date, "06/10/26");
                       EXPECT_STREQ(s.carry_line[7], "3600\n");
                       EXPECT_EQ(s.minutes_left, 60);
                       // "GR" turns ANSI on; "NG" and "7E" turn it off.
                       EXPECT_EQ(s.ansi, 1);
                       EXPECT_EQ(s.screen_length, 24);
                       EXPECT_STREQ(s.user_sub_date, "01/01/70");
                       EXPECT_EQ(s.user_number, 7);
                       EXPECT_STREQ(s.carry_line[11], "Z\n");  // the default protocol
                       EXPECT_EQ(s.user_uploads, 3);
                       EXPECT_EQ(s.user_downloads, 5);
                       EXPECT_EQ(s.user_today_kb, 120);
                   }},
                  {"COM2:", 1, "COM2:",
                   [&] {
                       EXPECT_EQ(s.com_port, 1);
                       EXPECT_EQ(s.baud_rate, 38400);
                   }},
                  {"COM0: is local whatever line 5 says", 1, "COM0:",
                   [&] {
                       EXPECT_EQ(s.com_port, 255);
                       EXPECT_EQ(s.baud_rate, 0);
                   }},
                  {"port without the colon", 1, "COM1",
                   [&] {
                       EXPECT_EQ(s.drop_file_type, kDropDoorSysLong);
                       EXPECT_EQ(s.minutes_left, 60);
                   }},
                  {"COM10: is the short form", 1, "COM10:",
                   [&] {
                       EXPECT_EQ(s.drop_file_type, kDropDoorSysShort);
                       EXPECT_STREQ(s.user_name, "Com10:");
                       EXPECT_EQ(s.com_port, 2);  // '3' of 38400
                       EXPECT_EQ(s.baud_rate, 8);
                   }},
                  {"graphics NG", 20, "NG", [&] { EXPECT_EQ(s.ansi, 0); }},
                  {"graphics 7E", 20, "7E", [&] { EXPECT_EQ(s.ansi, 0); }},
                  {"four-digit year", 17, "06/10/2026", [&] { EXPECT_STREQ(s.user_last_date, "06/10/26"); }},
                  {"other long date", 25, "2026-06-10", [&] { EXPECT_STREQ(s.user_sub_date, "2026-06-"); }},
                  {"long name", 10, std::string(40, 'N'),
                   [&] { EXPECT_EQ(std::string(s.user_name), "N" + std::string(34, 'n')); }},
              });
    // Lines the call cannot do without that hold no number or no date.
    expect_refused("DOOR.SYS", lines(with(kDoorSys, 15, "high")), 15, "the security level (a number)", "\"high\"");
    // The node line must hold a number that fits in 16 bits.
    expect_refused("DOOR.SYS", lines(with(kDoorSys, 4, "one")), 4, "the node number (0 to 65535)", "\"one\"");
    expect_refused("DOOR.SYS", lines(with(kDoorSys, 5, "")), 5, "the line rate (a number)", "\"\"");
    expect_refused("DOOR.SYS", lines(with(kDoorSys, 19, "lots")), 19, "the minutes left (a number)", "\"lots\"");
    expect_refused("DOOR.SYS", lines(with(kDoorSys, 17, "yesterday")), 17, "the date of the last call (MM/DD/YY)",
                   "\"yesterday\"");
    // 13/13/26 has the right shape, but the month and day are out of range.
    expect_refused("DOOR.SYS", lines(with(kDoorSys, 25, "13/13/26")), 25, "the subscription date (MM/DD/YY)",
                   "\"13/13/26\"");
    expect_refused("DOOR.SYS", lines({"GARBAGE", "1", "fast", "30", "GR"}), 3, "the line rate (a number)", "\"fast\"");
}

TEST_F(FormatTest, DoorSysGivesTheNode) {
    put("DOOR.SYS", lines(with(kDoorSys, 4, "3")));
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(door_state.node_number, 3);
    write();
    // The node line is written back exactly as read.
    EXPECT_EQ(get("DOOR.SYS"), lines(with(kDoorSys, 4, "3")));  // kept as it was
}

TEST_F(FormatTest, DoorSysLongOfTwentyNineLines) {
    put("DOOR.SYS", lines(first(kDoorSys, 29)));
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(door_state.user_downloads, 5);
    EXPECT_EQ(door_state.user_today_kb, 0);
    expect_invalid("DOOR.SYS", lines(first(kDoorSys, 28)));
}

TEST_F(FormatTest, DoorSysRewriteChangesOnlyWhatChanged) {
    Lines file = kDoorSys;
    for (int i = 32; i <= 52; ++i) file.push_back(i == 36 ? "John Smi" : "");
    const std::string bytes = lines(file);
    put("DOOR.SYS", bytes);
    ASSERT_EQ(read(), -1);
    write();
    EXPECT_EQ(get("DOOR.SYS"), bytes);  // nothing changed, nothing differs

    door_state.minutes_left = 55;
    door_state.ansi = 0;
    door_state.user_security = 0;
    write();
    // ANSI off is written as "M" on the graphics line, replacing "GR".
    Lines expected = with(with(with(file, 19, "55"), 20, "M"), 15, "0");
    EXPECT_EQ(get("DOOR.SYS"), lines(expected));

    door_state.baud_rate = 0;  // local: the port line says so too
    write();
    expected = with(with(expected, 1, "COM0:"), 5, "0");
    EXPECT_EQ(get("DOOR.SYS"), lines(expected));
}

TEST_F(FormatTest, DoorSysLongWrittenFromTheRecord) {
    // No file was read: every line comes from the record, in the file's style.
    auto& s = door_state;
    // No file was read, so the type, directory, line ends and every field are set by hand. The
    // file is created under the lower-case name "door.sys".
    s.drop_file_type = kDropDoorSysLong;
    std::snprintf(s.resolved_dir, sizeof s.resolved_dir, "%s", dir.c_str());
    s.com_port = 1;
    s.baud_rate = 19200;
    for (int i = 0; i < 12; ++i) std::snprintf(s.carry_line[i], sizeof s.carry_line[i], "c%d\n", i);
    std::snprintf(s.user_name, sizeof s.user_name, "John Smith");
    std::snprintf(s.user_location, sizeof s.user_location, "Town");
    std::snprintf(s.user_home_phone, sizeof s.user_home_phone, "1");
    std::snprintf(s.user_data_phone, sizeof s.user_data_phone, "2");
    std::snprintf(s.user_password, sizeof s.user_password, "Pw");
    // 60000 is written as it stands, and the negative minutes and the user number -1 are written
    // with their sign.
    s.user_security = 60000;
    s.user_times_on = 3;
    std::snprintf(s.user_last_date, sizeof s.user_last_date, "01/02/03");
    s.minutes_left = -4;
    // Any nonzero ansi is written as "G".
    s.ansi = 8;
    s.screen_length = 25;
    std::snprintf(s.user_sub_date, sizeof s.user_sub_date, "12/31/99");
    s.user_number = -1;
    s.user_uploads = 1;
    s.user_downloads = 2;
    s.user_today_kb = 3;
    // 0 selects LF-only line ends, which the expected text below uses.
    s.drop_file_crlf = 0;
    write();
    EXPECT_EQ(get("door.sys"),
              lines({"COM2:", "c0", "c1", "c2",  "19200",    "c3", "c4",       "c5", "c6", "John Smith",
                     "Town",  "1",  "2",  "Pw",  "60000",    "3",  "01/02/03", "c7", "-4", "G",
                     "25",    "c8", "c9", "c10", "12/31/99", "-1", "c11",      "1",  "2",  "3"},
                    "\n"));
}

TEST_F(FormatTest, DoorSysShortForm) {
    // Five lines whose first line is no port: the short form.
    put("DOOR.SYS", lines({"JOHN SMITH", "2", "2400", "30", "GR"}));
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(door_state.drop_file_type, kDropDoorSysShort);
    EXPECT_STREQ(door_state.user_name, "John Smith");
    EXPECT_EQ(door_state.com_port, 1);
    EXPECT_EQ(door_state.baud_rate, 2400);
    EXPECT_EQ(door_state.minutes_left, 30);
    EXPECT_EQ(door_state.ansi, 1);

    // Written for a local call, then read again: the -1 gives port 252, and
    // the rate 0 keeps the call local.
    door_state.baud_rate = 0;
    door_state.minutes_left = 25;
    write();
    EXPECT_EQ(get("DOOR.SYS"), lines({"JOHN SMITH", "-1", "0", "25", "GR"}));
    door_state_clear();
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(door_state.com_port, 252);
    EXPECT_EQ(door_state.baud_rate, 0);

    door_state_clear();
    put("DOOR.SYS", lines({"JOHN SMITH", "0", "2400", "30", "GR"}));
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(door_state.com_port, 255);
    EXPECT_EQ(door_state.baud_rate, 0);

    // Four lines is too short even for the short form.
    expect_invalid("DOOR.SYS", lines({"JOHN SMITH", "2", "2400", "30"}));
}

// --- SFDOORS.DAT ---

const Lines kSfdoors = {"7",
                        "JOHN SMITH",
                        "SECRET",
                        "John",
                        "38400",
                        "1",
                        "60",
                        "52500",
                        "/sbbs/node1/",
                        "TRUE",
                        "50",
                        "3",
                        "5",
                        "60",
                        "52200",
                        "0",
                        "FALSE",
                        "FALSE",
                        "FALSE",
                        "38400",
                        "FALSE",
                        "0",
                        "0",
                        "1",
                        "10",
                        "0",
                        "0",
                        "0",
                        "120",
                        "340",
                        "555-555-1234",
                        "SPRINGFIELD, USA"};

TEST_F(FormatTest, SfdoorsLines) {
    auto& s = door_state;
    run_cases("SFDOORS.DAT", kSfdoors,
              {
                  {"as written", 0, "",
                   [&] {
                       EXPECT_EQ(s.drop_file_type, kDropSfdoors);
                       EXPECT_EQ(s.user_number, 7);
                       EXPECT_STREQ(s.user_name, "John Smith");
                       EXPECT_STREQ(s.user_password, "Secret");
                       EXPECT_STREQ(s.carry_line[0], "John\n");
                       EXPECT_EQ(s.baud_rate, 38400);
                       EXPECT_EQ(s.com_port, 0);
                       EXPECT_EQ(s.minutes_left, 60);
                       EXPECT_STREQ(s.carry_line[13], "52500\n");
                       EXPECT_STREQ(s.carry_line[14], "/sbbs/node1/\n");
                       // Only the exact text "FALSE" turns ANSI off; "false", "FALSE " and an
                       // empty line leave it on.
                       EXPECT_EQ(s.ansi, 1);
                       EXPECT_EQ(s.user_security, 50);
                       EXPECT_EQ(s.user_uploads, 3);
                       EXPECT_EQ(s.user_downloads, 5);
                       EXPECT_EQ(s.sn_flag, 0);
                       EXPECT_EQ(s.ext_flag_a, 0);
                       EXPECT_EQ(s.user_today_kb, 0);
                       EXPECT_EQ(s.user_upload_kb, 120);
                       EXPECT_EQ(s.user_download_kb, 340);
                       EXPECT_STREQ(s.user_home_phone, "555-555-1234");
                       EXPECT_STREQ(s.user_location, "Springfield, Usa");
                   }},
                  {"ANSI FALSE", 10, "FALSE", [&] { EXPECT_EQ(s.ansi, 0); }},
                  {"ANSI True", 10, "True", [&] { EXPECT_EQ(s.ansi, 1); }},
                  {"ANSI false", 10, "false", [&] { EXPECT_EQ(s.ansi, 1); }},
                  {"ANSI empty", 10, "", [&] { EXPECT_EQ(s.ansi, 1); }},
                  {"ANSI FALSE and a blank", 10, "FALSE ", [&] { EXPECT_EQ(s.ansi, 1); }},
                  {"SN TRUE", 17, "TRUE", [&] { EXPECT_EQ(s.sn_flag, 1); }},
                  {"port 2", 6, "2", [&] { EXPECT_EQ(s.com_port, 1); }},
                  {"port 0 keeps the rate", 6, "0",
                   [&] {
                       // Port 0 gives 255 but keeps the rate, unlike DOOR.SYS.
                       EXPECT_EQ(s.com_port, 255);
                       EXPECT_EQ(s.baud_rate, 38400);
                   }},
                  {"port empty", 6, "", [&] { EXPECT_EQ(s.com_port, 255); }},
              });
    // Thirty-one lines is refused as too short.
    expect_invalid("SFDOORS.DAT", lines(first(kSfdoors, 31)));
}

TEST_F(FormatTest, SfdoorsRewrite) {
    // The base uses port 2, so setting com_port to 255 later is a real change.
    const std::string bytes = lines(with(kSfdoors, 6, "2"));
    put("SFDOORS.DAT", bytes);
    ASSERT_EQ(read(), -1);
    write();
    EXPECT_EQ(get("SFDOORS.DAT"), bytes);

    door_state.sn_flag = 1;
    door_state.ansi = 0;
    door_state.minutes_left = 41;
    door_state.com_port = 255;
    write();
    // Port 255 is written as "0", together with the new minutes, ANSI written as "FALSE", and
    // sn_flag written as "TRUE".
    Lines expected = with(with(with(with(kSfdoors, 6, "0"), 7, "41"), 10, "FALSE"), 17, "TRUE");
    EXPECT_EQ(get("SFDOORS.DAT"), lines(expected));
}

TEST_F(FormatTest, SfdoorsWrittenFromTheRecord) {
    auto& s = door_state;
    s.drop_file_type = kDropSfdoors;
    s.drop_file_crlf = 1;
    // A trailing slash here still puts the file in dir, where get reads it.
    std::snprintf(s.resolved_dir, sizeof s.resolved_dir, "%s/", dir.c_str());
    for (int i = 0; i < 15; ++i) std::snprintf(s.carry_line[i], sizeof s.carry_line[i], "c%d\n", i);
    s.user_number = 7;
    std::snprintf(s.user_name, sizeof s.user_name, "John Smith");
    std::snprintf(s.user_password, sizeof s.user_password, "Pw");
    s.baud_rate = 2400;
    s.com_port = 255;
    s.minutes_left = 9;
    s.ansi = 8;
    s.user_security = 10;
    s.user_uploads = 1;
    s.user_downloads = 2;
    s.sn_flag = 1;
    s.ext_flag_a = 0;
    s.user_today_kb = 3;
    s.user_upload_kb = 4;
    s.user_download_kb = 5;
    std::snprintf(s.user_home_phone, sizeof s.user_home_phone, "555");
    std::snprintf(s.user_location, sizeof s.user_location, "Town");
    write();
    EXPECT_EQ(get("sfdoors.dat"),
              lines({"7",  "John Smith", "Pw",  "c0",  "2400", "0",    "9",  "c13", "c14", "TRUE",  "10",
                     "1",  "2",          "c1",  "c2",  "c3",   "TRUE", "c4", "c5",  "c6",  "FALSE", "c7",
                     "c8", "c9",         "c10", "c11", "c12",  "3",    "4",  "5",   "555", "Town"}));
}

// --- CHAIN.TXT ---

const Lines kChain = {"7",    "JOHN SMITH", "JOHN SMITH", "",      "56", "M",           "0",        "06/10/26",
                      "80",   "24",         "50",         "0",     "0",  "1",           "1",        "3600",
                      "D:\\", "G:\\",       "node.log",   "38400", "1",  "Example BBS", "Jane Doe", "52200",
                      "300",  "120",        "3",          "340",   "5",  "8N1"};

TEST_F(FormatTest, ChainLines) {
    auto& s = door_state;
    run_cases("CHAIN.TXT", kChain,
              {
                  {"as written", 0, "",
                   [&] {
                       EXPECT_EQ(s.drop_file_type, kDropChain);
                       EXPECT_EQ(s.user_number, 7);
                       EXPECT_STREQ(s.user_alias, "John Smith");
                       EXPECT_STREQ(s.user_name, "John Smith");
                       EXPECT_STREQ(s.user_call_sign, "");
                       EXPECT_STREQ(s.carry_line[0], "56\n");
                       EXPECT_EQ(s.user_sex, 'M');
                       // The long-date case keeps only the first 8 characters, so "06/10/2026"
                       // becomes "06/10/20".
                       EXPECT_STREQ(s.user_last_date, "06/10/26");
                       // The width is held in one byte: 300 - 256 = 44.
                       EXPECT_EQ(s.screen_width, 80);
                       EXPECT_EQ(s.screen_length, 24);
                       EXPECT_EQ(s.user_security, 50);
                       EXPECT_EQ(s.ansi, 1);
                       // Seconds are divided by 60 and the fraction is dropped: 3630.00 gives 60,
                       // 59 gives 0, -150 gives -2, and 1966020 gives exactly 32767.
                       EXPECT_EQ(s.minutes_left, 60);
                       // A rate line of "KB" means a local call, giving rate 0.
                       EXPECT_EQ(s.baud_rate, 38400);
                       EXPECT_EQ(s.com_port, 0);
                       EXPECT_STREQ(s.user_password, "Jane Doe");
                       EXPECT_STREQ(s.carry_line[2], "52200\n");
                       EXPECT_STREQ(s.carry_line[12], "8N1\n");
                   }},
                  {"seconds with decimals", 16, "3630.00", [&] { EXPECT_EQ(s.minutes_left, 60); }},
                  {"padded seconds", 16, "    3600.00", [&] { EXPECT_EQ(s.minutes_left, 60); }},
                  {"under a minute", 16, "59", [&] { EXPECT_EQ(s.minutes_left, 0); }},
                  {"negative seconds", 16, "-150", [&] { EXPECT_EQ(s.minutes_left, -2); }},
                  {"many seconds", 16, "1966020", [&] { EXPECT_EQ(s.minutes_left, 32767); }},
                  {"KB is local", 20, "KB", [&] { EXPECT_EQ(s.baud_rate, 0); }},
                  {"port 2", 21, "2",
                   [&] {
                       EXPECT_EQ(s.com_port, 1);
                       EXPECT_EQ(s.baud_rate, 38400);
                   }},
                  {"port 0", 21, "0", [&] { EXPECT_EQ(s.com_port, 255); }},
                  {"long date", 8, "06/10/2026", [&] { EXPECT_STREQ(s.user_last_date, "06/10/20"); }},
                  {"width in one byte", 9, "300", [&] { EXPECT_EQ(s.screen_width, 44); }},
                  {"sex empty", 6, "", [&] { EXPECT_EQ(s.user_sex, '\0'); }},
              });
    // A call sign of 11 fills its field, and its line end is taken as line 5:
    // every later line shifts by one, so the date's line holds no date.
    expect_refused("CHAIN.TXT", lines(with(kChain, 4, "ab1cde-fghi")), 8, "the date of the last call (MM/DD/YY)",
                   "\"0\"");
    expect_refused("CHAIN.TXT", lines(with(kChain, 11, "SYSOP")), 11, "the security level (a number)", "\"SYSOP\"");
    expect_refused("CHAIN.TXT", lines(with(kChain, 16, "none")), 16, "the seconds left (a number)", "\"none\"");
    expect_refused("CHAIN.TXT", lines(with(kChain, 20, "LOCAL")), 20, "the line rate (a number or KB)", "\"LOCAL\"");
    // Twenty-nine lines is too short.
    expect_invalid("CHAIN.TXT", lines(first(kChain, 29)));
}

TEST_F(FormatTest, CarriedLineWithANulIsStillOneLine) {
    put("CHAIN.TXT", lines(with(kChain, 22, std::string("Exampl\0e BBS", 12))));
    ASSERT_EQ(read(), -1);
    EXPECT_STREQ(door_state.carry_line[6], "Exampl\n");
}

TEST_F(FormatTest, ChainLongAliasShiftsTheRest) {
    // Read straight into a 35-byte field: 34 characters; the rest is the next line.
    // Every later line shifts by one: the date's line 8 holds what was line 7.
    expect_refused("CHAIN.TXT", lines(with(kChain, 2, std::string(40, 'A'))), 8, "the date of the last call (MM/DD/YY)",
                   "\"0\"");
}

TEST_F(FormatTest, ChainRewrite) {
    // The file uses LF-only line ends, and the rewrites below must keep them.
    const std::string bytes = lines(kChain, "\n");
    put("CHAIN.TXT", bytes);
    ASSERT_EQ(read(), -1);
    write();
    EXPECT_EQ(get("CHAIN.TXT"), bytes);

    struct Case {
        int16_t minutes;
        const char* seconds;
    } cases[] = {
        {50, "    3000.00"}, {546, "    32760.00"}, {600, "    36000.00"}, {32767, "    1966020.00"}, {0, "    0.00"}};
    // Minutes are written as seconds in a wider type: 546 becomes 32760, 600 becomes 36000 (past
    // 16 bits), and 32767 becomes 1966020.
    for (const Case& c : cases) {
        door_state.minutes_left = c.minutes;
        write();
        EXPECT_EQ(get("CHAIN.TXT"), lines(with(kChain, 16, c.seconds), "\n"));
    }
    door_state.minutes_left = 60;
    door_state.baud_rate = 0;  // the call went local: remote flag and rate say so
    door_state.com_port = 255;
    write();
    EXPECT_EQ(get("CHAIN.TXT"), lines(with(with(with(kChain, 15, "0"), 20, "KB"), 21, "0"), "\n"));
}

TEST_F(FormatTest, ChainWrittenFromTheRecord) {
    auto& s = door_state;
    // No file was read, so every field is set by hand, and the file is created under the
    // lower-case name "chain.txt".
    s.drop_file_type = kDropChain;
    std::snprintf(s.resolved_dir, sizeof s.resolved_dir, "%s", dir.c_str());
    for (int i = 0; i < 13; ++i) std::snprintf(s.carry_line[i], sizeof s.carry_line[i], "c%d\n", i);
    s.user_number = 7;
    std::snprintf(s.user_alias, sizeof s.user_alias, "Al");
    std::snprintf(s.user_name, sizeof s.user_name, "John Smith");
    std::snprintf(s.user_call_sign, sizeof s.user_call_sign, "Cs");
    s.user_sex = 'F';
    std::snprintf(s.user_last_date, sizeof s.user_last_date, "01/02/03");
    s.screen_width = 80;
    s.screen_length = 25;
    s.user_security = 100;
    s.chain_cosysop = 1;
    s.chain_sysop = 0;
    s.ansi = 1;
    // 10 minutes is written as "    600.00".
    s.minutes_left = 10;
    s.baud_rate = 0;
    s.com_port = 255;
    std::snprintf(s.user_password, sizeof s.user_password, "Pw");
    // 1 selects CR LF line ends, which lines() uses by default.
    s.drop_file_crlf = 1;
    write();
    EXPECT_EQ(get("chain.txt"),
              lines({"7",   "Al", "John Smith", "Cs", "c0", "F",          "c1", "01/02/03", "80",  "25",
                     "100", "1",  "0",          "1",  "0",  "    600.00", "c3", "c4",       "c5",  "KB",
                     "0",   "c6", "Pw",         "c2", "c7", "c8",         "c9", "c10",      "c11", "c12"}));
}

TEST_F(FormatTest, ChainEmptySexStaysOneLine) {
    put("CHAIN.TXT", lines(kChain));
    ASSERT_EQ(read(), -1);
    door_state.user_sex = '\0';
    write();
    // An empty sex is written as an empty line, not as a NUL byte.
    EXPECT_EQ(get("CHAIN.TXT"), lines(with(kChain, 6, "")));
}

// --- CALLINFO.BBS ---

const Lines kCallinfo = {"John Smith",
                         "6",
                         "Springfield, USA",
                         "50",
                         "60",
                         "COLOR",
                         "SECRET",
                         "7",
                         "3600",
                         "14:35",
                         "14:35 06/15/26",
                         "",
                         "0",
                         "10",
                         "0",
                         "0",
                         "555-555-1234",
                         "06/10/26 20:15",
                         "NOVICE",
                         "All",
                         "06/10/26",
                         "42",
                         "24",
                         "0",
                         "3",
                         "5",
                         "8",
                         "REMOTE",
                         "COM1",
                         "01/02/70",
                         "38400",
                         "FALSE"};

TEST_F(FormatTest, CallinfoLines) {
    auto& s = door_state;
    run_cases("CALLINFO.BBS", kCallinfo,
              {
                  {"as written", 0, "",
                   [&] {
                       EXPECT_EQ(s.drop_file_type, kDropCallinfo);
                       EXPECT_STREQ(s.user_name, "John Smith");
                       EXPECT_STREQ(s.user_location, "Springfield, Usa");
                       EXPECT_EQ(s.user_security, 50);
                       EXPECT_EQ(s.minutes_left, 60);
                       // "COLOR" and an empty line turn ANSI on; "MONO" turns it off.
                       EXPECT_EQ(s.ansi, 1);
                       EXPECT_STREQ(s.user_password, "Secret");
                       EXPECT_STREQ(s.user_home_phone, "555-555-1234");
                       EXPECT_EQ(s.screen_length, 24);
                       EXPECT_EQ(s.com_port, 0);
                       EXPECT_EQ(s.baud_rate, 38400);
                   }},
                  {"MONO", 6, "MONO", [&] { EXPECT_EQ(s.ansi, 0); }},
                  {"graphics empty", 6, "", [&] { EXPECT_EQ(s.ansi, 1); }},
                  {"COM0 keeps the rate", 29, "COM0",
                   [&] {
                       EXPECT_EQ(s.com_port, 255);
                       // COM0 keeps the rate. A bare "1" gives port 0 and a bare "0" gives 255.
                       EXPECT_EQ(s.baud_rate, 38400);
                   }},
                  {"COM2", 29, "COM2", [&] { EXPECT_EQ(s.com_port, 1); }},
                  {"bare port number", 29, "1", [&] { EXPECT_EQ(s.com_port, 0); }},
                  {"bare port 0", 29, "0", [&] { EXPECT_EQ(s.com_port, 255); }},
              });
    // Thirty lines is refused as too short.
    expect_invalid("CALLINFO.BBS", lines(first(kCallinfo, 30)));
}

TEST_F(FormatTest, CallinfoIsNeverWritten) {
    const std::string bytes = lines(kCallinfo);
    put("CALLINFO.BBS", bytes);
    ASSERT_EQ(read(), -1);
    door_state.minutes_left = 1;
    write();
    EXPECT_EQ(get("CALLINFO.BBS"), bytes);
    // The file is left as it was, and the directory holds no other file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

// --- line ends and what follows the lines ---

TEST_F(FormatTest, RewriteKeepsEachLinesOwnEnd) {
    // A file with both kinds of line end: kept lines keep theirs, a changed line
    // keeps the end it had.
    std::string bytes;
    // Lines at indexes 0, 3, 6 and so on end in CR LF; the rest end in LF.
    for (size_t i = 0; i < kChain.size(); ++i) bytes += kChain[i] + (i % 3 == 0 ? "\r\n" : "\n");
    put("chain.txt", bytes);
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(door_state.drop_file_crlf, 0);
    door_state.minutes_left = 1;  // line 16 (index 15) ends in CR LF
    write();
    std::string expected;
    for (size_t i = 0; i < kChain.size(); ++i) {
        expected += (i == 15 ? "    60.00" : kChain[i]) + (i % 3 == 0 ? "\r\n" : "\n");
    }
    EXPECT_EQ(get("chain.txt"), expected);
}

TEST_F(FormatTest, RewriteKeepsWhatFollowsTheLastLine) {
    // Two extra lines, a Ctrl-Z, a NUL and trailing bytes. The length of 27 is given so the NUL is
    // kept in the string.
    const std::string tail("line 31\r\nline 32\r\n\x1A\0garbage", 27);
    const std::string bytes = lines(kChain) + tail;
    put("CHAIN.TXT", bytes);
    ASSERT_EQ(read(), -1);
    door_state.minutes_left = 2;
    write();
    EXPECT_EQ(get("CHAIN.TXT"), lines(with(kChain, 16, "    120.00")) + tail);
}

TEST_F(FormatTest, CtrlZEndsTheFile) {
    // The Ctrl-Z after 20 lines ends the file, so the full copy after it does not count toward the
    // lines.
    expect_invalid("SFDOORS.DAT", lines(first(kSfdoors, 20)) + "\x1A" + lines(kSfdoors));
}

TEST_F(FormatTest, RewriteThatCannotBeDoneLeavesNothingHalfWritten) {
    const std::string bytes = lines(kChain);
    put("CHAIN.TXT", bytes);
    ASSERT_EQ(read(), -1);
    door_state.minutes_left = 3;
    // With the directory gone, the write has nowhere to put its file.
    std::filesystem::remove_all(dir);  // the node directory is gone
    write();                           // no crash, no report
    // The write does not create the directory again, and TearDown's remove_all copes with its
    // absence.
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_EQ(host.stdout_text, "");
}

}  // namespace
}  // namespace porticora::testing
