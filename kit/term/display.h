// Display files and text with ANSI, AVATAR and BBS control codes, shown to the
// caller and drawn on the local screen.
#pragma once

#include <cstdint>

#include "kit/core/door.h"

// Shows the file NAME, or without an extension NAME.AVT, .ANS or .ASC, the
// first the caller's terminal takes; 0 when nothing was shown.
int door_show_file(const char* name);
void door_emulate_char(uint8_t byte);
void emu_reset();
// The text a display-file code (Ctrl-F or Ctrl-K and a letter) stands for.
void emu_expand_code(uint8_t lead, uint8_t letter);
