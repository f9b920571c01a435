// Where the caller's line is, as the sysop names it in PORTICORA_LINE, and
// whether the telnet layer is on (PORTICORA_TELNET).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace porticora {

struct LineTarget {
    enum class Kind : uint8_t { Device, Descriptor, Stdio, Listen, Connect };
    Kind kind = Kind::Device;
    std::string path;  // Device
    int fd = -1;       // Descriptor
    std::string host;  // Listen, Connect (without brackets)
    uint16_t port = 0;
    bool operator==(const LineTarget&) const = default;
};

// The target named by the setting; none when it is malformed, and then why
// goes to *why when given ("port out of range").
std::optional<LineTarget> line_target_parse(std::string_view text, std::string* why = nullptr);

// The target written the way the setting names it ("listen:127.0.0.1:2323").
std::string line_target_text(const LineTarget& target);

// The target used when the setting is absent: the drop file's descriptor, or
// the serial device of com_port (0 = COM1 = /dev/ttyS0; 255 = none).
std::optional<LineTarget> line_target_default(uint8_t com_port, int descriptor);

// True when the target is the terminal (or the very descriptor) fd: the
// caller would then be on the sysop's own screen and keyboard.
bool line_target_is_terminal_of(const LineTarget& target, int fd);

// PORTICORA_TELNET: "on", "off", or anything else = auto, which is on for
// connections the door makes itself (listen:, connect:) and off for lines
// handed over by the BBS.
bool line_telnet_enabled(std::optional<std::string_view> setting, const LineTarget& target);

}  // namespace porticora
