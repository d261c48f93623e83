/*
 * Installs the functions and user types that scripts use, and converts text between their UTF-8
 * and the program's wide text. OpenScriptApi runs three registrars in a fixed order and puts the
 * stack top back after each. Both text conversions hand out pointers into work buffers, so a
 * result that has to last longer must be copied.
 */
#include "script/script_api.h"

#include <cstring>

#include "files/trans_code.h"
#include "files/work_buffer.h"

// Written by the binding generator from bindings/script_variables.pkg and
// bindings/script_api.pkg.
int tolua_script_variables_open(lua_State* L);
int tolua_script_api_open(lua_State* L);

namespace {
null_scenario_api_service_t null_scenario_api;
}
orvik::service::slot_t<scenario_api_service_t> ScenarioApiService("scenario script functions", null_scenario_api);

int OpenScriptApi(lua_State* L) {
    const int top = lua_gettop(L);
    tolua_script_variables_open(L);
    lua_settop(L, top);
    ScenarioApiService->open(L);
    lua_settop(L, top);
    tolua_script_api_open(L);
    lua_settop(L, top);
    return 1;
}

void RegisterScriptUserTypes(lua_State* L) {
    tolua_usertype(L, "const");
    tolua_usertype(L, "USERICONINF");
    tolua_usertype(L, "BOOL");
    // BOOL is no class, so nothing else gives it a collector: the runtime's
    // default one would free() a record the bindings made with new.
    for (const char* type : {"BOOL", "const BOOL"}) {
        // A const record has a metatable of its own, so both need the collector. rawset stores it
        // without running a metamethod, and the pop removes the metatable.
        luaL_getmetatable(L, type);
        lua_pushstring(L, ".collector");
        lua_pushcfunction(L, ScriptCollectRecord<BOOL>);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

std::u16string_view ScriptArgWide(const char* text) {
    if (!text) return {};
    const std::size_t length = std::strlen(text);
    // UTF-8 never yields more UTF-16 units than it has bytes, so this is ample: 3 bytes ask for
    // 22.
    const TRANS_CODE::work_buffer_t<char16_t> buffer =
        TRANS_CODE::GetWorkBufferW(static_cast<std::uint32_t>(4 * length + 10));
    if (!buffer.data || buffer.capacity == 0) return u"";
    const TRANS_CODE::result_t r = TRANS_CODE::Utf8ToWideTo(text, static_cast<int>(length), nullptr, buffer.data,
                                                            static_cast<int>(buffer.capacity));
    if (!r.ok()) return u"";
    return {buffer.data, static_cast<std::size_t>(r.count)};
}

const char* ScriptResultText(std::u16string_view text) {
    if (text.empty()) return "";
    const TRANS_CODE::text_view_t<char8_t> utf8 = TRANS_CODE::WideToUtf8(text);
    if (!TRANS_CODE::hr::succeeded(utf8.hr) || !utf8.chars) return nullptr;
    return reinterpret_cast<const char*>(utf8.chars);
}
