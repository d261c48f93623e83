// The battle's script functions that are written by hand rather than
// generated (the battle queries): the battle area sits above the script
// host, so it installs its binder at start-up, and the host runs it once for
// every new Lua state while it registers the state's globals. Until then the
// null binder binds nothing and says so in the log once. Main thread only.
#pragma once

#include "olib/service.h"

struct lua_State;

class battle_lua_binder_t {
public:
    virtual ~battle_lua_binder_t() = default;
    // Stores the functions as globals of the state.
    virtual void bind(lua_State* L) = 0;
};

class null_battle_lua_binder_t final : public battle_lua_binder_t {
public:
    void bind(lua_State* L) override;
};

extern orvik::service::slot_t<battle_lua_binder_t> BattleLuaBinder;

// The global that marks a state the binder has run on.
inline constexpr const char* battle_binder_mark = "_orvik::bind_to_global_for_lua";

// Runs the installed binder on the state unless it already ran there.
void BindBattleLuaFunctions(lua_State* L);
