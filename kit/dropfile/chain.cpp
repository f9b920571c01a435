// CHAIN.TXT: thirty lines; time left in seconds, "KB" for a local call, and the
// caller's alias, call sign and sex. Read at start-up and written back at exit.
#include "kit/dropfile/rules.h"

namespace porticora::dropfile {
namespace {

using namespace rules;

// Only the first character of the line's content is kept. An empty line leaves '\0', which
// write_sex turns back into an empty line.
void read_sex(std::string_view line) {
    std::string_view text = content_of(line);
    door_state.user_sex = text.empty() ? '\0' : text[0];
}
// A newline in user_sex is dropped like '\0', because writing it would split the line in two.
std::string write_sex() {
    // An empty sex stays an empty line: a lone line end would add a line.
    std::string s;
    if (door_state.user_sex != '\0' && door_state.user_sex != '\n') s.push_back(door_state.user_sex);
    s.push_back('\n');
    return s;
}

// The text is cut to 8 characters, the length of MM/DD/YY, the form the rule's holds_date check
// and text ask for.
void read_last_date(std::string_view line) {
    set_text(door_state.user_last_date, cut(line, 8));
}

// Only a move between local and remote counts as a change. Going from 2400 to 9600 bps does not
// count; going from 0 to 2400 does.
bool changed_local(const DoorState& as_read) {
    return (door_state.baud_rate == 0) != (as_read.baud_rate == 0);
}
std::string write_remote() {
    return door_state.baud_rate == 0 ? "0\n" : "1\n";
}

// Seconds become whole minutes by truncation, so 3599 reads as 59 minutes. A line that is not a
// number leaves minutes_left as it was.
void read_seconds(std::string_view line) {
    if (auto n = scan_number(line)) {
        door_state.minutes_left = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(n->value / 60)));
    }
}
// Seconds in 32 bits: a long time never comes out wrapped or negative.
std::string write_seconds() {
    // Written as four spaces, the seconds and ".00", so 45 minutes gives "    2700.00".
    return line_of("    %lld.00\n", static_cast<long long>(door_state.minutes_left) * 60);
}

// KB marks a call at the keyboard and reads as rate 0, the kit's local call. Anything else is read
// as a number.
void read_rate(std::string_view line) {
    if (content_of(line) == "KB") {
        door_state.baud_rate = 0;
        return;
    }
    read_number<&DoorState::baud_rate>(line);
}
// KB also meets the rule, so a local call's rate line is accepted, not only a number.
bool holds_rate(std::string_view line) {
    return content_of(line) == "KB" || holds_number(line);
}
// Rate 0 is written back as KB, so a local call survives the round trip.
std::string write_rate() {
    if (door_state.baud_rate == 0) return "KB\n";
    return line_of("%lld\n", door_state.baud_rate);
}

// The file counts ports from 1 and com_port counts from 0, so a 1 in the file reads as port 0.
void read_port(std::string_view line) {
    if (auto n = scan_number(line)) door_state.com_port = static_cast<uint8_t>(n->bits - 1);
}
std::string write_port() {
    return line_of("%lld\n", port_number(door_state.com_port));
}
// Compares only the port, so write_port's line counts as changed just when the door moved
// com_port.
bool changed_port(const DoorState& as_read) {
    return door_state.com_port != as_read.com_port;
}

// Rules follow the file's thirty lines in order. carried<k> lines take no DoorState field, and k
// is not the line's place: slot 2 sits at the 24th line. The remote flag on the 15th line is not
// read, since KB on the rate line already marks a local call, but it is written from baud_rate.
constexpr LineRule kLines[] = {
    number<&DoorState::user_number>(),                          // 1 record number
    straight_text<&DoorState::user_alias, 35>(),                // 2 alias
    straight_text<&DoorState::user_name, 35>(),                 // 3 name
    straight_text<&DoorState::user_call_sign, 12>(),            // 4 call sign
    carried<0>(),                                               // 5 age
    {255, read_sex, write_sex, changed<&DoorState::user_sex>},  // 6 sex
    carried<1>(),                                               // 7
    {255, read_last_date, write_text<&DoorState::user_last_date>, changed<&DoorState::user_last_date>, holds_date,
     "the date of the last call (MM/DD/YY)"},                                                   // 8
    number<&DoorState::screen_width>(),                                                         // 9
    number<&DoorState::screen_length>(),                                                        // 10
    needs(number<&DoorState::user_security>(), holds_number, "the security level (a number)"),  // 11
    number<&DoorState::chain_cosysop>(),                                                        // 12
    number<&DoorState::chain_sysop>(),                                                          // 13
    number<&DoorState::ansi>(),                                                                 // 14
    {255, read_nothing, write_remote, changed_local},                                           // 15 remote
    {255, read_seconds, write_seconds, changed<&DoorState::minutes_left>, holds_number,
     "the seconds left (a number)"},  // 16 seconds left
    carried<3>(),                     // 17
    carried<4>(),                     // 18
    carried<5>(),                     // 19
    {255, read_rate, write_rate, changed<&DoorState::baud_rate>, holds_rate,
     "the line rate (a number or KB)"},              // 20 rate or KB
    {255, read_port, write_port, changed_port},      // 21 port
    carried<6>(),                                    // 22
    straight_text<&DoorState::user_password, 15>(),  // 23 password
    carried<2>(),                                    // 24
    carried<7>(),                                    // 25
    carried<8>(),                                    // 26
    carried<9>(),                                    // 27
    carried<10>(),                                   // 28
    carried<11>(),                                   // 29
    carried<12>(),                                   // 30
};

}  // namespace

const TextFormat kChainFormat{"chain.txt", kDropChain, kLines, 30, true, nullptr};

}  // namespace porticora::dropfile
