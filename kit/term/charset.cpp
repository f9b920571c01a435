// The caller's character set: text translated on its way to the line, and the
// start-up choice (setting, drop file, line, terminal probe).
#include "kit/term/charset.h"

#include <array>
#include <cstring>
#include <string>

#include "kit/platform/cp437.h"
#include "kit/platform/services.h"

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
        if (count > 0) porticora::line().put_run(p, count);
        return;
    }
    uint8_t out[3 * 512 + 1];
    while (count > 0) {
        const size_t k = count < 512 ? count : 512;
        porticora::line().put_run(out, charset_translate(p, k, out));
        p += k;
        count -= k;
    }
}

void door_send_control(const char* data, int16_t length) {
    door_ensure_started();
    door_kernel();
    if (door_state.baud_rate != 0 && data != nullptr && length > 0)
        porticora::line().put_run(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length));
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
                if (b == ctrl::kEsc) {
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
    porticora::line().put_run(reinterpret_cast<const uint8_t*>(s), std::strlen(s));
}

uint8_t probe_terminal() {
    put_raw("\x1b[6n\xef\xbb\xbf\x1b[6n");  // DSR 6 - ECMA-48 8.3.35
    ReportReader reader;
    const uint32_t start = porticora::tick_clock().ticks();
    for (;;) {
        for (;;) {
            const porticora::LineStatus st = porticora::line().status();
            if (!st.carrier) break;  // carrier gone: the kernel ends the call
            if (!st.data_ready) break;
            reader.feed(porticora::line().get());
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
