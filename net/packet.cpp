// FTN type-2+ packets: building, writing into a spool directory, reading.
#include "net/packet.h"

#include <algorithm>
#include <cstdio>

#include "kit/platform/file_keeping.h"
#include "kit/platform/files.h"

namespace {

constexpr size_t kHeaderSize = 58;
constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void put_word(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_text(std::vector<uint8_t>& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
}

// A NUL-terminated field of at most `width` bytes with its NUL; a NUL inside
// the text ends it there, or the fields after it would shift.
void put_field(std::vector<uint8_t>& out, std::string_view s, size_t width) {
    s = s.substr(0, s.find('\0'));
    // With width 20 and a 25-byte string, 19 bytes and the NUL are written, so a field never
    // exceeds its width. The reader's Cursor::text accepts width - 1 bytes before the NUL.
    put_text(out, s.substr(0, std::min(s.size(), width - 1)));
    out.push_back(0);
}

// Header words hold 0 to 65535; a value outside is pinned to the nearest end instead of wrapping,
// so -1 gives 0 and 70000 gives 65535.
uint16_t clamp_word(int v) {
    return static_cast<uint16_t>(std::clamp(v, 0, 65535));
}

// "DD Mon YY  HH:MM:SS" (FTS-0001), 19 characters.
std::string fts_date(const FtnTime& t) {
    char buf[32];
    // The month is clamped to 1..12 before it indexes kMonths, so 0 or 13 gives Jan or Dec instead
    // of reading outside the table. The year keeps its last two digits, and the second modulo
    // keeps a negative year in 0..99 (-1 gives 99).
    const int month = std::clamp(t.month, 1, 12) - 1;
    std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", std::clamp(t.day, 1, 31), kMonths[month],
                  ((t.year % 100) + 100) % 100, std::clamp(t.hour, 0, 23), std::clamp(t.minute, 0, 59),
                  std::clamp(t.second, 0, 59));
    // Fits the 20-byte date field with its NUL, and the 19 bytes the reader allows before one.
    return buf;
}

// SEEN-BY and PATH name nodes as NET/NODE, a net given once for a run of its
// nodes (FTS-0004); points are not listed.
std::string net_node_list(std::vector<FtnAddress> nodes) {
    // Sorting by net, then node, puts duplicates next to each other and each net's nodes in one
    // run; the loop below relies on both.
    std::sort(nodes.begin(), nodes.end(), [](const FtnAddress& a, const FtnAddress& b) {
        return a.net != b.net ? a.net < b.net : a.node < b.node;
    });
    std::string out;
    int last_net = -1;
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Only neighbours are compared, so duplicates are dropped only because of the sort. Points
        // are ignored here, so 2/5 and 2/5.1 count as one.
        if (i > 0 && nodes[i].net == nodes[i - 1].net && nodes[i].node == nodes[i - 1].node) continue;
        if (!out.empty()) out += ' ';
        // Example: {2/5, 1/3, 2/4, 2/5} sorts to 1/3 2/4 2/5 2/5 and gives "1/3 2/4 5". last_net
        // starts at -1, which no uint16 net equals, so the first entry always carries its net.
        if (nodes[i].net != last_net) out += std::to_string(nodes[i].net) + "/";
        out += std::to_string(nodes[i].node);
        last_net = nodes[i].net;
    }
    return out;
}

