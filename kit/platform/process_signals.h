// Signals of the door process. SIGHUP, SIGTERM and SIGINT (the BBS ending the
// call) are blocked outside the waits and only set a flag when they arrive
// inside one; SIGPIPE is ignored, so a write to a closed peer is an error
// result, not the end of the program.
#pragma once

#include <signal.h>

namespace porticora {

void signals_install();
bool signals_installed();
// The mask for ppoll: as before install, with the termination signals open.
// nullptr before install (ppoll then acts as poll).
const sigset_t* signals_wait_mask();
// The mask the program started with, for child processes.
const sigset_t* signals_original_mask();
bool signals_termination_requested();
// While a child runs on the sysop's terminal, its Ctrl-C is not ours.
void signals_ignore_interactive(bool ignore);
// Puts every signal back to its default, for a child before exec.
void signals_reset_for_child();

}  // namespace porticora
