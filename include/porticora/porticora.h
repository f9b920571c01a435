// Porticora, the door kit: everything a door includes. The control record
// door_state, the door_* routines by what they offer, the names of the
// protocol's numbers, the file services the kit's own files use, and
// install_real_services(), which a door's main() calls once before its first
// kit call.
#pragma once

#include "kit/assembly/assembly.h"
#include "kit/core/door.h"
#include "kit/core/door_state.h"
#include "kit/core/protocol.h"
#include "kit/dropfile/dropfile.h"
#include "kit/platform/cp437.h"
#include "kit/platform/file_keeping.h"
#include "kit/platform/files.h"
#include "kit/platform/real_services.h"
#include "kit/serial/fossil.h"
#include "kit/sysop/sysop.h"
#include "kit/term/display.h"
#include "kit/term/input.h"
#include "kit/term/output.h"

namespace porticora {

// The real terminal, keyboard, clock, line and host, and the kit's folders
// joined.
inline void install_real_services() {
    install_real_platform();
    install_kit_hooks();
}

}  // namespace porticora
