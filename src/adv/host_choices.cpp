// The choice functions of the script API. Not in the program yet: each
// says so in the log once.
#include "adv/host_scenario.h"

#include "olib/service.h"

namespace script_api {

namespace {
void not_built(const char* call) { orvik::service::report_null("scenario choices", call); }
}  // namespace

void newmenu(int) { not_built("_newmenu"); }
void clearmenu() { not_built("_clearmenu"); }
void select_menu(int, bool, int, const char*, const char*, const char*, const char*, const char*, const char*,
                 const char*, const char*, const char*, const char*, const char*, const char*, const char*,
                 const char*, const char*, const char*) {
    not_built("_select");
}
void param(const char*, int, const char*) { not_built("_param"); }

}  // namespace script_api
