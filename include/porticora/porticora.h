// Porticora, the door kit: everything a door includes. The control record
// door_state and the door_* routines, and install_real_services(), which a
// door's main() calls once before its first kit call.
#pragma once

#include "kit/core/door_state.h"
#include "kit/platform/real_services.h"
