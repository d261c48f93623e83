// The voice functions of the script API. Not in the program yet: each says
// so in the log once.
#include "adv/host_scenario.h"

#include "olib/service.h"

namespace script_api {

namespace {
void not_built(const char* call) { orvik::service::report_null("scenario voices", call); }
}  // namespace

bool playvoice(const char*, bool) { return not_built("_playvoice"), true; }
void stopvoice() { not_built("_stopvoice"); }
double getvoicetime(const char*) { return not_built("_getvoicetime"), 0.0; }
bool is_onceplayvoice(const char*) { return not_built("_is_onceplayvoice"), true; }
int getvoicevolume(const char*) { return not_built("_getvoicevolume"), 100; }
void fadevoice(int, double) { not_built("_fadevoice"); }
void backvoice(int, bool, bool, const char*, int, const char*, int, const char*, int, const char*, int, const char*,
               int, const char*, int, const char*, int, const char*, int, const char*, int, const char*, int) {
    not_built("_backvoice");
}
void stopbackvoice(int) { not_built("_stopbackvoice"); }

}  // namespace script_api
