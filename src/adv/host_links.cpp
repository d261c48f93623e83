// The link functions of the script API. Not in the program yet: each says
// so in the log once.
#include "adv/host_scenario.h"

#include "olib/service.h"

namespace script_api {

namespace {
void not_built(const char* call) { orvik::service::report_null("scenario links", call); }
}  // namespace

bool haslink(const char*) { return not_built("_haslink"), false; }
void clearlink() { not_built("_clearlink"); }
void setlink(const char*, int, const char*, const char*, const char*, const char*, const char*) { not_built("_setlink"); }
void startlink(bool, const char*, const char*) { not_built("_startlink"); }

}  // namespace script_api
