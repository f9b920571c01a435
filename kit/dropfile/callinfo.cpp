// CALLINFO.BBS: the kit reads its first 31 lines and never writes it back.
#include "kit/dropfile/rules.h"

namespace porticora::dropfile {
namespace {

using namespace rules;

// Only a line starting with 'M', as in MONO, turns ANSI off. COLOR, an empty line or anything else
// turns it on.
void read_graphics(std::string_view line) {
    door_state.ansi = !line.empty() && line[0] == 'M' ? 0 : 1;
}
// The line goes to port_character with offset 3, the place of n in COMn.
void read_port(std::string_view line) {
    door_state.com_port = port_character(line, 3);
}

// One rule per line, in file order, so an entry's place is the line it reads. unused() entries
// skip their line. The needs() entries pair the security level, the minutes left and the line rate
// with holds_number and a text naming what the line must hold. The name, location, password and
// phone are cut to their field's length: 35, 25, 15 and 12.
constexpr LineRule kLines[] = {
    {255, read_cut_capitalised<&DoorState::user_name, 35>},                                               // 1 name
    unused(),                                                                                             // 2 rate code
    {255, read_cut_capitalised<&DoorState::user_location, 25>},                                           // 3 location
    needs({255, read_number<&DoorState::user_security>}, holds_number, "the security level (a number)"),  // 4
    needs({255, read_number<&DoorState::minutes_left>}, holds_number, "the minutes left (a number)"),     // 5
    {255, read_graphics},                                                                        // 6 COLOR or MONO
    {255, read_cut_capitalised<&DoorState::user_password, 15>},                                  // 7 password
    unused(),                                                                                    // 8
    unused(),                                                                                    // 9
    unused(),                                                                                    // 10
    unused(),                                                                                    // 11
    unused(),                                                                                    // 12
    unused(),                                                                                    // 13
    unused(),                                                                                    // 14
    unused(),                                                                                    // 15
    unused(),                                                                                    // 16
    {255, read_cut_capitalised<&DoorState::user_home_phone, 12>},                                // 17 home telephone
    unused(),                                                                                    // 18
    unused(),                                                                                    // 19
    unused(),                                                                                    // 20
    unused(),                                                                                    // 21
    unused(),                                                                                    // 22
    {255, read_number<&DoorState::screen_length>},                                               // 23 screen length
    unused(),                                                                                    // 24
    unused(),                                                                                    // 25
    unused(),                                                                                    // 26
    unused(),                                                                                    // 27
    unused(),                                                                                    // 28
    {255, read_port},                                                                            // 29 COMn
    unused(),                                                                                    // 30
    needs({255, read_number<&DoorState::baud_rate>}, holds_number, "the line rate (a number)"),  // 31
    // The longer form BBSes write goes on: the connection, the time of the
    // call, then the node. A shorter file simply has no node.
    unused(),          // 32
    unused(),          // 33 connection
    unused(),          // 34 date and time
    {255, read_node},  // 35 node
};
// The table must stay at 35 entries so that the node rule stays on the 35th line of the longer
// form, after the three lines that are skipped.
static_assert(std::size(kLines) == 35);

}  // namespace

// The table has 35 rules but the format is given 31, the lines the shorter form holds, so a file
// that ends after the line rate is read without a node.
const TextFormat kCallinfoFormat{"callinfo.bbs", kDropCallinfo, kLines, 31, false, nullptr};

}  // namespace porticora::dropfile
