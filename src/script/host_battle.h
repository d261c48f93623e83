// The battle and camp control functions of the script API: the scripts set
// a battle up, run, show, hold, aim and end it, and open and close the camp.
// Each asks for its battle or camp first and does nothing (false, 0) without
// it. Also the script-function service the camp saves through.
#pragma once

#include <cstdint>

struct lua_State;

namespace script_api {

bool BTL_Initialize(int stage_id, int play_count, bool special_mode, int level_offset, bool stage_option,
                    bool spare_flag, int script_mode);
bool BTL_Run();
bool BTL_Abort();
void BTL_RefreshData();
void BTL_Captured();
bool BTL_IsVisible();
void BTL_SetVisible(bool visible);
bool BTL_IsActive();
void BTL_SetActive(bool active, bool keep_updating);
bool BTL_LookUnit(int unit, float lag);
bool BTL_LookPos(int x, int y, bool frame_field, float height, float lag);
bool BTL_LookAxis(float axis, float lag);
bool BTL_LookAngle(float angle, float lag);
bool BTL_LookDistance(float distance, float lag);
// Brings the delay group's units in over the fade time and leaves on the
// stack a list of their unit ids (empty without a battle); answers the
// list's stack index.
int BTL_ShowDelayUnits(lua_State* L, int group, double time);
void BTL_PreloadDelayUnits(int group);
// The message's handle; 0 without a battle.
int BTL_ShowMessage(const char* text);
void BTL_HideMessage(int handle);
void BTL_Darken(double duration, float level);
void BTL_Dirty();
bool CMP_Show(int start, int shop_code);
bool CMP_Abort();

}  // namespace script_api

// Lets code beneath the script host call script functions by name.
void InstallScriptFunctionService();
