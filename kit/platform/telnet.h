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
    static constexpr uint8_t kOptEcho = 1, kOptSuppressGoAhead = 3, kOptWindowSize = 31;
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
    // DO NAWS (RFC 1073): the client is asked for its window size, which it
    // sends now and on every change.
    std::string ask_window_size();
    // The window's rows as last told; 0 until then.
    uint16_t window_rows() const { return rows_; }

private:
    enum class State : uint8_t { Data, Cr, Iac, Option, Sub, SubIac };

    void on_command(uint8_t byte, std::string& data);
    void on_option(uint8_t verb, uint8_t option, std::string& reply);
    static void send(std::string& reply, uint8_t verb, uint8_t option);
    static bool ours(uint8_t option) { return option == kOptEcho || option == kOptSuppressGoAhead; }

    State state_ = State::Data;
    uint8_t verb_ = 0;
    size_t sub_length_ = 0;
    std::array<uint8_t, 5> sub_{};  // the option and four bytes of a NAWS report
    uint16_t rows_ = 0;
    void sub_byte(uint8_t b) {
        if (sub_length_ < sub_.size()) sub_[sub_length_] = b;
    }
    void sub_end();
    // Options in force: ours_ the door performs, theirs_ the peer performs.
    std::array<bool, 256> ours_{}, theirs_{};
};

}  // namespace porticora
