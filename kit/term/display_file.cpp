// placeholder: replaced by its owner
#include "kit/core/door_state.h"
int door_show_file(const char*) { return 0; }
