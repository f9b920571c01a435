// The caller's and the sysop's keys as the door reads them.
#pragma once

#include <cstdint>

#include "kit/core/door.h"

// A key from the ring; with wait 0, 0 when there is none.
signed char door_get_key(int16_t wait);
// An edited line of at most max characters between low and high.
void door_input_line(char* buffer, int16_t max, uint8_t low, uint8_t high);
void door_flush_input();
