// placeholder: replaced by its owner
#include "kit/core/door_state.h"
void emu_reset() {}
void door_emulate_char(uint8_t) {}
