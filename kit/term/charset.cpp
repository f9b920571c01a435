// The caller's character set: text translated on its way to the line, the
// start-up choice (setting, drop file, line, terminal probe), and the caller's
// keys put together from escape sequences and UTF-8 characters.
#include "kit/term/charset.h"

#include <array>
#include <cstring>
#include <string>

#include "kit/platform/cp437.h"
#include "kit/platform/services.h"
#include "kit/term/emulator.h"

namespace {

// The UTF-8 form of every byte (0x00-0x7F stand for themselves), padded to
// four bytes so that one copy of four moves it, with no branch per byte; the
// fourth says how many count.
struct Utf8Form {
    uint8_t bytes[3];
    uint8_t length;
};

std::array<Utf8Form, 256> make_utf8_forms() {
    std::array<Utf8Form, 256> t{};
    for (size_t i = 0; i < t.size(); ++i) {
        std::string s;
        if (i < 0x80)
            s.push_back(static_cast<char>(i));
        else
            porticora::utf8_append(s, porticora::cp437_to_unicode(static_cast<uint8_t>(i)));
        std::memcpy(t[i].bytes, s.data(), s.size());
        t[i].length = static_cast<uint8_t>(s.size());
    }
    return t;
}

const std::array<Utf8Form, 256> kUtf8Forms = make_utf8_forms();

}  // namespace

size_t charset_translate(const uint8_t* p, size_t count, uint8_t* out) {
    uint8_t* o = out;
    const uint8_t* const end = p + count;
    if (door_state.caller_charset == kCharsetUtf8) {
        for (; p < end; ++p) {
            const Utf8Form& f = kUtf8Forms[*p];
            std::memcpy(o, &f, sizeof f);
            o += f.length;
        }
    } else if (door_state.caller_charset == kCharsetAscii) {
        for (; p < end; ++p) *o++ = *p < 0x7F ? *p : '?';
    } else {
        std::memcpy(o, p, count);
        o += count;
    }
    return static_cast<size_t>(o - out);
}

void charset_put_text(const uint8_t* p, size_t count) {
    if (charset_passthrough()) {
        fossil_put_run(p, count);
        return;
    }
    uint8_t out[3 * 512 + 1];
    while (count > 0) {
        const size_t k = count < 512 ? count : 512;
        fossil_put_run(out, charset_translate(p, k, out));
        p += k;
        count -= k;
    }
}

void door_send_control(const char* data, int16_t length) {
    if (!door_state.kit_initialised) door_init();
    door_kernel();
    if (door_state.baud_rate != 0 && data != nullptr && length > 0)
        fossil_put_run(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length));
    door_kernel();
}

namespace {

bool same_word(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != *b) return false;
    }
    return *a == *b;
}

// ---------------------------------------------------------------------------
// The start-up probe: the cursor's position, a zero-width no-break space in
// UTF-8, the position again. A UTF-8 terminal draws nothing and the cursor
// stays; a CP437 terminal draws three glyphs.

constexpr uint32_t kProbeTicks = 27;  // 1.48 s: a terminal that never answers costs no more

struct Position {
    int row = 0, col = 0;
};

// Cursor position reports (ESC [ row ; col R) read out of the caller's bytes;
// every other byte is kept, in order, for the keys.
class ReportReader {
public:
    Position answers[2];
    int count = 0;
    std::string others;

    void feed(uint8_t b) {
        switch (state_) {
            case 0:
                if (b == 0x1B) {
                    state_ = 1, held_.assign(1, '\x1b');
                } else {
                    others.push_back(static_cast<char>(b));
                }
                return;
            case 1:
                held_.push_back(static_cast<char>(b));
                if (b == '[') {
                    state_ = 2, row_ = col_ = 0, semicolon_ = false;
                } else {
                    give_back();
                }
                return;
            default:
                held_.push_back(static_cast<char>(b));
                if (b >= '0' && b <= '9') {
                    int& v = semicolon_ ? col_ : row_;
                    if (v < 100000) v = v * 10 + (b - '0');
                } else if (b == ';' && !semicolon_) {
                    semicolon_ = true;
                } else if (b == 'R' && semicolon_) {
                    if (count < 2) answers[count++] = {row_, col_};
                    state_ = 0;
                    held_.clear();
                } else {
                    give_back();  // some other sequence: the caller's key
                }
        }
    }
    void finish() { give_back(); }

private:
    void give_back() {
        others += held_;
        held_.clear();
        state_ = 0;
    }
    int state_ = 0;
    int row_ = 0, col_ = 0;
    bool semicolon_ = false;
    std::string held_;
};

