/*
 * Defines the global slots through which the shell reaches the units above it, each constructed
 * with a log name and a null implementation. Calls made through a slot with the arrow operator go
 * to a service object, so callers need no check for an absent unit. The two free functions at the
 * end are shorthands that forward one question each to a slot.
 */
#include "app/neighbour_services.h"

#include "app/shell_state.h"

namespace shell {

namespace {
// These stand before the slots because objects in one file are constructed in order of definition
// and destroyed in reverse: each null object exists before its slot is built and outlives it.
null_script_host_service_t null_script_host;
null_widget_service_t null_widgets;
null_deferred_call_service_t null_deferred_calls;
null_popup_menu_service_t null_popup_menus;
null_cover_service_t null_covers;
null_system_menu_service_t null_system_menus;
null_online_service_t null_online;
null_capture_service_t null_capture;
null_dialog_service_t null_dialogs;
null_display_service_t null_display;
null_device_objects_service_t null_device_objects;
null_sprite_service_t null_sprites;
null_mesh_service_t null_meshes;
null_development_view_service_t null_development_view;
null_scenario_settings_service_t null_scenario_settings;
null_battle_options_service_t null_battle_options;
null_dialog_support_service_t null_dialog_support;
}  // namespace

// The name repeats the text that the null class passes to report_null; change both together so the
// log stays consistent.
orvik::service::slot_t<script_host_service_t> ScriptHostService("script host", null_script_host);
orvik::service::slot_t<widget_service_t> WidgetService("widgets", null_widgets);
orvik::service::slot_t<deferred_call_service_t> DeferredCallService("game screens", null_deferred_calls);
orvik::service::slot_t<popup_menu_service_t> PopupMenuService("popup menus", null_popup_menus);
orvik::service::slot_t<cover_service_t> CoverService("covers", null_covers);
orvik::service::slot_t<system_menu_service_t> SystemMenuService("system menus", null_system_menus);
orvik::service::slot_t<online_service_t> OnlineService("online", null_online);
orvik::service::slot_t<capture_service_t> CaptureService("capture", null_capture);
orvik::service::slot_t<dialog_service_t> DialogService("dialogs", null_dialogs);
orvik::service::slot_t<display_service_t> DisplayService("display", null_display);
orvik::service::slot_t<device_objects_service_t> DeviceObjectsService("planes and textures", null_device_objects);
orvik::service::slot_t<sprite_service_t> SpriteService("sprites", null_sprites);
orvik::service::slot_t<mesh_service_t> MeshService("meshes", null_meshes);
orvik::service::slot_t<development_view_service_t> DevelopmentViewService("development view",
                                                                          null_development_view);
orvik::service::slot_t<scenario_settings_service_t> ScenarioSettingsService("scenario settings",
                                                                            null_scenario_settings);
orvik::service::slot_t<battle_options_service_t> BattleOptionsService("battle options", null_battle_options);
orvik::service::slot_t<dialog_support_service_t> DialogSupportService("dialog support", null_dialog_support);

// The only null method here that does more than log and answer: quitting must still work without
// menus.
void null_system_menu_service_t::request_quit(window_t& window) {
    said("request_quit");
    platform::window::post_message(&window, user_message::quit_now, 0, 0);
}

// Looks the service up on each call and keeps no copy of the flag.
bool SystemFlag(int flag) { return ScenarioService->system_flag(flag); }

// With the null cover this answers false, and the question itself is reported as a call to
// "active".
bool DisguiseActive() { return CoverService->active(); }

}  // namespace shell
