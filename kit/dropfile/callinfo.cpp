// CALLINFO.BBS: the kit reads its first 31 lines and never writes it back.
#include "kit/dropfile/rules.h"

namespace porticora::dropfile {
namespace {

using namespace rules;

constexpr LineRule kLines[] = {
    {255, read_cut_capitalised<&DoorState::user_name, 35>},                                           // 1
    unused(),                                                                                         // 2 rate code
    {255, read_cut_capitalised<&DoorState::user_location, 25>},                                       // 3
    {255, read_number<&DoorState::user_security>},                                                    // 4
    {255, read_number<&DoorState::minutes_left>},                                                     // 5
    {255, [](std::string_view line) { door_state.ansi = !line.empty() && line[0] == 'M' ? 0 : 1; }},  // 6
    {255, read_cut_capitalised<&DoorState::user_password, 15>},                                       // 7
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),                                                      // 8-16
    {255, read_cut_capitalised<&DoorState::user_home_phone, 12>},  // 17
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),                                       // 18-22
    {255, read_number<&DoorState::screen_length>},  // 23
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),                                                                             // 24-28
    {255, [](std::string_view line) { door_state.com_port = port_character(line, 3); }},  // 29 COMn
    unused(),                                                                             // 30
    {255, read_number<&DoorState::baud_rate>},                                            // 31
};
static_assert(std::size(kLines) == 31);

}  // namespace

const TextFormat kCallinfoFormat{"callinfo.bbs", kDropCallinfo, kLines, 31, false, nullptr};

}  // namespace porticora::dropfile