void put_raw(const char* s) {
    fossil_put_run(reinterpret_cast<const uint8_t*>(s), std::strlen(s));
}

uint8_t probe_terminal() {
    put_raw("\x1b[6n\xef\xbb\xbf\x1b[6n");  // DSR 6 - ECMA-48 8.3.35
    ReportReader reader;
    const uint32_t start = porticora::tick_clock().ticks();
    for (;;) {
        for (;;) {
            fossil_status();
            if (!(door_state.fossil_regs.al() & 0x80)) break;  // carrier gone: the kernel ends the call
            if (!(door_state.fossil_regs.ah() & 0x01)) break;
            fossil_get();
            reader.feed(door_state.fossil_regs.al());
        }
        if (reader.count == 2) break;
        const uint32_t spent = porticora::tick_clock().ticks() - start;
        if (spent >= kProbeTicks || porticora::host().termination_requested()) break;
        porticora::host().wait(kProbeTicks - spent, true);
    }
    reader.finish();
    const bool answered = reader.count == 2;
    const bool utf8 =
        answered && reader.answers[0].row == reader.answers[1].row && reader.answers[0].col == reader.answers[1].col;
    // Whatever the probe drew goes: back to where the cursor was, then EL.
    if (reader.count >= 1) {
        char erase[40];
        std::snprintf(erase, sizeof erase, "\x1b[%d;%dH\x1b[K", reader.answers[0].row, reader.answers[0].col);
        put_raw(erase);
    } else {
        put_raw("\b\b\b\x1b[K");
    }
    door_state.caller_charset = utf8 ? kCharsetUtf8 : kCharsetCp437;
    // Keys typed meanwhile are the caller's: they go to the ring as keys.
    for (char c : reader.others) {
        uint8_t keys[2];
        const int n = key_decode(static_cast<uint8_t>(c), keys);
        for (int i = 0; i < n; ++i) door_put_key(keys[i]);
    }
    door_log("caller's character set: %s (%s)", utf8 ? "UTF-8" : "CP437",
             answered ? "the terminal answered" : "no answer");
    return door_state.caller_charset;
}

bool line_is_own_connection() {
    auto line = porticora::host().env("PORTICORA_LINE");
    if (!line) return false;
    return line->rfind("listen:", 0) == 0 || line->rfind("connect:", 0) == 0;
}

}  // namespace

uint8_t charset_from_name(const char* name) {
    if (same_word(name, "cp437")) return kCharsetCp437;
    if (same_word(name, "utf8") || same_word(name, "utf-8")) return kCharsetUtf8;
    if (same_word(name, "auto")) return kCharsetAuto;
    return kCharsetAuto + 1;
}

void charset_start() {
    auto& s = door_state;
    uint8_t chosen = kCharsetAuto + 1;
    if (auto setting = porticora::host().env("PORTICORA_CHARSET"); setting && !setting->empty()) {
        chosen = charset_from_name(setting->c_str());
        if (chosen > kCharsetAuto)
            door_log("PORTICORA_CHARSET=%s is not cp437, utf8 or auto: ignored", setting->c_str());
    }
    if (chosen > kCharsetAuto) {
        if (s.charset_from_drop)
            chosen = s.caller_charset;
        else
            chosen = line_is_own_connection() ? kCharsetAuto : kCharsetCp437;
    }
    s.caller_charset = chosen;
    if (chosen != kCharsetAuto) return;
    // Only an ANSI terminal can answer; a local call has no terminal to ask.
    if (s.baud_rate == 0 || !s.ansi) {
        s.caller_charset = kCharsetCp437;
        return;
    }
    probe_terminal();
}

// ---------------------------------------------------------------------------
// The caller's keys.

