// Lazy drawing against eager drawing: the screen operations wait in a queue
// until something uses the screen, and whatever uses it must find exactly the
// screen that drawing each operation at once gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kit/term/screen_ops.h"
#include "tests/display/display_support.h"

namespace porticora::testing {
namespace {

struct Outcome {
    std::vector<Cell> cells;
    TextInfo info;
    uint32_t bells = 0;
    std::string sent;
    size_t queued = 0;  // operations still waiting when the run ended
};

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Every display file among the real art.
std::vector<std::string> art_files() {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(ART_DIR)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".ref" && ext != ".md" && ext != ".py") files.push_back(e.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class LazyDrawing : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        door_state.exitinfo_read = 1;  // no paging
        door_state.user_attribute = 0;
        start_screen = screen;
        start_door = door_state;
        start_emu = emu_state;
    }
    void TearDown() override {
        screen_set_drawing(ScreenDrawing::Auto);
        DisplayTest::TearDown();
    }

    // Runs `work` from the same start, drawing lazily or eagerly.
    Outcome run(bool lazy, const std::function<void()>& work) {
        screen = start_screen;
        door_state = start_door;
        emu_state = start_emu;
        line.sent.clear();
        screen_set_drawing(lazy ? ScreenDrawing::Lazy : ScreenDrawing::Eager);
        work();
        Outcome o;
        o.queued = screen_queued();  // before anything below reads the screen
        for (int y = 1; y <= TextConsole::kRows; ++y)
            for (int x = 1; x <= TextConsole::kCols; ++x) o.cells.push_back(screen.cell(x, y));
        o.info = screen.gettextinfo();
        o.bells = screen.bells();
        o.sent = line.take();
        EXPECT_EQ(emu_check_invariants(), nullptr);
        return o;
    }

    static void expect_same(const Outcome& eager, const Outcome& lazy) {
        ASSERT_EQ(lazy.cells.size(), eager.cells.size());
        EXPECT_EQ(first_cell_difference(eager.cells.data(), lazy.cells.data(), eager.cells.size()), "");
        EXPECT_EQ(lazy.info.curx, eager.info.curx);
        EXPECT_EQ(lazy.info.cury, eager.info.cury);
        EXPECT_EQ(lazy.info.attribute, eager.info.attribute);
        EXPECT_EQ(lazy.info.winleft, eager.info.winleft);
        EXPECT_EQ(lazy.info.wintop, eager.info.wintop);
        EXPECT_EQ(lazy.bells, eager.bells);
        EXPECT_TRUE(lazy.sent == eager.sent);
        EXPECT_EQ(eager.queued, 0u);
    }

