// placeholder: replaced by its owner
#include "kit/core/door_state.h"
void read_drop_file() {}
void write_drop_file() {}
const char* join_drop_path(const char*, const char* name) { return name; }
char* capitalise_name(char* t) { return t; }
char* prefixed_to_text(char* d, const uint8_t*, int) { d[0] = 0; return d; }
uint8_t* text_to_prefixed(uint8_t* d, int, const char*) { return d; }
