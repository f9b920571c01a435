// placeholder: replaced by the platform implementation
#include "kit/platform/real_services.h"
#include "kit/platform/services.h"
namespace porticora {
void install_real_services() {}
}
