// DOOR32.SYS: eleven lines naming the caller and the connection the BBS hands
// over (an open socket or serial handle). Tried after every older file; never
// written back.
#include <iterator>

#include "kit/dropfile/rules.h"
#include "kit/platform/services.h"

namespace porticora::dropfile {
namespace {

using namespace rules;

// What lines 1 to 3 say, until the last line has been read.
struct Connection {
    int64_t comm_type = 0;
    int64_t handle = -1;
    int64_t rate = 0;
} connection;

void read_comm_type(std::string_view line) {
    auto n = scan_number(line);
    connection = Connection{};
    connection.comm_type = n ? n->value : 0;
}
void read_handle(std::string_view line) {
    auto n = scan_number(line);
    connection.handle = n && n->value >= 0 && n->value <= INT32_MAX ? n->value : -1;
}
void read_rate(std::string_view line) {
    auto n = scan_number(line);
    connection.rate = n ? n->value : 0;
}

void read_emulation(std::string_view line) {
    auto n = scan_number(line);
    if (!n) return;
    switch (n->value) {
        case 0:
            door_state.ansi = 0, door_state.avatar = 0;
            break;
        case 1:
            door_state.ansi = 1, door_state.avatar = 0;
            break;
        case 2:
            door_state.ansi = 1, door_state.avatar = 1;
            break;  // AVATAR
        case 3:     // RIP
        case 4:
            door_state.ansi = 1, door_state.avatar = 0;
            break;  // MaxGraphics
        default:
            break;
    }
}

bool accepted_rate(int64_t rate) {
    switch (rate) {
        case 300:
        case 600:
        case 1200:
        case 2400:
        case 4800:
        case 9600:
        case 19200:
        case 38400:
            return true;
        default:
            return false;
    }
}

void finish() {
    const bool socket_for_local = connection.comm_type == 0 && connection.handle >= 0 &&
                                  host().is_open_socket(static_cast<int>(connection.handle));
    // Comm type 0 names no line, but a sysop who set PORTICORA_LINE has said
    // where the caller is (standard I/O doors are written up as type 0).
    auto configured = host().env("PORTICORA_LINE");
    const bool line_configured = configured && !configured->empty();
    door_state.com_port = 255;  // the handle, not a COM port, is the line
    if (connection.comm_type == 1 || connection.comm_type == 2 || socket_for_local) {
        door_state.line_descriptor = static_cast<int32_t>(connection.handle);
    } else if (connection.comm_type == 0 && line_configured) {
        door_state.line_descriptor = -1;
    } else {
        door_state.line_descriptor = -1;
        door_state.baud_rate = 0;
        return;
    }
    // A socket has no rate: a rate the kit does not take is the fastest it does.
    door_state.baud_rate = static_cast<uint16_t>(accepted_rate(connection.rate) ? connection.rate : 38400);
}

constexpr LineRule kLines[] = {
    {255, read_comm_type},                                              // 1 0 local, 1 serial, 2 telnet
    {255, read_handle},                                                 // 2 handle
    needs({255, read_rate}, holds_number, "the line rate (a number)"),  // 3 rate
    unused(),                                                           // 4 BBS software
    {255, read_number<&DoorState::user_number>},                        // 5 record number
    {255, read_cut_capitalised<&DoorState::user_name, 35>},             // 6 real name
    {255, read_cut_capitalised<&DoorState::user_alias, 35>},            // 7 alias
    needs({255, read_number<&DoorState::user_security>}, holds_number, "the security level (a number)"),  // 8
    needs({255, read_number<&DoorState::minutes_left>}, holds_number, "the minutes left (a number)"),     // 9
    {255, read_emulation},                                                                                // 10
    needs({255, read_node}, holds_node, "the node number (0 to 65535)"),                                  // 11 node
};
static_assert(std::size(kLines) == 11);

}  // namespace

const TextFormat kDoor32Format{"door32.sys", kDropDoor32, kLines, 11, false, finish};

}  // namespace porticora::dropfile
