// BBSDEV.DRP: nineteen lines of UTF-8 that today's BBS packages write, named
// by BBSDEV_DRP rather than found by a search. Stricter than the older formats:
// a file that breaks any rule is refused whole. Never written back.
#include <array>
#include <charconv>
#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "kit/dropfile/formats.h"
#include "kit/platform/cp437.h"

namespace porticora::dropfile {
namespace {

constexpr size_t kLines = 19;
constexpr int16_t kNoLimitMinutes = 1440;  // the kit's ceiling

// The whole file is UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::span<const uint8_t> d) {
    for (size_t i = 0; i < d.size();) {
        const uint8_t b = d[i];
        size_t n;
        uint32_t cp, min;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 1, cp = b & 0x1Fu, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2, cp = b & 0x0Fu, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3, cp = b & 0x07u, min = 0x10000;
        } else {
            return false;
        }
        if (d.size() - i <= n) return false;
        for (size_t k = 1; k <= n; ++k) {
            if ((d[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d[i + k] & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// UTF-8 text (already checked) as the kit's CP437; a character the code page
// lacks becomes '?'.
std::string to_cp437(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        const size_t n = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t cp = n == 0 ? b : n == 1 ? (b & 0x1Fu) : n == 2 ? (b & 0x0Fu) : (b & 0x07u);
        for (size_t k = 1; k <= n && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3Fu);
        i += n + 1;
        if (cp < 0x20) {
            out.push_back(static_cast<char>(cp));  // control characters are not glyphs here
            continue;
        }
        const auto byte = cp437_from_unicode(cp);
        out.push_back(byte ? static_cast<char>(*byte) : '?');
    }
    return out;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

// A whole line of decimal digits, at most max.
std::optional<uint64_t> whole_number(std::string_view s, uint64_t max) {
    uint64_t v = 0;
    if (s.empty() || s.size() > 19) return std::nullopt;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > max) return std::nullopt;
    return v;
}

std::optional<bool> yes_no(std::string_view s) {
    if (s == "Y" || s == "y") return true;
    if (s == "N" || s == "n") return false;
    return std::nullopt;
}

// YYYY-MM-DDTHH:MM:SSZ as seconds since 1970.
std::optional<int64_t> utc_deadline(std::string_view s) {
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z')
        return std::nullopt;
    auto field = [&](size_t at, size_t len, uint64_t lo, uint64_t hi) -> std::optional<int64_t> {
        auto v = whole_number(s.substr(at, len), hi);
        if (!v || *v < lo) return std::nullopt;
        return static_cast<int64_t>(*v);
    };
    const auto y = field(0, 4, 1970, 9999), mo = field(5, 2, 1, 12), d = field(8, 2, 1, 31);
    const auto h = field(11, 2, 0, 23), mi = field(14, 2, 0, 59), se = field(17, 2, 0, 60);
    if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
    namespace chr = std::chrono;
    const chr::year_month_day date{chr::year(static_cast<int>(*y)), chr::month(static_cast<unsigned>(*mo)),
                                   chr::day(static_cast<unsigned>(*d))};
    if (!date.ok()) return std::nullopt;  // 31 April, 29 February of a common year
    const int64_t days = chr::sys_days(date).time_since_epoch().count();
    return days * 86400 + *h * 3600 + *mi * 60 + *se;
}

// What the lines say about the line, until all of them have been read.
struct Reading {
    int64_t now = 0;
    std::string comm_type;
};
Reading reading;

using LineReader = bool (*)(std::string_view line);

bool version(std::string_view s) {
    const size_t dot = s.find('.');
    if (dot == std::string_view::npos) return false;
    const auto major = whole_number(s.substr(0, dot), 65535);
    const auto minor = whole_number(s.substr(dot + 1), 65535);
    return major && minor && *major == 1;  // a newer minor adds lines only
}

bool comm_type(std::string_view s) {
    for (const char* word : {"local", "stdio", "socket", "serial", "uart", "fossil"}) {
        if (equal_nocase(s, word)) {
            reading.comm_type = word;
            return true;
        }
    }
    return false;
}

bool comm_parameter(std::string_view s) {
    auto& d = door_state;
    const std::string& type = reading.comm_type;
    d.line_descriptor = -1;
    d.com_port = 255;
    d.baud_rate = 38400;  // no rate in the format: the fastest the kit takes
    if (type == "local") {
        d.baud_rate = 0;
        return s.empty();
    }
    if (type == "stdio") {
        d.line_descriptor = kLineStandardStreams;
        return s.empty();
    }
    if (type == "socket") {
        const auto fd = whole_number(s, INT32_MAX);
        if (!fd) return false;
        d.line_descriptor = static_cast<int32_t>(*fd);
        return true;
    }
    // A serial kind: COMn or n, as the older formats' port numbers.
    std::string_view n = s;
    if (n.size() > 3 && equal_nocase(n.substr(0, 3), "com")) n.remove_prefix(3);
    const auto port = whole_number(n, 255);
    if (!port || *port == 0) return false;
    d.com_port = static_cast<uint8_t>(*port - 1);
    return true;
}

bool alias(std::string_view s) {
    const std::string text = to_cp437(s);
    set_text(door_state.user_name, cut(text, 35));
    set_text(door_state.user_alias, cut(text, 35));
    return true;
}

bool width(std::string_view s) {
    const auto v = whole_number(s, 65535);
    if (!v || *v == 0) return false;
    door_state.screen_width = static_cast<uint8_t>(*v > 255 ? 255 : *v);
    return true;
}

bool height(std::string_view s) {
    const auto v = whole_number(s, 65535);
    if (!v || *v == 0) return false;
    door_state.screen_length = static_cast<uint16_t>(*v);
    door_state.screen_length_said = 1;
    return true;
}

bool ansi(std::string_view s) {
    const auto yes = yes_no(s);
    if (!yes) return false;
    door_state.ansi = *yes ? 1 : 0;
    door_state.avatar = 0;
    return true;
}

bool rip(std::string_view s) {
    return yes_no(s).has_value();
}

bool any(std::string_view) {
    return true;
}

bool deadline(std::string_view s) {
    if (s.empty()) {
        door_state.minutes_left = kNoLimitMinutes;
        return true;
    }
    const auto at = utc_deadline(s);
    if (!at) return false;
    const int64_t left = *at > reading.now ? (*at - reading.now) / 60 : 0;
    door_state.minutes_left = static_cast<int16_t>(left > kNoLimitMinutes ? kNoLimitMinutes : left);
    return true;
}

bool charset(std::string_view s) {
    if (equal_nocase(s, "utf-8") || equal_nocase(s, "utf8")) {
        door_state.caller_charset = kCharsetUtf8;
    } else if (equal_nocase(s, "ibm437") || equal_nocase(s, "cp437") || s == "437") {
        door_state.caller_charset = kCharsetCp437;
    } else {
        door_state.caller_charset = kCharsetAscii;
    }
    door_state.charset_from_drop = 1;
    return true;
}

bool board(std::string_view s) {
    set_text(door_state.bbs_name, to_cp437(s));
    set_text(door_state.bbs_name_as_written, to_cp437(s));
    return true;
}

bool sysop(std::string_view s) {
    set_text(door_state.sysop_name, to_cp437(s));
    return true;
}

bool access_level(std::string_view s) {
    if (equal_nocase(s, "sysop") || equal_nocase(s, "cosysop")) {
        // The booth knows its sysop by name: this caller is one.
        door_state.user_security = 255;
        set_text(door_state.sysop_name, text_of(door_state.user_name));
        return true;
    }
    const auto v = whole_number(s, UINT64_MAX / 10);
    if (!v) return false;
    door_state.user_security = static_cast<uint16_t>(*v > 65535 ? 65535 : *v);
    return true;
}

bool node(std::string_view s) {
    const auto v = whole_number(s, 65535);
    if (!v) return false;
    door_state.node_number = static_cast<uint16_t>(*v);
    return true;
}

bool local_display(std::string_view s) {
    const auto yes = yes_no(s);
    if (!yes) return false;
    door_state.no_local_display = *yes ? 0 : 1;
    return true;
}

// Access level comes after the sysop's alias, so "sysop" overrides line 16.
constexpr std::array<LineReader, kLines> kReaders = {
    version,         // 1 MAJOR.MINOR
    comm_type,       // 2 local, stdio, socket, serial, uart, fossil
    comm_parameter,  // 3 descriptor or port; empty for local and stdio
    alias,           // 4 the caller's alias, also the name
    any,             // 5 unique key (not shown)
    width,           // 6 1-65535
    height,          // 7 1-65535
    ansi,            // 8 Y/N
    rip,             // 9 Y/N (not used)
    any,             // 10 not used
    deadline,        // 11 logoff deadline in UTC, or empty
    charset,         // 12 IANA name
    any,             // 13 language (not used)
    any,             // 14 BBS software (not used)
    board,           // 15
    sysop,           // 16 sysop's alias
    access_level,    // 17 number, sysop or cosysop
    node,            // 18
    local_display,   // 19 Y/N
};

}  // namespace

bool bbsdev_load(std::span<const uint8_t> data, int64_t now_utc) {
    if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) return false;
    if (!valid_utf8(data)) return false;
    std::vector<std::string_view> lines;
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    bool crlf = false;
    for (size_t at = 0; at < text.size() && lines.size() < kLines;) {
        size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(at, lf - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            crlf = true;
        }
        if (line.find('\r') != std::string_view::npos) return false;  // a bare CR
        lines.push_back(line);
        at = lf + 1;
    }
    if (lines.size() < kLines) return false;
    // The rest (a newer minor's extra lines) is ignored, but holds no bare CR either.
    for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1))
        if (cr + 1 >= text.size() || text[cr + 1] != '\n') return false;
    reading = Reading{now_utc, {}};
    // Checked whole before door_state changes, then read.
    const DoorState before = door_state;
    for (size_t i = 0; i < kLines; ++i) {
        if (!kReaders[i](lines[i])) {
            door_state = before;
            return false;
        }
    }
    door_state.drop_file_type = kDropBbsdev;
    door_state.drop_file_crlf = crlf ? 1 : 0;
    return true;
}

}  // namespace porticora::dropfile
