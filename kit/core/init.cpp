// placeholder: replaced by its owner
#include "kit/core/door_state.h"
void door_init() { door_state.kit_initialised = 1; }
