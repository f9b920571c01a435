// What every drop file shares: the line reader, the line rules, the path and
// string helpers, and the engine that reads and rewrites a text format from
// its line table.
#include <cstdio>
#include <cstring>

#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/formats.h"

namespace porticora::dropfile {

namespace {
// Byte 26 (Ctrl-Z) ends the text: the constructor stops at the first one, and no byte after it is
// split into lines or counted for line ends.
constexpr uint8_t kCtrlZ = 26;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

// --- TextReader ---

TextReader::TextReader(std::span<const uint8_t> data) : data_(data) {
    stop_ = data.size();
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == kCtrlZ) {
            stop_ = i;
            break;
        }
    }
    // Counts the line ends before the stop: a '\n' right after '\r' counts as CRLF, any other '\n'
    // as a bare LF.
    size_t crlf = 0, lf = 0;
    for (size_t i = 0; i < stop_; ++i) {
        if (data[i] != '\n') continue;
        if (i > 0 && data[i - 1] == '\r') {
            ++crlf;
        } else {
            ++lf;
        }
    }
    // CRLF wins only when there is at least one and bare LFs are not more numerous, so 3 CRLF with
    // 3 LF gives true, and a text with no '\n' at all gives false.
    crlf_ = crlf > 0 && crlf >= lf;
}

bool TextReader::read_line(int limit, std::string& line) {
    line.clear();
    if (pos_ >= stop_) return false;
    // As with fgets and a buffer of limit bytes, at most limit - 1 bytes go into one line, and the
    // next call returns the rest of a longer line. A limit of 0 or 1 still takes one byte, so each
    // call that returns true moves forward.
    const size_t room = limit > 1 ? static_cast<size_t>(limit - 1) : 1;
    Piece piece;
    piece.begin = pos_;
    while (pos_ < stop_ && line.size() < room) {
        uint8_t c = data_[pos_];
        // A CRLF pair becomes a single '\n' in line but consumes both bytes, with eol 2 recorded.
        // A lone '\r' is kept as an ordinary byte. When room runs out just before the pair, the
        // next call returns only "\n".
        if (c == '\r' && pos_ + 1 < stop_ && data_[pos_ + 1] == '\n') {
            line.push_back('\n');
            pos_ += 2;
            piece.eol = 2;
            break;
        }
        line.push_back(static_cast<char>(c));
        ++pos_;
        if (c == '\n') {
            piece.eol = 1;
            break;
        }
    }
    piece.end = pos_;
    // Each line's raw byte range and the kind of end it had are kept, so render_text can copy
    // unchanged lines byte for byte.
    pieces_.push_back(piece);
    return true;
}

// --- line rules ---

std::optional<Scanned> scan_number(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    // Leading blanks and one sign are allowed, and at least one digit must follow. Text after the
    // digits is ignored, so "  -42abc" gives -42.
    if (i >= line.size() || !is_digit(line[i])) return std::nullopt;
    constexpr int64_t kCeiling = 1'000'000'000'000'000LL;
    Scanned n;
    for (; i < line.size() && is_digit(line[i]); ++i) {
        const int d = line[i] - '0';
        // bits keeps every digit and wraps modulo 2^64.
        n.bits = n.bits * 10u + static_cast<uint64_t>(d);
        // value stops growing once it reaches 10^15, which keeps it from overflowing.
        // "12345678901234567" gives 1234567890123456, the first 16 digits.
        if (n.value < kCeiling) n.value = n.value * 10 + d;
    }
    if (negative) {
        // The unsigned negation wraps, so "-1" gives bits 2^64 - 1 while value is -1.
        n.bits = 0u - n.bits;
        n.value = -n.value;
    }
    return n;
}

std::string_view content_of(std::string_view line) {
    // Only one trailing '\n' is removed. read_line has already folded a CRLF into it.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

std::string cut(std::string_view line, size_t width) {
    line = content_of(line);
    return std::string(line.substr(0, width));
}

// Only ASCII letters change. Everything is lowercased, then the first character and any letter
// after a space are raised: "JOHN smith\n" becomes "John Smith".
void capitalise(std::string& text) {
    // The text ends at its first NUL, as the C string it is in the record.
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (!text.empty() && text.back() == '\n') text.pop_back();
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i - 1] == ' ' && text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
}

