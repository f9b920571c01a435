// Parsing of the line settings.
#include "kit/platform/line_target.h"

#include <sys/stat.h>

#include <charconv>
#include <climits>

namespace porticora {

namespace {

// Parses all of s as a decimal T in [low, high]. It gives none for empty text, trailing
// characters, overflow or a value out of range: as uint16_t, "70000" overflows inside from_chars,
// and "0" falls below low 1.
template <typename T>
std::optional<T> parse_number(std::string_view s, T low, T high) {
    T value{};
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, value);
    if (s.empty() || ec != std::errc{} || p != end || value < low || value > high) return std::nullopt;
    return value;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Stores the reason when the caller asked for one and returns false, so each error path fits on
// one line.
bool fail(std::string* why, const char* reason) {
    if (why) *why = reason;
    return false;
}

// "PORT", "HOST:PORT" or "[IPV6]:PORT"; host_required for connect:.
bool parse_host_port(std::string_view s, bool host_required, LineTarget& t, std::string* why) {
    std::string_view host, port;
    // Bracketed form: "[::1]:2323" gives close 4, host "::1" and port "2323". A ']' that ends the
    // text or is not followed by ':' is malformed.
    if (!s.empty() && s.front() == '[') {
        const size_t close = s.find(']');
        if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':')
            return fail(why, "malformed address (expected [IPV6]:PORT)");
        host = s.substr(1, close - 1);
        port = s.substr(close + 2);
    } else if (const size_t colon = s.rfind(':'); colon != std::string_view::npos) {
        // Splits at the last colon; a host that still holds a colon is an unbracketed IPv6
        // address, where the port cannot be told apart.
        host = s.substr(0, colon);
        port = s.substr(colon + 1);
        if (host.find(':') != std::string_view::npos)
            return fail(why, "malformed address (an IPv6 address needs brackets: [ADDRESS]:PORT)");
    } else {
        // No colon at all: the whole text is the port, as in "listen:2323".
        port = s;
    }
    if (host.empty() && host_required) return fail(why, "needs HOST:PORT");
    if (host.empty()) host = "127.0.0.1";
    // The digit check comes first, so "2a" reads as not a number, while "0" or "99999" reach the
    // range message.
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)
        return fail(why, "port is not a number");
    const auto number = parse_number<uint16_t>(port, 1, 65535);
    if (!number) return fail(why, "port out of range");
    // The target is written only once every check has passed.
    t.host = std::string(host);
    t.port = *number;
    return true;
}

}  // namespace

// The forms are tried in order: exactly "stdio", then "fd:", "listen:" and "connect:". Anything
// else is taken unchecked as a device path, so "lisen:23" becomes a Device.
std::optional<LineTarget> line_target_parse(std::string_view text, std::string* why) {
    LineTarget t;
    if (text.empty()) {
        fail(why, "empty");
        return std::nullopt;
    }
    if (text == "stdio") {
        t.kind = LineTarget::Kind::Stdio;
    } else if (starts_with(text, "fd:")) {
        // The low bound 0 turns away a negative number, which from_chars would accept for int.
        const auto fd = parse_number<int>(text.substr(3), 0, INT_MAX);
        if (!fd) {
            fail(why, "not a descriptor number");
            return std::nullopt;
        }
        t.kind = LineTarget::Kind::Descriptor;
        t.fd = *fd;
    } else if (starts_with(text, "listen:")) {
        t.kind = LineTarget::Kind::Listen;
        if (!parse_host_port(text.substr(7), false, t, why)) return std::nullopt;
    } else if (starts_with(text, "connect:")) {
        t.kind = LineTarget::Kind::Connect;
        if (!parse_host_port(text.substr(8), true, t, why)) return std::nullopt;
    } else {
        t.kind = LineTarget::Kind::Device;
        t.path = std::string(text);
    }
    return t;
}

// A descriptor of -2 means the standard streams, and any other non-negative descriptor wins over
// com_port. Other negatives fall back to com_port unless it is 255: (1, -1) gives "/dev/ttyS1".
std::optional<LineTarget> line_target_default(uint8_t com_port, int descriptor) {
    LineTarget t;
    if (descriptor == -2) {  // the drop file says: the standard streams
        t.kind = LineTarget::Kind::Stdio;
        return t;
    }
    if (descriptor >= 0) {
        t.kind = LineTarget::Kind::Descriptor;
        t.fd = descriptor;
        return t;
    }
    if (com_port == 255) return std::nullopt;
    t.kind = LineTarget::Kind::Device;
    t.path = "/dev/ttyS" + std::to_string(com_port);
    return t;
}

std::string line_target_text(const LineTarget& t) {
    // Brackets go back around a host holding ':', so the text parses back to an equal target:
    // Listen on "::1" port 2323 gives "listen:[::1]:2323".
    const std::string host = t.host.find(':') != std::string::npos ? "[" + t.host + "]" : t.host;
    switch (t.kind) {
        case LineTarget::Kind::Device:
            return t.path;
        case LineTarget::Kind::Descriptor:
            return "fd:" + std::to_string(t.fd);
        case LineTarget::Kind::Stdio:
            return "stdio";
        case LineTarget::Kind::Listen:
            return "listen:" + host + ":" + std::to_string(t.port);
        case LineTarget::Kind::Connect:
            return "connect:" + host + ":" + std::to_string(t.port);
    }
    // Reached only for a value outside the enum.
    return {};
}

// Stdio matches any fd from 0 to 2, and a Descriptor matches its own number. Otherwise both must
// be character devices with the same st_rdev, so two paths or descriptors for one terminal match.
// Listen and Connect never do.
bool line_target_is_terminal_of(const LineTarget& target, int fd) {
    struct stat line_st, st;
    switch (target.kind) {
        case LineTarget::Kind::Stdio:
            return fd <= 2;
        case LineTarget::Kind::Descriptor:
            if (target.fd == fd) return true;
            if (fstat(target.fd, &line_st) != 0) return false;
            break;
        case LineTarget::Kind::Device:
            if (stat(target.path.c_str(), &line_st) != 0) return false;
            break;
        default:
            return false;
    }
    return S_ISCHR(line_st.st_mode) && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == line_st.st_rdev;
}

bool line_telnet_enabled(std::optional<std::string_view> setting, const LineTarget& target) {
    // An absent setting equals neither string, so it falls through to the automatic rule.
    if (setting == "on") return true;
    if (setting == "off") return false;
    return target.kind == LineTarget::Kind::Listen || target.kind == LineTarget::Kind::Connect;
}

}  // namespace porticora
