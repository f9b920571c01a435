// The door started by a BBS from a node directory holding one drop file of
// each kind: it reaches its menu with the caller on the line, the caller
// stays idle until the inactivity limit ends the call (200 seconds, so three
// minutes of call time are taken off; fast by PORTICORA_CLOCK_RATE), and the
// drop file left behind is compared byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>

#include "tests/support/e2e.h"

using namespace porticora::e2e;

namespace {

const std::string kMenuEnd = "mins)\n\r";
const std::map<std::string, std::string> kFast = {{"PORTICORA_CLOCK_RATE", "200"}};

std::string fixture(const std::string& relative) {
    std::ifstream in(std::string(DROPFILE_DATA_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string base_name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The file with one line replaced, that line keeping its own line end.
std::string with_line(const std::string& file, int number, const std::string& text) {
    std::string out;
    size_t start = 0;
    for (int n = 1; start < file.size(); ++n) {
        size_t nl = file.find('\n', start);
        size_t end = nl == std::string::npos ? file.size() : nl + 1;
        std::string line = file.substr(start, end - start);
        if (n == number) {
            const bool crlf = line.size() >= 2 && line[line.size() - 2] == '\r';
            line = text + (crlf ? "\r\n" : "\n");
        }
        out += line;
        start = end;
    }
    return out;
}

struct Call {
    const char* fixture;  // under tests/data/dropfiles
    bool remote;          // the caller is on the line (else a local call, no line)
    int minutes;          // the time left the file gives
    int minutes_line;     // the line rewritten with the time left, 0 none
    bool seconds;         // that line gives the time in seconds
};

void PrintTo(const Call& c, std::ostream* os) {
    *os << c.fixture;
}

const Call kCalls[] = {
    {"synchronet/dos-remote/DORINFO1.DEF", true, 60, 0, false},
    {"synchronet/dos-remote/CHAIN.TXT", true, 60, 16, true},
    {"synchronet/native-remote/CHAIN.TXT", true, 60, 16, true},
    {"synchronet/dos-remote/SFDOORS.DAT", true, 60, 7, false},
    {"synchronet/native-remote/SFDOORS.DAT", true, 60, 7, false},
    {"synchronet/dos-remote/DOOR.SYS", true, 60, 19, false},
    {"synchronet/native-remote/door52/DOOR.SYS", true, 60, 19, false},
    {"synchronet/dos-local/DOOR.SYS", false, 60, 19, false},
    {"synchronet/dos-remote/CALLINFO.BBS", true, 60, 0, false},
    {"wwiv/windows-remote/door.sys", true, 59, 19, false},
    {"wwiv/linux-remote/door.sys", true, 59, 19, false},
    {"wwiv/linux-remote/chain.txt", true, 60, 16, true},
    {"wwiv/windows-local/chain.txt", false, 60, 16, true},
    {"wwiv/linux-remote/dorinfo1.def", true, 59, 0, false},
};

class DropFileCall : public ::testing::TestWithParam<Call> {};

TEST_P(DropFileCall, RewrittenFileChangesOnlyTheTimeLeft) {
    const Call& c = GetParam();
    const std::string original = fixture(c.fixture);
    const std::string name = base_name(c.fixture);
    Door door;
    door.write_file(name, original);
    // A local call needs somebody who can see it: here a sysop console nobody attaches to.
    auto env = kFast;
    // No line named either: a named line would carry the call.
    if (!c.remote) env["PORTICORA_SYSOP_SOCKET"] = door.dir() + "/sysop.sock", env["PORTICORA_LINE"] = "";
    door.start({"."}, env);
    if (c.remote) {
        door.read_until("Select Command (" + std::to_string(c.minutes) + " mins)\n\r");
    }
    EXPECT_EQ(door.wait_exit(), 4) << door.output();
    if (c.remote) {
        EXPECT_NE(door.received().find("User sleeping at keyboard, inactivity timeout...\n\r\n\r"), std::string::npos);
    }
    // A heavily loaded machine may wake the door late and so take off a minute
    // or two less; every other byte must be exactly as the BBS wrote it.
    const std::string after = door.read_file(name).value_or("(missing)");
    if (!c.minutes_line) {
        EXPECT_EQ(after, original);
        return;
    }
    bool matched = false;
    for (int left = c.minutes - 3; left < c.minutes && !matched; ++left) {
        const std::string text = c.seconds ? "    " + std::to_string(left * 60) + ".00" : std::to_string(left);
        matched = after == with_line(original, c.minutes_line, text);
    }
    EXPECT_TRUE(matched) << after;
}

std::string call_name(const ::testing::TestParamInfo<Call>& info) {
    std::string s = info.param.fixture;
    for (char& ch : s) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DropFileCall, ::testing::ValuesIn(kCalls), call_name);

TEST(DropFileE2E, ExitinfoWrittenWithTheDorinfoItCameWith) {
    Door door;
    const std::string dorinfo = fixture("synchronet/dos-remote/DORINFO1.DEF");
    const std::string exitinfo = fixture("synchronet/dos-remote/EXITINFO.BBS");
    door.write_file("DORINFO1.DEF", dorinfo);
    door.write_file("EXITINFO.BBS", exitinfo);
    door.start({"."}, kFast);
    door.read_until(kMenuEnd);
    EXPECT_EQ(door.wait_exit(), 4);
    // Minutes left (offset 435) is the only byte the call changed: 57, or one
    // or two more when a starved machine woke the door late.
    const std::string after = door.read_file("EXITINFO.BBS").value_or("");
    ASSERT_EQ(after.size(), exitinfo.size());
    EXPECT_TRUE(after[435] >= 57 && after[435] <= 59) << int(after[435]);
    std::string expected = exitinfo;
    expected[435] = after[435];
    EXPECT_EQ(after, expected);
    EXPECT_EQ(door.read_file("DORINFO1.DEF").value_or(""), dorinfo);
}

// DOOR32.SYS names the caller's socket itself: no PORTICORA_LINE is set.
std::string door32(const std::string& comm_type, const std::string& handle) {
    return comm_type + "\r\n" + handle +
           "\r\n115200\r\nSome BBS 1.0\r\n7\r\nJohn Smith\r\nJohnny\r\n50\r\n60\r\n1\r\n1\r\n";
}

TEST(DropFileE2E, Door32SocketHandedOver) {
    for (const char* comm : {"2", "0"}) {  // type 0 with an open socket counts as telnet
        SCOPED_TRACE(comm);
        Door door;
        const std::string file = door32(comm, "3");
        door.write_file("DOOR32.SYS", file);
        door.start({"./DOOR32.SYS"}, {{"PORTICORA_LINE", ""}});
        door.read_until("Select Command (60 mins)\n\r");
        door.send("Q");
        EXPECT_EQ(door.wait_exit(), 10);
        EXPECT_EQ(door.read_file("DOOR32.SYS").value_or(""), file);
    }
}

TEST(DropFileE2E, Door32HandleThatIsNotOpen) {
    Door door;
    door.write_file("DOOR32.SYS", door32("2", "97"));
    door.start({"."}, {{"PORTICORA_LINE", ""}});
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.output(),
              "Critical Error [Porticora]: Fossil driver not installed.\nfd:97: Bad file descriptor\n\n");
}

TEST(DropFileE2E, MissingAndInvalidFiles) {
    {
        Door door;
        door.start({"."});
        EXPECT_EQ(door.wait_exit(), 0);
        EXPECT_EQ(door.output(), "Critical Error [Porticora]: Door caller information file missing.\n" + door.dir() +
                                     ": no drop file found (looked for DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, "
                                     "CALLINFO.BBS, DOOR32.SYS, in any case)\n\n");
    }
    {
        Door door;
        door.write_file("chain.txt", "7\r\nJOHN SMITH\r\n");
        door.start({"."});
        EXPECT_EQ(door.wait_exit(), 0);
        EXPECT_EQ(door.output(), "Critical Error [Porticora]: Invalid door caller information file\n" + door.dir() +
                                     "/chain.txt: too short, it ends before the last line its format needs\n\n");
    }
}

}  // namespace

// A line the sysop names carries the call although the drop file says local
// (COM0:, rate 0): a telnet caller gets the menu, and the BBS gets back the
// local call it wrote.
TEST(DropFileE2E, TheNamedLineWinsOverTheDropFilesLocal) {
    for (const char* local : {"synchronet/dos-local/DOOR.SYS", "wwiv/windows-local/chain.txt"}) {
        SCOPED_TRACE(local);
        Door door;
        const std::string original = fixture(local);
        door.write_file(base_name(local), original);
        const int port = free_port();
        const std::string where = "listen:127.0.0.1:" + std::to_string(port);
        door.start({"."}, {{"PORTICORA_LINE", where}, {"PORTICORA_LOG", door.dir() + "/door.log"}});
        ASSERT_TRUE(door.connect_tcp(port)) << door.output();
        EXPECT_NE(door.read_until(kMenuEnd).find("Select Command (60 mins)"), std::string::npos);
        door.send("Q");
        EXPECT_EQ(door.wait_exit(), 10);
        EXPECT_EQ(door.read_file(base_name(local)).value_or(""), original);
        EXPECT_NE(door.read_file("door.log").value_or("").find(", line " + where + ", 38400 bps,"), std::string::npos)
            << door.read_file("door.log").value_or("");
    }
}
