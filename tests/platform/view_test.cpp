// The terminal view and keyboard, driven through a pseudo-terminal that
// stands in for the sysop's terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <deque>

#include "kit/platform/console_view.h"
#include "tests/platform/platform_test_util.h"

namespace porticora {
namespace {

using testing::Fd;

// Each test gets a fresh 80-column, 25-row pseudo-terminal and TERM set to xterm-256color;
// TearDown puts TERM back as it was.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        int m, s;
        winsize size{25, 80, 0, 0};
        ASSERT_EQ(openpty(&m, &s, nullptr, nullptr, &size), 0);
        master_.reset(m);
        slave_.reset(s);
        const char* term = std::getenv("TERM");
        if (term) saved_term_ = term;
        // The view stays headless without TERM (see HeadlessWhenOffOrWithoutATerminal), so a known
        // value is set whatever the environment holds.
        setenv("TERM", "xterm-256color", 1);
    }
    void TearDown() override {
        // The view is destroyed before TERM is restored.
        view_.reset();
        if (saved_term_)
            setenv("TERM", saved_term_->c_str(), 1);
        else
            unsetenv("TERM");
    }
    ConsoleView& start(bool enabled = true) {
        // Input and output are both the slave end, so whatever the view writes is read back on the
        // master; calling start again destroys the previous view.
        view_ = std::make_unique<ConsoleView>(console_, ViewSettings{enabled, slave_.get(), slave_.get(), 10});
        return *view_;
    }
    // What the terminal was sent since the last look.
    std::string sent() { return testing::read_for(master_.get(), 1 << 20, 50); }
    std::deque<uint16_t> keys_for(const std::string& typed) {
        // Bytes written to the master arrive on the slave as typed input, which read_keys then
        // decodes.
        testing::write_all(master_.get(), typed);
        std::deque<uint16_t> keys;
        view_->read_keys(keys);
        return keys;
    }

    Fd master_, slave_;
    // Left empty when TERM was unset, so TearDown unsets it again.
    std::optional<std::string> saved_term_;
    TextConsole console_;
    std::unique_ptr<ConsoleView> view_;
};

TEST_F(ViewTest, DrawsCodePage437AsUnicodeAndOnlyWhatChanged) {
    // Attribute 0x1E is yellow on blue, which is what the escape sequence checked below expects.
    console_.poke(1, 1, Cell{0xC9, 0x1E});
    console_.poke(2, 1, Cell{0xCD, 0x1E});
    console_.poke(3, 1, Cell{0x82, 0x07});
    ConsoleView& view = start();
    ASSERT_TRUE(view.active());
    const std::string first = sent();
    for (const char* glyph : {"\xE2\x95\x94"
                              "\xE2\x95\x90",
                              "\xC3\xA9"})  // corner and line, e acute
        EXPECT_NE(first.find(glyph), std::string::npos) << glyph;
    EXPECT_NE(first.find("\x1b[93m\x1b[44m"), std::string::npos);  // yellow on blue

    // A redraw with no console change must send nothing at all.
    view.redraw();
    EXPECT_EQ(sent(), "");  // nothing changed, nothing sent

    console_.poke(40, 12, Cell{0xB0, 0x4F});
    view.redraw();
    const std::string change = sent();
    EXPECT_NE(change.find("\xE2\x96\x91"), std::string::npos);
    // Under 60 bytes leaves room for a cursor move, a colour and the three-byte glyph, far less
    // than a repainted screen.
    EXPECT_LT(change.size(), 60u);  // one cell and its colour, not a screen
}

