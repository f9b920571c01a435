/*
 * Defines the global services and a default platform log that tags events node 0, silent without a
 * host.
 */
#include "kit/platform/services.h"

namespace porticora {

Services installed_services;

namespace {
void log_without_node(std::string_view event) {
    if (installed_services.host) installed_services.host->log("node 0 " + std::string(event));
}
}  // namespace

void (*platform_log)(std::string_view event) = log_without_node;

}  // namespace porticora
