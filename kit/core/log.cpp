// The sysop's log: one line per event, the node first so that nodes sharing a
// log can be told apart.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "kit/core/door_state.h"
#include "kit/platform/services.h"

void door_log(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    porticora::host().log("node " + std::to_string(door_state.node_number) + " " + text);
}
