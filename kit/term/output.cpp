// The output path to the caller and the local screen: send bytes, strings,
// formatted text, character runs and clear-to-end-of-line.
#include "kit/term/output.h"

#include <cstdio>
#include <cstring>

#include "kit/platform/services.h"
#include "kit/term/charset.h"

using porticora::console;

namespace {

// One formatting buffer for the whole kit: 254 characters and the NUL.
char format_buffer[255];

}  // namespace

void door_send_bytes(const char* data, int16_t length, uint8_t local_echo) {
    door_ensure_started();
    door_kernel();
    if (data != nullptr && !charset_passthrough()) {
        if (local_echo)
            for (int16_t i = 0; i < length; ++i) console().putch(static_cast<uint8_t>(data[i]));
        if (door_state.baud_rate != 0 && length > 0)
            charset_put_text(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length));
    } else if (data != nullptr) {
        const bool remote = door_state.baud_rate != 0;
        for (int16_t i = 0; i < length; ++i) {
            const auto byte = static_cast<uint8_t>(data[i]);
            if (local_echo) console().putch(byte);
            if (remote) porticora::line().put(byte);
        }
    }
    door_kernel();
}

void door_send_string(const char* text) {
    if (text == nullptr) text = "";
    size_t left = std::strlen(text);
    // Lengths travel as 16-bit signed counts; a longer text goes in pieces.
    do {
        const size_t piece = left > 0x7FFF ? 0x7FFF : left;
        door_send_bytes(text, static_cast<int16_t>(piece), 1);
        text += piece;
        left -= piece;
    } while (left > 0);
}

void door_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // An expansion beyond 254 characters is cut there; the buffer is never overrun.
    std::vsnprintf(format_buffer, sizeof format_buffer, format, args);
    va_end(args);
    door_send_string(format_buffer);
}

void door_repeat_char(uint8_t ch, uint8_t count) {
    door_ensure_started();
    char repeat[256];
    std::memset(repeat, ch, count);
    repeat[count] = '\0';
    // Drawn locally as a string, so a NUL character draws nothing.
    console().cputs(std::string_view(repeat, std::strlen(repeat)));
    // A character the caller's character set changes goes out as its run.
    if (door_state.avatar && charset_byte_unchanged(ch)) {
        const char avt[3] = {avatar::kRepeat, static_cast<char>(ch), static_cast<char>(count)};
        door_send_control(avt, 3);
    } else {
        door_send_bytes(repeat, count, 0);
    }
}

void door_clear_to_eol() {
    door_ensure_started();
    int n = kScreenCols - console().wherex();
    if (n < 0) n = 0;
    char buffer[161];
    std::memset(buffer, ' ', static_cast<size_t>(n));
    std::memset(buffer + n, '\b', static_cast<size_t>(n));
    buffer[2 * n] = '\0';
    console().cputs(std::string_view(buffer, static_cast<size_t>(2 * n)));
    if (door_state.avatar) {
        const char avt[2] = {avatar::kLead, avatar::kClearToEol};
        door_send_control(avt, 2);
    } else if (door_state.ansi) {
        door_send_control(ansi::kClearToEol, sizeof ansi::kClearToEol - 1);
    } else {
        door_send_bytes(buffer, static_cast<int16_t>(2 * n), 0);
    }
}

void door_flush_output() {
    door_ensure_started();
    if (door_state.baud_rate != 0) porticora::line().flush();
}
