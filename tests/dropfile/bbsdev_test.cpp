// BBSDEV.DRP: the file named by BBSDEV_DRP, its lines into door_state, and a
// table of damaged files that are each refused whole.
#include <span>

#include "kit/dropfile/formats.h"
#include "tests/dropfile/dropfile_test.h"

namespace porticora::testing {
namespace {

// The fixture's sample file, line by line; a case changes one line.
std::vector<std::string> good_lines() {
    // The nineteen sample lines in order; cases name them by 1-based number: 1 version, 2 comm
    // type, 3 its descriptor or parameter, 4 caller name, 6 width, 7 height, 8 ANSI, 9 RIP, 11
    // deadline, 12 charset, 16 sysop, 17 access level, 18 node, 19 local display.
    return {
        "1.0",   "socket", "5",          "John Smith",  "7",        "80", "24", "Y", "N", "", "2026-06-18T13:00:00Z",
        "UTF-8", "en",     "Some BBS 1", "Example BBS", "Jane Doe", "50", "1",  "Y"};
}

// Hands bbsdev_load the string's bytes as a span of uint8_t, with a fixed current time so
// deadlines never depend on the real clock: in Fields a deadline one second short of a minute
// ahead gives 0 minutes and a full minute ahead gives 1.
bool load(const std::string& bytes) {
    return dropfile::bbsdev_load(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                                 1781784000);
}

// n counts from 1, so with_line(4, ...) replaces l[3], the caller's name; every other line stays
// as in good_lines, and eol is passed on to lines.
std::string with_line(size_t n, const std::string& value, const std::string& eol = "\n") {
    auto l = good_lines();
    l[n - 1] = value;
    return lines(l, eol);
}

// Each case breaks one rule and must be refused whole: load returns false and door_state keeps
// nothing from the file.
TEST(Bbsdev, RefusedFiles) {
    using namespace std::string_literals;
    struct Case {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"eighteen lines",
         [] {
             // Dropping the last line leaves eighteen, one short of what version 1 needs.
             auto l = good_lines();
             l.pop_back();
             return lines(l, "\n");
         }()},
        {"empty file", ""},
        {"byte-order mark", "\xEF\xBB\xBF" + lines(good_lines(), "\n")},
        {"not UTF-8 (a CP437 byte)", with_line(4, "J\x94hn")},
        {"overlong UTF-8", with_line(4, "J\xC0\xAFhn")},
        {"UTF-8 surrogate", with_line(4, "J\xED\xA0\x80hn")},
        {"UTF-8 cut at the end", lines(good_lines(), "\n") + "\xE2\x96"},
        {"bare CR inside a line", with_line(4, "John\rSmith")},
        {"bare CR as line ends", lines(good_lines(), "\r")},
        {"bare CR after the 19 lines", lines(good_lines(), "\n") + "extra\rline\n"},
        {"major version 2", with_line(1, "2.0")},
        {"major version 0", with_line(1, "0.9")},
        {"version without a minor", with_line(1, "1")},
        {"version not a number", with_line(1, "one.zero")},
        {"unknown comm type", with_line(2, "modem")},
        {"socket without a descriptor", with_line(3, "")},
        {"socket descriptor not a number", with_line(3, "sock")},
        {"socket descriptor negative", with_line(3, "-1")},
        {"local with a parameter",
         [] {
             auto l = good_lines();
             l[1] = "local", l[2] = "5";
             return lines(l, "\n");
         }()},
        {"serial port 0",
         [] {
             // Port number 0 on a serial line is refused.
             auto l = good_lines();
             l[1] = "serial", l[2] = "COM0";
             return lines(l, "\n");
         }()},
        {"serial port a path",
         [] {
             // A device path where a port name is expected is refused, here with the type spelled
             // uart.
             auto l = good_lines();
             l[1] = "uart", l[2] = "/dev/ttyS0";
             return lines(l, "\n");
         }()},
        {"width 0", with_line(6, "0")},
        {"width 65536", with_line(6, "65536")},
        {"height 0", with_line(7, "0")},
        {"height not a number", with_line(7, "tall")},
        {"ANSI neither Y nor N", with_line(8, "yes")},
        {"RIP neither Y nor N", with_line(9, "")},
        {"deadline without Z", with_line(11, "2026-06-18T13:00:00")},
        {"deadline on 30 February", with_line(11, "2026-02-30T13:00:00Z")},
        {"deadline hour 24", with_line(11, "2026-06-18T24:00:00Z")},
        {"access level a word", with_line(17, "admin")},
        {"node not a number", with_line(18, "one")},
        {"local display neither Y nor N", with_line(19, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        door_state_clear();
        // 77 is a marker: any field copied before the refusal would overwrite it.
        door_state.minutes_left = 77;
        EXPECT_FALSE(load(c.bytes));
        EXPECT_EQ(door_state.minutes_left, 77);  // nothing taken from a refused file
        // A drop_file_type of 0 means no file was recorded as loaded.
        EXPECT_EQ(door_state.drop_file_type, 0);
    }
}

TEST(Bbsdev, AcceptedVariants) {
    struct Case {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"CR LF", lines(good_lines(), "\r\n")},
        {"LF", lines(good_lines(), "\n")},
        {"no line end after line 19", lines(good_lines(), "\n").substr(0, lines(good_lines(), "\n").size() - 1)},
        {"newer minor with more lines",
         [] {
             auto l = good_lines();
             // A minor above the sample's, with a twentieth line that must not make the file
             // invalid.
             l[0] = "1.7";
             l.push_back("a line of 1.7");
             return lines(l, "\n");
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        door_state_clear();
        EXPECT_TRUE(load(c.bytes));
        EXPECT_EQ(door_state.drop_file_type, kDropBbsdev);
        EXPECT_EQ(door_state.line_descriptor, 5);
    }
}

// Each case changes one line and runs check after a successful load. The cases show the
// conversions: width clamps to 255 and access level to 65535, a name becomes CP437 with characters
// it lacks as '?', a 40-byte name reaches user_alias cut to 35, Sysop or cosysop makes the caller
// the sysop, and the deadline gives whole minutes, 0 once passed and at most 1440.
TEST(Bbsdev, Fields) {
    struct Case {
        size_t line;
        std::string value;
        std::function<void()> check;
    };
    const Case cases[] = {
        {2, "SOCKET", [] { EXPECT_EQ(door_state.line_descriptor, 5); }},
        {4, "J\xC3\xB6rg \xE2\x98\x83", [] { EXPECT_STREQ(door_state.user_name, "J\x94rg ?"); }},
        {4, std::string(40, 'a'), [] { EXPECT_EQ(std::string(door_state.user_alias), std::string(35, 'a')); }},
        {6, "300", [] { EXPECT_EQ(door_state.screen_width, 255); }},
        {7, "65535", [] { EXPECT_EQ(door_state.screen_length, 65535); }},
        {8, "N", [] { EXPECT_EQ(door_state.ansi, 0); }},
        {11, "", [] { EXPECT_EQ(door_state.minutes_left, 1440); }},
        {11, "2026-06-18T12:00:59Z", [] { EXPECT_EQ(door_state.minutes_left, 0); }},
        {11, "2026-06-18T12:01:00Z", [] { EXPECT_EQ(door_state.minutes_left, 1); }},
        {11, "2026-06-18T11:00:00Z", [] { EXPECT_EQ(door_state.minutes_left, 0); }},  // passed: time is up
        {11, "2027-01-01T00:00:00Z", [] { EXPECT_EQ(door_state.minutes_left, 1440); }},
        {11, "2028-02-29T00:00:00Z", [] { EXPECT_EQ(door_state.minutes_left, 1440); }},
        {12, "utf8", [] { EXPECT_EQ(door_state.caller_charset, kCharsetUtf8); }},
        {12, "IBM437", [] { EXPECT_EQ(door_state.caller_charset, kCharsetCp437); }},
        {12, "cp437", [] { EXPECT_EQ(door_state.caller_charset, kCharsetCp437); }},
        {12, "437", [] { EXPECT_EQ(door_state.caller_charset, kCharsetCp437); }},
        {12, "ISO-8859-1", [] { EXPECT_EQ(door_state.caller_charset, kCharsetAscii); }},
        {17, "70000", [] { EXPECT_EQ(door_state.user_security, 65535); }},
        {17, "Sysop", [] { EXPECT_STREQ(door_state.sysop_name, "John Smith"); }},
        {17, "cosysop", [] { EXPECT_STREQ(door_state.sysop_name, "John Smith"); }},
        {18, "65535", [] { EXPECT_EQ(door_state.node_number, 65535); }},
        {19, "N", [] { EXPECT_EQ(door_state.no_local_display, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + ": " + c.value);
        door_state_clear();
        // ASSERT stops at the first refused case, since its check would then read a cleared state.
        ASSERT_TRUE(load(with_line(c.line, c.value)));
        // Every accepted file in these cases records that the charset came from the drop file.
        EXPECT_EQ(door_state.charset_from_drop, 1);
        c.check();
    }
}

// Expected door_state for one fixture directory under bbsdev/: baud 0 with descriptor -1 is a
// local call, and the stdio fixture hands the line over as kLineStandardStreams.
struct FixtureCase {
    const char* dir;
    uint16_t baud;
    int32_t descriptor;
    const char* name;
    uint8_t charset;
    int16_t minutes;
    uint16_t security, length, node;
    const char* sysop;
};

using BbsdevFile = DropFileTest;

TEST_F(BbsdevFile, FixturesNamedByTheEnvironment) {
    const FixtureCase cases[] = {
        {"socket", 38400, 5, "John Smith", kCharsetUtf8, 60, 50, 24, 1, "Jane Doe"},
        {"stdio", 38400, kLineStandardStreams, "J\x94hn Smith", kCharsetCp437, 59, 255, 50, 3, "J\x94hn Smith"},
        {"local", 0, -1, "Jane Doe", kCharsetUtf8, 1440, 255, 25, 2, "Jane Doe"},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.dir);
        door_state_clear();
        // A DORINFO1.DEF beside it is not looked at.
        put("DORINFO1.DEF", "garbage");
        host.environment["BBSDEV_DRP"] = fixture_path(std::string("bbsdev/") + c.dir + "/BBSDEV.DRP");
        // read() gives -1 once a drop file is loaded and 0 on a critical error; the printed error
        // text is shown if this fails.
        ASSERT_EQ(read(), -1) << host.stdout_text;
        EXPECT_EQ(door_state.drop_file_type, kDropBbsdev);
        EXPECT_EQ(door_state.baud_rate, c.baud);
        EXPECT_EQ(door_state.line_descriptor, c.descriptor);
        EXPECT_STREQ(door_state.user_name, c.name);
        EXPECT_EQ(door_state.caller_charset, c.charset);
        EXPECT_EQ(door_state.minutes_left, c.minutes);
        EXPECT_EQ(door_state.user_security, c.security);
        EXPECT_EQ(door_state.screen_length, c.length);
        EXPECT_EQ(door_state.node_number, c.node);
        EXPECT_STREQ(door_state.sysop_name, c.sysop);
        EXPECT_STREQ(door_state.bbs_name, "Example BBS");
    }
}

TEST_F(BbsdevFile, NoLocalDisplayTurnsTheViewOff) {
    host.environment["BBSDEV_DRP"] = dir + "/BBSDEV.DRP";
    for (const char* shown : {"Y", "N"}) {
        SCOPED_TRACE(shown);
        // Reset each pass so neither pass inherits the other's result.
        host.view_off = false;
        put("BBSDEV.DRP", with_line(19, shown));
        EXPECT_EQ(read(), -1);
        EXPECT_EQ(host.view_off, std::string(shown) == "N");
    }
}

// A refused file and a missing one both make read() return 0; the first message names the file and
// the format accepted, the second the variable with its value and the system's error text.
TEST_F(BbsdevFile, RefusedOrMissingFileEndsTheStart) {
    put("BBSDEV.DRP", with_line(1, "2.0"));
    host.environment["BBSDEV_DRP"] = dir + "/BBSDEV.DRP";
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(host.stdout_text,
              "Critical Error [Porticora]: Invalid door caller information file\n" + dir +
                  "/BBSDEV.DRP: not a BBSDEV.DRP the door can read (version 1, 19 lines of UTF-8)\n\n");
    host.stdout_text.clear();
    host.environment["BBSDEV_DRP"] = dir + "/NOPE.DRP";
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(host.stdout_text, "Critical Error [Porticora]: Door caller information file missing.\nBBSDEV_DRP=" + dir +
                                    "/NOPE.DRP: No such file or directory\n\n");
}

TEST_F(BbsdevFile, NeverWrittenBack) {
    const std::string bytes = lines(good_lines(), "\r\n");
    put("BBSDEV.DRP", bytes);
    host.environment["BBSDEV_DRP"] = dir + "/BBSDEV.DRP";
    ASSERT_EQ(read(), -1);
    // Changing the time left before write() must still leave this file byte for byte as written,
    // CR LF line ends included.
    door_state.minutes_left = 3;
    write();
    EXPECT_EQ(get("BBSDEV.DRP"), bytes);
}

}  // namespace
}  // namespace porticora::testing
