#include "kit/platform/services.h"

namespace porticora {

Services& services() {
    static Services s;
    return s;
}

}  // namespace porticora
