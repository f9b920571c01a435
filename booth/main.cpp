// Quorix: the voting booth door.
#include "booth/booth.h"
#include "kit/platform/real_services.h"

int main(int argc, char** argv) {
    porticora::install_real_services();
    return booth_main(argc, argv);
}
