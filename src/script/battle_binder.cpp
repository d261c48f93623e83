#include "script/battle_binder.h"

#include "olib/protected_call.h"

namespace {

null_battle_lua_binder_t null_battle_lua_binder;

}  // namespace

orvik::service::slot_t<battle_lua_binder_t> BattleLuaBinder("battle binder", null_battle_lua_binder);

void null_battle_lua_binder_t::bind(lua_State*) { orvik::service::report_null("battle binder", "register"); }

void BindBattleLuaFunctions(lua_State* L) {
    // Without a binder the state stays unmarked, so that the binder installed
    // later still binds it.
    if (!BattleLuaBinder.installed()) return BattleLuaBinder->bind(L);
    orvik::bind_to_global_for_lua(L, battle_binder_mark, [](lua_State* state) { BattleLuaBinder->bind(state); });
}
