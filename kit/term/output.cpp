// placeholder: replaced by its owner
#include "kit/core/door_state.h"
void door_send_bytes(const char*, int16_t, uint8_t) {}
void door_send_string(const char*) {}
void door_printf(const char*, ...) {}
void door_repeat_char(uint8_t, uint8_t) {}
void door_clear_to_eol() {}
