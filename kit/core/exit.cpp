// placeholder: replaced by its owner
#include "kit/core/door_state.h"
#include "kit/platform/services.h"
void door_exit(int16_t errorlevel, uint8_t) { porticora::host().end(errorlevel); }
