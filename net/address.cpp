// FTN addresses: parse and format.
#include "net/address.h"

namespace {

// Digits up to the next character of stop (or the end); false when empty,
// longer than five digits or above 65535.
bool take_number(std::string_view& text, uint16_t& out) {
    size_t n = 0;
    uint32_t v = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        if (n == 5) return false;
        v = v * 10 + static_cast<uint32_t>(text[n] - '0');
        ++n;
    }
    if (n == 0 || v > 65535) return false;
    out = static_cast<uint16_t>(v);
    text.remove_prefix(n);
    return true;
}

bool take_char(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<FtnAddress> ftn_address_parse(std::string_view text) {
    FtnAddress a;
    if (!take_number(text, a.zone) || !take_char(text, ':') || !take_number(text, a.net) || !take_char(text, '/') ||
        !take_number(text, a.node))
        return std::nullopt;
    if (take_char(text, '.') && !take_number(text, a.point)) return std::nullopt;
    if (!text.empty() || a.zone == 0 || a.net == 0) return std::nullopt;
    return a;
}

std::string ftn_address_format(const FtnAddress& a) {
    std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
    if (a.point != 0) s += "." + std::to_string(a.point);
    return s;
}