namespace {

enum : uint8_t { kKeyGround = 0, kKeyEscape, kKeyCsi, kKeySs3, kKeyUtf8 };

// Longest control sequence taken from the caller; a longer one is given up.
constexpr uint8_t kMaxSequence = 32;

int key_ground(uint8_t b, uint8_t* out) {
    auto& s = door_state;
    if (b == 0x1B) {
        s.key_decode_state = kKeyEscape;
        return 0;
    }
    if (b >= 0x80 && s.caller_charset == kCharsetUtf8) {
        if (b >= 0xC2 && b <= 0xDF) {
            s.key_decode_need = 1, s.key_decode_value = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            s.key_decode_need = 2, s.key_decode_value = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            s.key_decode_need = 3, s.key_decode_value = b & 0x07u;
        } else {
            return 0;  // not a lead byte: dropped
        }
        s.key_decode_length = static_cast<uint8_t>(s.key_decode_need + 1);  // the whole length, for the overlong check
        s.key_decode_state = kKeyUtf8;
        return 0;
    }
    out[0] = b;
    return 1;
}

// The smallest code point each length may carry; below it the form is overlong.
uint32_t utf8_minimum(uint8_t length) {
    return length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u;
}

}  // namespace

int key_decode(uint8_t b, uint8_t out[2]) {
    auto& s = door_state;
    switch (s.key_decode_state) {
        case kKeyEscape:
            if (b == '[') {
                s.key_decode_state = kKeyCsi, s.key_decode_length = 0;
                return 0;
            }
            if (b == 'O') {
                s.key_decode_state = kKeySs3;
                return 0;
            }
            // ESC and a key: the caller pressed Esc, then that key.
            s.key_decode_state = kKeyGround;
            out[0] = 0x1B;
            return 1 + key_ground(b, out + 1);
        case kKeyCsi:
            // Parameters and intermediates 0x20-0x3F, then a final 0x40-0x7E
            // (ECMA-48 5.4). The cursor keys (CUU/CUD/CUF/CUB, Home, End) are
            // the local keyboard's extended keys, which carry no character;
            // every other sequence is dropped whole too.
            if (b >= 0x40 && b <= 0x7E) {
                s.key_decode_state = kKeyGround;
                return 0;
            }
            if (b >= 0x20 && b <= 0x3F && ++s.key_decode_length <= kMaxSequence) return 0;
            // Not a sequence after all (or an endless one): dropped, the byte is taken afresh.
            s.key_decode_state = kKeyGround;
            return b >= 0x20 && b <= 0x3F ? 0 : key_ground(b, out);
        case kKeySs3:
            s.key_decode_state = kKeyGround;  // SS3 x: keypad and cursor keys
            return b >= 0x20 && b <= 0x7E ? 0 : key_ground(b, out);
        case kKeyUtf8:
            if ((b & 0xC0) != 0x80) {
                s.key_decode_state = kKeyGround;  // cut short: dropped, the byte is taken afresh
                return key_ground(b, out);
            }
            s.key_decode_value = (s.key_decode_value << 6) | (b & 0x3Fu);
            if (--s.key_decode_need > 0) return 0;
            s.key_decode_state = kKeyGround;
            {
                const uint32_t cp = s.key_decode_value;
                if (cp < utf8_minimum(s.key_decode_length) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
                const auto byte = porticora::cp437_from_unicode(cp);
                if (!byte) return 0;  // no such glyph: dropped as one key
                out[0] = *byte;
                return 1;
            }
        default:
            s.key_decode_state = kKeyGround;
            return key_ground(b, out);
    }
}

int key_decode_silence(uint8_t out[1]) {
    auto& s = door_state;
    const uint8_t state = s.key_decode_state;
    if (state == kKeyUtf8) return 0;  // the rest of a character may still come: it never blocks a key
    s.key_decode_state = kKeyGround;
    if (state == kKeyEscape) {
        out[0] = 0x1B;
        return 1;
    }
    return 0;
}

bool key_decode_pending() {
    const uint8_t state = door_state.key_decode_state;
    return state == kKeyEscape || state == kKeyCsi || state == kKeySs3;
}
