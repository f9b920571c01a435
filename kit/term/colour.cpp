// placeholder: replaced by its owner
#include "kit/core/door_state.h"
void door_set_colour(uint8_t) {}
void door_goto(int16_t, int16_t) {}
void door_clear_screen() {}
