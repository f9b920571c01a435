// Display-file control codes: Ctrl-F (the caller) and Ctrl-K (the call and the
// system) followed by a code byte from '0' to 'Z', expanded into text from the
// control record. One table per lead byte, indexed by the code byte.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "kit/core/door.h"
#include "kit/platform/services.h"
#include "kit/term/display.h"
#include "kit/term/output.h"

namespace {

// The form picks how expand turns a slot into output. None is the zero value, so any slot a table
// never sets expands to nothing.
enum class Form : uint8_t {
    None,
    Text,        // a text field, to both screens
    OnOff,       // "ON" / "OFF"
    Signed,      // "%d"
    Unsigned,    // "%u"
    Pair,        // "%u:%u"
    Flags,       // 8 characters, bit 0 first
    FirstName,   // user_name up to its first space
    Fixed,       // a constant text
    LocalCalls,  // system_calls, local screen only
    LocalText,   // a text field, local screen only
    Exit,        // ends the door
};

// A text field with its room, so a field that lost its NUL is still cut.
struct TextRef {
    const char* text;
    // The field's whole size in bytes, NUL included, taken from the array's declared length.
    size_t room;
};

// Taking the field as an array reference makes N its declared size. A char[36] field gives room
// 36, so send_text reads at most 35 characters of it.
template <size_t N>
constexpr TextRef text_of(const char (&field)[N]) {
    return {field, N};
}

// Which pointers are set follows the form: Text, FirstName and LocalText read text; OnOff, Signed,
// Unsigned, Flags and LocalCalls read number; Pair reads number and second; Fixed reads fixed.
struct Code {
    Form form = Form::None;
    // The value in force at the moment of the expansion.
    TextRef (*text)() = nullptr;
    long (*number)() = nullptr;
    long (*second)() = nullptr;
    const char* fixed = nullptr;
};

// From '0' (0x30) to 'Z' (0x5A) gives 43 slots, so the punctuation between the digits and the
// letters has slots too.
constexpr int kFirst = '0';
constexpr int kLast = 'Z';
using CodeTable = std::array<Code, kLast - kFirst + 1>;

// slot('A') is 65 - 48 = 17. There is no range check here, so the letter must already lie between
// kFirst and kLast.
constexpr size_t slot(char code) {
    return static_cast<size_t>(code - kFirst);
}

// The table entries are captureless lambdas, which convert to plain function pointers, so they
// reach the state through this call instead of a capture.
DoorState& ds() {
    return door_state;
}

// Each helper fills one Code with its form and the one or two pointers that form reads, leaving
// the others null.
Code text(TextRef (*f)()) {
    return {Form::Text, f, nullptr, nullptr, nullptr};
}
Code on_off(long (*f)()) {
    return {Form::OnOff, nullptr, f, nullptr, nullptr};
}
Code signed_number(long (*f)()) {
    return {Form::Signed, nullptr, f, nullptr, nullptr};
}
Code unsigned_number(long (*f)()) {
    return {Form::Unsigned, nullptr, f, nullptr, nullptr};
}
Code pair(long (*a)(), long (*b)()) {
    return {Form::Pair, nullptr, a, b, nullptr};
}
Code flags(long (*f)()) {
    return {Form::Flags, nullptr, f, nullptr, nullptr};
}

// Built once, on the first call, as a function-local static. Each entry reads door_state when it
// is expanded, so a code always shows the current value. '7' and '<' to '@' stay None.
const CodeTable& user_codes() {
    static const CodeTable table = [] {
        CodeTable t{};
        t[slot('0')] = on_off([] { return long{ds().user_attribute & kAttrBit6}; });
        t[slot('1')] = on_off([] { return long{ds().user_attribute & kAttrBit7}; });
        t[slot('2')] = on_off([] { return long{ds().user_attribute2 & kAttr2Bit0}; });
        t[slot('3')] = text([] { return text_of(ds().user_alias); });
        t[slot('4')] = text([] { return text_of(ds().user_first_call); });
        t[slot('5')] = text([] { return text_of(ds().user_birth_date); });
        t[slot('6')] = text([] { return text_of(ds().user_sub_date); });
        t[slot('8')] = on_off([] { return long{ds().user_attribute2 & kAttr2Avatar}; });
        t[slot('9')] = pair([] { return long{ds().user_uploads}; }, [] { return long{ds().user_downloads}; });
        t[slot(':')] = pair([] { return long{ds().user_upload_kb}; }, [] { return long{ds().user_download_kb}; });
        t[slot(';')] = on_off([] { return long{ds().user_attribute2 & kAttr2Bit2}; });
        t[slot('A')] = text([] { return text_of(ds().user_name); });
        t[slot('B')] = text([] { return text_of(ds().user_location); });
        t[slot('C')] = text([] { return text_of(ds().user_password); });
        t[slot('D')] = text([] { return text_of(ds().user_data_phone); });
        t[slot('E')] = text([] { return text_of(ds().user_home_phone); });
        t[slot('F')] = text([] { return text_of(ds().user_last_date); });
        t[slot('G')] = text([] { return text_of(ds().user_last_time); });
        t[slot('H')] = flags([] { return long{ds().user_flags[0]}; });
        t[slot('I')] = flags([] { return long{ds().user_flags[1]}; });
        t[slot('J')] = flags([] { return long{ds().user_flags[2]}; });
        t[slot('K')] = flags([] { return long{ds().user_flags[3]}; });
        t[slot('L')] = signed_number([] { return long{ds().user_credit}; });
        t[slot('M')] = unsigned_number([] { return long{ds().user_msgs_posted}; });
        t[slot('N')] = unsigned_number([] { return long{ds().user_high_msg_read}; });
        t[slot('O')] = unsigned_number([] { return long{ds().user_security}; });
        t[slot('P')] = unsigned_number([] { return long{ds().user_times_on}; });
        t[slot('Q')] = unsigned_number([] { return long{ds().user_uploads}; });
        t[slot('R')] = unsigned_number([] { return long{ds().user_upload_kb}; });
        t[slot('S')] = unsigned_number([] { return long{ds().user_downloads}; });
        t[slot('T')] = unsigned_number([] { return long{ds().user_download_kb}; });
        t[slot('U')] = signed_number([] { return long{ds().user_elapsed}; });
        t[slot('V')] = unsigned_number([] { return long{ds().screen_length}; });
        // Reads the same field as 'A' but stops at the first space.
        t[slot('W')] = Code{Form::FirstName, [] { return text_of(ds().user_name); }, nullptr, nullptr, nullptr};
        t[slot('X')] = on_off([] { return long{ds().ansi}; });
        t[slot('Y')] = on_off([] { return long{ds().user_attribute & kAttrPausing}; });
        t[slot('Z')] = on_off([] { return long{ds().user_attribute & kAttrClearScreen}; });
        return t;
    }();
    return table;
}

// Only A, B, M, N, Q, R, V and X are set here; every other Ctrl-K letter expands to nothing.
const CodeTable& system_codes() {
    static const CodeTable table = [] {
        CodeTable t{};
        // The count goes to the local console only, so the caller sees nothing for this code.
        t[slot('A')] =
            Code{Form::LocalCalls, nullptr, [] { return static_cast<long>(ds().system_calls); }, nullptr, nullptr};
        t[slot('B')] = Code{Form::LocalText, [] { return text_of(ds().last_caller); }, nullptr, nullptr, nullptr};
        t[slot('M')] = signed_number([] { return long{ds().user_elapsed}; });
        t[slot('N')] = Code{Form::Fixed, nullptr, nullptr, nullptr, "00"};
        t[slot('Q')] = signed_number([] { return long{ds().minutes_left}; });
        t[slot('R')] = unsigned_number([] { return long{ds().baud_rate}; });
        t[slot('V')] = text([] { return text_of(ds().event_start_time); });
        // No value to read: expanding this code calls door_exit.
        t[slot('X')] = Code{Form::Exit, nullptr, nullptr, nullptr, nullptr};
        return t;
    }();
    return table;
}

// A field is cut at its width even when it lost its NUL; the widest is 39.
void send_text(TextRef r, bool local_only, bool stop_at_space = false) {
    // 64 bytes leaves room for the widest field (39) plus its NUL.
    char buf[64];
    // The bound is the field's room minus its NUL, capped at the buffer. A field that lost its NUL
    // therefore still stops at its own end.
    size_t n = ::strnlen(r.text, std::min(r.room - 1, sizeof buf - 1));
    // The search stays within the n bytes already counted. "John Smith" gives n = 4, "John"; a
    // name without a space is kept whole.
    if (stop_at_space) {
        const void* space = std::memchr(r.text, ' ', n);
        if (space) n = static_cast<size_t>(static_cast<const char*>(space) - r.text);
    }
    std::memcpy(buf, r.text, n);
    buf[n] = '\0';
    // The local-only forms write to the console alone and send nothing down the line.
    if (local_only) {
        porticora::console().cputs(buf);
    } else {
        door_send_string(buf);
    }
}

// Formats a slot according to its form and sends it to the caller, or to the console for the local
// forms; None returns without output.
void expand(const Code& c) {
    switch (c.form) {
        case Form::None:
            return;
        case Form::Text:
            send_text(c.text(), false);
            return;
        case Form::FirstName:
            send_text(c.text(), false, true);
            return;
        case Form::LocalText:
            send_text(c.text(), true);
            return;
        // Any nonzero value is ON, so a masked attribute bit counts whatever its position.
        case Form::OnOff:
            door_send_string(c.number() ? "ON" : "OFF");
            return;
        case Form::Signed:
            // The long is narrowed to int to match %d.
            door_printf("%d", static_cast<int>(c.number()));
            return;
        case Form::Unsigned:
            door_printf("%u", static_cast<unsigned>(c.number()));
            return;
        case Form::Pair:
            door_printf("%u:%u", static_cast<unsigned>(c.number()), static_cast<unsigned>(c.second()));
            return;
        // Bit 0 is written first: 0x05 gives "X-X-----".
        case Form::Flags: {
            char f[9];
            const long bits = c.number();
            for (int i = 0; i < 8; ++i) f[i] = (bits >> i) & 1 ? 'X' : '-';
            f[8] = '\0';
            door_send_string(f);
            return;
        }
        case Form::Fixed:
            door_send_string(c.fixed);
            return;
        case Form::LocalCalls: {
            char n[16];
            std::snprintf(n, sizeof n, "%lu", static_cast<unsigned long>(c.number()));
            porticora::console().cputs(n);
            return;
        }
        case Form::Exit:
            door_exit(Errorlevel::SysopHungUp, kHangUp);
    }
}

}  // namespace

// The range check comes before the table index, so no out-of-range slot is read. A lead byte other
// than Ctrl-F or Ctrl-K is ignored. Ctrl-K 'Q' gives slot 81 - 48 = 33, the minutes left.
void emu_expand_code(uint8_t lead, uint8_t letter) {
    if (letter < kFirst || letter > kLast) return;
    if (lead != ctrl::kCtrlF && lead != ctrl::kCtrlK) return;
    const CodeTable& table = lead == ctrl::kCtrlF ? user_codes() : system_codes();
    expand(table[static_cast<size_t>(letter - kFirst)]);
}
