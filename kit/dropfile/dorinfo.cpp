// DORINFOn.DEF: twelve lines, the only drop file with the BBS's and the
// sysop's names. Read only; never written back.
#include <algorithm>

#include "kit/dropfile/rules.h"

namespace porticora::dropfile {
namespace {

using namespace rules;

// First name, one blank, last name. The blank is taken back when the last name
// is empty, so a BBS that puts a whole name on the first line gives that name
// exactly (a sysop must match the caller of the same name).
template <size_t N>
void set_first_name(char (&field)[N], std::string_view line, size_t width) {
    std::string text(line);
    capitalise(text);
    text.resize(std::min(text.size(), width));
    text.push_back(' ');
    set_text(field, text);
}
template <size_t N>
void append_last_name(char (&field)[N], std::string_view line, size_t width) {
    std::string text(line);
    capitalise(text);
    text.resize(std::min(text.size(), width));
    std::string whole(text_of(field));
    if (text.empty()) {
        if (!whole.empty() && whole.back() == ' ') whole.pop_back();
    } else {
        whole += text;
    }
    set_text(field, whole);
}

// Lines 11 and 12 convert as a whole: no number is 0.
template <auto Member>
void read_number_or_zero(std::string_view line) {
    using T = FieldOf<Member>;
    using U = std::make_unsigned_t<T>;
    auto n = scan_number(line);
    door_state.*Member = static_cast<T>(static_cast<U>(n ? n->bits : 0));
}

constexpr LineRule kLines[] = {
    {255,
     [](std::string_view line) {
         std::string text(line);
         const std::string_view written = content_of(line);
         set_text(door_state.bbs_name_as_written, written.substr(0, std::min(written.find('\0'), size_t{39})));
         capitalise(text);
         set_text(door_state.bbs_name, std::string_view(text).substr(0, 39));
     }},
    {255, [](std::string_view line) { set_first_name(door_state.sysop_name, line, 19); }},
    {255, [](std::string_view line) { append_last_name(door_state.sysop_name, line, 19); }},
    {255, [](std::string_view line) { door_state.com_port = port_character(line, 3); }},
    needs({255, read_number<&DoorState::baud_rate>}, holds_number, "the line rate (a number)"),
    {80, read_carry<1>},
    {255, [](std::string_view line) { set_first_name(door_state.user_name, line, 17); }},
    {255, [](std::string_view line) { append_last_name(door_state.user_name, line, 17); }},
    {255,
     [](std::string_view line) {
         std::string text(line);
         capitalise(text);
         set_text(door_state.user_location, std::string_view(text).substr(0, 25));
     }},
    {255, [](std::string_view line) { door_state.ansi = !line.empty() && line[0] == '0' ? 0 : 1; }},
    needs({255, read_number_or_zero<&DoorState::user_security>}, holds_number, "the security level (a number)"),
    needs({255, read_number_or_zero<&DoorState::minutes_left>}, holds_number, "the minutes left (a number)"),
};

}  // namespace

const TextFormat kDorinfoFormat{"DORINFO1.DEF", kDropDorinfo, kLines, 12, false, nullptr};

}  // namespace porticora::dropfile