// The character at index, or else a digit at the start of the line, is taken and '1' is
// subtracted. "COM2:" at index 3 gives 1, and "2" alone gives 1. A '0' wraps to 255, the same
// value returned when no character is found.
uint8_t port_character(std::string_view line, size_t index) {
    std::string_view text = content_of(line);
    char c;
    if (index < text.size()) {
        c = text[index];
    } else if (!text.empty() && is_digit(text[0])) {
        c = text[0];
    } else {
        return 255;
    }
    return static_cast<uint8_t>(static_cast<uint8_t>(c) - '1');
}

uint8_t truth_value(std::string_view line) {
    // Only the exact text FALSE gives 0; any other text, including an empty line, gives 1.
    return content_of(line) == "FALSE" ? 0 : 1;
}

bool holds_number(std::string_view line) {
    return scan_number(line).has_value();
}

bool holds_node(std::string_view line) {
    const auto n = scan_number(line);
    return n && n->value >= 0 && n->value <= 65535;
}

bool holds_date(std::string_view line) {
    std::string_view text = content_of(line);
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    // A blank or empty date is accepted.
    if (text.empty()) return true;
    // Three groups of digits: two of one or two digits, then the year in two or four.
    int parts[3] = {0, 0, 0};
    size_t digits[3] = {0, 0, 0};
    size_t part = 0;
    char separator = 0;
    for (char c : text) {
        if (is_digit(c)) {
            parts[part] = parts[part] * 10 + (c - '0');
            // A group of five or more digits is refused at its fifth digit. parts cannot overflow
            // before that check.
            if (++digits[part] > 4) return false;
            continue;
        }
        if (c != '/' && c != '-' && c != '.') return false;
        if (separator != 0 && c != separator) return false;
        separator = c;
        // The separator must be one of / - . and the same each time. The second one sets part to
        // 2, so exactly two are needed.
        if (++part > 2) return false;
    }
    if (part != 2) return false;
    // The year first, as in 2026-06-10.
    if (digits[0] == 4 && digits[1] >= 1 && digits[1] <= 2 && digits[2] >= 1 && digits[2] <= 2)
        return parts[1] <= 12 && parts[2] <= 31;
    // Each of the first two groups needs one or two digits, so "/1/26" (an empty first group) and
    // a four-digit first group not written year first are refused.
    if (digits[0] < 1 || digits[0] > 2 || digits[1] < 1 || digits[1] > 2) return false;
    if (digits[2] != 2 && digits[2] != 4) return false;
    // Month and day in either order, as BBSes of different countries write them.
    return parts[0] <= 31 && parts[1] <= 31 && (parts[0] <= 12 || parts[1] <= 12);
}

// --- reading and writing a text format ---

namespace {

const TextFormat& format_of(TextKind kind) {
    // Both DOOR.SYS forms map to the long table here. read_text picks the short one itself from
    // the first line.
    switch (kind) {
        case TextKind::dorinfo:
            return kDorinfoFormat;
        case TextKind::chain:
            return kChainFormat;
        case TextKind::sfdoors:
            return kSfdoorsFormat;
        case TextKind::doorsys:
            return kDoorSysLongFormat;
        case TextKind::callinfo:
            return kCallinfoFormat;
        case TextKind::door32:
            return kDoor32Format;
    }
    // Reached only for a kind outside the enum's listed values.
    return kDorinfoFormat;
}

}  // namespace

TextRead read_text(TextKind kind, std::span<const uint8_t> data) {
    TextReader reader(data);
    TextRead result;
    // The line-end style is recorded before any line is read, so render_text can reuse it for
    // lines written fresh.
    door_state.drop_file_crlf = reader.crlf() ? 1 : 0;
    std::string line;
    size_t first = 0;
    const TextFormat* format = &format_of(kind);
    if (kind == TextKind::doorsys) {
        // The form is known only from the first line.
        if (!reader.read_line(255, line)) {
            door_state.drop_file_type = kDropDoorSysLong;
            result.format = format;
            return result;
        }
        format = doorsys_is_long(line) ? &kDoorSysLongFormat : &kDoorSysShortFormat;
        door_state.drop_file_type = format->type;
        // The first line decides the form and is then read by that form's first rule, so the loop
        // starts at the second line.
        format->lines[0].read(line);
        first = 1;
    } else {
        door_state.drop_file_type = format->type;
    }
    result.format = format;
    bool complete = true;
    for (size_t i = first; i < format->lines.size(); ++i) {
        const LineRule& rule = format->lines[i];
        if (!reader.read_line(rule.limit, line)) {
            complete = i >= format->required;
            break;
        }
        if (rule.holds && !rule.holds(line)) {
            // The first line that fails its check stops reading; bad_line is 1-based, and the
            // later lines are never read.
            result.bad_line = i + 1;
            result.bad_what = rule.what;
            result.bad_text = std::string(content_of(line));
            break;
        }
        rule.read(line);
    }
    result.complete = complete;
    result.pieces = reader.pieces();
    result.consumed = reader.consumed();
    result.crlf = reader.crlf();
    // The format's finish step runs only when result.ok() holds, after every read line has been
    // stored.
    if (result.ok() && format->finish) format->finish();
    return result;
}