    TextConsole start_screen;
    DoorState start_door{};
    EmuState start_emu;
};

class LazyArt : public LazyDrawing, public ::testing::WithParamInterface<std::string> {};

// Shown as a display file: the same screen, and with nobody having looked,
// the drawing is still waiting when the file is done.
TEST_P(LazyArt, SameScreenAsEager) {
    const std::string path = std::string(ART_DIR) + "/" + GetParam();
    const auto show = [&] { ASSERT_EQ(door_show_file(path.c_str()), 1); };
    const Outcome eager = run(false, show);
    const Outcome lazy = run(true, show);
    expect_same(eager, lazy);
    EXPECT_GT(lazy.queued, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, LazyArt, ::testing::ValuesIn(art_files()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(LazyArtFiles, AllThere) {
    EXPECT_EQ(art_files().size(), 18u);
}

// Left to choose, drawing waits only while nobody can see the screen.
TEST_F(LazyDrawing, AutoDrawsLazilyOnlyWhileNobodyWatches) {
    const std::string path = std::string(ART_DIR) + "/MENU.ANS";
    screen_set_drawing(ScreenDrawing::Auto);
    ASSERT_EQ(door_show_file(path.c_str()), 1);
    EXPECT_EQ(screen_queued(), 0u);
    host.watched = false;
    ASSERT_EQ(door_show_file(path.c_str()), 1);
    EXPECT_GT(screen_queued(), 0u);
    host.watched = true;
    ASSERT_EQ(door_show_file(path.c_str()), 1);
    EXPECT_EQ(screen_queued(), 0u);
}

// Queueing pays only where a clear takes drawing back. Left to choose, a
// queue that fills without one is drawn and the rest of that display file is
// drawn at once; the next file queues again.
TEST_F(LazyDrawing, AutoStopsQueueingAFileNoClearTakesBack) {
    std::string text(2 * kScreenQueueLimit, 'x');
    for (size_t i = 79; i < text.size(); i += 80) text[i] = '\n';
    const auto work = [&] {
        screen_set_drawing(ScreenDrawing::Auto);
        host.watched = false;
        emu_reset();
        const auto* p = reinterpret_cast<const uint8_t*>(text.data());
        emu_feed(p, kScreenQueueLimit / 2);
        EXPECT_TRUE(screen_lazy());
        emu_feed(p + kScreenQueueLimit / 2, text.size() - kScreenQueueLimit / 2);
        EXPECT_FALSE(screen_lazy());
        EXPECT_EQ(screen_queued(), 0u);
        emu_feed(reinterpret_cast<const uint8_t*>("\x1b[1;31mend"), 10);
        emu_reset();
        EXPECT_TRUE(screen_lazy());
    };
    const Outcome automatic = run(true, work);
    const auto plain = [&] {
        emu_feed(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        emu_feed(reinterpret_cast<const uint8_t*>("\x1b[1;31mend"), 10);
    };
    expect_same(run(false, plain), automatic);
}

// What reads or draws on the screen in the middle of a file, and so must
// meet the drawing queued before it.
struct Reader {
    const char* name;
    std::function<void()> act;
};

const Reader kReaders[] = {
    {"cursor", [] { console().gotoxy(console().wherex(), console().wherey()); }},
    {"status line", [] { door_draw_status(); }},
    {"status refresh", [] { door_refresh_status(); }},
    {"save and restore",
     [] {
         door_save_local();
         console().window(1, 1, 80, 25);
         console().gotoxy(1, 25);
         console().cputs("shell");
         door_restore_local();
     }},
    {"text to both", [] { door_send_string("[x]"); }},
    {"emulator reset", [] { emu_state_clear(); }},
};

TEST_F(LazyDrawing, ReadersMidFileMeetTheQueuedDrawing) {
    for (const char* file : {"MENU.AVT", "MENU.ANS", "NICETRY.ANS", "COOL.ANS"}) {
        const std::string bytes = read_file(std::string(ART_DIR) + "/" + file);
        for (const Reader& r : kReaders) {
            SCOPED_TRACE(std::string(file) + ", " + r.name);
            for (size_t cut : {bytes.size() / 3, bytes.size() / 2 + 7}) {
                const auto work = [&] {
                    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
                    emu_feed(p, cut);
                    r.act();
                    emu_feed(p + cut, bytes.size() - cut);
                };
                expect_same(run(false, work), run(true, work));
            }
        }
    }
}

// What a clear of the window cannot take back: bells (also from an area
// filled with BEL), a saved cursor, an attribute, row edits reaching past a
// narrow window. Found by the fuzz target, kept here.
TEST_F(LazyDrawing, WhatOutlastsAClear) {
    const std::string cases[] = {
        std::string("\x16\x0d\xb0\x07\x01\x02") + "\x1b[2Jx",      // an area of bells, then a clear
        std::string("ab\a\x19\x07\x03") + "\x1b[2J",               // a bell and a repeat of bells
        std::string("\x1b[5;7H\x1b[s\x1b[1;31mzz\x1b[2J\x1b[u*"),  // the cursor saved before the clear
        std::string("\x1b[44mabc\x0c") + "\x1b[7m\x1b[2Jq",        // attributes across clears
        std::string("\x1b[3;40Hxyz\x16\x09k\x16\x0e\x1b[2Jw"),     // insert and delete
    };
    for (bool narrow : {false, true}) {
        for (const std::string& bytes : cases) {
            SCOPED_TRACE(::testing::PrintToString(bytes) + (narrow ? " in a narrow window" : ""));
            const auto work = [&] {
                if (narrow) screen.window(30, 5, 41, 9);
                emu_feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            };
            expect_same(run(false, work), run(true, work));
        }
    }
}

// A queue that starts after the door has drawn on its own (here: set the
// attribute) starts from the screen as the door left it, for the operations
// that change the attribute they find: blink on, bold.
TEST_F(LazyDrawing, AQueueStartsFromTheScreenAsItIs) {
    for (const char* after : {"\026\002B", "\x1b[1mC", "\x1b[7mD"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(after)));
        const auto work = [&] {
            emu_feed(reinterpret_cast<const uint8_t*>("\x1b[31mA"), 6);
            console().textattr(0x16);
            emu_feed(reinterpret_cast<const uint8_t*>(after), std::char_traits<char>::length(after));
        };
        expect_same(run(false, work), run(true, work));
    }
}

// A long stream that nobody looks at: the queue is applied each time it
// holds its limit, never grows past it, and the screen comes out the same.
TEST_F(LazyDrawing, QueueStaysWithinItsBound) {
    const std::string art = read_file(std::string(ART_DIR) + "/n-silove.ans");
    std::string stream;
    while (stream.size() < 4 * kScreenQueueLimit) stream += art;
    size_t most = 0;
    const auto work = [&] {
        const auto* p = reinterpret_cast<const uint8_t*>(stream.data());
        for (size_t at = 0; at < stream.size(); at += 255) {
            emu_feed(p + at, std::min<size_t>(255, stream.size() - at));
            most = std::max(most, screen_queued());
        }
    };
    const Outcome eager = run(false, work);
    most = 0;
    const Outcome lazy = run(true, work);
    expect_same(eager, lazy);
    EXPECT_LE(most, kScreenQueueLimit);
    EXPECT_GT(most, kScreenQueueLimit / 2);
}

// One run of text longer than the whole queue, and a screen swapped for
// another while drawing waits: each screen gets its own drawing.
TEST_F(LazyDrawing, LongRunsAndAnotherScreen) {
    std::string text(3 * kScreenQueueLimit + 17, 'x');
    for (size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('a' + i % 26);
    const auto work = [&] { emu_feed(reinterpret_cast<const uint8_t*>(text.data()), text.size()); };
    expect_same(run(false, work), run(true, work));

    screen_set_drawing(ScreenDrawing::Lazy);
    emu_feed(reinterpret_cast<const uint8_t*>("first"), 5);
    TextConsole other;
    services().console = &other;
    emu_feed(reinterpret_cast<const uint8_t*>("second"), 6);
    services().console = &screen;
    EXPECT_EQ(screen_row(screen, screen.wherey()).find("first") != std::string::npos, true);
    EXPECT_EQ(screen_row(other, 1), "second");
}

}  // namespace
}  // namespace porticora::testing
