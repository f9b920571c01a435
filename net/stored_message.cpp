// FTS-0001 stored messages: reading one, listing an area.
#include "net/stored_message.h"

#include <algorithm>

#include "kit/platform/file_keeping.h"

namespace {

// Reads a text field of at most `width` bytes starting at `at`, stopping at the first NUL; a field
// that fills its whole width with no NUL comes back as exactly `width` characters. The caller must
// make sure at + width lies inside `b`; ftn_stored_read does this by checking the header's size
// first.
std::string field(std::span<const uint8_t> b, size_t at, size_t width) {
    size_t n = 0;
    while (n < width && b[at + n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// Little-endian 16-bit word, low byte first: the bytes 0x34 0x12 give 0x1234.
uint16_t word_at(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

// The header size is checked first because every fixed offset read below, up to bytes 188 and 189
// of next_reply, lies within the 190-byte header.
std::optional<FtnStoredMessage> ftn_stored_read(std::span<const uint8_t> bytes, std::string* why) {
    if (bytes.size() < kFtnStoredHeader) {
        if (why) *why = "shorter than a stored message's header";
        return std::nullopt;
    }
    FtnStoredMessage m;
    m.from_name = field(bytes, 0, 36);
    m.to_name = field(bytes, 36, 36);
    m.subject = field(bytes, 72, 72);
    m.date = field(bytes, 144, 20);
    m.times_read = word_at(bytes, 164);
    m.dest_node = word_at(bytes, 166);
    m.orig_node = word_at(bytes, 168);
    m.cost = word_at(bytes, 170);
    m.orig_net = word_at(bytes, 172);
    m.dest_net = word_at(bytes, 174);
    // 176..183: zones and points (FTS-0001 leaves them to each program).
    m.reply_to = word_at(bytes, 184);
    m.attribute = word_at(bytes, 186);
    m.next_reply = word_at(bytes, 188);
    // The text runs from the end of the header to its first NUL. With no NUL, find returns end(),
    // so n is the whole rest of the bytes.
    const auto text = bytes.subspan(kFtnStoredHeader);
    const size_t n = static_cast<size_t>(std::find(text.begin(), text.end(), uint8_t{0}) - text.begin());
    // The limit is tested on the length up to the NUL, so bytes after a NUL never count against
    // kFtnStoredMaxText.
    if (n > kFtnStoredMaxText) {
        if (why) *why = "text longer than " + std::to_string(kFtnStoredMaxText) + " bytes";
        return std::nullopt;
    }
    m.text.assign(reinterpret_cast<const char*>(text.data()), n);
    return m;
}

std::vector<uint32_t> ftn_stored_numbers(const std::string& dir, uint32_t after) {
    std::vector<uint32_t> out;
    for (const std::string& path : porticora::files::with_prefix(dir + "/")) {
        const std::string name = path.substr(path.rfind('/') + 1);
        const size_t dot = name.find('.');
        // The name is skipped when nothing precedes the dot, there is no dot, the number has more
        // than nine digits, or the extension is not exactly three characters. Nine digits keep v
        // at most 999999999, which fits in uint32_t.
        if (dot == 0 || dot == std::string::npos || dot > 9 || name.size() != dot + 4) continue;
        std::string ext = name.substr(dot + 1);
        // OR with 0x20 turns ASCII capitals into lower case, so "MSG" and "Msg" both become "msg".
        std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return static_cast<char>(c | 0x20); });
        // A leading zero rejects names like "07.msg" and also "0.msg", so the message number 0 is
        // never listed.
        if (ext != "msg" || name[0] == '0') continue;
        uint32_t v = 0;
        bool digits = true;
        // The loop runs to the dot even after a non-digit; v is then thrown away, because digits
        // is false.
        for (size_t i = 0; i < dot; ++i) {
            if (name[i] < '0' || name[i] > '9')
                digits = false;
            else
                v = v * 10 + static_cast<uint32_t>(name[i] - '0');
        }
        if (digits && v > after) out.push_back(v);
    }
    // Directory order is not relied on; the numbers are sorted before they are returned.
    std::sort(out.begin(), out.end());
    return out;
}
