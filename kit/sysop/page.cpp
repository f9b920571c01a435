// placeholder: replaced by its owner
#include "kit/core/door_state.h"
void door_page_sysop() {}
