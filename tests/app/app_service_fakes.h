// Test helper: fakes of the services the shell calls above it, in the shape
// of tests/common/service_fakes.h.
#pragma once

#include "app/neighbour_services.h"
#include "common/service_fakes.h"

#include <string>
#include <vector>

namespace test_services {

// A hook is empty until a test sets it. Each override hands the macro its hook together with the
// null service's own call, so a test only fills in the calls it cares about.
struct fake_script_host_t : shell::null_script_host_service_t {
    std::function<bool()> frames;
    std::function<void()> refresh_slots;
    bool has_script_frames() override { TEST_SERVICE_CALL(frames, null_script_host_service_t::has_script_frames()); }
    void refresh_save_slots() override {
        TEST_SERVICE_CALL(refresh_slots, null_script_host_service_t::refresh_save_slots());
    }
};

// Records every call by its name (in `seen`, or in the trace it is given:
// one that outlives the test's locals, since the device's release at the
// fixture's end calls it too); restores succeed unless a result is set.
struct fake_device_objects_t : shell::null_device_objects_service_t {
    std::vector<std::string> seen;
    // The default trace captures this object, so a copy of the fake would still write to the
    // original's list. Once a test assigns another trace, seen receives nothing more.
    std::function<void(const char*)> trace = [this](const char* what) { seen.emplace_back(what); };
    // 0 is success, and a test sets another value to make that restore fail.
    std::int32_t textures_result = 0, planes_result = 0;
    void release_plane_surfaces() override { trace("planes released"); }
    // The comma operator records the call first and then yields the result, so a restore that is
    // set to fail still appears in the trace.
    std::int32_t restore_plane_surfaces() override { return trace("planes restored"), planes_result; }
    void backup_textures() override { trace("textures backed up"); }
    std::int32_t restore_textures() override { return trace("textures restored"), textures_result; }
    void destroy_textures() override { trace("textures destroyed"); }
};
struct fake_meshes_t : shell::null_mesh_service_t {
    // The default does nothing but is not empty, since calling an empty std::function throws. The
    // type matches the device fake's trace, so a test can give both the same function and see
    // their calls in one order.
    std::function<void(const char*)> trace = [](const char*) {};
    void effects_lost() override { trace("effects lost"); }
    void effects_reset() override { trace("effects reset"); }
};

struct fake_covers_t : shell::null_cover_service_t {
    std::function<bool()> is_active;
    bool active() override { TEST_SERVICE_CALL(is_active, null_cover_service_t::active()); }
};

struct fake_system_menus_t : shell::null_system_menu_service_t {
    std::function<void(shell::window_t&)> quit;
    // The window is passed on by reference, so the hook works on the caller's own window and not
    // on a copy.
    void request_quit(shell::window_t& window) override {
        TEST_SERVICE_CALL(quit, null_system_menu_service_t::request_quit(window), window);
    }
    // The file name arrives as a view. A hook that keeps it beyond the call has to copy the text.
    std::function<void(std::string_view, std::int32_t)> me_flag;
    void set_me_flag(std::string_view utf8_file, std::int32_t value) override {
        TEST_SERVICE_CALL(me_flag, null_system_menu_service_t::set_me_flag(utf8_file, value), utf8_file, value);
    }
    std::function<bool()> menu_open;
    bool system_menu_open() override { TEST_SERVICE_CALL(menu_open, null_system_menu_service_t::system_menu_open()); }
    std::function<bool()> toggle;
    bool toggle_system_menu() override {
        TEST_SERVICE_CALL(toggle, null_system_menu_service_t::toggle_system_menu());
    }
};

struct fake_online_t : shell::null_online_service_t {
    // The hook's return value becomes the result of run_update, so a test picks the outcome
    // without running an update.
    std::function<int(shell::window_t*)> update;
    int run_update(shell::window_t* owner) override {
        TEST_SERVICE_CALL(update, null_online_service_t::run_update(owner), owner);
    }
    // The hook answers in two ways: it writes the reply text into the caller's string and returns
    // whether the request succeeded.
    std::function<bool(std::string_view, std::string_view, std::string&)> open_info;
    bool open_info_server(std::string_view page, std::string_view query, std::string& reply) override {
        TEST_SERVICE_CALL(open_info, null_online_service_t::open_info_server(page, query, reply), page, query, reply);
    }
    std::function<bool()> update_offered;
    bool check_update() override { TEST_SERVICE_CALL(update_offered, null_online_service_t::check_update()); }
    // The fields and files come as spans over the caller's arrays, so a hook that records them
    // must copy the elements before it returns.
    std::function<std::string(std::string_view, std::span<const shell::info_form_field_t>,
                              std::span<const shell::info_file_field_t>)>
        upload;
    std::string upload_to_info_server(std::string_view page, std::span<const shell::info_form_field_t> fields,
                                      std::span<const shell::info_file_field_t> files) override {
        TEST_SERVICE_CALL(upload, null_online_service_t::upload_to_info_server(page, fields, files), page, fields,
                          files);
    }
};

struct fake_display_t : shell::null_display_service_t {
    // Both sizes are references to the caller's values. The hook can read them and overwrite them,
    // and leaving them alone keeps the caller's size.
    std::function<void(std::int32_t&, std::int32_t&)> screen_size;
    void choose_screen_size(std::int32_t& width, std::int32_t& height) override {
        TEST_SERVICE_CALL(screen_size, null_display_service_t::choose_screen_size(width, height), width, height);
    }
};

// Hooks into the steps a frame runs before the process updates.
struct fake_sprites_t : shell::null_sprite_service_t {
    // The hook receives the frame's time step, which lets a test observe it or act at this point
    // of the frame.
    std::function<void(double)> on_advance;
    void advance(double dt) override { TEST_SERVICE_CALL(on_advance, null_sprite_service_t::advance(dt), dt); }
};

// The in-game popup menus: whether every one is hidden.
struct fake_popup_menus_t : shell::null_popup_menu_service_t {
    std::function<bool()> hidden;
    bool all_hidden() override { TEST_SERVICE_CALL(hidden, null_popup_menu_service_t::all_hidden()); }
};

// Each accessor ties a fake type to the service pointer it stands behind. It returns a reference,
// so a test sets hooks on the very object the shell will call; a copy taken with auto would change
// nothing.
inline fake_script_host_t& script_host() { return fake<fake_script_host_t>(shell::ScriptHostService); }
inline fake_device_objects_t& device_objects() { return fake<fake_device_objects_t>(shell::DeviceObjectsService); }
inline fake_meshes_t& meshes() { return fake<fake_meshes_t>(shell::MeshService); }
inline fake_covers_t& covers() { return fake<fake_covers_t>(shell::CoverService); }
inline fake_system_menus_t& system_menus() { return fake<fake_system_menus_t>(shell::SystemMenuService); }
inline fake_online_t& online() { return fake<fake_online_t>(shell::OnlineService); }
inline fake_display_t& display() { return fake<fake_display_t>(shell::DisplayService); }
inline fake_popup_menus_t& popup_menus() { return fake<fake_popup_menus_t>(shell::PopupMenuService); }
inline fake_sprites_t& sprites() { return fake<fake_sprites_t>(shell::SpriteService); }

}  // namespace test_services
