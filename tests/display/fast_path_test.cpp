// emu_feed, which draws and forwards runs of plain text in bulk, against
// door_emulate_char byte by byte: the same cells, cursor, attribute, bells,
// machine states and bytes to the caller, whether the bytes come whole, one
// at a time or cut anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kit/term/screen_ops.h"
#include "tests/display/display_support.h"

namespace porticora::testing {
namespace {

struct Outcome {
    std::array<Cell, TextConsole::kCols * TextConsole::kRows> cells{};
    TextInfo info{};
    uint32_t bells = 0;
    std::string sent;
    AnsiState ansi = AnsiState::Idle;
    AvtState avatar = AvtState::Ground;
    bool insert = false;
    uint16_t ax = 0, dx = 0;
};

// A stream that visits every kind of byte the machines tell apart: text runs
// long enough to wrap and scroll, sequences of either language (some cut
// short, some with too many digits or parameters), insert mode, repeats and
// patterns, line controls, and the control codes (Ctrl-K X excepted: it ends
// the door).
std::string random_stream(uint32_t seed, size_t size) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto any_byte = [&] { return static_cast<char>(pick(256)); };
    std::string s;
    while (s.size() < size) {
        switch (pick(14)) {
            case 0:
            case 1:
            case 2: {  // text, high glyphs and harmless control bytes among it
                const int n = 1 + pick(pick(4) == 0 ? 200 : 30);
                for (int i = 0; i < n; ++i) {
                    const int k = pick(20);
                    s.push_back(k == 0   ? static_cast<char>(0x80 + pick(128))
                                : k == 1 ? "\x01\x1f\x7f\x0e"[pick(4)]
                                         : static_cast<char>(' ' + pick(95)));
                }
                break;
            }
            case 3:
            case 4: {  // a control sequence
                s += "\x1b[";
                const int params = pick(13);
                for (int i = 0; i < params; ++i) {
                    const int digits = pick(5);
                    for (int d = 0; d < digits; ++d) s.push_back(static_cast<char>('0' + pick(10)));
                    if (i + 1 < params) s.push_back(';');
                }
                if (pick(8) != 0)
                    s.push_back("ABCDHJKfmsu"[pick(11)]);
                else
                    s.push_back(any_byte());
                break;
            }
            case 5:
                s += "\x1b";
                s.push_back(any_byte());
                break;
            case 6:
                s.push_back("\r\n\b\a\x0c"[pick(5)]);
                if (pick(2)) s += "\r\n";
                break;
            case 7: {  // an AVATAR command and random parameters
                s += "\x16";
                s.push_back(static_cast<char>(pick(0x1b)));
                const int n = pick(7);
                for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(pick(4) ? 1 + pick(30) : pick(256)));
                break;
            }
            case 8:  // insert mode, then text
                s += "\x16\x09";
                for (int i = pick(12); i > 0; --i) s.push_back(static_cast<char>('a' + pick(26)));
                break;
            case 9:
                s += "\x19";
                s.push_back(static_cast<char>(' ' + pick(95)));
                s.push_back(static_cast<char>(pick(100)));
                break;
            case 10: {  // a pattern
                s += "\x16\x19";
                const int n = pick(6);
                s.push_back(static_cast<char>(n));
                for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + pick(26)));
                s.push_back(static_cast<char>(pick(8)));
                break;
            }
            case 11: {  // a control code
                const bool system = pick(2) == 1;
                s.push_back(system ? '\x0b' : '\x06');
                char code = static_cast<char>('0' + pick(43));
                if (system && code == 'X') code = 'Q';
                s.push_back(pick(10) ? code : '\x05');
                break;
            }
            case 12:
                s += "\x0c";
                break;
            default:  // a cursor target anywhere, also off the window
                s += "\x1b[" + std::to_string(pick(30)) + ";" + std::to_string(pick(90)) + "H";
                break;
        }
    }
    return s;
}

class FastPath : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        door_state.user_name[0] = 'J';
        start_screen = screen;
        start_door = door_state;
        start_emu = emu_state;
        start_saved = screen_saved_cursor;
    }

    // Runs `feeding` from the same start each time and records the outcome.
    Outcome outcome_of(const std::function<void()>& feeding) {
        screen = start_screen;
        door_state = start_door;
        emu_state = start_emu;
        screen_saved_cursor = start_saved;
        line.sent.clear();
        feeding();
        Outcome o;
        for (int y = 1; y <= TextConsole::kRows; ++y)
            for (int x = 1; x <= TextConsole::kCols; ++x)
                o.cells[static_cast<size_t>((y - 1) * TextConsole::kCols + x - 1)] = screen.cell(x, y);
        o.info = screen.gettextinfo();
        o.bells = screen.bells();
        o.sent = line.take();
        o.ansi = emu_state.ansi_state;
        o.avatar = emu_state.avt_state;
        o.insert = emu_state.insert_mode;
        o.ax = fossil_regs().ax;
        o.dx = fossil_regs().dx;
        EXPECT_EQ(emu_check_invariants(), nullptr);
        return o;
    }

    Outcome byte_by_byte(const std::string& s) {
        return outcome_of([&] { feed(s); });
    }
    // Fed as pieces cut at the given offsets.
    Outcome in_pieces(const std::string& s, const std::vector<size_t>& cuts) {
        return outcome_of([&] {
            size_t from = 0;
            for (size_t to : cuts) {
                emu_feed(reinterpret_cast<const uint8_t*>(s.data()) + from, to - from);
                from = to;
            }
            emu_feed(reinterpret_cast<const uint8_t*>(s.data()) + from, s.size() - from);
        });
    }

    void expect_same(const Outcome& want, const Outcome& got, const std::string& how) {
        SCOPED_TRACE(how);
        EXPECT_EQ(first_cell_difference(want.cells.data(), got.cells.data(), want.cells.size()), "");
        EXPECT_EQ(got.info.curx, want.info.curx);
        EXPECT_EQ(got.info.cury, want.info.cury);
        EXPECT_EQ(got.info.attribute, want.info.attribute);
        EXPECT_EQ(got.bells, want.bells);
        EXPECT_EQ(got.sent, want.sent);
        EXPECT_EQ(got.ansi, want.ansi);
        EXPECT_EQ(got.avatar, want.avatar);
        EXPECT_EQ(got.insert, want.insert);
        EXPECT_EQ(got.ax, want.ax);
        EXPECT_EQ(got.dx, want.dx);
    }

    TextConsole start_screen;
    DoorState start_door{};
    EmuState start_emu;
    SavedCursor start_saved;
};

