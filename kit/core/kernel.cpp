// placeholder: replaced by its owner
#include "kit/core/door_state.h"
void door_kernel() {}
uint32_t door_kernel_ticks_until_due() { return 1; }
