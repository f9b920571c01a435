// Installs the real platform services for the program (console view, keyboard,
// clock, line, host). Called once by main before the first kit call.
#pragma once

namespace porticora {
void install_real_services();
}
