// The caller's keys: bytes from the line put together into keys (escape
// sequences and UTF-8 characters), and the 64-byte type-ahead ring both
// keyboards fill.
#include "kit/core/door.h"
#include "kit/platform/cp437.h"

namespace {

constexpr uint16_t kRingSize = sizeof door_state.input_ring;

uint16_t ring_next(uint16_t index) {
    return static_cast<uint16_t>(index + 1 >= kRingSize ? 0 : index + 1);
}

}  // namespace

namespace {

void put_with_scan(uint8_t key, uint8_t scan) {
    // Indices come from the record: keep them inside the ring whatever they hold.
    if (door_state.ring_head >= kRingSize || door_state.ring_tail >= kRingSize)
        door_state.ring_head = door_state.ring_tail = 0;
    const uint16_t next = ring_next(door_state.ring_head);
    if (next == door_state.ring_tail) return;  // full: dropped without notice
    door_state.input_ring[door_state.ring_head] = key;
    door_state.input_ring_scan[door_state.ring_head] = scan;
    door_state.ring_head = next;
}

}  // namespace

void door_put_key(uint8_t key) {
    put_with_scan(key, 0);
}

void door_put_scan_key(uint8_t scan) {
    put_with_scan(0, scan);
}

uint8_t door_take_key() {
    if (door_state.ring_head >= kRingSize || door_state.ring_tail >= kRingSize)
        door_state.ring_head = door_state.ring_tail = 0;
    door_state.last_key_scan = 0;
    if (door_state.ring_head == door_state.ring_tail) return 0;
    const uint8_t key = door_state.input_ring[door_state.ring_tail];
    if (key == 0) door_state.last_key_scan = door_state.input_ring_scan[door_state.ring_tail];
    door_state.ring_tail = ring_next(door_state.ring_tail);
    return key;
}

namespace {

enum : uint8_t { kKeyGround = 0, kKeyEscape, kKeyCsi, kKeySs3, kKeyUtf8 };

// Longest control sequence taken from the caller; a longer one is given up.
constexpr uint8_t kMaxSequence = 32;

int key_ground(uint8_t b, uint8_t* out) {
    auto& s = door_state;
    if (b == ctrl::kEsc) {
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

// A finished cursor sequence: while a line editor waits, the PC scan code of
// its key as a 0 key (one the editor reads); otherwise nothing, as ever.
// `number` is the first parameter (0 when none), `final` the last byte.
int cursor_key(uint32_t number, uint8_t final, uint8_t* out) {
    // CSI/SS3 C, D, H, F (with no number or 1), and CSI n ~ for Home, End, Delete.
    struct Form {
        uint8_t final;
        uint32_t number;
        uint8_t scan;
    };
    static constexpr Form kForms[] = {
        {'C', 0, pc_scan::kRight}, {'D', 0, pc_scan::kLeft}, {'H', 0, pc_scan::kHome},
        {'F', 0, pc_scan::kEnd},   {'~', 1, pc_scan::kHome}, {'~', 7, pc_scan::kHome},
        {'~', 4, pc_scan::kEnd},   {'~', 8, pc_scan::kEnd},  {'~', 3, pc_scan::kDelete},
    };
    auto& s = door_state;
    if (!s.edit_keys) return 0;
    if (final != '~' && number == 1) number = 0;
    for (const Form& form : kForms) {
        if (form.final != final || form.number != number) continue;
        s.key_decode_scan = form.scan;
        out[0] = 0;
        return 1;
    }
    return 0;
}

// The smallest code point each length may carry; below it the form is overlong.
uint32_t utf8_minimum(uint8_t length) {
    return length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u;
}

}  // namespace

int key_decode(uint8_t b, uint8_t out[2]) {
    auto& s = door_state;
    s.key_decode_scan = 0;
    switch (s.key_decode_state) {
        case kKeyEscape:
            if (b == '[') {
                s.key_decode_state = kKeyCsi, s.key_decode_length = 0;
                s.key_decode_value = 0, s.key_decode_more_params = 0;
                return 0;
            }
            if (b == 'O') {
                s.key_decode_state = kKeySs3;
                return 0;
            }
            // ESC and a key: the caller pressed Esc, then that key.
            s.key_decode_state = kKeyGround;
            out[0] = ctrl::kEsc;
            return 1 + key_ground(b, out + 1);
        case kKeyCsi:
            // Parameters and intermediates 0x20-0x3F, then a final 0x40-0x7E
            // (ECMA-48 5.4). The cursor keys (CUU/CUD/CUF/CUB, Home, End) are
            // the local keyboard's extended keys, which carry no character;
            // every other sequence is dropped whole too.
            if (b >= 0x40 && b <= 0x7E) {
                s.key_decode_state = kKeyGround;
                return s.key_decode_more_params ? 0 : cursor_key(s.key_decode_value, b, out);
            }
            if (b >= 0x20 && b <= 0x3F && ++s.key_decode_length <= kMaxSequence) {
                // The first parameter's number; anything more (a modifier) makes it no editing key.
                if (b >= '0' && b <= '9' && s.key_decode_value < 1000)
                    s.key_decode_value = s.key_decode_value * 10 + (b - '0');
                else
                    s.key_decode_more_params = 1;
                return 0;
            }
            // Not a sequence after all (or an endless one): dropped, the byte is taken afresh.
            s.key_decode_state = kKeyGround;
            return b >= 0x20 && b <= 0x3F ? 0 : key_ground(b, out);
        case kKeySs3:
            s.key_decode_state = kKeyGround;  // SS3 x: keypad and cursor keys
            if (b >= 0x20 && b <= 0x7E) return b == '~' ? 0 : cursor_key(0, b, out);
            return key_ground(b, out);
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
        out[0] = ctrl::kEsc;
        return 1;
    }
    return 0;
}

bool key_decode_pending() {
    const uint8_t state = door_state.key_decode_state;
    return state == kKeyEscape || state == kKeyCsi || state == kKeySs3;
}