// 80x24 shows the screen but its last row; one row or column fewer says what it needs.
TEST_F(ViewTest, EightyByTwentyFourShowsAllButTheLastRow) {
    // Row 24 holds a medium shade and row 25 a dark shade, so their glyphs show which rows reached
    // the terminal.
    console_.poke(1, 24, Cell{0xB1, 0x70});
    console_.poke(1, 25, Cell{0xB2, 0x70});
    const struct {
        unsigned short rows, cols;
        bool shown;
    } sizes[] = {{24, 80, true}, {23, 80, false}, {24, 79, false}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        winsize ws{size.rows, size.cols, 0, 0};
        // Setting the size on the master is what the view sees on the slave when the next start
        // creates it.
        ASSERT_EQ(ioctl(master_.get(), TIOCSWINSZ, &ws), 0);
        ConsoleView& view = start();
        ASSERT_TRUE(view.active());
        const std::string out = sent();
        const std::string note =
            "Local view needs 80x25 (now " + std::to_string(size.cols) + "x" + std::to_string(size.rows) + ")";
        EXPECT_EQ(out.find(note) == std::string::npos, size.shown);
        EXPECT_EQ(out.find("\xE2\x96\x92") != std::string::npos, size.shown);  // row 24
        EXPECT_EQ(out.find("\xE2\x96\x93"), std::string::npos);                // row 25 never
        // Each view is shut down and its output drained, so the next size starts with nothing
        // pending.
        view_.reset();
        sent();
    }
}

TEST_F(ViewTest, BellRingsOnce) {
    ConsoleView& view = start();
    ASSERT_TRUE(view.active());
    sent();
    // Character 7 is the bell: it must reach the terminal as \a on the next redraw and not again
    // on the one after.
    console_.putch(7);
    view.redraw();
    EXPECT_NE(sent().find('\a'), std::string::npos);
    view.redraw();
    EXPECT_EQ(sent().find('\a'), std::string::npos);
}

TEST_F(ViewTest, SuspendGivesTheTerminalBackAndRedrawPaintsItAll) {
    console_.poke(5, 5, Cell{0xDB, 0x0C});
    ConsoleView& view = start();
    ASSERT_TRUE(view.active());
    sent();
    // Suspending gives up the input descriptor and puts the terminal back in canonical mode.
    view.suspend();
    EXPECT_EQ(view.input_fd(), -1);
    termios t{};
    tcgetattr(slave_.get(), &t);
    EXPECT_TRUE(t.c_lflag & ICANON);  // cooked again for the shell
    sent();
    // The redraw after a suspend resumes the view and paints the whole screen, so the unchanged
    // full block at (5,5) is sent again.
    view.redraw();
    EXPECT_NE(sent().find("\xE2\x96\x88"), std::string::npos);
    EXPECT_EQ(view.input_fd(), slave_.get());
}

TEST_F(ViewTest, ResizeRepaintsEverything) {
    console_.poke(10, 3, Cell{0xB2, 0x2E});
    ConsoleView& view = start();
    ASSERT_TRUE(view.active());
    TerminalKeyboard keyboard(&view);
    sent();
    winsize bigger{30, 100, 0, 0};
    ASSERT_EQ(ioctl(master_.get(), TIOCSWINSZ, &bigger), 0);
    // The signal goes to this process, and the keyboard's pump notices it; the new size makes the
    // view repaint everything, so the cell at (10,3) appears in the output again.
    raise(SIGWINCH);      // what the terminal's owner would get
    keyboard.pump(true);  // as the host's wait does when a signal ends it
    EXPECT_NE(sent().find("\xE2\x96\x93"), std::string::npos);
    EXPECT_FALSE(keyboard.key_waiting());  // a resize is no key
}

