// Text, colour and cursor to the caller and the local screen at once. Every
// routine runs the kernel first and starts the kit when it has not started.
#pragma once

#include <cstdint>

#include "kit/core/door.h"

void door_send_bytes(const char* data, int16_t length, uint8_t local_echo);
void door_send_string(const char* text);
void door_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void door_repeat_char(uint8_t ch, uint8_t count);
void door_clear_to_eol();
// What was sent so far goes to the caller now rather than at the next wait:
// before slow work the caller should not wait on for the first words.
void door_flush_output();

void door_set_colour(uint8_t attribute);
void door_goto(int16_t row, int16_t column);
void door_clear_screen();
