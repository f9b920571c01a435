#include "kit/platform/services.h"

namespace porticora {

Services installed_services;

}  // namespace porticora
