// The drop-file layer's own interface: the line reader shared by every text
// format, the table form of a text format, and the in-memory readers and writers
// that search.cpp feeds from files (and the fuzz targets feed from bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/dropfile/dropfile.h"

namespace porticora::dropfile {

// ---------------------------------------------------------------------------
// Reading lines the way a DOS text stream does: CR LF or a lone LF is one line
// end, a Ctrl-Z ends the data, and a line longer than the limit is returned in
// pieces (at most limit - 1 characters each, line end included).

struct Piece {
    size_t begin = 0;  // raw offset of the first byte
    size_t end = 0;    // raw offset behind the line end
    uint8_t eol = 0;   // raw bytes of the line end: 0 none, 1 LF, 2 CR LF
};

class TextReader {
public:
    explicit TextReader(std::span<const uint8_t> data);
    // The next piece, line end as '\n' (when it fitted). False at the end of the data.
    bool read_line(int limit, std::string& line);
    const std::vector<Piece>& pieces() const { return pieces_; }
    // Raw offset behind the last piece read: what follows was never looked at.
    size_t consumed() const { return pos_; }
    // Most line ends of the whole file are CR LF (a DOS-style file).
    bool crlf() const { return crlf_; }

private:
    std::span<const uint8_t> data_;
    size_t stop_ = 0;  // first Ctrl-Z, or the size
    size_t pos_ = 0;
    bool crlf_ = false;
    std::vector<Piece> pieces_;
};

// ---------------------------------------------------------------------------
// Line rules shared by the text formats.

// A decimal number at the start of a line (leading white space, an optional
// sign, digits). bits is the number modulo 2^64, so its low 16 or 8 bits are
// exact whatever its length; value saturates far beyond any real count.
struct Scanned {
    uint64_t bits = 0;
    int64_t value = 0;
};
std::optional<Scanned> scan_number(std::string_view line);

// The line without its line end.
std::string_view content_of(std::string_view line);
// Ended at width characters, line end dropped.
std::string cut(std::string_view line, size_t width);
void capitalise(std::string& text);
// Port character: the character at index minus '1', as one byte. A line too
// short to hold it names no port (255), except a bare port digit.
uint8_t port_character(std::string_view line, size_t index);
// Truth value: anything but exactly FALSE is true.
uint8_t truth_value(std::string_view line);

// Copies text into a fixed field, cut to fit, NUL-terminated.
template <size_t N>
void set_text(char (&field)[N], std::string_view text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (size_t i = 0; i < n; ++i) field[i] = text[i];
    field[n] = '\0';
}
// The text of a fixed field, never reading past it.
template <size_t N>
std::string_view text_of(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return {field, n};
}

// ---------------------------------------------------------------------------
// A text format is a table of lines. Each line is read with its limit into
// door_state; a format that is written back also says how to write the line
// ("...\n": the line end is added in the file's own style) and whether the
// call has changed what the line holds.

using ReadFn = void (*)(std::string_view line);
using WriteFn = std::string (*)();
using ChangedFn = bool (*)(const DoorState& as_read);
using HoldsFn = bool (*)(std::string_view line);

struct LineRule {
    int limit = 255;
    ReadFn read = nullptr;
    WriteFn write = nullptr;
    ChangedFn changed = nullptr;
    // A line the call cannot do without (the rate, the time, the security
    // level, the node, a date): a file whose line does not hold it is no drop
    // file. what names it for the sysop ("the security level (a number)").
    HoldsFn holds = nullptr;
    const char* what = nullptr;
};

// The line holds a number as the number rule reads it (blanks, a sign, digits;
// what follows the digits is the BBS's own: "38400 BAUD,N,8,1").
bool holds_number(std::string_view line);
// A node number, 0 to 65535.
bool holds_node(std::string_view line);
// A date as BBSes write it: MM/DD/YY, MM/DD/YYYY or YYYY-MM-DD (with /, - or
// .), 00 for a part not known, or no date at all (an empty line).
bool holds_date(std::string_view line);

struct TextFormat {
    const char* name;  // as the search spells it
    uint8_t type;      // drop_file_type
    std::span<const LineRule> lines;
    size_t required;   // lines that must be there; the rest are read when present
    bool rewritten;    // written back at exit
    void (*finish)();  // after the last line; may be null
};

extern const TextFormat kDorinfoFormat;
extern const TextFormat kChainFormat;
extern const TextFormat kSfdoorsFormat;
extern const TextFormat kDoorSysLongFormat;
extern const TextFormat kDoorSysShortFormat;
extern const TextFormat kCallinfoFormat;
extern const TextFormat kDoor32Format;

// DOOR.SYS tells its form by its first line.
bool doorsys_is_long(std::string_view first_line);

enum class TextKind : uint8_t { dorinfo, chain, sfdoors, doorsys, callinfo, door32 };

struct TextRead {
    bool complete = false;  // false: the file ended before its last required line
    // The first line that does not hold what it must (1-based; 0 none), what
    // it should hold and what it holds. Reading stops there.
    size_t bad_line = 0;
    const char* bad_what = nullptr;
    std::string bad_text;
    bool ok() const { return complete && bad_line == 0; }
    const TextFormat* format = nullptr;
    std::vector<Piece> pieces;  // one per line rule read
    size_t consumed = 0;
    bool crlf = false;
};

// Reads one text drop file of a known kind into door_state (drop_file_type,
// drop_file_crlf and the caller fields).
TextRead read_text(TextKind kind, std::span<const uint8_t> data);

// What the writer knows of the file as read, so that it changes only the lines
// whose values the call changed and keeps every other byte as it was.
struct AsRead {
    std::span<const uint8_t> raw;
    const TextRead* read = nullptr;
    const DoorState* values = nullptr;  // door_state right after the text file was read
};

// The bytes of a rewritten text file. Without as_read every line of the
// format is written from door_state, in drop_file_crlf's line-end style.
std::vector<uint8_t> render_text(const TextFormat& format, const AsRead* as_read);

// ---------------------------------------------------------------------------
// BBSDEV.DRP: takes the file into door_state, now_utc being the time of day
// (seconds since 1970) its logoff deadline is counted from. False when any
// rule of the format is broken: door_state is then as it was.
bool bbsdev_load(std::span<const uint8_t> data, int64_t now_utc);

// ---------------------------------------------------------------------------
// EXITINFO.BBS, the binary record.

constexpr size_t kExitinfoRecord = 476;
constexpr size_t kExitinfoExtension = 1017;

// Takes the record (and its extension when all of it is there) into door_state.
// False when data is shorter than the record: nothing is changed then.
bool exitinfo_load(std::span<const uint8_t> data);
// The record, and the extension when it was read, with door_state copied in.
std::vector<uint8_t> exitinfo_store();

}  // namespace porticora::dropfile
