// DOOR.SYS in its two forms: the long one that starts with the port (COM1:) and
// the five-line one that starts with the caller's name. Read and written back
// in the form it was read in.
#include <algorithm>

#include "kit/dropfile/rules.h"

namespace porticora::dropfile {
namespace {

using namespace rules;

bool changed_port_or_local(const DoorState& as_read) {
    return door_state.com_port != as_read.com_port || (door_state.baud_rate == 0) != (as_read.baud_rate == 0);
}

// --- long form ---

void read_long_port(std::string_view line) {
    door_state.com_port = port_character(line, 3);
}
std::string write_long_port() {
    if (door_state.baud_rate == 0) return "COM0:\n";
    return line_of("COM%lld:\n", port_number(door_state.com_port));
}

void read_long_rate(std::string_view line) {
    if (door_state.com_port == 255) {
        door_state.baud_rate = 0;
        return;
    }
    read_number<&DoorState::baud_rate>(line);
}

// Dates hold 8 characters. A date with a four-digit year (MM/DD/YYYY) keeps the
// year's last two digits, so it stays the same date; anything else longer is cut.
template <auto Member>
void read_date(std::string_view line) {
    std::string text(content_of(line));
    const bool long_year = text.size() == 10 && text[2] == '/' && text[5] == '/';
    if (long_year) text.erase(6, 2);
    text.resize(std::min<size_t>(text.size(), 8));
    capitalise(text);
    set_text(door_state.*Member, text);
}

void read_graphics(std::string_view line) {
    door_state.ansi = !line.empty() && line[0] == 'G' ? 1 : 0;
}
std::string write_graphics() {
    return door_state.ansi ? "G\n" : "M\n";
}

template <auto Member>
constexpr LineRule date(const char* what) {
    return {255, read_date<Member>, write_text<Member>, changed<Member>, holds_date, what};
}

// Line 4, kept as it was, names the node.
void read_node_line(std::string_view line) {
    read_carry<2>(line);
    read_node(line);
}

// Lines 27 to 31 are, in the files BBSes write, the default protocol, uploads,
// downloads, kilobytes downloaded today and the daily limit. The protocol is
// carried so that the counts come from their own lines.
constexpr LineRule kLong[] = {
    {255, read_long_port, write_long_port, changed_port_or_local},                                       // 1 COMn:
    carried<0>(),                                                                                        // 2
    carried<1>(),                                                                                        // 3
    {80, read_node_line, write_carry<2>, changed_carry<2>, holds_node, "the node number (0 to 65535)"},  // 4 node
    {255, read_long_rate, [] { return line_of("%lld\n", door_state.baud_rate); }, changed<&DoorState::baud_rate>,
     holds_number, "the line rate (a number)"},                                                 // 5 rate
    carried<3>(),                                                                               // 6
    carried<4>(),                                                                               // 7
    carried<5>(),                                                                               // 8
    carried<6>(),                                                                               // 9
    cut_text<&DoorState::user_name, 35>(),                                                      // 10
    cut_text<&DoorState::user_location, 25>(),                                                  // 11
    cut_text<&DoorState::user_home_phone, 12>(),                                                // 12
    cut_text<&DoorState::user_data_phone, 12>(),                                                // 13
    cut_text<&DoorState::user_password, 15>(),                                                  // 14
    needs(number<&DoorState::user_security>(), holds_number, "the security level (a number)"),  // 15
    number<&DoorState::user_times_on>(),                                                        // 16
    date<&DoorState::user_last_date>("the date of the last call (MM/DD/YY)"),                   // 17
    carried<7>(),                                                                               // 18 seconds left
    needs(number<&DoorState::minutes_left>(), holds_number, "the minutes left (a number)"),     // 19
    {255, read_graphics, write_graphics, changed<&DoorState::ansi>},                            // 20
    number<&DoorState::screen_length>(),                                                        // 21
    carried<8>(),                                                                               // 22
    carried<9>(),                                                                               // 23
    carried<10>(),                                                                              // 24
    date<&DoorState::user_sub_date>("the subscription date (MM/DD/YY)"),                        // 25
    number<&DoorState::user_number>(),                                                          // 26
    carried<11>(),                                                                              // 27 protocol
    number<&DoorState::user_uploads>(),                                                         // 28
    number<&DoorState::user_downloads>(),                                                       // 29
    number<&DoorState::user_today_kb>(),                                                        // 30
};

// --- short form ---

void read_short_port(std::string_view line) {
    door_state.com_port = port_character(line, 0);
}
std::string write_short_port() {
    if (door_state.baud_rate == 0) return "-1\n";
    return line_of("%lld\n", port_number(door_state.com_port));
}

constexpr LineRule kShort[] = {
    cut_text<&DoorState::user_name, 35>(),                            // 1
    {255, read_short_port, write_short_port, changed_port_or_local},  // 2
    {255, read_long_rate, [] { return line_of("%lld\n", door_state.baud_rate); }, changed<&DoorState::baud_rate>,
     holds_number, "the line rate (a number)"},                                              // 3
    needs(number<&DoorState::minutes_left>(), holds_number, "the minutes left (a number)"),  // 4
    {255, read_graphics, write_graphics, changed<&DoorState::ansi>},                         // 5
};

}  // namespace

bool doorsys_is_long(std::string_view first_line) {
    std::string_view text = content_of(first_line);
    if (text.size() < 4 || text.substr(0, 3) != "COM") return false;
    if (text.size() >= 5 && text[4] == ':') return true;
    // Some BBSes leave the colon out: a line that is just COM and its digit.
    return text.size() == 4 && text[3] >= '0' && text[3] <= '9';
}

const TextFormat kDoorSysLongFormat{"door.sys", kDropDoorSysLong, kLong, 29, true, nullptr};
const TextFormat kDoorSysShortFormat{"door.sys", kDropDoorSysShort, kShort, 5, true, nullptr};

}  // namespace porticora::dropfile
