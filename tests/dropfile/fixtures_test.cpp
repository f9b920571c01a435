// Drop files as two BBS packages write them (tests/data/dropfiles): each one
// starts the door with the caller's data, and a rewrite after the call changes
// only the line of what the call changed.
#include <cctype>

#include "tests/dropfile/dropfile_test.h"

namespace porticora::testing {
namespace {

// The values one fixture must give after reading, plus where its minutes line is for the rewrite
// check.
struct Fixture {
    const char* path;  // under tests/data/dropfiles
    uint8_t type;
    const char* location;
    int16_t minutes;
    uint16_t baud;
    uint8_t port;
    int minutes_line;  // the line holding the time left in a rewritten file, 0 none
};

// Test output shows a parameter through this function, so a failure names the fixture's path
// instead of dumping the struct's bytes.
void PrintTo(const Fixture& c, std::ostream* os) {
    *os << c.path;
}

// A port of 255 and a rate of 0 are what the local-console cases expect; remote cases expect port
// 0 at 38400.
const Fixture kFixtures[] = {
    // DOS doors, remote caller: CR LF everywhere.
    {"synchronet/dos-remote/DORINFO1.DEF", kDropDorinfo, "Springfield, Usa", 60, 38400, 0, 0},
    {"synchronet/dos-remote/CHAIN.TXT", kDropChain, "", 60, 38400, 0, 16},
    {"synchronet/dos-remote/SFDOORS.DAT", kDropSfdoors, "Springfield, Usa", 60, 38400, 0, 7},
    {"synchronet/dos-remote/DOOR.SYS", kDropDoorSysLong, "Springfield, Usa", 60, 38400, 0, 19},
    {"synchronet/dos-remote/door52/DOOR.SYS", kDropDoorSysLong, "Springfield, Usa", 60, 38400, 0, 19},
    {"synchronet/dos-remote/CALLINFO.BBS", kDropCallinfo, "Springfield, Usa", 60, 38400, 0, 0},
    {"synchronet/dos-remote/DOOR32.SYS", kDropDoor32, "", 60, 38400, 255, 0},
    // A caller on the local console: COM0 where the file can say so.
    {"synchronet/dos-local/DORINFO1.DEF", kDropDorinfo, "Springfield, Usa", 60, 38400, 255, 0},
    {"synchronet/dos-local/CHAIN.TXT", kDropChain, "", 60, 38400, 0, 16},
    {"synchronet/dos-local/SFDOORS.DAT", kDropSfdoors, "Springfield, Usa", 60, 38400, 0, 7},
    {"synchronet/dos-local/DOOR.SYS", kDropDoorSysLong, "Springfield, Usa", 60, 0, 255, 19},
    {"synchronet/dos-local/door52/DOOR.SYS", kDropDoorSysLong, "Springfield, Usa", 60, 0, 255, 19},
    {"synchronet/dos-local/CALLINFO.BBS", kDropCallinfo, "Springfield, Usa", 60, 38400, 0, 0},
    // Linux-native doors: LF only.
    {"synchronet/native-remote/DORINFO1.DEF", kDropDorinfo, "Springfield, Usa", 60, 38400, 0, 0},
    {"synchronet/native-remote/CHAIN.TXT", kDropChain, "", 60, 38400, 0, 16},
    {"synchronet/native-remote/SFDOORS.DAT", kDropSfdoors, "Springfield, Usa", 60, 38400, 0, 7},
    {"synchronet/native-remote/DOOR.SYS", kDropDoorSysLong, "Springfield, Usa", 60, 38400, 0, 19},
    {"synchronet/native-remote/door52/DOOR.SYS", kDropDoorSysLong, "Springfield, Usa", 60, 38400, 0, 19},
    {"synchronet/native-remote/CALLINFO.BBS", kDropCallinfo, "Springfield, Usa", 60, 38400, 0, 0},
    {"synchronet/native-remote/DOOR32.SYS", kDropDoor32, "", 60, 38400, 255, 0},
    {"synchronet/native-stdio/DOOR32.SYS", kDropDoor32, "", 60, 0, 255, 0},
    // The other package: 59 minutes written for a remote caller, at least 60 locally.
    {"wwiv/windows-remote/dorinfo1.def", kDropDorinfo, "Springfield, Usa", 59, 38400, 0, 0},
    {"wwiv/windows-remote/door.sys", kDropDoorSysLong, "Springfield, Usa", 59, 38400, 0, 19},
    {"wwiv/windows-remote/chain.txt", kDropChain, "", 60, 38400, 0, 16},
    {"wwiv/windows-remote/callinfo.bbs", kDropCallinfo, " ", 59, 38400, 0, 0},
    {"wwiv/windows-remote/door32.sys", kDropDoor32, "", 3540, 38400, 255, 0},
    {"wwiv/windows-local/dorinfo1.def", kDropDorinfo, "Springfield, Usa", 60, 0, 255, 0},
    {"wwiv/windows-local/door.sys", kDropDoorSysLong, "Springfield, Usa", 60, 0, 255, 19},
    {"wwiv/windows-local/chain.txt", kDropChain, "", 60, 0, 0, 16},
    {"wwiv/windows-local/callinfo.bbs", kDropCallinfo, " ", 60, 38400, 255, 0},
    {"wwiv/windows-local/door32.sys", kDropDoor32, "", 3600, 0, 255, 0},
    {"wwiv/linux-remote/dorinfo1.def", kDropDorinfo, "Springfield, Usa", 59, 38400, 0, 0},
    {"wwiv/linux-remote/door.sys", kDropDoorSysLong, "Springfield, Usa", 59, 38400, 0, 19},
    {"wwiv/linux-remote/chain.txt", kDropChain, "", 60, 38400, 0, 16},
    {"wwiv/linux-remote/callinfo.bbs", kDropCallinfo, " ", 59, 38400, 0, 0},
};

class FixtureStart : public DropFileTest, public ::testing::WithParamInterface<Fixture> {};

TEST_P(FixtureStart, CallerAsTheFileGivesIt) {
    const Fixture& f = GetParam();
    put_fixture(f.path);
    // Whatever the read printed is streamed out, so a refused file shows its reason.
    ASSERT_EQ(read(), -1) << host.stdout_text;
    EXPECT_EQ(door_state.drop_file_type, f.type);
    EXPECT_STREQ(door_state.user_name, "John Smith");
    EXPECT_STREQ(door_state.user_location, f.location);
    EXPECT_EQ(door_state.user_security, 50);
    EXPECT_EQ(door_state.minutes_left, f.minutes);
    EXPECT_NE(door_state.ansi, 0);
    EXPECT_EQ(door_state.baud_rate, f.baud);
    EXPECT_EQ(door_state.com_port, f.port);
    // A successful read prints nothing.
    EXPECT_EQ(host.stdout_text, "");
}

TEST_P(FixtureStart, RoundTripChangesOnlyWhatTheCallChanged) {
    const Fixture& f = GetParam();
    const std::string original = put_fixture(f.path);
    // The part after the last '/', such as "DOOR.SYS" for ".../door52/DOOR.SYS". This matches the
    // name put_fixture used.
    const std::string name = std::string(f.path).substr(std::string(f.path).rfind('/') + 1);
    ASSERT_EQ(read(), -1);
    // A write with nothing changed must reproduce the original bytes exactly.
    write();
    EXPECT_EQ(get(name), original) << "a call that changed nothing";

    // The cast back to int16_t is needed because the subtraction is done in int.
    door_state.minutes_left = static_cast<int16_t>(door_state.minutes_left - 5);
    write();
    const auto before = split_lines(original);
    const auto after = split_lines(get(name));
    // A rewrite neither adds nor drops lines.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // minutes_line counts from 1. When it is 0, no line matches, so every line must come back
        // unchanged.
        if (static_cast<int>(i) + 1 != f.minutes_line) {
            EXPECT_EQ(after[i], before[i]) << "line " << i + 1;
            continue;
        }
        // The changed line keeps its own ending: CR LF when '\r' sits before the '\n', otherwise a
        // bare LF.
        const std::string eol = before[i].size() >= 2 && before[i][before[i].size() - 2] == '\r' ? "\r\n" : "\n";
        const int m = door_state.minutes_left;
        // CHAIN.TXT keeps seconds with four leading blanks and ".00", so 55 minutes is written as
        // "    3300.00". The other formats keep plain minutes.
        const std::string text = f.type == kDropChain ? "    " + std::to_string(m * 60) + ".00" : std::to_string(m);
        EXPECT_EQ(after[i], text + eol);
    }
}

// Each character that is not a letter or digit becomes '_', so "wwiv/linux-remote/door.sys"
// becomes "wwiv_linux_remote_door_sys".
std::string fixture_name(const ::testing::TestParamInfo<Fixture>& info) {
    std::string s = info.param.path;
    for (char& c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return s;
}

// Creates both parameterised tests once for each entry in kFixtures.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureStart, ::testing::ValuesIn(kFixtures), fixture_name);

using FixtureExitinfo = DropFileTest;

TEST_F(FixtureExitinfo, DorinfoWithExitinfoAsWrittenTogether) {
    put_fixture("synchronet/dos-remote/DORINFO1.DEF");
    const std::string original = put_fixture("synchronet/dos-remote/EXITINFO.BBS");
    ASSERT_EQ(read(), -1);
    // 903 bytes lies between 476 and 1492, so the record is read without its extension.
    EXPECT_EQ(door_state.drop_file_type, kDropExitinfo);  // 903 bytes: the record alone
    EXPECT_STREQ(door_state.user_name, "John Smith");
    // The record's location keeps its capitals, unlike the "Springfield, Usa" the text file gives.
    EXPECT_STREQ(door_state.user_location, "Springfield, USA");  // the record's, as written
    EXPECT_STREQ(door_state.sysop_name, "Jane Doe");             // the text file's still
    EXPECT_STREQ(door_state.user_home_phone, "555-555-1234");
    EXPECT_STREQ(door_state.user_last_date, "06/10/26");
    EXPECT_EQ(door_state.user_security, 50);
    EXPECT_EQ(door_state.minutes_left, 60);
    EXPECT_EQ(door_state.baud_rate, 38400);
    // ansi is bit 8 of the record's attribute byte.
    EXPECT_EQ(door_state.ansi, 8);
    EXPECT_EQ(door_state.want_chat, 0);

    write();
    EXPECT_EQ(get("EXITINFO.BBS"), original);
    door_state.minutes_left = 55;
    door_state.user_security = 0;  // the sysop's lock-out
    write();
    std::string expected = original;
    // 55 fits in the low byte at 435. User security 0 clears byte 373, the low byte of
    // user_security, while the high bytes were already 0.
    expected[435] = 55;
    expected[373] = 0;
    EXPECT_EQ(get("EXITINFO.BBS"), expected);
}

}  // namespace
}  // namespace porticora::testing
