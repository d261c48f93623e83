// The link functions of the script API.
#include "adv/host_scenario.h"

#include <string>

#include "adv/links.h"
#include "script/script_api.h"

namespace script_api {

namespace {
// A copy: the conversion's work buffer is shared by the arguments of a call.
std::u16string wide(const char* text) { return std::u16string(ScriptArgWide(text)); }
}  // namespace

bool haslink(const char* layer) { return adv::HasLink(ScriptArgWide(layer)); }

void clearlink() { adv::ClearLinks(); }

void setlink(const char* layer, int code, const char* idle, const char* highlighted, const char* chosen,
             const char* highlight_start, const char* highlight_end) {
    adv::SetLink(ScriptArgWide(layer), code, {idle, highlighted, chosen, highlight_start, highlight_end});
}

void startlink(bool cancel_allowed, const char* cursor_target, const char* cancel_link) {
    adv::StartLink(cancel_allowed, wide(cursor_target), wide(cancel_link));
}

}  // namespace script_api
