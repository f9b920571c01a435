// quorix-admin net: this board's part in questions shared with other boards
// through an FTN echo area (init, post, read, status), and set N --share.
#pragma once

#include <string>

// Whether the command word of argv (after -f FILE / -w SECONDS) is "net".
bool admin_net_wanted(int argc, char** argv);
// Runs quorix-admin with a net command; the exit status.
int admin_net_main(int argc, char** argv);
// Marks question `number` (as typed, from 1) of the booth at path shared.
int admin_net_share(const std::string& path, int wait_s, const char* number);