// Windows the runs must wrap and scroll in: the usual one above the status
// rows, and a small one in the middle of the screen.
struct Window {
    int left, top, right, bottom;
};
constexpr Window kWindows[] = {{1, 1, 80, 23}, {30, 5, 41, 9}};

TEST_F(FastPath, RandomStreamsWholeAndInRandomPieces) {
    for (const Window& w : kWindows) {
        screen.window(w.left, w.top, w.right, w.bottom);
        start_screen = screen;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            const std::string s = random_stream(seed, 3000);
            const Outcome want = byte_by_byte(s);
            const std::string what = "window " + std::to_string(w.left) + " seed " + std::to_string(seed);
            expect_same(want, in_pieces(s, {}), what + ", whole");
            std::mt19937 rng(seed);
            std::vector<size_t> cuts;
            for (size_t at = rng() % 300; at < s.size(); at += 1 + rng() % 300) cuts.push_back(at);
            expect_same(want, in_pieces(s, cuts), what + ", in pieces");
            if (HasFailure()) return;
        }
    }
}

TEST_F(FastPath, EveryCutOfAShortStream) {
    const std::string s = random_stream(99, 400) + "\x1b[12;3H" + std::string(170, 'w') + "\x1b[1;33mend\r\n";
    const Outcome want = byte_by_byte(s);
    for (size_t cut = 0; cut <= s.size(); ++cut) {
        expect_same(want, in_pieces(s, {cut}), "cut at " + std::to_string(cut));
        if (HasFailure()) return;
    }
    std::vector<size_t> every;
    for (size_t i = 1; i < s.size(); ++i) every.push_back(i);
    expect_same(want, in_pieces(s, every), "one byte at a time");
}

// The caller gets what came before a control code before its expansion, and
// nothing of the code itself.
TEST_F(FastPath, ExpansionFollowsTheTextBeforeIt) {
    std::strcpy(door_state.user_name, "John Smith");
    start_door = door_state;
    const std::string s =
        "Hello \x06"
        "A, welcome\r\n";
    const Outcome got = in_pieces(s, {});
    EXPECT_EQ(got.sent, "Hello John Smith, welcome\r\n");
    expect_same(byte_by_byte(s), got, "with an expansion");
}

// A display file read in blocks: each line (of up to 255 bytes) is cut at its
// own first NUL, wherever the NULs and the block boundaries fall.
TEST_F(FastPath, NulsAreForwardedAndDrawNothing) {
    door_state.exitinfo_read = 1;  // the caller's pause bit (clear) turns paging off
    door_state.user_attribute = 0;
    ScratchDir dir;
    using namespace std::string_literals;
    const std::string small = "ab\0cd\r\nef\r\ng\0h\0i\r\njk\r\n"s + std::string(255, 'x') + "yy\0zz\r\n\0\r\nend"s;
    EXPECT_EQ(door_show_file(dir.write("SMALL.ASC", small).c_str()), 1);
    EXPECT_EQ(line.take(), small);
    EXPECT_EQ(screen_row(screen, 1), "abcd");
    EXPECT_EQ(screen_row(screen, 3), "ghi");
    EXPECT_EQ(screen_row(screen, 8), std::string(15, 'x') + "yyzz");
    EXPECT_EQ(screen_row(screen, 10), "end");

    std::mt19937 rng(7);
    std::string big;
    while (big.size() < 200000) {
        const uint32_t k = static_cast<uint32_t>(rng() % 100);
        big.push_back(k < 3 ? '\0' : k < 6 ? '\n' : k < 8 ? '\r' : static_cast<char>('a' + k % 26));
        if (rng() % 5000 == 0) big += std::string(300, 'L');  // lines cut at 255 bytes
    }
    EXPECT_EQ(door_show_file(dir.write("BIG.ASC", big).c_str()), 1);
    EXPECT_EQ(line.take(), big);
}

}  // namespace
}  // namespace porticora::testing
