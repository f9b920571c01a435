// The serial driver's calls: each sets door_state.fossil_regs as the driver
// leaves its registers and does the work through the platform's line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/core/door_state.h"

void fossil_init();
void fossil_set_rate(uint8_t params);
void fossil_put(uint8_t byte);
// The same as fossil_put for each byte in turn, given to the line in one piece.
void fossil_put_run(const uint8_t* bytes, size_t count);
void fossil_status();
void fossil_get();
void fossil_purge_input();
void fossil_set_dtr(uint8_t level);
void fossil_deinit();
// The line-parameter byte for a rate, or 0 when the rate is refused.
uint8_t fossil_rate_byte(uint16_t baud);
