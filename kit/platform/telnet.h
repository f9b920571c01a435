// The telnet layer of a caller's connection: commands and subnegotiations
// taken out of the caller's bytes, CR LF and CR NUL folded to CR, 0xFF doubled
// on the way out, and option requests answered so that a plain telnet client
// works key by key against a door that echoes for itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace porticora {

class TelnetFilter {
public:
    static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;
    static constexpr uint8_t kSb = 250, kSe = 240;
    static constexpr uint8_t kOptEcho = 1, kOptSuppressGoAhead = 3;
    // Longest subnegotiation dropped before it is given up as endless.
    static constexpr size_t kMaxSubnegotiation = 1024;

    // Bytes from the caller: plain data is appended to `data`, answers owed
    // to the peer to `reply`. Input may be split anywhere between calls.
    void receive(std::string_view in, std::string& data, std::string& reply);

    // One byte for the caller, with 0xFF doubled.
    static void encode(uint8_t byte, std::string& out) {
        out.push_back(static_cast<char>(byte));
        if (byte == kIac) out.push_back(static_cast<char>(byte));
    }

    // The door's own offer: WILL ECHO, WILL SUPPRESS-GO-AHEAD.
    std::string offer();

private:
    enum class State : uint8_t { Data, Cr, Iac, Option, Sub, SubIac };

    void on_command(uint8_t byte, std::string& data);
    void on_option(uint8_t verb, uint8_t option, std::string& reply);
    static void send(std::string& reply, uint8_t verb, uint8_t option);
    static bool ours(uint8_t option) { return option == kOptEcho || option == kOptSuppressGoAhead; }

    State state_ = State::Data;
    uint8_t verb_ = 0;
    size_t sub_length_ = 0;
    // Options in force: ours_ the door performs, theirs_ the peer performs.
    std::array<bool, 256> ours_{}, theirs_{};
};

}  // namespace porticora
