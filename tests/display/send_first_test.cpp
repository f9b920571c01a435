// door_show_file sends each piece of a file before it parses it; what the
// caller receives and what the local screen shows must be what the file fed
// byte by byte through door_emulate_char, a line at a time with the kernel
// and the pause prompt between lines, gives: for every art file of the test
// set and one with control codes, paging on and off, for each kind of caller.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/display/display_support.h"

namespace porticora::testing {
namespace {

struct Caller {
    const char* name;
    uint16_t baud;
    bool ansi, avatar;
    uint8_t charset;
};

const Caller kCallers[] = {
    {"ansi_cp437", 38400, true, false, kCharsetCp437},   {"avatar_cp437", 2400, true, true, kCharsetCp437},
    {"plain_cp437", 57600, false, false, kCharsetCp437}, {"ansi_utf8", 38400, true, false, kCharsetUtf8},
    {"plain_ascii", 38400, false, false, kCharsetAscii}, {"local", 0, true, false, kCharsetCp437},
};

// Control codes (the caller's name, an unknown code, a lead as an AVATAR
// parameter, a lead ending a line), AVATAR commands and a line longer than
// 255 bytes, between lines of ANSI.
std::string codes_file() {
    std::string s;
    for (int i = 0; i < 60; ++i) {
        s += "\x1b[" + std::to_string(31 + i % 7) + "mLine " + std::to_string(i) +
             " \x06"
             "A says \x0b"
             "Q ";
        s += "\x16\x01\x0b"
             "attr \x16\x01\x06"
             "x\x19\xdb\x05 \x06";
        s += i % 9 == 0 ? std::string(300, 'w') : "";
        s += "\r\n";
    }
    return s;
}

struct Shown {
    std::string sent;
    std::vector<Cell> cells;
    int x, y;
    uint8_t attr;
};

class SendFirst : public DisplayTest, public ::testing::WithParamInterface<Caller> {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        const Caller& c = GetParam();
        if (c.baud == 0) {
            start_local();
            door_state.baud_rate = 0;  // no caller: the screen only
            door_state.ansi = 1;
        } else {
            start_remote(c.baud, c.ansi, c.avatar);
        }
        door_state.caller_charset = c.charset;
        door_state.screen_length = 23;
        std::strcpy(door_state.user_name, "Ann Caller");
        door_state.exitinfo_read = 1;
    }

    void prepare(bool paging) {
        emu_state_clear();
        screen.window(1, 1, 80, 23);
        screen.textattr(0x07);
        screen.clrscr();
        line.sent.clear();
        line.input.clear();
        door_state.user_attribute = paging ? kAttrPausing : 0;
        keys.keys.clear();
        if (GetParam().baud == 0)
            keys.keys.assign(4000, '\r');
        else
            line.receive(std::string(4000, '\r'));
    }

    Shown outcome() {
        Shown o;
        o.sent = line.take();
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) o.cells.push_back(screen.cell(x, y));
        o.x = screen.wherex();
        o.y = screen.wherey();
        o.attr = screen.attribute();
        return o;
    }

    // The file as it was shown before pieces: a line at a time, each byte
    // through door_emulate_char.
    Shown byte_by_byte(const std::string& bytes, bool paging) {
        prepare(paging);
        emu_reset();
        uint32_t counter = 1;
        for (size_t at = 0;;) {
            door_kernel();
            if (at == bytes.size()) break;
            size_t n = std::min<size_t>(255, bytes.size() - at);
            const size_t lf = bytes.find('\n', at);
            if (lf != std::string::npos && lf - at < n) n = lf - at + 1;
            if (++counter >= door_state.screen_length && paging) {
                door_send_string("Continue? [Y/n/=]");
                EXPECT_EQ(door_get_key(1), '\r');
                for (int i = 0; i < 17; ++i) door_send_string("\b \b");
                counter = 1;
            }
            for (size_t i = 0; i < n; ++i) door_emulate_char(static_cast<uint8_t>(bytes[at + i]));
            at += n;
        }
        return outcome();
    }

    Shown in_pieces(const std::string& path, bool paging) {
        prepare(paging);
        EXPECT_EQ(door_show_file(path.c_str()), 1);
        return outcome();
    }

    void compare(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string bytes = ss.str();
        for (bool paging : {false, true}) {
            SCOPED_TRACE(path + (paging ? " paging on" : " paging off"));
            const Shown want = byte_by_byte(bytes, paging);
            const Shown got = in_pieces(path, paging);
            EXPECT_TRUE(got.sent == want.sent)
                << "bytes to the caller differ (" << got.sent.size() << " against " << want.sent.size() << ")";
            if (GetParam().baud != 0) {
                EXPECT_FALSE(want.sent.empty());
            }
            EXPECT_TRUE(got.cells == want.cells) << "screen cells differ";
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.attr, want.attr);
        }
    }

    ScratchDir dir;
};

TEST_P(SendFirst, EveryArtFileAsByteByByte) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(ART_DIR)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".ANS" || ext == ".ans" || ext == ".AVT") files.push_back(e.path().string());
    }
    ASSERT_GE(files.size(), 15u);
    for (const std::string& f : files) compare(f);
}

TEST_P(SendFirst, ControlCodesAsByteByByte) {
    compare(dir.write("CODES.AVT", codes_file()));
}

INSTANTIATE_TEST_SUITE_P(Callers, SendFirst, ::testing::ValuesIn(kCallers),
                         [](const ::testing::TestParamInfo<Caller>& i) { return std::string(i.param.name); });

// A caller who hangs up mid-file: the file ends at the next piece, before
// anything more is parsed or offered to the line than the piece under way.
class HangUpMidFile : public DisplayTest {
protected:
    struct DroppingLine : FakeLine {
        size_t drop_at = 0, offered = 0, offered_after_drop = 0;
        void put(uint8_t byte) override { put_run(&byte, 1); }
        void put_run(const uint8_t* bytes, size_t count) override {
            for (size_t i = 0; i < count; ++i) {
                if (++offered > drop_at) {
                    carrier = false;
                    ++offered_after_drop;
                } else {
                    sent.push_back(static_cast<char>(bytes[i]));
                }
            }
        }
    };
    ScratchDir dir;
};

TEST_F(HangUpMidFile, EndsTheFileAtTheNextPiece) {
    std::string body;
    for (int i = 0; i < 400; ++i) body += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
    const std::string path = dir.write("LONG.ANS", body);
    door_state.exitinfo_read = 1;
    door_state.user_attribute = 0;  // no paging
    DroppingLine dropping;
    dropping.drop_at = 1000;
    services().line = &dropping;
    const int errorlevel = exit_of([&] { door_show_file(path.c_str()); });
    services().line = &line;
    EXPECT_EQ(errorlevel, errorlevel_value(Errorlevel::CarrierLost));
    EXPECT_EQ(dropping.sent, body.substr(0, 1000));
    // At 2400 bps a piece is at most 256 bytes: the one under way is all that follows.
    EXPECT_GT(dropping.offered_after_drop, 0u);
    EXPECT_LE(dropping.offered_after_drop, 256u);
}

}  // namespace
}  // namespace porticora::testing