std::vector<uint8_t> render_text(const TextFormat& format, const AsRead* as_read) {
    std::vector<uint8_t> out;
    const char* style = door_state.drop_file_crlf ? "\r\n" : "\n";
    auto put = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    // A written line ends in '\n' when it is a whole line; that end becomes eol.
    auto put_line = [&](const std::string& text, std::string_view eol) {
        if (!text.empty() && text.back() == '\n') {
            put(std::string_view(text).substr(0, text.size() - 1));
            put(eol);
        } else {
            put(text);
        }
    };

    // Rewriting in place: each line read is copied raw unless its rule can write and reports a
    // change against the values as read.
    if (as_read && as_read->read && as_read->values) {
        const auto& pieces = as_read->read->pieces;
        const auto raw = as_read->raw;
        for (size_t i = 0; i < pieces.size() && i < format.lines.size(); ++i) {
            const Piece& p = pieces[i];
            const LineRule& rule = format.lines[i];
            // Stops at the first piece whose range does not lie inside raw.
            if (p.end > raw.size() || p.begin > p.end) break;
            if (rule.write && rule.changed && rule.changed(*as_read->values)) {
                // A changed line keeps the end it was read with. A line read without one (cut at
                // its limit, or the last line) takes the file's overall style.
                std::string_view eol = style;
                if (p.eol == 2) eol = "\r\n";
                if (p.eol == 1) eol = "\n";
                put_line(rule.write(), eol);
            } else {
                out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(p.begin),
                           raw.begin() + static_cast<ptrdiff_t>(p.end));
            }
        }
        // Bytes past what was read, such as a Ctrl-Z and anything after it, or lines beyond the
        // table, go back unchanged.
        if (as_read->read->consumed < raw.size()) {
            out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(as_read->read->consumed), raw.end());
        }
        return out;
    }

    for (const LineRule& rule : format.lines) {
        // Writing fresh: every rule that has a write function is written in order, with the file's
        // style of line end.
        if (rule.write) put_line(rule.write(), style);
    }
    return out;
}

}  // namespace porticora::dropfile

// --- the kit's public helpers ---

const char* join_drop_path(const char* dir, const char* name) {
    // One static buffer serves every call, so each call overwrites the path returned by the last.
    // snprintf cuts paths longer than 511 characters.
    static char path[512];
    std::string d = dir ? dir : "";
    if (!name) name = "";
    if (d.empty()) {
        std::snprintf(path, sizeof path, "%s", name);
        return path;
    }
    // A DOS-style trailing backslash is taken as the separator it means.
    if (d.back() == '\\') d.back() = '/';
    if (d.back() != '/') d.push_back('/');
    std::snprintf(path, sizeof path, "%s%s", d.c_str(), name);
    return path;
}

char* capitalise_name(char* text) {
    if (!text) return text;
    std::string s(text);
    porticora::dropfile::capitalise(s);
    // capitalise never lengthens the text, so the result and its NUL fit back into the caller's
    // buffer.
    std::memcpy(text, s.c_str(), s.size() + 1);
    return text;
}

char* prefixed_to_text(char* dest, const uint8_t* source, int max) {
    const int length = source[0];
    // A length above max leaves dest empty instead of cutting the text. dest needs room for max +
    // 1 bytes.
    if (length > max) {
        dest[0] = '\0';
        return dest;
    }
    std::memcpy(dest, source + 1, static_cast<size_t>(length));
    dest[length] = '\0';
    return dest;
}

uint8_t* text_to_prefixed(uint8_t* dest, int max, const char* source) {
    // The length is taken modulo 256, so a 300-character string counts as 44 before the cap at
    // max.
    const int length = static_cast<int>(std::strlen(source) % 256);
    const int n = length < max ? length : max;
    dest[0] = static_cast<uint8_t>(n);
    // Only n + 1 bytes are written; any bytes in the field after them keep what they held.
    std::memcpy(dest + 1, source, static_cast<size_t>(n));
    return dest;
}
