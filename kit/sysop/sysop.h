// What the sysop has: the status line and its help, the local screen saved
// and restored, paging, chat and the shell.
#pragma once

#include "kit/core/door.h"

void door_draw_status();
void door_refresh_status();
void door_show_status_help();
// Tells the sysop something on the local status line (never the caller); the
// text is cut to the 57 columns before the line's markers.
void door_sysop_notice(const char* text);
void door_save_local();
void door_restore_local();
// The caller pages the sysop: asks why (the reason goes to the log), rings,
// and returns true when the sysop answered with a chat (it has ended by now).
bool door_page_sysop();
void door_chat();
void door_dos_shell();
