// Telnet command removal and option answers (RFC 854/855, and RFC 1143's rule
// that a request for the state already in force gets no answer, so no loops).
#include "kit/platform/telnet.h"

namespace porticora {

void TelnetFilter::send(std::string& reply, uint8_t verb, uint8_t option) {
    reply.push_back(static_cast<char>(kIac));
    reply.push_back(static_cast<char>(verb));
    reply.push_back(static_cast<char>(option));
}

std::string TelnetFilter::offer() {
    std::string out;
    for (uint8_t opt : {kOptEcho, kOptSuppressGoAhead}) {
        ours_[opt] = true;
        send(out, kWill, opt);
    }
    return out;
}

std::string TelnetFilter::ask_window_size() {
    std::string out;
    theirs_[kOptWindowSize] = true;
    send(out, kDo, kOptWindowSize);
    return out;
}

// IAC SB NAWS width(2) height(2) IAC SE, both big-endian; 0 means unknown.
void TelnetFilter::sub_end() {
    if (sub_length_ == sub_.size() && sub_[0] == kOptWindowSize && theirs_[kOptWindowSize]) {
        const auto rows = static_cast<uint16_t>(sub_[3] << 8 | sub_[4]);
        if (rows != 0) rows_ = rows;
    }
}

void TelnetFilter::on_option(uint8_t verb, uint8_t option, std::string& reply) {
    switch (verb) {
        case kDo:  // the peer asks the door to perform an option
            if (!ours(option)) {
                send(reply, kWont, option);
            } else if (!ours_[option]) {
                ours_[option] = true;
                send(reply, kWill, option);
            }
            break;
        case kDont:
            if (ours_[option]) {
                ours_[option] = false;
                send(reply, kWont, option);
            }
            break;
        case kWill:  // the peer offers to perform one; only go-ahead suppression is welcome
            if (option != kOptSuppressGoAhead && !(option == kOptWindowSize && theirs_[option])) {
                send(reply, kDont, option);
            } else if (!theirs_[option]) {
                theirs_[option] = true;
                send(reply, kDo, option);
            }
            break;
        case kWont:
            if (theirs_[option]) {
                theirs_[option] = false;
                send(reply, kDont, option);
            }
            break;
        default:
            break;
    }
}

// The byte after IAC.
void TelnetFilter::on_command(uint8_t b, std::string& data) {
    if (b == kIac) {
        data.push_back(static_cast<char>(b));
        state_ = State::Data;
    } else if (b >= kWill) {
        verb_ = b;
        state_ = State::Option;
    } else if (b == kSb) {
        sub_length_ = 0;
        state_ = State::Sub;
    } else {
        state_ = State::Data;  // NOP, GA, AYT, ...: dropped
    }
}

void TelnetFilter::receive(std::string_view in, std::string& data, std::string& reply) {
    for (char c : in) {
        const auto b = static_cast<uint8_t>(c);
        switch (state_) {
            case State::Cr:
                state_ = State::Data;
                if (b == '\n' || b == '\0') break;
                [[fallthrough]];
            case State::Data:
                if (b == kIac) {
                    state_ = State::Iac;
                } else {
                    data.push_back(static_cast<char>(b));
                    if (b == '\r') state_ = State::Cr;
                }
                break;
            case State::Iac:
                on_command(b, data);
                break;
            case State::Option:
                on_option(verb_, b, reply);
                state_ = State::Data;
                break;
            case State::Sub:
                if (b == kIac) {
                    state_ = State::SubIac;
                } else if (sub_byte(b), ++sub_length_ > kMaxSubnegotiation) {
                    state_ = State::Data;  // endless: give up on it, later bytes are data again
                }
                break;
            case State::SubIac:
                if (b == kIac) {  // an escaped 0xFF inside the subnegotiation
                    sub_byte(b);
                    state_ = ++sub_length_ > kMaxSubnegotiation ? State::Data : State::Sub;
                } else if (b == kSe) {
                    sub_end();
                    state_ = State::Data;
                } else {
                    on_command(b, data);  // a command inside an unterminated subnegotiation ends it
                }
                break;
        }
    }
}

}  // namespace porticora
