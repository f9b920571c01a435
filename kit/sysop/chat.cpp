// placeholder: replaced by its owner
#include "kit/core/door_state.h"
void door_chat() { door_state.chat_active = 0; }
