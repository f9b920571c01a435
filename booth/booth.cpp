// placeholder: replaced by its owner
#include "booth/booth.h"
int booth_main(int, char**) { return 0; }
