// SFDOORS.DAT: thirty-two lines with truth values written TRUE and FALSE, and
// the only text file that gives the [SN] flag. Read and written back.
#include "kit/dropfile/rules.h"

namespace porticora::dropfile {
namespace {

using namespace rules;

// Reads the port line from its first character: a line of "2" stores 1 and one of "0" stores 255
// ('0' minus '1' as one byte), the same as a line too short to name any port.
void read_port(std::string_view line) {
    door_state.com_port = port_character(line, 0);
}
// Undoes read_port through port_number: a stored 1 is written as "2" and 255 (no port) as "0", so
// a port line that was read comes back as it was; the writer adds the line end in the file's own
// style.
std::string write_port() {
    return line_of("%lld\n", port_number(door_state.com_port));
}

constexpr LineRule kLines[] = {
    number<&DoorState::user_number>(),                                                          // 1
    cut_text<&DoorState::user_name, 35>(),                                                      // 2
    cut_text<&DoorState::user_password, 15>(),                                                  // 3
    carried<0>(),                                                                               // 4
    needs(number<&DoorState::baud_rate>(), holds_number, "the line rate (a number)"),           // 5
    {255, read_port, write_port, changed<&DoorState::com_port>},                                // 6
    needs(number<&DoorState::minutes_left>(), holds_number, "the minutes left (a number)"),     // 7
    carried<13>(),                                                                              // 8
    carried<14>(),                                                                              // 9
    truth<&DoorState::ansi>(),                                                                  // 10
    needs(number<&DoorState::user_security>(), holds_number, "the security level (a number)"),  // 11
    number<&DoorState::user_uploads>(),                                                         // 12
    number<&DoorState::user_downloads>(),                                                       // 13
    carried<1>(),                                                                               // 14
    carried<2>(),                                                                               // 15
    carried<3>(),                                                                               // 16
    truth<&DoorState::sn_flag>(),                                                               // 17
    carried<4>(),                                                                               // 18
    carried<5>(),                                                                               // 19
    carried<6>(),                                                                               // 20
    truth<&DoorState::ext_flag_a>(),                                                            // 21
    carried<7>(),                                                                               // 22
    carried<8>(),                                                                               // 23
    carried<9>(),                                                                               // 24
    carried<10>(),                                                                              // 25
    carried<11>(),                                                                              // 26
    carried<12>(),                                                                              // 27
    number<&DoorState::user_today_kb>(),                                                        // 28
    number<&DoorState::user_upload_kb>(),                                                       // 29
    number<&DoorState::user_download_kb>(),                                                     // 30
    cut_text<&DoorState::user_home_phone, 12>(),                                                // 31
    cut_text<&DoorState::user_location, 25>(),                                                  // 32
};

}  // namespace

// All 32 lines are required: a shorter file is incomplete and refused at start-up. Marked
// rewritten, it is written back at exit, and "sfdoors.dat" is the name used when no drop file name
// was recorded.
const TextFormat kSfdoorsFormat{"sfdoors.dat", kDropSfdoors, kLines, 32, true, nullptr};

}  // namespace porticora::dropfile
