// Terminal input sequences to keys. CSI and SS3 sequences follow ECMA-48
// and the xterm conventions for modifiers (CSI 1 ; m X, CSI n ; m ~);
// the Linux console's F1-F5 are CSI [ A-E.
#include "tools/sysop_keys.h"

namespace porticora::attach {

namespace {

// Bounds the parameter string at 16 bytes. A longer CSI string sets params_overflow_ and its key
// is discarded, while extra SS3 digits are silently dropped.
constexpr size_t kMaxParams = 16;

// xterm modifier parameter m: m - 1 has bit 0 Shift, bit 1 Alt, bit 2 Ctrl.
void apply_modifier(TermKey& k, int m) {
    // An absent modifier parses as 0, so m of 0 or 1 leaves the key unchanged. For example, m = 6
    // gives bits = 5, which means Shift and Ctrl. Alt is ORed so that an ESC ESC prefix already in
    // k.alt survives, whereas shift and ctrl are overwritten.
    if (m < 2) return;
    const int bits = m - 1;
    k.shift = bits & 1;
    k.alt = k.alt || (bits & 2);
    k.ctrl = bits & 4;
}

TermKey named(KeyName name) {
    TermKey k;
    k.name = name;
    return k;
}

TermKey function(int n) {
    TermKey k;
    k.name = KeyName::Function;
    k.fn = static_cast<uint8_t>(n);
    return k;
}

// Finals shared by CSI and SS3: cursor keys, Home/End, keypad 5, F1-F4.
bool letter_key(uint8_t final, TermKey& k) {
    switch (final) {
        case 'A':
            k = named(KeyName::Up);
            return true;
        case 'B':
            k = named(KeyName::Down);
            return true;
        case 'C':
            k = named(KeyName::Right);
            return true;
        case 'D':
            k = named(KeyName::Left);
            return true;
        case 'E':
            k = named(KeyName::Centre);
            return true;
        case 'F':
            k = named(KeyName::End);
            return true;
        case 'H':
            k = named(KeyName::Home);
            return true;
        case 'P':
            k = function(1);
            return true;
        case 'Q':
            k = function(2);
            return true;
        case 'R':
            k = function(3);
            return true;
        case 'S':
            k = function(4);
            return true;
        case 'Z':
            k = named(KeyName::BackTab);
            return true;
        default:
            return false;
    }
}

// CSI n ~ (VT220 editing and function keys).
bool tilde_key(int n, TermKey& k) {
    switch (n) {
        case 1:
        case 7:
            k = named(KeyName::Home);
            return true;
        case 2:
            k = named(KeyName::Insert);
            return true;
        case 3:
            k = named(KeyName::Delete);
            return true;
        case 4:
        case 8:
            k = named(KeyName::End);
            return true;
        case 5:
            k = named(KeyName::PageUp);
            return true;
        case 6:
            k = named(KeyName::PageDown);
            return true;
        default:
            break;
    }
    // The VT220 numbers for F1-F12 skip 16 and 22, so the table index plus one is the function
    // number; for example, n = 17 sits at index 5 and gives F6.
    static constexpr int kFn[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    for (int i = 0; i < 12; ++i) {
        if (kFn[i] == n) {
            k = function(i + 1);
            return true;
        }
    }
    return false;
}

// The numbers of a parameter string "a;b", clamped; missing ones are 0.
void parse_params(const std::string& p, int& a, int& b) {
    // Only the first two numbers are read, and a second ';' stops parsing. Non-digit bytes such as
    // '?' are ignored. A number stops growing once it reaches 10000, so "123456" yields 12345.
    a = b = 0;
    int* cur = &a;
    for (char c : p) {
        if (c == ';') {
            if (cur == &b) return;
            cur = &b;
        } else if (c >= '0' && c <= '9') {
            if (*cur < 10000) *cur = *cur * 10 + (c - '0');
        }
    }
}

}  // namespace

// Leaves the UTF-8 collection state alone, so a character being collected survives the end of an
// escape sequence. timeout clears that state separately.
void TermKeyDecoder::reset() {
    state_ = State::Ground;
    params_.clear();
    params_overflow_ = false;
    alt_ = false;
}

void TermKeyDecoder::feed(const char* data, size_t size, std::vector<TermKey>& out) {
    // State persists between calls, so a sequence split across two reads is still decoded.
    for (size_t i = 0; i < size; ++i) byte(static_cast<uint8_t>(data[i]), out);
}

void TermKeyDecoder::timeout(std::vector<TermKey>& out) {
    // Only a bare ESC or ESC ESC is emitted here. A partial CSI, SS3 or Linux sequence is not
    // turned into keys.
    if (state_ == State::Escape) {
        TermKey k;
        k.ch = 0x1B;
        k.alt = alt_;  // ESC ESC on its own: Alt-Esc
        out.push_back(k);
    }
    // An unfinished sequence or character is dropped: nothing sensible to send.
    reset();
    utf8_left_ = 0;
}

void TermKeyDecoder::byte(uint8_t b, std::vector<TermKey>& out) {
    switch (state_) {
        case State::Ground:
            // An ESC arriving mid-character goes to ground instead. There the partial character is
            // dropped and the ESC is emitted at once as a plain Esc key, without waiting for the
            // escape delay.
            if (b == 0x1B && utf8_left_ == 0) {
                state_ = State::Escape;
                return;
            }
            ground(b, false, out);
            return;
        case State::Escape:
            if (b == '[') {
                state_ = State::Csi;
            } else if (b == 'O') {
                state_ = State::Ss3;
            } else if (b == 0x1B && !alt_) {
                alt_ = true;  // ESC ESC [ A is Alt-Up; a lone ESC ESC is Alt-Esc
            } else {
                // Any other byte after ESC becomes that byte with Alt. ESC ESC x gives the same
                // single Alt-x, because alt is set regardless of alt_.
                const bool alt = true;
                reset();
                ground(b, alt, out);
            }
            return;
        case State::Csi:
            // "CSI [" is recognised only as the very first byte after CSI, which selects the Linux
            // console F1-F5 form.
            if (params_.empty() && b == '[' && !params_overflow_) {
                state_ = State::LinuxF;
            } else if (b >= 0x20 && b <= 0x3F) {
                if (params_.size() < kMaxParams) {
                    params_ += static_cast<char>(b);
                } else {
                    params_overflow_ = true;
                }
            } else if (b >= 0x40 && b <= 0x7E) {
                csi_final(b, out);
                reset();
            } else {
                // The offending byte, such as another ESC, is consumed along with the aborted
                // sequence.
                reset();  // not a key sequence after all
            }
            return;
        case State::Ss3:
            // Digits before the final are taken as the xterm modifier, so ESC O 5 A decodes as
            // Ctrl-Up.
            if (b >= '0' && b <= '9') {
                if (params_.size() < kMaxParams) params_ += static_cast<char>(b);
                return;
            }
            {
                TermKey k;
                if (letter_key(b, k)) {
                    int m = 0, unused = 0;
                    parse_params(params_, m, unused);
                    k.alt = alt_;
                    apply_modifier(k, m);
                    out.push_back(k);
                } else if (b == 'M') {
                    TermKey e = named(KeyName::Enter);
                    e.alt = alt_;
                    out.push_back(e);
                }
            }
            reset();
            return;
        case State::LinuxF:
            // Bytes outside A-E are discarded, so nothing is emitted for them.
            if (b >= 'A' && b <= 'E') {
                TermKey k = function(b - 'A' + 1);
                k.alt = alt_;
                out.push_back(k);
            }
            reset();
            return;
    }
}

void TermKeyDecoder::csi_final(uint8_t final, std::vector<TermKey>& out) {
    if (params_overflow_) return;
    int a = 0, b = 0;
    parse_params(params_, a, b);
    TermKey k;
    bool found = false;
    if (final == '~') {
        // For '~' the first number selects the key and the second is the modifier. For a letter
        // final the first number is ignored: CSI 1 ; 5 A gives b = 5, which is Ctrl-Up, and a
        // plain CSI A gives b = 0, meaning no modifier.
        found = tilde_key(a, k);
    } else if (letter_key(final, k)) {
        found = true;
    }
    if (!found) return;
    k.alt = alt_;
    apply_modifier(k, b);
    out.push_back(k);
}

void TermKeyDecoder::ground(uint8_t b, bool alt, std::vector<TermKey>& out) {
    // UTF-8: collect continuation bytes; a broken sequence is dropped.
    if (utf8_left_ > 0) {
        if ((b & 0xC0) == 0x80) {
            // Each continuation byte adds 6 bits. For example, C3 A9 starts with utf8_ = 0x03 and
            // ends as (0x03 << 6) | 0x29 = 0xE9.
            utf8_ = (utf8_ << 6) | (b & 0x3F);
            if (--utf8_left_ == 0) {
                TermKey k;
                k.ch = utf8_;
                k.alt = utf8_alt_;
                out.push_back(k);
            }
            return;
        }
        // A non-continuation byte ends the partial character, which is dropped, and the byte is
        // then decoded on its own.
        utf8_left_ = 0;
    }
    // Only C2-F4 start a character: F0-F4 take three more bytes, E0-EF take two, and C2-DF take
    // one. Alt is recorded at the lead byte so that ESC followed by a multi-byte character applies
    // to the whole character.
    if (b >= 0xC2 && b <= 0xF4) {
        utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        utf8_ = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
        utf8_alt_ = alt;
        return;
    }
    if (b >= 0x80) return;  // a stray continuation or an invalid lead byte
    TermKey k;
    k.ch = b;
    k.alt = alt;
    out.push_back(k);
}

std::vector<uint16_t> keys_to_pc(const std::vector<TermKey>& keys) {
    std::vector<uint16_t> codes;
    for (const TermKey& k : keys) {
        // Keys for which keymap_to_pc yields nothing are skipped, so the output can be shorter
        // than keys.
        if (auto c = keymap_to_pc(k)) codes.push_back(*c);
    }
    return codes;
}

}  // namespace porticora::attach
