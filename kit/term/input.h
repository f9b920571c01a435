// The caller's and the sysop's keys as the door reads them.
#pragma once

#include <cstdint>

#include "kit/core/door.h"

// A key from the ring; with wait 0, 0 when there is none.
signed char door_get_key(int16_t wait);
// An edited line of at most max characters between low and high.
void door_input_line(char* buffer, int16_t max, uint8_t low, uint8_t high);
void door_flush_input();
// Edits a field of at most max characters between low and high, starting
// from the text buffer holds (max + 1 bytes; it may be empty), with the cursor
// at its end. Enter ends it: the length is returned and buffer holds the text.
// Esc cancels it: -1 is returned and buffer holds what it held at the start.
// Left, Right, Home, End and Delete move and erase within the field for an
// ANSI or AVATAR caller and from the sysop's keyboard; Backspace (or DEL),
// Ctrl-U (the whole field) and Ctrl-W (the word before the cursor) work for
// every caller. A plain caller's cursor stays at the end. The echo is
// backspaces, blanks and the field's own characters, so it is right on every
// terminal; Enter and Esc send "\n\r".
int16_t door_edit_line(char* buffer, int16_t max, uint8_t low, uint8_t high);
