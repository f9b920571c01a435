// The drop file: found and read into door_state at start-up, written back at
// the exit, and the text helpers its fields share with doors.
#pragma once

#include <cstdint>

#include "kit/core/door_state.h"

void read_drop_file();
void write_drop_file();
// dir and name joined with one slash (a DOS backslash counts as one), in a
// buffer of the kit's own.
const char* join_drop_path(const char* dir, const char* name);
char* capitalise_name(char* text);
// A length-prefixed field to text and back, cut at max characters.
char* prefixed_to_text(char* dest, const uint8_t* source, int max);
uint8_t* text_to_prefixed(uint8_t* dest, int max, const char* source);