TEST_F(ViewTest, ShutdownRestoresTheTerminal) {
    termios before{};
    tcgetattr(slave_.get(), &before);
    ConsoleView& view = start();
    ASSERT_TRUE(view.active());
    termios during{};
    tcgetattr(slave_.get(), &during);
    EXPECT_FALSE(during.c_lflag & ICANON);
    // Shutdown must restore the line and input modes saved when the view started, and the view
    // stays inactive afterwards.
    view.shutdown();
    termios after{};
    tcgetattr(slave_.get(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_FALSE(view.active());  // for good
}

// A local call's last screen stays on the terminal: written as text once the
// alternate screen is left, without the blank rows around it and without the
// rows it was not asked for (the status line's).
TEST_F(ViewTest, KeptTextFollowsTheAlternateScreensEnd) {
    auto put = [this](int y, const std::string& text) {
        // Writes text from column 1 on row y, light grey on black.
        for (size_t i = 0; i < text.size(); ++i)
            console_.poke(static_cast<int>(i) + 1, y, Cell{static_cast<uint8_t>(text[i]), 0x07});
    };
    put(2, "Hello \xDB");
    put(4, "Goodbye");
    put(24, "status");
    ConsoleView& view = start();
    ASSERT_TRUE(view.active());
    sent();
    // The rows are captured at this call, so the change to row 4 below is not in the kept text,
    // and the status text on row 24 is left out.
    view.keep_text(23);
    put(4, "changed");  // kept as it was when asked
    view.shutdown();
    std::string out = sent();
    std::erase(out, '\r');  // the terminal's own line ends add one more
    // Row 2, the blank row 3, then row 4; the blank row 1 and the blank rows after row 4 are
    // trimmed, and the 0xDB cell is written as a full block.
    const std::string kept = "Hello \xE2\x96\x88\n\nGoodbye\n";
    ASSERT_TRUE(out.ends_with(kept)) << out;
    // Leaving the alternate screen must come before the kept text, or the text would vanish along
    // with the alternate screen.
    const size_t left = out.find("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << out;
    EXPECT_LT(left, out.size() - kept.size());
    EXPECT_EQ(out.find("status"), std::string::npos);

    // Nothing kept, nothing written; a view that never showed keeps nothing.
    ConsoleView& again = start();
    ASSERT_TRUE(again.active());
    sent();
    again.shutdown();
    EXPECT_EQ(sent().find("Goodbye"), std::string::npos);
    // A disabled view never took the terminal, so even with keep_text called it writes nothing.
    ConsoleView& off = start(false);
    off.keep_text(23);
    off.shutdown();
    EXPECT_EQ(sent(), "");
}

TEST_F(ViewTest, KeysAsPcCodes) {
    ConsoleView& view = start();
    ASSERT_TRUE(view.active());
    struct Case {
        const char* name;
        std::string typed;
        std::deque<uint16_t> want;
    };
    // Codes are PC keyboard words, scan code in the high byte and character in the low byte;
    // extended keys have 0 as character, and UTF-8 input comes back as its code page 437 byte with
    // scan code 0.
    const Case table[] = {
        {"Alt-H as Esc prefix", "\x1bh", {0x2300}},
        {"Alt-C",
         "\x1b"
         "c",
         {0x2E00}},
        {"Alt-J Alt-K", "\x1bj\x1bk", {0x2400, 0x2500}},
        {"F1", "\x1bOP", {0x3B00}},
        {"F5", "\x1b[15~", {0x3F00}},
        {"F9", "\x1b[20~", {0x4300}},
        {"F10", "\x1b[21~", {0x4400}},
        {"Up", "\x1bOA", {0x4800}},
        {"Down", "\x1bOB", {0x5000}},
        {"Home", "\x1bOH", {0x4700}},
        {"Delete", "\x1b[3~", {0x5300}},
        {"PgDn", "\x1b[6~", {0x5100}},
        {"Alt-Up", "\x1b[1;3A", {0x9800}},
        {"Ctrl-Right", "\x1b[1;5C", {0x7400}},
        {"Esc alone", "\x1b", {0x011B}},
        {"Esc twice", "\x1b\x1b", {0x011B, 0x011B}},
        {"Enter", "\r", {0x1C0D}},
        {"Backspace", "\x7f", {0x0E08}},
        {"Ctrl-C is a key", "\x03", {0x2E03}},
        {"text", "Yes", {0x1559, 0x1265, 0x1F73}},
        {"UTF-8 letter to its byte", "\xC3\xA9", {0x0082}},
        {"box drawing typed", "\xE2\x95\x94", {0x00C9}},
        {"character with no byte is dropped",
         "\xE2\x82\xAC"
         "a",
         {0x1E61}},
    };
    for (const Case& c : table) EXPECT_EQ(keys_for(c.typed), c.want) << c.name;
}

// The keyboard looks at the terminal at most once a millisecond.
bool key_within_a_second(TerminalKeyboard& keyboard) {
    // Up to 1000 checks 1 ms apart, about a second in all.
    for (int i = 0; i < 1000; ++i) {
        if (keyboard.key_waiting()) return true;
        usleep(1000);
    }
    return false;
}

TEST_F(ViewTest, KeyboardQueuesTerminalAndInjectedKeysInOrder) {
    ConsoleView& view = start();
    ASSERT_TRUE(view.active());
    TerminalKeyboard keyboard(&view);
    EXPECT_FALSE(keyboard.key_waiting());
    keyboard.inject(0x3B00);
    testing::write_all(master_.get(), "\x1bh");
    // An injected key is waiting at once and comes out before the typed Alt-H, which may only be
    // seen after the keyboard's next look at the terminal.
    ASSERT_TRUE(keyboard.key_waiting());
    EXPECT_EQ(keyboard.read_key(), 0x3B00);
    ASSERT_TRUE(key_within_a_second(keyboard));
    EXPECT_EQ(keyboard.read_key(), 0x2300);
    EXPECT_FALSE(keyboard.key_waiting());
    testing::write_all(master_.get(), "abc");
    // Discard drops the typed "abc" still unread on the terminal as well as anything already
    // queued; the second discard then drops the injected Esc.
    keyboard.discard();
    keyboard.inject(0x011B);
    keyboard.discard();
    EXPECT_FALSE(keyboard.key_waiting());
}

TEST_F(ViewTest, HeadlessWhenOffOrWithoutATerminal) {
    ConsoleView& off = start(false);
    EXPECT_FALSE(off.active());
    off.redraw();
    EXPECT_EQ(off.input_fd(), -1);
    EXPECT_EQ(sent(), "");

    Fd r, w;
    // Pipes are no terminal, so the view stays headless and writes nothing even though it was
    // enabled.
    testing::make_pipe(r, w);
    ConsoleView piped(console_, ViewSettings{true, r.get(), w.get(), 10});
    EXPECT_FALSE(piped.active());
    piped.redraw();
    EXPECT_EQ(testing::read_now(r.get()), "");

    // Unset only for the rest of this test; TearDown puts TERM back.
    unsetenv("TERM");
    ConsoleView no_term(console_, ViewSettings{true, slave_.get(), slave_.get(), 10});
    EXPECT_FALSE(no_term.active());
    EXPECT_EQ(sent(), "");
}

TEST_F(ViewTest, KnowsItsOwnTerminal) {
    ConsoleView& view = start();
    // A second descriptor opened on the same device name; O_NOCTTY keeps the test from making the
    // pty its controlling terminal.
    Fd again(::open(ttyname(slave_.get()), O_RDWR | O_NOCTTY));
    Fd r, w;
    testing::make_pipe(r, w);
    // Only descriptors on the view's own terminal count, whether the same descriptor or another
    // one opened on the same device; a pipe and a different pty do not.
    EXPECT_TRUE(view.on_terminal_of(slave_.get()));
    EXPECT_TRUE(view.on_terminal_of(again.get()));
    EXPECT_FALSE(view.on_terminal_of(r.get()));
    int m, s;
    ASSERT_EQ(openpty(&m, &s, nullptr, nullptr, nullptr), 0);
    Fd other_master(m), other_slave(s);
    EXPECT_FALSE(view.on_terminal_of(other_slave.get()));
}

TEST_F(ViewTest, TerminalHangUpMakesItHeadless) {
    ConsoleView& view = start();
    ASSERT_TRUE(view.active());
    TerminalKeyboard keyboard(&view);
    // Closing the master hangs up the slave; the keyboard's next look must turn the view headless,
    // with no key, no input descriptor and a redraw that does nothing.
    master_.reset();
    EXPECT_FALSE(keyboard.key_waiting());
    EXPECT_EQ(view.input_fd(), -1);
    view.redraw();  // harmless
}

}  // namespace
}  // namespace porticora
