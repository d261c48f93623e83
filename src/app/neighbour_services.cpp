#include "app/neighbour_services.h"

namespace shell {

neighbour_services_t& Services() {
    static neighbour_services_t services;
    return services;
}

bool SystemFlag(int flag) { return call_or(Services().scenario.system_flag, false, flag); }

bool DisguiseActive() { return call_or(Services().menus.disguise_active, false); }

}  // namespace shell
