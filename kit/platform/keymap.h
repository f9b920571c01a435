// Terminal keys to PC keyboard codes (scan code high, character low), the
// codes the kit's sysop keys and input routines expect.
#pragma once

#include <cstdint>
#include <optional>

namespace porticora {

enum class KeyName : uint8_t {
    None,  // a typed character: see TermKey::ch
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    Centre,    // keypad 5
    Function,  // F1-F12: see TermKey::fn
    Backspace,
    Enter,
    BackTab,
};

// One key as the terminal reported it.
struct TermKey {
    char32_t ch = 0;  // Unicode character, when name is None
    KeyName name = KeyName::None;
    uint8_t fn = 0;  // 1-12 for KeyName::Function
    bool shift = false, ctrl = false, alt = false;
};

// The PC code for a key; none when the PC keyboard has no such key.
std::optional<uint16_t> keymap_to_pc(const TermKey& key);

// A curses key code (KEY_UP, KEY_F(13), ...) as a TermKey. `name` is the
// terminal's name for a code beyond KEY_MAX (modified keys such as "kUP3").
// KeyName::None with ch 0 when the code is no key (e.g. a resize).
TermKey keymap_from_curses(int code, const char* name);

}  // namespace porticora