bool area_tag_ok(std::string_view tag) {
    // A tag of 1 to 60 bytes, each above space and below DEL. Bytes from 0x80 up fail whether char
    // is signed or not, because the tag goes unchanged into the AREA: line.
    if (tag.empty() || tag.size() > 60) return false;
    return std::all_of(tag.begin(), tag.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace

std::optional<std::vector<uint8_t>> ftn_packet_build(const FtnPacketOut& p, std::string* why) {
    auto fail = [&](const char* reason) -> std::optional<std::vector<uint8_t>> {
        if (why) *why = reason;
        return std::nullopt;
    };
    // The packet-level checks run before any byte is built. The body checks inside the loop can
    // still fail later, and that discards everything built so far.
    if (p.password.size() > 8) return fail("packet password longer than 8 characters");
    if (!area_tag_ok(p.area)) return fail("area tag empty, too long or holding spaces or control characters");
    if (p.messages.size() > kFtnMaxMessages) return fail("too many messages for one packet");

    std::vector<uint8_t> out;
    // FSC-0039 header. Product code 0xFE: none assigned.
    put_word(out, p.orig.node);
    put_word(out, p.dest.node);
    put_word(out, clamp_word(p.time.year));
    // The header stores the month as 0 to 11, while the message date text names it.
    put_word(out, clamp_word(std::clamp(p.time.month, 1, 12) - 1));
    put_word(out, clamp_word(p.time.day));
    put_word(out, clamp_word(p.time.hour));
    put_word(out, clamp_word(p.time.minute));
    put_word(out, clamp_word(p.time.second));
    put_word(out, 0);  // baud
    put_word(out, 2);  // packet type
    put_word(out, p.orig.net);
    put_word(out, p.dest.net);
    out.push_back(0xFE);  // product code, low byte
    out.push_back(1);     // revision, major
    // The password takes exactly eight bytes, padded with zeros; an eight-character password has
    // no NUL, and the reader stops at byte 33 for that case.
    for (size_t i = 0; i < 8; ++i) out.push_back(i < p.password.size() ? static_cast<uint8_t>(p.password[i]) : 0);
    put_word(out, p.orig.zone);
    put_word(out, p.dest.zone);
    put_word(out, 0);       // auxNet
    // Offsets 40 and 44 hold the same capability word with its bytes swapped. ftn_packet_read
    // accepts type 2+ only when they agree, so they must change together.
    put_word(out, 0x0100);  // capability word, byte-swapped copy
    out.push_back(0);       // product code, high byte
    out.push_back(0);       // revision, minor
    put_word(out, 0x0001);  // capability word: type 2+
    put_word(out, p.orig.zone);
    put_word(out, p.dest.zone);
    put_word(out, p.orig.point);
    put_word(out, p.dest.point);
    // The header is now exactly kHeaderSize bytes.
    for (int i = 0; i < 4; ++i) out.push_back(0);  // product data

    const std::string origin = ftn_address_format(p.orig);
    // Origin and destination always join SEEN-BY, so neither is sent these messages again;
    // duplicate extras are merged by net_node_list.
    std::vector<FtnAddress> seen = p.seen_by_extra;
    seen.push_back(p.orig);
    seen.push_back(p.dest);
    const std::string seen_by = net_node_list(seen);
    // PATH names only the originating node, so it is built once per packet, as are SEEN-BY and the
    // date.
    const std::string path = net_node_list({p.orig});
    const std::string date = fts_date(p.time);
    for (const FtnEchoOut& m : p.messages) {
        if (m.body.size() > kFtnMaxText) return fail("message body too long");
        if (m.body.find('\0') != std::string::npos) return fail("message body holds a NUL");
        put_word(out, 2);
        put_word(out, p.orig.node);
        put_word(out, p.dest.node);
        put_word(out, p.orig.net);
        put_word(out, p.dest.net);
        put_word(out, 0);  // attribute
        put_word(out, 0);  // cost
        // Widths include the NUL, leaving 19, 35, 35 and 71 bytes of text; ftn_packet_read checks
        // the same limits.
        put_field(out, date, 20);
        put_field(out, m.to_name, 36);
        put_field(out, m.from_name, 36);
        put_field(out, m.subject, 72);
        char serial[9];
        // Eight lowercase hex digits and the NUL fill the nine-byte buffer exactly.
        std::snprintf(serial, sizeof serial, "%08x", m.msgid_serial);
        put_text(out, "AREA:" + p.area + "\r");
        put_text(out, "\x01MSGID: " + origin + " " + serial + "\r");
        put_text(out,
                 "\x01"
                 "CHRS: CP437 2\r");
        // FTN lines end with CR alone: CR LF and LF become CR.
        std::string body;
        for (size_t i = 0; i < m.body.size(); ++i) {
            // Example: "a\r\nb\nc" becomes "a\rb\rc" here, then "a\rb\rc\r" once the final CR is
            // added; a lone CR passes unchanged.
            if (m.body[i] == '\n' && i > 0 && m.body[i - 1] == '\r') continue;
            body += m.body[i] == '\n' ? '\r' : m.body[i];
        }
        // An empty body stays empty, with no CR, so the tear line follows the kludges directly.
        if (!body.empty() && body.back() != '\r') body += '\r';
        put_text(out, body);
        put_text(out, "--- Quorix\r");
        // The origin text is one line: a control character in it would start
        // another (a forged SEEN-BY or kludge).
        std::string origin_text = m.origin_text.substr(0, 50);
        for (char& ch : origin_text)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
        put_text(out, " * Origin: " + origin_text + " (" + origin + ")\r");
        put_text(out, "SEEN-BY: " + seen_by + "\r");
        put_text(out, "\x01PATH: " + path + "\r");
        // This NUL ends the message text; Cursor::text looks for it within kFtnMaxText + 1 bytes.
        out.push_back(0);
    }
    // A zero word where the next message's type would be ends the packet.
    put_word(out, 0);
    return out;
}

std::optional<std::string> ftn_packet_write(const std::string& dir, const std::vector<uint8_t>& bytes, uint32_t first) {
    // create_whole writes beside the name and links it into place: all or
    // nothing, and never over a packet that is still waiting there.
    for (uint32_t i = 0; i < 256; ++i) {
        char name[16];
        // first + i wraps modulo 2^32, so names starting near ffffffff continue from 00000000.pkt.
        std::snprintf(name, sizeof name, "%08x.pkt", first + i);
        const std::string path = dir + "/" + name;
        if (porticora::files::create_whole(path, bytes)) return path;
        // Only a taken name moves on to the next one. Any other failure ends the attempt at once,
        // and 256 taken names in a row also give nothing.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

uint32_t ftn_msgid_serial(std::string_view origin, std::string_view key, uint64_t sequence) {
    // FNV-1a: each byte is XORed in, then the hash is multiplied by the 32-bit FNV prime; h starts
    // at the standard offset basis.
    uint32_t h = 2166136261u;
    auto mix = [&](std::string_view s) {
        for (unsigned char c : s) h = (h ^ c) * 16777619u;
        // A zero byte after each part makes ("ab", "c") and ("a", "bc") hash differently.
        h = (h ^ 0u) * 16777619u;  // a separator, so parts cannot run together
    };
    mix(origin);
    mix(key);
    // The sequence is hashed as decimal text, so 12 mixes the bytes '1' and '2'.
    mix(std::to_string(sequence));
    return h;
}

namespace {

// Walks the messages after the header. at never passes bytes.size(), so the subtractions below
// cannot wrap.
struct Cursor {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    bool word(uint16_t& v) {
        if (bytes.size() - at < 2) return false;
        v = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        at += 2;
        return true;
    }
    // A NUL-terminated text of at most max bytes before its NUL.
    bool text(std::string& s, size_t max) {
        // Searches up to max text bytes plus the NUL after them. With max 19, a 19-byte date and
        // its NUL succeed and a 20-byte one fails. Running out of bytes also fails, and on failure
        // at does not move.
        const size_t limit = std::min(bytes.size() - at, max + 1);
        for (size_t i = 0; i < limit; ++i) {
            if (bytes[at + i] == 0) {
                s.assign(reinterpret_cast<const char*>(bytes.data() + at), i);
                at += i + 1;
                return true;
            }
        }
        return false;
    }
};

// It has no bounds check; ftn_packet_read uses it only for offsets below kHeaderSize, after
// checking the length.
uint16_t word_at(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

FtnPacketRead ftn_packet_read(std::span<const uint8_t> bytes) {
    FtnPacketRead r;
    if (bytes.size() < kHeaderSize) {
        r.why = "shorter than a packet header";
        return r;
    }
    if (word_at(bytes, 18) != 2) {
        r.why = "not a type-2 packet";
        return r;
    }
    FtnPacketIn& h = r.header;
    h.orig.node = word_at(bytes, 0);
    h.dest.node = word_at(bytes, 2);
    h.orig.net = word_at(bytes, 20);
    h.dest.net = word_at(bytes, 22);
    // The password ends at its first NUL, or after eight bytes when it fills the field.
    for (size_t i = 26; i < 34 && bytes[i] != 0; ++i) h.password += static_cast<char>(bytes[i]);
    const uint16_t cap = word_at(bytes, 44), cap_copy = word_at(bytes, 40);
    // FSC-0048: the capability word is valid when its byte-swapped copy agrees.
    h.type2plus = (cap & 1) != 0 && cap_copy == static_cast<uint16_t>(((cap & 0xFF) << 8) | (cap >> 8));
    if (h.type2plus) {
        h.orig.zone = word_at(bytes, 46);
        h.dest.zone = word_at(bytes, 48);
        h.orig.point = word_at(bytes, 50);
        h.dest.point = word_at(bytes, 52);
        // FSC-0048: a point's origin net is 0xFFFF, its net in auxNet.
        if (h.orig.net == 0xFFFF && h.orig.point != 0) h.orig.net = word_at(bytes, 38);
    } else {
        h.orig.zone = word_at(bytes, 34);
        h.dest.zone = word_at(bytes, 36);
    }

    Cursor c{bytes, kHeaderSize};
    for (;;) {
        uint16_t kind = 0;
        if (!c.word(kind)) {
            r.why = "packet ends without its closing word";
            return r;
        }
        // Bytes after the closing zero word are ignored.
        if (kind == 0) break;
        if (kind != 2) {
            r.why = "message " + std::to_string(r.messages.size() + 1) + ": not a packed message (type " +
                    std::to_string(kind) + ")";
            return r;
        }
        // This runs before the next message is read, so a packet with one message too many fails
        // and keeps the first kFtnMaxMessages.
        if (r.messages.size() == kFtnMaxMessages) {
            r.why = "more than " + std::to_string(kFtnMaxMessages) + " messages";
            return r;
        }
        FtnMessageIn m;
        uint16_t cost = 0;
        const std::string where = "message " + std::to_string(r.messages.size() + 1) + ": ";
        if (!c.word(m.orig_node) || !c.word(m.dest_node) || !c.word(m.orig_net) || !c.word(m.dest_net) ||
            !c.word(m.attribute) || !c.word(cost)) {
            r.why = where + "header cut short";
            return r;
        }
        // Each limit is the field width less its NUL, matching the widths 20, 36, 36 and 72 the
        // builder uses.
        if (!c.text(m.date, 19) || !c.text(m.to_name, 35) || !c.text(m.from_name, 35) || !c.text(m.subject, 71)) {
            r.why = where + "date, name or subject too long or cut short";
            return r;
        }
        if (!c.text(m.text, kFtnMaxText)) {
            r.why = where + "text too long or cut short";
            return r;
        }
        // Only whole messages are added, so on failure r.messages holds those before the damaged
        // one.
        r.messages.push_back(std::move(m));
    }
    // ok is set only here, after the closing word; every early return leaves it false with why
    // filled in.
    r.ok = true;
    return r;
}

std::optional<std::string> FtnEchoText::kludge(std::string_view name) const {
    for (const std::string& k : kludges) {
        // The name must match exactly and case-sensitively, with a colon right after it, so
        // "MSGIDX:" does not match "MSGID". Spaces after the colon are skipped: "MSGID: 1:2/3
        // 0000abcd" gives "1:2/3 0000abcd". The first match wins.
        if (k.size() > name.size() && k.compare(0, name.size(), name) == 0 && k[name.size()] == ':') {
            size_t v = name.size() + 1;
            while (v < k.size() && k[v] == ' ') ++v;
            return k.substr(v);
        }
    }
    return std::nullopt;
}

FtnEchoText ftn_echo_text_split(std::string_view text) {
    FtnEchoText e;
    bool first = true;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end;
        // CR LF is taken as one line end, but LF CR as two, with an empty line between them. A
        // final line end adds no empty last line.
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
        // AREA: counts only on the very first line, and its value is not trimmed; a later AREA:
        // line falls to the body.
        if (first && line.substr(0, 5) == "AREA:") {
            e.area = std::string(line.substr(5));
        } else if (!line.empty() && line[0] == '\x01') {
            e.kludges.emplace_back(line.substr(1));
        } else if (line.substr(0, 8) == "SEEN-BY:") {
            e.seen_by.emplace_back(line);
        } else if (line.substr(0, 11) == " * Origin: ") {
            e.origin = std::string(line);
        } else if (line == "---" || line.substr(0, 4) == "--- ") {
            // A later tear or origin line replaces an earlier one. SEEN-BY lines keep their label.
            e.tear = std::string(line);
        } else {
            // Empty lines land here too, so the blank lines of a body are kept.
            e.body.emplace_back(line);
        }
        first = false;
    }
    return e;
}
