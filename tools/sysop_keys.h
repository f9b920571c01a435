// The attach program's keyboard: bytes from the sysop's terminal (xterm,
// VT220, the Linux console, tmux, screen) decoded into keys, which the
// platform's key map turns into PC key codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/platform/keymap.h"

namespace porticora::attach {

class TermKeyDecoder {
public:
    // Decodes bytes; keys complete so far are appended to out. A lone Esc,
    // or an Alt prefix whose key has not come yet, stays pending.
    void feed(const char* data, size_t size, std::vector<TermKey>& out);
    // No more bytes came within the escape delay: what is pending is
    // whatever it is on its own (a lone Esc is Esc).
    void timeout(std::vector<TermKey>& out);
    bool pending() const { return state_ != State::Ground || utf8_left_ > 0; }

private:
    enum class State : uint8_t { Ground, Escape, Csi, Ss3, LinuxF };
    void byte(uint8_t b, std::vector<TermKey>& out);
    void ground(uint8_t b, bool alt, std::vector<TermKey>& out);
    void csi_final(uint8_t final, std::vector<TermKey>& out);
    void reset();

    State state_ = State::Ground;
    std::string params_;  // CSI parameter bytes, bounded
    bool params_overflow_ = false;
    bool alt_ = false;   // ESC ESC [ ...: the key came with Alt
    char32_t utf8_ = 0;  // a multi-byte character being collected
    int utf8_left_ = 0;
    bool utf8_alt_ = false;
};

// PC codes for keys, skipping keys the PC keyboard does not have.
std::vector<uint16_t> keys_to_pc(const std::vector<TermKey>& keys);

}  // namespace porticora::attach
