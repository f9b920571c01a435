// Joins the kit's folders: fills kit/core's hook table with the routines of
// the folders above it. The one file that names them all.
#pragma once

namespace porticora {

// Once, before the first kit call (install_real_services does it for a door).
void install_kit_hooks();

}  // namespace porticora
