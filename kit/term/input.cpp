// placeholder: replaced by its owner
#include "kit/core/door_state.h"
void door_put_key(uint8_t) {}
uint8_t door_take_key() { return 0; }
signed char door_get_key(int16_t) { return 0; }
void door_input_line(char* b, int16_t, uint8_t, uint8_t) { b[0] = 0; }
void door_flush_input() {}
