/*
 * Fills the hook table that kit/core calls through with routines from the dropfile, term and sysop
 * folders, so core reaches them without including their headers.
 */
#include "kit/assembly/assembly.h"

#include "kit/dropfile/dropfile.h"
#include "kit/sysop/sysop.h"
#include "kit/term/charset.h"
#include "kit/term/output.h"

namespace porticora {

void install_kit_hooks() {
    // C++ designated initializers must follow KitHooks' declaration order, and assigning a whole
    // new struct leaves any hook not named here null.
    kit_hooks = KitHooks{
        .read_drop_file = read_drop_file,
        .write_drop_file = write_drop_file,
        .send_string = door_send_string,
        .set_colour = door_set_colour,
        .charset_start = charset_start,
        .draw_status = door_draw_status,
        .refresh_status = door_refresh_status,
        .show_status_help = door_show_status_help,
        .chat = door_chat,
        .dos_shell = door_dos_shell,
    };
}

}  // namespace porticora
