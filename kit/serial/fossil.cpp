// placeholder: replaced by its owner
#include "kit/core/door_state.h"
void fossil_init() {}
void fossil_set_rate(uint8_t) {}
void fossil_put(uint8_t) {}
void fossil_status() {}
void fossil_get() {}
void fossil_purge_input() {}
void fossil_set_dtr(uint8_t) {}
void fossil_deinit() {}
uint8_t fossil_rate_byte(uint16_t) { return 0; }
