// Building blocks for the line tables of the text formats: each template turns
// a field of door_state into the read, write and "changed" functions of a line.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "kit/dropfile/formats.h"

namespace porticora::dropfile::rules {

template <auto Member>
using FieldOf = std::remove_reference_t<decltype(door_state.*Member)>;

// --- comparing a field with its value as read ---

template <size_t N>
bool same(const char (&a)[N], const char (&b)[N]) {
    return std::strncmp(a, b, N) == 0;
}
template <typename T>
bool same(const T& a, const T& b) {
    return a == b;
}

template <auto Member>
bool changed(const DoorState& as_read) {
    return !same(door_state.*Member, as_read.*Member);
}

// --- reading ---

// Number: the low bits that fit the field; no number leaves the field alone.
template <auto Member>
void read_number(std::string_view line) {
    using T = FieldOf<Member>;
    static_assert(std::is_integral_v<T>);
    if (auto n = scan_number(line)) {
        using U = std::make_unsigned_t<T>;
        door_state.*Member = static_cast<T>(static_cast<U>(n->bits));
    }
}

// Cut at Width, then capitalised.
template <auto Member, size_t Width>
void read_cut_capitalised(std::string_view line) {
    std::string text = cut(line, Width);
    capitalise(text);
    set_text(door_state.*Member, text);
}

// The line (its limit keeps it inside the field) capitalised, which drops one
// line end.
template <auto Member>
void read_straight_capitalised(std::string_view line) {
    std::string text(line);
    capitalise(text);
    set_text(door_state.*Member, text);
}

template <auto Member>
void read_truth(std::string_view line) {
    door_state.*Member = truth_value(line);
}

// A slot is a C string: a NUL inside the line ends its text, but the line end
// stays, so the slot is still one whole line when written back.
template <int Slot>
void read_carry(std::string_view line) {
    const size_t nul = line.find('\0');
    if (nul == std::string_view::npos) {
        set_text(door_state.carry_line[Slot], line);
        return;
    }
    std::string text(line.substr(0, nul));
    if (line.back() == '\n') text.push_back('\n');
    set_text(door_state.carry_line[Slot], text);
}

inline void read_nothing(std::string_view) {}

// --- writing ---

inline std::string line_of(const char* format, long long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

template <auto Member>
std::string write_decimal() {
    return line_of("%lld\n", static_cast<long long>(door_state.*Member));
}

template <auto Member>
std::string write_text() {
    std::string s(text_of(door_state.*Member));
    s += '\n';
    return s;
}

template <auto Member>
std::string write_truth() {
    return door_state.*Member ? "TRUE\n" : "FALSE\n";
}

template <int Slot>
std::string write_carry() {
    return std::string(text_of(door_state.carry_line[Slot]));
}

template <int Slot>
bool changed_carry(const DoorState& as_read) {
    return !same(door_state.carry_line[Slot], as_read.carry_line[Slot]);
}

// --- whole lines ---

template <auto Member>
constexpr LineRule number() {
    return {255, read_number<Member>, write_decimal<Member>, changed<Member>};
}
template <auto Member, size_t Width>
constexpr LineRule cut_text() {
    return {255, read_cut_capitalised<Member, Width>, write_text<Member>, changed<Member>};
}
template <auto Member, int Limit>
constexpr LineRule straight_text() {
    return {Limit, read_straight_capitalised<Member>, write_text<Member>, changed<Member>};
}
template <auto Member>
constexpr LineRule truth() {
    return {255, read_truth<Member>, write_truth<Member>, changed<Member>};
}
template <int Slot>
constexpr LineRule carried() {
    return {80, read_carry<Slot>, write_carry<Slot>, changed_carry<Slot>};
}
// A line read and dropped, in a format that is never written back.
constexpr LineRule unused() {
    return {255, read_nothing, nullptr, nullptr};
}

// The line as a rule that also insists on what the line holds.
constexpr LineRule needs(LineRule rule, HoldsFn holds, const char* what) {
    rule.holds = holds;
    rule.what = what;
    return rule;
}

// The node number a line gives, for the log and the status line.
inline void read_node(std::string_view line) {
    if (auto n = scan_number(line); n && n->value >= 0 && n->value <= 65535)
        door_state.node_number = static_cast<uint16_t>(n->value);
}

// The port as written back: COM1 is 1, no port (255) is 0.
inline int port_number(uint8_t port) {
    return port == 255 ? 0 : port + 1;
}

}  // namespace porticora::dropfile::rules
