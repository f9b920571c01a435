// Terminal keys to PC key codes.
#include "kit/platform/keymap.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace porticora {
namespace {

TermKey ch(char32_t c, bool alt = false) {
    TermKey k;
    k.ch = c;
    k.alt = alt;
    return k;
}
TermKey named(KeyName n, bool shift = false, bool ctrl = false, bool alt = false) {
    TermKey k;
    k.name = n;
    k.shift = shift, k.ctrl = ctrl, k.alt = alt;
    return k;
}
// A function key: the name says Function and fn carries its number, checked up to F12 below.
TermKey fn(int n, bool shift = false, bool ctrl = false, bool alt = false) {
    TermKey k = named(KeyName::Function, shift, ctrl, alt);
    k.fn = static_cast<uint8_t>(n);
    return k;
}

struct KeyCase {
    const char* name;
    TermKey key;
    int want;  // -1: no PC key
};

TEST(Keymap, TermKeysToPcCodes) {
    // Each code has the scan code in its high byte and the character in its low byte, as 'a' gives
    // 0x1E61. Alt with a letter leaves only the scan code, whatever the case, so Alt-Shift-H
    // equals Alt-H. Keys with no character, such as F1 or Up, carry only a scan code, and
    // characters beyond ASCII carry only a code page byte.
    const KeyCase table[] = {
        // The sysop's keys.
        {"Alt-H", ch('h', true), 0x2300},
        {"Alt-D", ch('d', true), 0x2000},
        {"Alt-J", ch('j', true), 0x2400},
        {"Alt-C", ch('c', true), 0x2E00},
        {"Alt-N", ch('n', true), 0x3100},
        {"Alt-L", ch('l', true), 0x2600},
        {"Alt-K", ch('k', true), 0x2500},
        {"Alt-Shift-H", ch('H', true), 0x2300},
        {"F1", fn(1), 0x3B00},
        {"F9", fn(9), 0x4300},
        {"F10", fn(10), 0x4400},
        {"Up", named(KeyName::Up), 0x4800},
        {"Down", named(KeyName::Down), 0x5000},
        // Editing and movement.
        {"Esc", ch(0x1B), 0x011B},
        {"Enter", ch(0x0D), 0x1C0D},
        {"keypad Enter", named(KeyName::Enter), 0x1C0D},
        {"Ctrl-Enter", ch(0x0A), 0x1C0A},
        {"Backspace as DEL", ch(0x7F), 0x0E08},
        {"Backspace as BS", ch(0x08), 0x0E08},
        {"Backspace key", named(KeyName::Backspace), 0x0E08},
        {"Tab", ch(0x09), 0x0F09},
        {"Shift-Tab", named(KeyName::BackTab), 0x0F00},
        {"Left", named(KeyName::Left), 0x4B00},
        {"Right", named(KeyName::Right), 0x4D00},
        {"Home", named(KeyName::Home), 0x4700},
        {"End", named(KeyName::End), 0x4F00},
        {"PgUp", named(KeyName::PageUp), 0x4900},
        {"PgDn", named(KeyName::PageDown), 0x5100},
        {"Ins", named(KeyName::Insert), 0x5200},
        {"Del", named(KeyName::Delete), 0x5300},
        {"Shift-Up", named(KeyName::Up, true), 0x4800},
        {"Ctrl-Left", named(KeyName::Left, false, true), 0x7300},
        {"Ctrl-End", named(KeyName::End, false, true), 0x7500},
        {"Alt-Up", named(KeyName::Up, false, false, true), 0x9800},
        {"Alt-keypad-5", named(KeyName::Centre, false, false, true), -1},
        // Function keys with modifiers.
        {"F11", fn(11), 0x8500},
        {"F12", fn(12), 0x8600},
        {"Shift-F1", fn(1, true), 0x5400},
        {"Ctrl-F1", fn(1, false, true), 0x5E00},
        {"Alt-F1", fn(1, false, false, true), 0x6800},
        {"Alt-F10", fn(10, false, false, true), 0x7100},
        {"Alt-F12", fn(12, false, false, true), 0x8C00},
        {"F13 does not exist", fn(13), -1},
        // Printable keys carry their scan code.
        {"a", ch('a'), 0x1E61},
        {"A", ch('A'), 0x1E41},
        {"z", ch('z'), 0x2C7A},
        {"1", ch('1'), 0x0231},
        {"!", ch('!'), 0x0221},
        {"0", ch('0'), 0x0B30},
        {"space", ch(' '), 0x3920},
        {"/", ch('/'), 0x352F},
        {"?", ch('?'), 0x353F},
        {"~", ch('~'), 0x297E},
        {"Ctrl-A", ch(0x01), 0x1E01},
        {"Ctrl-Z", ch(0x1A), 0x2C1A},
        {"Ctrl-@", ch(0x00), 0x0300},
        // Alt with digits, punctuation, and keys that are not letters.
        {"Alt-1", ch('1', true), 0x7800},
        {"Alt-0", ch('0', true), 0x8100},
        {"Alt--", ch('-', true), 0x8200},
        {"Alt-=", ch('=', true), 0x8300},
        {"Alt-[", ch('[', true), 0x1A00},
        {"Alt-Esc", ch(0x1B, true), 0x0100},
        {"Alt-Backspace", ch(0x7F, true), 0x0E00},
        {"Alt-Enter", ch(0x0D, true), 0x1C00},
        {"Ctrl-Alt-H", ch(0x08, true), 0x0E00},
        {"Ctrl-Alt-C", ch(0x03, true), 0x2E00},
        // Characters beyond ASCII: the code page byte, no scan code.
        {"e acute", ch(U'\u00E9'), 0x0082},
        {"pound", ch(U'\u00A3'), 0x009C},
        {"Alt e acute stays the character", ch(U'\u00E9', true), 0x0082},
        {"euro has no byte", ch(U'\u20AC'), -1},
        {"emoji has no byte", ch(0x1F600), -1},
    };
    for (const KeyCase& c : table) {
        const auto got = keymap_to_pc(c.key);
        // A missing mapping shows up as 0xDEAD, which no expected code uses, while a want of -1
        // requires no mapping at all.
        if (c.want < 0)
            EXPECT_FALSE(got) << c.name;
        else
            EXPECT_EQ(got.value_or(0xDEAD), c.want) << c.name;
    }
}

TEST(Keymap, FullAltLetterRow) {
    // Letters in keyboard row order, each paired with its scan code: 'h' is index 15 with scan
    // 0x23, so Alt-H is 0x2300 and plain h is 0x2368.
    const char* letters = "qwertyuiopasdfghjklzxcvbnm";
    const uint8_t scans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                             0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    for (int i = 0; letters[i]; ++i) {
        // Alt gives the scan code alone; without Alt the ASCII letter fills the low byte.
        EXPECT_EQ(keymap_to_pc(ch(static_cast<char32_t>(letters[i]), true)), scans[i] << 8) << letters[i];
        EXPECT_EQ(keymap_to_pc(ch(static_cast<char32_t>(letters[i]))), scans[i] << 8 | letters[i]) << letters[i];
    }
}

TEST(Keymap, CursesCodes) {
    struct Case {
        int code;
        const char* name;
        int want;
    };
    // KEY_F(13) maps like Shift-F1, KEY_F(25) like Ctrl-F1, KEY_F(49) like Alt-F1 and KEY_F(58)
    // like Alt-F10. Codes above KEY_MAX come with a key name instead: kUP3 maps like Alt-Up, kLFT5
    // like Ctrl-Left and kDN2 like plain Down, while kxIN, kUP without a suffix and kUP9 give
    // nothing.
    const Case table[] = {
        {KEY_UP, nullptr, 0x4800},     {KEY_DOWN, nullptr, 0x5000},   {KEY_LEFT, nullptr, 0x4B00},
        {KEY_RIGHT, nullptr, 0x4D00},  {KEY_HOME, nullptr, 0x4700},   {KEY_END, nullptr, 0x4F00},
        {KEY_PPAGE, nullptr, 0x4900},  {KEY_NPAGE, nullptr, 0x5100},  {KEY_IC, nullptr, 0x5200},
        {KEY_DC, nullptr, 0x5300},     {KEY_B2, nullptr, 0x4C00},     {KEY_BACKSPACE, nullptr, 0x0E08},
        {KEY_ENTER, nullptr, 0x1C0D},  {KEY_BTAB, nullptr, 0x0F00},   {KEY_F(1), nullptr, 0x3B00},
        {KEY_F(9), nullptr, 0x4300},   {KEY_F(10), nullptr, 0x4400},  {KEY_F(12), nullptr, 0x8600},
        {KEY_F(13), nullptr, 0x5400},  {KEY_F(25), nullptr, 0x5E00},  {KEY_F(49), nullptr, 0x6800},
        {KEY_F(58), nullptr, 0x7100},  {KEY_MAX + 1, "kUP3", 0x9800}, {KEY_MAX + 2, "kLFT5", 0x7300},
        {KEY_MAX + 3, "kDN2", 0x5000}, {KEY_MAX + 4, "kxIN", -1},     {KEY_MAX + 5, "kUP", -1},
        {KEY_MAX + 6, "kUP9", -1},     {KEY_RESIZE, nullptr, -1},     {KEY_MOUSE, nullptr, -1},
    };
    for (const Case& c : table) {
        const TermKey k = keymap_from_curses(c.code, c.name);
        const auto got = keymap_to_pc(k);
        // A code with no PC key may be refused by either step: keymap_from_curses gives the name
        // None, or keymap_to_pc gives no value.
        if (c.want < 0)
            EXPECT_TRUE(k.name == KeyName::None || !got) << c.code << " " << (c.name ? c.name : "");
        else
            EXPECT_EQ(got.value_or(0xDEAD), c.want) << c.code << " " << (c.name ? c.name : "");
    }
}

}  // namespace
}  // namespace porticora
