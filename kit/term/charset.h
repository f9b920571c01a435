// The caller's character set. The door and its display files speak CP437; a
// caller on a UTF-8 or plain ASCII terminal gets every text byte translated on
// its way to the line, and the caller's keys are put back into CP437. Escape
// sequences, control codes and command parameters are never translated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/core/door.h"

// Text goes through unchanged (a CP437 caller, or no caller at all).
inline bool charset_passthrough() {
    return door_state.caller_charset == kCharsetCp437 || door_state.caller_charset == kCharsetAuto;
}

// The caller's terminal shows this byte as sent: translation leaves it alone.
inline bool charset_byte_unchanged(uint8_t byte) {
    if (charset_passthrough()) return true;
    return door_state.caller_charset == kCharsetUtf8 ? byte < 0x80 : byte < 0x7F;
}

// Text bytes in the caller's character set: out has room for 3 bytes per
// byte of text and one more; returns the bytes written. The one place text is
// translated.
size_t charset_translate(const uint8_t* text, size_t count, uint8_t* out);

// Text bytes to the line in the caller's character set.
void charset_put_text(const uint8_t* bytes, size_t count);

// Bytes that are not text (sequences, AVATAR commands and their parameters):
// to the line as they are, after the kernel, like door_send_bytes without echo.
void door_send_control(const char* data, int16_t length);

// The setting's word: cp437, utf8, auto (any case); kCharsetAuto + 1 when unknown.
uint8_t charset_from_name(const char* name);

// At start-up: the character set in force, from the setting, the drop file
// or the line, and the probe of the terminal when that is "auto".
void charset_start();
