// DOOR32.SYS: the connection it hands over (comm type, handle, rate), the
// caller's lines, and that it is never written back.
#include "tests/dropfile/dropfile_test.h"

namespace porticora::testing {
namespace {

// Builds the eleven CR LF lines read here: comm type, handle, rate, BBS name, user number 7, name,
// alias, security 50, minutes 60, emulation and node 1.
std::string door32(const std::string& comm, const std::string& handle, const std::string& rate,
                   const std::string& emulation = "1") {
    return lines({comm, handle, rate, "Some BBS  Version 1", "7", "JOHN SMITH", "johnny", "50", "60", emulation, "1"});
}

using Door32Test = DropFileTest;

// Telnet (2) always reports 38400 whatever the rate line says, serial (1) keeps its rate, and type
// 0 is telnet only when its handle is an open socket, else local with baud 0 and descriptor -1
// unless PORTICORA_LINE names a line. An unknown type is local even with an open socket; a handle
// that is not a number or does not fit gives -1, while one merely not open is kept for the line
// open to fail on.
TEST_F(Door32Test, Connection) {
    struct Case {
        const char* what;
        std::string comm, handle, rate;
        bool socket_open;
        const char* line_env;
        uint16_t baud;
        int32_t descriptor;
    } cases[] = {
        {"telnet socket", "2", "9", "38400", true, nullptr, 38400, 9},
        {"telnet, rate 115200", "2", "9", "115200", true, nullptr, 38400, 9},
        {"telnet, rate 57600", "2", "9", "57600", true, nullptr, 38400, 9},
        {"telnet, rate 0", "2", "9", "0", true, nullptr, 38400, 9},
        {"serial handle at 19200", "1", "4", "19200", false, nullptr, 19200, 4},
        {"handle not open: the line open fails later", "2", "77", "38400", false, nullptr, 38400, 77},
        {"no handle", "2", "-1", "38400", false, nullptr, 38400, -1},
        {"type 0 with an open socket counts as telnet", "0", "5", "38400", true, nullptr, 38400, 5},
        {"type 0 without a socket is local", "0", "5", "38400", false, nullptr, 0, -1},
        {"type 0, no handle: local", "0", "-1", "38400", false, nullptr, 0, -1},
        {"type 0 with PORTICORA_LINE set", "0", "-1", "38400", false, "stdio", 38400, -1},
        {"type 0 with PORTICORA_LINE empty", "0", "-1", "38400", false, "", 0, -1},
        {"unknown type is local", "7", "9", "38400", true, nullptr, 0, -1},
        {"comm type not a number", "x", "9", "38400", false, nullptr, 0, -1},
        {"handle not a number", "2", "sock", "38400", false, nullptr, 38400, -1},
        {"handle too large", "2", "99999999999", "38400", false, nullptr, 38400, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        door_state_clear();
        host.open_sockets.clear();
        host.environment.clear();
        // atoi turns the handle only to mark that descriptor open in the fake host.
        if (c.socket_open) host.open_sockets[std::atoi(c.handle.c_str())] = true;
        if (c.line_env) host.environment["PORTICORA_LINE"] = c.line_env;
        put("DOOR32.SYS", door32(c.comm, c.handle, c.rate));
        ASSERT_EQ(read(), -1) << host.stdout_text;
        EXPECT_EQ(door_state.drop_file_type, kDropDoor32);
        EXPECT_EQ(door_state.baud_rate, c.baud);
        EXPECT_EQ(door_state.line_descriptor, c.descriptor);
        // com_port is 255 in every case, telnet, serial or local.
        EXPECT_EQ(door_state.com_port, 255);
    }
}

TEST_F(Door32Test, CallerLines) {
    put("DOOR32.SYS", door32("2", "9", "38400"));
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(door_state.user_number, 7);
    // The file gives JOHN SMITH and johnny; both come back with only each word's first letter
    // capitalised.
    EXPECT_STREQ(door_state.user_name, "John Smith");
    EXPECT_STREQ(door_state.user_alias, "Johnny");
    EXPECT_EQ(door_state.user_security, 50);
    EXPECT_EQ(door_state.minutes_left, 60);
    EXPECT_EQ(door_state.ansi, 1);
    EXPECT_EQ(door_state.avatar, 0);
}

// Emulation 0 is plain, 1, 3 and 4 give ANSI, only 2 adds AVATAR, and 9 or an empty line count as
// plain.
TEST_F(Door32Test, Emulation) {
    struct Case {
        const char* line;
        uint8_t ansi, avatar;
    } cases[] = {{"0", 0, 0}, {"1", 1, 0}, {"2", 1, 1}, {"3", 1, 0}, {"4", 1, 0}, {"9", 0, 0}, {"", 0, 0}};
    for (const Case& c : cases) {
        door_state_clear();
        put("DOOR32.SYS", door32("2", "9", "38400", c.line));
        ASSERT_EQ(read(), -1);
        EXPECT_EQ(door_state.ansi, c.ansi) << c.line;
        EXPECT_EQ(door_state.avatar, c.avatar) << c.line;
    }
}

TEST_F(Door32Test, ShortFileIsInvalid) {
    std::string bytes = door32("2", "9", "38400");
    // rfind finds the last 1 followed by CR LF, the node line, so resize cuts the file down to ten
    // lines.
    bytes.resize(bytes.rfind("1\r\n"));  // no node line
    put("DOOR32.SYS", bytes);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(host.stdout_text, "Critical Error [Porticora]: Invalid door caller information file\n" + dir +
                                    "/DOOR32.SYS: too short, it ends before the last line its format needs\n\n");
}

TEST_F(Door32Test, NeverWrittenAndExitinfoKeepsTheHandedOverLine) {
    const std::string bytes = door32("2", "9", "38400");
    put("DOOR32.SYS", bytes);
    std::string exitinfo(476, '\0');  // a record whose rate says local
    // Byte 435 holds the minutes left; EXITINFO.BBS beside DOOR32.SYS becomes the type read, yet
    // baud and descriptor still come from DOOR32.SYS.
    exitinfo[435] = 45;
    put("EXITINFO.BBS", exitinfo);
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(door_state.drop_file_type, kDropExitinfo);
    EXPECT_EQ(door_state.minutes_left, 45);
    EXPECT_EQ(door_state.baud_rate, 38400);
    EXPECT_EQ(door_state.line_descriptor, 9);
    door_state.minutes_left = 40;
    write();
    // Only EXITINFO.BBS is written: DOOR32.SYS keeps its bytes while byte 435 takes the new 40
    // minutes.
    EXPECT_EQ(get("DOOR32.SYS"), bytes);
    EXPECT_EQ(get("EXITINFO.BBS")[435], 40);
}

}  // namespace
}  // namespace porticora::testing
