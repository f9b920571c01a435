// The PC keyboard's codes for terminal keys: US layout scan codes, the BIOS's
// codes for Alt, Ctrl and Shift combinations of the grey and function keys.
#include "kit/platform/keymap.h"

#include <curses.h>

#include <array>
#include <cstring>

#include "kit/platform/cp437.h"

namespace porticora {

namespace {

// Scan code of the US key that types each ASCII character 0x20-0x7E.
constexpr std::array<uint8_t, 95> kAsciiScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

constexpr uint16_t code(uint8_t scan, uint8_t ch) {
    return static_cast<uint16_t>(scan << 8 | ch);
}

// Grey keys: plain (and shifted), Ctrl, Alt scan codes; character byte 0.
struct GreyKey {
    KeyName name;
    uint8_t plain, ctrl, alt;
};
constexpr GreyKey kGrey[] = {
    {.name = KeyName::Home, .plain = 0x47, .ctrl = 0x77, .alt = 0x97},
    {.name = KeyName::Up, .plain = 0x48, .ctrl = 0x8D, .alt = 0x98},
    {.name = KeyName::PageUp, .plain = 0x49, .ctrl = 0x84, .alt = 0x99},
    {.name = KeyName::Left, .plain = 0x4B, .ctrl = 0x73, .alt = 0x9B},
    {.name = KeyName::Centre, .plain = 0x4C, .ctrl = 0x8F, .alt = 0x00},
    {.name = KeyName::Right, .plain = 0x4D, .ctrl = 0x74, .alt = 0x9D},
    {.name = KeyName::End, .plain = 0x4F, .ctrl = 0x75, .alt = 0x9F},
    {.name = KeyName::Down, .plain = 0x50, .ctrl = 0x91, .alt = 0xA0},
    {.name = KeyName::PageDown, .plain = 0x51, .ctrl = 0x76, .alt = 0xA1},
    {.name = KeyName::Insert, .plain = 0x52, .ctrl = 0x92, .alt = 0xA2},
    {.name = KeyName::Delete, .plain = 0x53, .ctrl = 0x93, .alt = 0xA3},
};

std::optional<uint16_t> function_key(const TermKey& k) {
    if (k.fn < 1 || k.fn > 12) return std::nullopt;
    if (k.fn <= 10) {
        const uint8_t base = k.alt ? 0x68 : k.ctrl ? 0x5E : k.shift ? 0x54 : 0x3B;
        return code(static_cast<uint8_t>(base + k.fn - 1), 0);
    }
    const uint8_t base = k.alt ? 0x8B : k.ctrl ? 0x89 : k.shift ? 0x87 : 0x85;
    return code(static_cast<uint8_t>(base + k.fn - 11), 0);
}

std::optional<uint16_t> named_key(const TermKey& k) {
    switch (k.name) {
        case KeyName::Function:
            return function_key(k);
        case KeyName::Backspace:
            return k.alt ? code(0x0E, 0) : k.ctrl ? code(0x0E, 0x7F) : code(0x0E, 0x08);
        case KeyName::Enter:
            return k.alt ? code(0x1C, 0) : k.ctrl ? code(0x1C, 0x0A) : code(0x1C, 0x0D);
        case KeyName::BackTab:
            return code(0x0F, 0);
        default:
            break;
    }
    for (const GreyKey& g : kGrey) {
        if (g.name != k.name) continue;
        const uint8_t scan = k.alt ? g.alt : k.ctrl ? g.ctrl : g.plain;
        if (scan == 0) return std::nullopt;
        return code(scan, 0);
    }
    return std::nullopt;
}

// Alt with a character: the BIOS gives the key's scan code and character 0;
// the digit row moves to 0x78-0x83.
std::optional<uint16_t> alt_char(char32_t ch) {
    switch (ch) {
        case 0x1B:
            return code(0x01, 0);
        case 0x08:
        case 0x7F:
            return code(0x0E, 0);
        case 0x09:
            return code(0xA5, 0);
        case 0x0D:
        case 0x0A:
            return code(0x1C, 0);
        case ' ':
            return code(0x39, 0x20);
        default:
            break;
    }
    if (ch >= 1 && ch <= 26) ch += 'a' - 1;  // Ctrl-Alt-letter acts as Alt-letter
    if (ch < 0x21 || ch > 0x7E) return std::nullopt;
    const uint8_t scan = kAsciiScan[ch - 0x20];
    if (scan >= 0x02 && scan <= 0x0D) return code(static_cast<uint8_t>(scan + 0x76), 0);
    return code(scan, 0);
}

// Control characters as the PC keys that type them.
std::optional<uint16_t> control_char(char32_t ch) {
    switch (ch) {
        case 0x00:
            return code(0x03, 0x00);  // Ctrl-@
        case 0x08:
        case 0x7F:
            return code(0x0E, 0x08);  // terminals send either for Backspace
        case 0x09:
            return code(0x0F, 0x09);
        case 0x0A:
            return code(0x1C, 0x0A);  // Ctrl-Enter
        case 0x0D:
            return code(0x1C, 0x0D);
        case 0x1B:
            return code(0x01, 0x1B);
        case 0x1C:
            return code(0x2B, 0x1C);
        case 0x1D:
            return code(0x1B, 0x1D);
        case 0x1E:
            return code(0x07, 0x1E);
        case 0x1F:
            return code(0x0C, 0x1F);
        default:
            break;
    }
    if (ch >= 1 && ch <= 26) return code(kAsciiScan['a' + ch - 1 - 0x20], static_cast<uint8_t>(ch));
    return std::nullopt;
}

}  // namespace

std::optional<uint16_t> keymap_to_pc(const TermKey& key) {
    if (key.name != KeyName::None) return named_key(key);
    if (key.alt) {
        if (auto c = alt_char(key.ch)) return c;
    }
    if (key.ch < 0x20 || key.ch == 0x7F) return control_char(key.ch);
    if (key.ch < 0x7F) return code(kAsciiScan[key.ch - 0x20], static_cast<uint8_t>(key.ch));
    if (auto b = cp437_from_unicode(key.ch)) return code(0, *b);
    return std::nullopt;
}

namespace {

struct CursesKey {
    int code;
    KeyName name;
};
constexpr CursesKey kCurses[] = {
    {KEY_UP, KeyName::Up},
    {KEY_DOWN, KeyName::Down},
    {KEY_LEFT, KeyName::Left},
    {KEY_RIGHT, KeyName::Right},
    {KEY_HOME, KeyName::Home},
    {KEY_FIND, KeyName::Home},
    {KEY_A1, KeyName::Home},
    {KEY_END, KeyName::End},
    {KEY_SELECT, KeyName::End},
    {KEY_C1, KeyName::End},
    {KEY_LL, KeyName::End},
    {KEY_PPAGE, KeyName::PageUp},
    {KEY_A3, KeyName::PageUp},
    {KEY_NPAGE, KeyName::PageDown},
    {KEY_C3, KeyName::PageDown},
    {KEY_IC, KeyName::Insert},
    {KEY_DC, KeyName::Delete},
    {KEY_B2, KeyName::Centre},
    {KEY_BACKSPACE, KeyName::Backspace},
    {KEY_ENTER, KeyName::Enter},
    {KEY_BTAB, KeyName::BackTab},
};

// Names that terminfo gives to keys with modifiers: the key part, then the
// xterm modifier number (2 Shift, 3 Alt, 4 Shift-Alt, 5 Ctrl, ...).
struct ModifiedName {
    const char* prefix;
    KeyName name;
};
constexpr ModifiedName kModified[] = {
    {"kUP", KeyName::Up},     {"kDN", KeyName::Down},   {"kLFT", KeyName::Left},   {"kRIT", KeyName::Right},
    {"kHOM", KeyName::Home},  {"kEND", KeyName::End},   {"kPRV", KeyName::PageUp}, {"kNXT", KeyName::PageDown},
    {"kIC", KeyName::Insert}, {"kDC", KeyName::Delete},
};

}  // namespace

TermKey keymap_from_curses(int code, const char* name) {
    TermKey k;
    if (code >= KEY_F(1) && code <= KEY_F(60)) {
        // xterm's numbering: F13-F24 Shift, F25-F36 Ctrl, F37-F48 Ctrl-Shift, F49-F60 Alt.
        const int n = code - KEY_F(0) - 1;
        const int group = n / 12;
        k.name = KeyName::Function;
        k.fn = static_cast<uint8_t>(n % 12 + 1);
        k.shift = group == 1 || group == 3;
        k.ctrl = group == 2 || group == 3;
        k.alt = group == 4;
        return k;
    }
    for (const CursesKey& c : kCurses) {
        if (c.code == code) {
            k.name = c.name;
            return k;
        }
    }
    if (code > KEY_MAX && name) {
        for (const ModifiedName& m : kModified) {
            const size_t len = std::strlen(m.prefix);
            if (std::strncmp(name, m.prefix, len) != 0) continue;
            const char* digits = name + len;
            if (digits[0] < '2' || digits[0] > '8' || digits[1] != '\0') break;
            const int mods = digits[0] - '1';  // bit 0 Shift, bit 1 Alt, bit 2 Ctrl
            k.name = m.name;
            k.shift = mods & 1;
            k.alt = mods & 2;
            k.ctrl = mods & 4;
            return k;
        }
    }
    return k;
}

}  // namespace porticora
