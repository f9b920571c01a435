// placeholder: replaced by its owner
#include "kit/core/door_state.h"
void emu_expand_code(uint8_t, uint8_t) {}
