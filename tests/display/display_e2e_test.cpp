// The booth with display files, run as a BBS runs it: the menu is the sysop's
// QUORIX file, reaching the caller byte for byte; codes print the caller's
// data; a long file pages and takes the caller's answers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/e2e.h"

using namespace porticora::e2e;

namespace {

const std::string kPrompt = "Continue? [Y/n/=]";
const std::string kCommand = "Select Command (";

// Reads the whole file from ART_DIR in binary mode, so the expected bytes match what the door must
// pass on untouched, control and high bytes included.
std::string art(const char* name) {
    std::ifstream f(std::string(ART_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Stores v little-endian in two bytes: 38400 is 0x9600, so rec[at] becomes 0x00 and rec[at + 1]
// becomes 0x96.
void put16(std::string& rec, size_t at, uint16_t v) {
    rec[at] = static_cast<char>(v & 0xFF);
    rec[at + 1] = static_cast<char>(v >> 8);
}

// An EXITINFO.BBS record (476 bytes) for John Smith at 38400 bps.
std::string exitinfo(uint8_t attribute, uint8_t attribute2) {
    std::string rec(476, '\0');
    put16(rec, 0, 38400);
    const std::string name = "John Smith";
    // The name is a length byte at 241 followed by its ten characters from 242; every byte not set
    // here stays zero.
    rec[241] = static_cast<char>(name.size());
    rec.replace(242, name.size(), name);
    rec[360] = static_cast<char>(attribute);
    put16(rec, 373, 50);  // security
    put16(rec, 389, 23);  // screen length
    rec[392] = static_cast<char>(attribute2);
    put16(rec, 435, 60);  // minutes left
    return rec;
}

std::string numbered_lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "Line " + std::to_string(i) + "\r\n";
    return s;
}

// Seventeen backspace-space-backspace triples, one per character of the 17-character kPrompt,
// which is how the door wipes the prompt once it is answered.
std::string erase() {
    std::string s;
    for (int i = 0; i < 17; ++i) s += "\b \b";
    return s;
}

TEST(DisplayE2E, AnsiCallerGetsQuorixAnsAsTheMenu) {
    Door door;
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    const std::string menu = art("MENU.ANS");
    door.write_file("QUORIX.ANS", menu);
    // An AVATAR variant on disk must not be chosen for an ANSI caller, so the stored ANSI bytes
    // are what has to follow the clear.
    door.write_file("QUORIX.AVT", "not for an ANSI caller");
    door.start();
    const std::string got = door.read_until(kCommand);
    // After the screen clear, the file exactly as stored, then the prompt.
    const std::string clear = "\x0c\x1b[2J\x1b[H";
    // Only what follows the clear is compared, so anything the door sends before it does not
    // matter; menu.size() bytes from there must equal the stored file.
    const size_t at = got.find(clear);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(got.substr(at + clear.size(), menu.size()), menu);
    door.send("q");
    door.read_rest();
    // Quitting with q is expected to end the door with errorlevel 10.
    EXPECT_EQ(door.wait_exit(), 10);
}

TEST(DisplayE2E, AvatarCallerGetsQuorixAvt) {
    Door door;
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    door.write_file("EXITINFO.BBS", exitinfo(0x0A, 0x02));  // ANSI, clear screen; AVATAR
    const std::string menu = art("MENU.AVT");
    // Written in lower case, so the door's lookup of QUORIX.AVT has to ignore case.
    door.write_file("quorix.avt", menu);
    door.write_file("QUORIX.ANS", "not for an AVATAR caller");
    door.start();
    const std::string got = door.read_until(kCommand);
    EXPECT_NE(got.find(menu), std::string::npos);
    EXPECT_EQ(got.find("not for"), std::string::npos);
    door.send("q");
    door.read_rest();
    EXPECT_EQ(door.wait_exit(), 10);
}

TEST(DisplayE2E, ControlCodesPrintTheCallersData) {
    Door door;
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    // With the default DORINFO1.DEF caller, ^F W, ^F B, ^F O and ^K Q are replaced by the values
    // shown in the expected text, and ^K A adds nothing before the line end.
    door.write_file("QUORIX.ANS",
                    "Welcome, \x06W of \x06"
                    "B! Security \x06O, \x0bQ minutes left.\x0b"
                    "A\r\n");
    door.start();
    const std::string got = door.read_until(kCommand);
    EXPECT_NE(got.find("Welcome, John of Springfield, Usa! Security 50, 60 minutes left.\r\n"), std::string::npos)
        << got;
    door.send("q");
    door.read_rest();
    EXPECT_EQ(door.wait_exit(), 10);
}

TEST(DisplayE2E, CtrlKXEndsTheCallWithErrorlevel2) {
    Door door;
    door.write_file("QUORIX.ASC", "Bye now\x0bXnever shown");
    DorinfoCaller plain;
    plain.ansi = false;
    door.write_file("DORINFO1.DEF", dorinfo1(plain));
    door.start();
    // ^K X ends the call, so the rest of the output is read until the door closes rather than
    // until a prompt.
    const std::string rest = door.read_rest();
    EXPECT_NE(rest.find("Bye now"), std::string::npos);
    EXPECT_EQ(rest.find("never"), std::string::npos);
    EXPECT_EQ(door.wait_exit(), 2);
    // Errorlevel 2 comes from ^K X, and the booth's data file must already exist when the door
    // stops.
    EXPECT_TRUE(door.read_file("quorix.bbs").has_value()) << "the booth saved before the end";
}

TEST(DisplayE2E, LongMenuPagesAndTakesEnterEqualsAndN) {
    Door door;
    door.write_file("QUORIX.ASC", numbered_lines(1, 70));
    DorinfoCaller plain;
    plain.ansi = false;
    door.write_file("DORINFO1.DEF", dorinfo1(plain));
    door.start();
    EXPECT_TRUE(door.read_until(kPrompt).ends_with(numbered_lines(1, 21) + kPrompt));
    // The x is dropped while the prompt waits; only the Enter after it lets the file go on.
    door.send("x\r");  // x is ignored
    EXPECT_EQ(door.read_until(kPrompt), erase() + numbered_lines(22, 43) + kPrompt);
    door.send("=");
    EXPECT_TRUE(door.read_until(kCommand).starts_with(erase() + numbered_lines(44, 70)));

    // An unknown key shows the menu again from its first line, and paging starts afresh at 21
    // lines.
    door.send("z");  // not a command: the menu again
    EXPECT_TRUE(door.read_until(kPrompt).ends_with(numbered_lines(1, 21) + kPrompt));
    door.send("n");
    const std::string after = door.read_until(kCommand);
    EXPECT_EQ(after.find("Line 22"), std::string::npos) << "n stops the file";
    door.send("q");
    door.read_rest();
    EXPECT_EQ(door.wait_exit(), 10);
}

}  // namespace
