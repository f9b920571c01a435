// The one control record.
#include "kit/core/door_state.h"

#include <cstring>

DoorState door_state;

void door_state_clear() {
    std::memset(static_cast<void*>(&door_state), 0, sizeof door_state);
    door_state.current_colour = kNoColourSent;
    door_state.line_descriptor = -1;
}

namespace {
// Program start: zeros, no colour sent yet, no descriptor from a drop file.
struct ClearAtStart {
    ClearAtStart() { door_state_clear(); }
} clear_at_start;
}  // namespace

KitHooks kit_hooks;
