// PORTICORA_LINE and PORTICORA_TELNET.
#include "kit/platform/line_target.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace porticora {
namespace {

using K = LineTarget::Kind;

// Fields that a kind does not use keep their defaults (no path, fd -1, no host, port 0), so
// comparing with the parsed target also checks that they stay unset.
LineTarget make(K kind, std::string path = {}, int fd = -1, std::string host = {}, uint16_t port = 0) {
    LineTarget t;
    t.kind = kind, t.path = std::move(path), t.fd = fd, t.host = std::move(host), t.port = port;
    return t;
}

TEST(LineTarget, Parse) {
    const std::pair<const char*, LineTarget> good[] = {
        {"stdio", make(K::Stdio)},
        {"fd:0", make(K::Descriptor, {}, 0)},
        {"fd:17", make(K::Descriptor, {}, 17)},
        {"/dev/ttyUSB0", make(K::Device, "/dev/ttyUSB0")},
        {"/dev/pts/4", make(K::Device, "/dev/pts/4")},
        {"listen:2323", make(K::Listen, {}, -1, "127.0.0.1", 2323)},
        {"listen:0.0.0.0:23", make(K::Listen, {}, -1, "0.0.0.0", 23)},
        {"listen:[::1]:2323", make(K::Listen, {}, -1, "::1", 2323)},
        {"listen::2323", make(K::Listen, {}, -1, "127.0.0.1", 2323)},
        {"connect:bbs.example:6000", make(K::Connect, {}, -1, "bbs.example", 6000)},
        {"connect:[fe80::1]:65535", make(K::Connect, {}, -1, "fe80::1", 65535)},
    };
    for (auto& [text, want] : good) EXPECT_EQ(line_target_parse(text), want) << text;
    // Rejected: an empty setting, a missing, negative or non-numeric descriptor, trailing junk, a
    // descriptor too big for an int, ports 0 and 65536, a missing port, an IPv6 address without
    // proper brackets, and connect without a host or with a non-numeric port.
    for (const char* bad : {"", "fd:", "fd:-1", "fd:x", "fd:3x", "fd:99999999999", "listen:", "listen:0",
                            "listen:65536", "listen:host:", "listen:::1:23", "listen:[::1]", "listen:[::1]23",
                            "connect:2323", "connect::2323", "connect:host:port"})
        EXPECT_FALSE(line_target_parse(bad)) << bad;
}

TEST(LineTarget, SaysWhyASettingIsMalformedAndWritesTargetsBack) {
    const std::pair<const char*, const char*> bad[] = {
        {"", "empty"},
        {"fd:-1", "not a descriptor number"},
        {"fd:99999999999", "not a descriptor number"},
        {"listen:0", "port out of range"},
        {"listen:65536", "port out of range"},
        {"listen:host:", "port is not a number"},
        {"listen:[::1]23", "malformed address (expected [IPV6]:PORT)"},
        {"listen:::1:23", "malformed address (an IPv6 address needs brackets: [ADDRESS]:PORT)"},
        {"connect:2323", "needs HOST:PORT"},
        {"connect:host:port", "port is not a number"},
    };
    for (auto& [text, reason] : bad) {
        std::string why;
        // The second argument receives the reason on failure, the text shown to the sysop.
        EXPECT_FALSE(line_target_parse(text, &why)) << text;
        EXPECT_EQ(why, reason) << text;
    }
    // Canonical texts come back unchanged through a parse followed by line_target_text.
    for (const char* text :
         {"stdio", "fd:3", "/dev/ttyS1", "listen:127.0.0.1:2323", "listen:[::1]:23", "connect:bbs.example:6000"})
        EXPECT_EQ(line_target_text(*line_target_parse(text)), text);
}

TEST(LineTarget, DefaultFromTheDropFile) {
    // Port number n names /dev/ttyS<n>, a descriptor of 0 or more takes precedence over the port,
    // and port 255 yields no target at all.
    EXPECT_EQ(line_target_default(0, -1), make(K::Device, "/dev/ttyS0"));
    EXPECT_EQ(line_target_default(3, -1), make(K::Device, "/dev/ttyS3"));
    EXPECT_EQ(line_target_default(0, 7), make(K::Descriptor, {}, 7));  // a DOOR32.SYS handle wins
    EXPECT_FALSE(line_target_default(255, -1));                        // no port at all
}

TEST(LineTarget, KnowsWhenItIsTheSysopsTerminal) {
    int m, s, other_m, other_s;
    char name[128];
    ASSERT_EQ(openpty(&m, &s, name, nullptr, nullptr), 0);
    ASSERT_EQ(openpty(&other_m, &other_s, nullptr, nullptr, nullptr), 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // A device target matches by the terminal its path names, a descriptor target by the terminal
    // it refers to, so a dup of s still matches. A stdio target matches descriptors 0 and 1 but
    // not the pty, and a listen target matches nothing.
    EXPECT_TRUE(line_target_is_terminal_of(make(K::Device, name), s));
    EXPECT_FALSE(line_target_is_terminal_of(make(K::Device, name), other_s));
    EXPECT_FALSE(line_target_is_terminal_of(make(K::Device, "/nonexistent"), s));
    EXPECT_TRUE(line_target_is_terminal_of(make(K::Descriptor, {}, s), s));
    EXPECT_TRUE(line_target_is_terminal_of(make(K::Descriptor, {}, dup(s)), s));  // another handle, same terminal
    EXPECT_FALSE(line_target_is_terminal_of(make(K::Descriptor, {}, other_s), s));
    EXPECT_FALSE(line_target_is_terminal_of(make(K::Descriptor, {}, p[0]), p[1]));  // pipes are no terminal
    EXPECT_TRUE(line_target_is_terminal_of(make(K::Stdio), 0));
    EXPECT_TRUE(line_target_is_terminal_of(make(K::Stdio), 1));
    EXPECT_FALSE(line_target_is_terminal_of(make(K::Stdio), s));
    EXPECT_FALSE(line_target_is_terminal_of(make(K::Listen, {}, -1, "127.0.0.1", 23), s));
    for (int fd : {m, s, other_m, other_s, p[0], p[1]}) close(fd);
}

TEST(LineTarget, TelnetSetting) {
    struct Case {
        std::optional<std::string_view> setting;
        K kind;
        bool want;
    };
    // Unset and "auto" turn telnet on only for listen and connect targets; "on" and "off" force it
    // either way; an unknown value such as "bogus" behaves like auto.
    const Case table[] = {
        {std::nullopt, K::Listen, true}, {std::nullopt, K::Connect, true}, {std::nullopt, K::Descriptor, false},
        {std::nullopt, K::Stdio, false}, {std::nullopt, K::Device, false}, {"auto", K::Listen, true},
        {"auto", K::Descriptor, false},  {"on", K::Descriptor, true},      {"on", K::Stdio, true},
        {"off", K::Listen, false},       {"bogus", K::Connect, true},      {"bogus", K::Descriptor, false},
    };
    for (const Case& c : table)
        EXPECT_EQ(line_telnet_enabled(c.setting, make(c.kind)), c.want)
            << c.setting.value_or("(unset)") << " " << int(c.kind);
}

}  // namespace
}  // namespace porticora
