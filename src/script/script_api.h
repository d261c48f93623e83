// The script API: the host functions, the user types and the number
// constants that the scripts reach, all installed by OpenScriptApi. The
// host functions are declared once in the binding packages (bindings/*.pkg)
// and the binding generator writes their argument checks; everything the
// bindings share lives here: the one integer conversion, the text
// conversions in and out, the user types and their collector.
//
// A failed argument check raises "error in function '<name>'." followed by
// "\n     argument #<n> is '<provided>'; '<expected>' expected.\n"; an
// argument more than declared is expected as "[no object]".
#pragma once

#include <cstdint>
#include <string_view>

#include <tolua++.h>

#include "olib/service.h"
#include "script/script_number.h"

// Installs the whole API into a new state; leaves the stack as it was. 1.
// The order is fixed: the variable functions, the scenario's functions
// (through the service below), then the rest.
int OpenScriptApi(lua_State* L);

// The scenario's host functions sit above this area; the scenario installs
// the service that registers them. Without it the scripts lack them and
// the log says so once.
class scenario_api_service_t {
public:
    virtual ~scenario_api_service_t() = default;
    // Registers the scenario's functions in the global table of the state.
    virtual void open(lua_State* L) = 0;
};
class null_scenario_api_service_t : public scenario_api_service_t {
public:
    void open(lua_State*) override { orvik::service::report_null("scenario script functions", "open"); }
};
extern orvik::service::slot_t<scenario_api_service_t> ScenarioApiService;

// The user types, in their registration order: "const", "USERICONINF",
// "BOOL" (each with its "const " form).
void RegisterScriptUserTypes(lua_State* L);

// A record made for a script and owned by the script engine: deleted when
// the engine collects its userdata.
template <typename T>
int ScriptCollectRecord(lua_State* L) {
    delete static_cast<T*>(tolua_tousertype(L, 1, 0));
    return 0;
}

// A text argument as wide text, converted from UTF-8 into a per-thread work
// buffer that lasts the frame. A nil argument (null) gives a null view; a
// text that does not convert gives the empty text.
std::u16string_view ScriptArgWide(const char* text);
// A wide result as UTF-8 in a per-thread work buffer: "" for an empty text,
// null (which reaches the script as nil) when it does not convert.
const char* ScriptResultText(std::u16string_view text);

// One 32-bit answer handed to a script as a record it cannot read (a test
// of it is always true); owned by the script engine.
struct BOOL {
    std::int32_t value = 0;
};

// The picture loaded as user icon: cells across, cells down, cell size.
struct USERICONINF {
    std::int32_t div_x = 0;
    std::int32_t div_y = 0;
    std::int32_t size = 0;
};
