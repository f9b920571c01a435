// placeholder: replaced by its owner
#include "kit/core/door_state.h"
void door_draw_status() {}
void door_refresh_status() {}
void door_show_status_help() {}
void door_save_local() {}
void door_restore_local() {}
