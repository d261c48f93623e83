/*
 * Forwards script calls to the battle and camp code and, in the other direction, lets lower code
 * call script functions. Calls that need the running battle fetch its core anew each time and test
 * it for null, so a script that calls them outside a battle gets false, 0, an empty list or no
 * effect. No battle pointer is kept between calls. The service at the end turns a function name
 * and integers into a script call and takes effect only once it has been installed.
 */
#include "script/host_battle.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "olib/battle_entry.h"
#include "olib/camp_entry.h"
#include "olib/script_function_services.h"
#include "olib/unit_model_services.h"
#include "script/script_api.h"
#include "script/script_call.h"
#include "script/script_host.h"

namespace script_api {

namespace Battle = orvik::Battle;
namespace Camp = orvik::Camp;

bool BTL_Initialize(int stage_id, int play_count, bool special_mode, int level_offset, bool stage_option,
                    bool spare_flag, int script_mode) {
    return Battle::start_battle(stage_id, play_count, special_mode, level_offset, stage_option, spare_flag,
                                script_mode);
}

bool BTL_Run() { return Battle::run_battle(); }

bool BTL_Abort() { return Battle::abort_battle(); }

void BTL_RefreshData() { orvik::Data::refresh_units(); }

void BTL_Captured() { Battle::capture_battle(); }

bool BTL_IsVisible() { return Battle::battle_visible(); }

void BTL_SetVisible(bool visible) { Battle::set_battle_visible(visible); }

bool BTL_IsActive() { return Battle::battle_active(); }

void BTL_SetActive(bool active, bool keep_updating) { Battle::set_battle_active(active, keep_updating); }

bool BTL_LookUnit(int unit, float lag) {
    Battle::battle_core_t* const system = Battle::current_battle_core();
    return system && system->look_unit(unit, lag, nullptr);
}

bool BTL_LookPos(int x, int y, bool frame_field, float height, float lag) {
    Battle::battle_core_t* const system = Battle::current_battle_core();
    return system && system->look_at_cell({x, y}, lag, 1, frame_field ? 1 : 0, height, nullptr);
}

// This and the two functions below differ only in the camera component they name; no battle core
// is fetched here, the call goes straight to look_camera.
bool BTL_LookAxis(float axis, float lag) {
    return Battle::look_camera(Battle::camera_component_t::axis, axis, lag);
}

bool BTL_LookAngle(float angle, float lag) {
    return Battle::look_camera(Battle::camera_component_t::angle, angle, lag);
}

bool BTL_LookDistance(float distance, float lag) {
    return Battle::look_camera(Battle::camera_component_t::distance, distance, lag);
}

int BTL_ShowDelayUnits(lua_State* L, int group, double time) {
    std::vector<std::int32_t> ids;
    if (Battle::battle_core_t* system = Battle::current_battle_core()) ids = system->register_units(group, time);
    // The size is only a preallocation hint, but the parameter is an int, so the count is capped
    // before the cast.
    lua_createtable(L, static_cast<int>(std::min<std::size_t>(ids.size(), std::numeric_limits<int>::max())), 0);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        lua_pushnumber(L, static_cast<lua_Number>(ids[i]));
        // Lua lists start at 1, hence i + 1. Storing pops the number, which leaves the list on top
        // for the next round: ids 12 and 15 become list[1] = 12 and list[2] = 15.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    // The list is the top value again here, so the top index is its index: 3 if two values were on
    // the stack at entry.
    return lua_gettop(L);
}

void BTL_PreloadDelayUnits(int group) {
    if (Battle::battle_core_t* system = Battle::current_battle_core()) system->preload_delay_units(group);
}

int BTL_ShowMessage(const char* text) {
    Battle::battle_core_t* const system = Battle::current_battle_core();
    if (!system) return 0;
    const std::u16string_view wide = ScriptArgWide(text);
    // The work buffer may hold no terminator after the view: copy it.
    const std::u16string copy(wide);
    // The view's pointer, not its length, tells nil from an empty text. c_str() is never null, so
    // nil has to be passed on as nullptr explicitly. The copy ends with this function, so the
    // pointer is good only during the call.
    return system->show_message(wide.data() ? copy.c_str() : nullptr);
}

void BTL_HideMessage(int handle) {
    if (Battle::battle_core_t* system = Battle::current_battle_core()) system->hide_message(handle);
}

void BTL_Darken(double duration, float level) {
    if (Battle::battle_core_t* system = Battle::current_battle_core()) system->darken(duration, level);
}

void BTL_Dirty() {
    if (Battle::battle_core_t* system = Battle::current_battle_core()) system->mark_dirty();
}

bool CMP_Show(int start, int shop_code) {
    return Camp::start_camp(std::make_shared<Camp::start_record_t>(start, shop_code), start);
}

bool CMP_Abort() { return Camp::abort_camp(); }

}  // namespace script_api

namespace {

class script_functions_t : public script_function_service_t {
public:
    bool call_function(std::string_view name, const std::vector<std::int32_t>& arguments) override {
        ScriptHost* const host = GetScriptHost();
        if (!host) return false;
        ScriptValueList list;
        // Keeps the caller's order, so the script function receives the values as its first,
        // second and later parameters.
        for (const std::int32_t argument : arguments) AddScriptNumberArg(list, argument);
        return CallScriptFunction(host, name, nullptr, 0, &list);
    }
};

}  // namespace

void InstallScriptFunctionService() { ScriptFunctionService.install(std::make_shared<script_functions_t>()); }
