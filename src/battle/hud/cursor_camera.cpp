/*
 * Turns the map cursor's requests into targets and easing rates for the battle camera, and turns
 * field cells into screen points. The camera functions read the camera block, work out a value
 * from the current camera or the field's surface, clamp it, and write it together with its rate
 * through writable_target. rotate_by_direction and zoom_by_buttons ask the cursor for leave first
 * and then go through rotate_camera and zoom_camera. The screen points go from a cell through
 * surface_at to to_screen, and so depend on the view state left by the last 3D drawing.
 */
#include "battle/hud/cursor_camera.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "app/settings.h"
#include "battle/hud/map_cursor.h"
#include "battle/system/system.h"
#include "data/terrain.h"
#include "data/terrain_surface.h"
#include "olib/camera_env.h"
#include "olib/graphic_state.h"
#include "olib/shell_services.h"
#include "olib/transform.h"

namespace orvik::UI::Cursor {

namespace math = platform::math;
using Info::Terrain::grid_point_t;
using Info::Terrain::terraininf_t;

namespace {

constexpr float whole_turn = 2.0f * std::numbers::pi_v<float>;

// The camera components, in the order of the block and of its rates.
enum component_t : int { look_x = 0, look_y = 1, look_z = 2, yaw = 3, pitch = 4, distance = 5 };

// The running battle's camera, or null.
core::environment_t* battle_camera() {
    Battle::system_t* system = Battle::current_system();
    return system ? system->camera_3d() : nullptr;
}

// The target block, made the caller's own to write.
graphic::raw_camera_t& writable_target(core::environment_block_t& block) {
    // The block may be shared, so it is made unique before a reference leaves this function; a
    // write through a shared block would change the target for its other holders too.
    graphic::camera_holder_t::make_unique(block.target_camera);
    return *block.target_camera;
}

// The world point on the field's surface at a cell-space position.
math::vector3_t surface_at(const terraininf_t& terrain, float u, float v) { return terrain.point_at({u, v}, 0.0f); }

bool finite(const math::vector3_t& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A world point on the screen with the battle's 3D view as last drawn.
math::vector3_t to_screen(const math::vector3_t& world) {
    const graphic::screen_context_t& screen = graphic::view_context().screen;
    return math::project(world, screen.viewport, nullptr, nullptr, &screen.combined);
}

// Rounded down and kept within the 32-bit range (a point far off screen
// stays far off without overflowing).
std::int32_t floor_to_int(float value) {
    // The limits are compared in double because a float cannot hold 2147483647: it would round up
    // to 2147483648, and a value of that size would slip past the test.
    const double f = std::floor(static_cast<double>(value));
    // The negated test also catches NaN, which ends at the minimum. An ordinary -0.2 becomes -1,
    // and 1e12 becomes 2147483647.
    if (!(f > std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (f > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(f);
}

}  // namespace

void follow_cell(const cell_t& cell) {
    Battle::system_t* system = Battle::current_system();
    if (!system) return;
    const terraininf_t& terrain = system->terrain();
    // Adding 0.5 goes from the cell's corner to its centre: cell (3, 7) is looked at in (3.5,
    // 7.5).
    set_camera_target(surface_at(terrain, static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.z) + 0.5f),
                      false);
}

void set_camera_target(const math::vector3_t& p, bool keep_height) {
    Battle::system_t* system = Battle::current_system();
    core::environment_t* camera = system ? system->camera_3d() : nullptr;
    // A point that is not a number would leave the camera nowhere.
    if (!camera || !finite(p)) return;
    const terraininf_t& terrain = system->terrain();
    float u = (p.x - terrain.origin_x) / Info::Terrain::cell_size;
    // Rows grow against world z, hence the negative divisor: a point two cell sizes below origin_z
    // gives v = 2.
    float v = (p.z - terrain.origin_z) / -Info::Terrain::cell_size;
    const float u_max = static_cast<float>(terrain.width) - 0.5f;
    const float v_max = static_cast<float>(terrain.height) - 0.5f;
    // The lower bound is applied last and so wins when the two cross: a field of width 0 has u_max
    // = -0.5 and still ends at 0.5. With a width of 20, u stays within 0.5 and 19.5.
    if (u > u_max) u = u_max;
    if (u < 0.5f) u = 0.5f;
    if (v > v_max) v = v_max;
    if (v < 0.5f) v = 0.5f;
    const math::vector3_t ground = surface_at(terrain, u, v);
    core::environment_block_t& block = camera->block();
    graphic::raw_camera_t& target = writable_target(block);
    target.x = ground.x;
    target.y = (keep_height ? p.y : ground.y) + look_raise;
    target.z = ground.z;
    // Only the look-at rates are written, so a turn or zoom still under way keeps its own pace.
    float* const rates = block.current.camera_rates;
    rates[look_x] = look_rate_xz;
    rates[look_y] = look_rate_y;
    rates[look_z] = look_rate_xz;
}

bool rotate_camera(float dx, float dy, float factor) {
    if (dx == 0.0f && dy == 0.0f) return false;
    core::environment_t* camera = battle_camera();
    if (!camera) return false;
    core::environment_block_t& block = camera->block();
    graphic::raw_camera_t& current = block.current.camera;
    graphic::raw_camera_t& target = writable_target(block);
    float* const rates = block.current.camera_rates;
    if (dx != 0.0f) {
        float turned = dx * factor + current.yaw;
        // A sum that is not finite leaves the yaw target, the current yaw and the rate alone; the
        // call still goes on to the pitch and answers true.
        if (std::isfinite(turned)) {
            // Whole turns come off both, so the easing keeps the short way.
            const float turns = std::floor(turned / whole_turn);
            // Example: a current yaw of 6.2 turned by 0.3 gives 6.5, so one turn comes off. The
            // target becomes about 0.217 and the current yaw about -0.083, still 0.3 apart.
            if (turns != 0.0f) {
                turned -= turns * whole_turn;
                current.yaw -= turns * whole_turn;
            }
            // Rounding may leave the value a hair outside.
            while (turned >= whole_turn) {
                // A sum of -1e-9 gets here: floor gives -1 turns, and adding a whole turn rounds
                // to exactly whole_turn. This takes it back to 0.
                turned -= whole_turn;
                current.yaw -= whole_turn;
            }
            while (turned < 0.0f) {
                turned += whole_turn;
                current.yaw += whole_turn;
            }
            target.yaw = turned;
            rates[yaw] = turn_rate;
        }
    }
    if (dy != 0.0f) {
        // The pitch does not wrap, it stops: 1.1 raised by 0.1 ends at pitch_max.
        float raised = dy * factor + current.pitch;
        if (!(raised >= pitch_min)) raised = pitch_min;  // a value that is not a number too
        if (raised > pitch_max) raised = pitch_max;
        target.pitch = raised;
        rates[pitch] = turn_rate;
    }
    return true;
}

bool zoom_camera(float amount, float factor) {
    if (amount == 0.0f) return false;
    core::environment_t* camera = battle_camera();
    if (!camera) return false;
    core::environment_block_t& block = camera->block();
    const float now = block.current.camera.distance;
    // The step grows with the root of the distance, so zooming is finer close up. With amount 1
    // and factor 1.1, a distance of 100 goes to 111 and one of 25 to 30.5.
    float wanted = std::sqrt(now) * amount * factor + now;
    if (!(wanted >= distance_min)) wanted = distance_min;  // a value that is not a number too
    if (wanted > distance_max) wanted = distance_max;
    writable_target(block).distance = wanted;
    block.current.camera_rates[distance] = turn_rate;
    return true;
}

float snap_angle(float angle) {
    if (!std::isfinite(angle)) return std::numeric_limits<float>::quiet_NaN();
    constexpr float pi = std::numbers::pi_v<float>;
    // fmod keeps the sign of the angle, so a negative rest is lifted by a whole turn; the second
    // test catches a sum that rounded up to the whole turn itself.
    float a = std::fmod(angle, whole_turn);
    if (a < 0.0f) a += whole_turn;
    if (a >= whole_turn) a -= whole_turn;
    // Sectors are pi/8 wide and shifted by half a sector, which centres sector 0 on angle 0. The
    // remainder folds the last half sector before a whole turn back into it.
    const std::int32_t sector = static_cast<std::int32_t>(std::floor((a + pi / 16.0f) / (pi / 8.0f))) % 16;
    // These are sectors 2, 6, 10 and 14. An angle of 0.8 gives floor(2.54) = 2, a diagonal.
    if ((sector + 2) % 4 == 0) return std::numeric_limits<float>::quiet_NaN();
    // Three sectors share each axis: 3, 4 and 5 all give pi/2. Sector 15 gives 17 / 4 = 4 and thus
    // a whole turn, which rotate_by_direction folds to axis 0.
    return static_cast<float>((sector + 2) / 4) * (pi / 2.0f);
}

bool rotate_by_direction(shared_t& cursor, const inputter::state_t& state, input_info::device device,
                         const input_info::direction_t& record, bool snap) {
    if (record.repeat == 0) return false;
    if (!cursor.ask_start(state, action_rotate, device)) return false;
    const float m = record.magnitude;
    float x = 0.0f, y = 0.0f;
    if (snap) {
        const float a = snap_angle(record.angle);
        if (std::isnan(a)) return false;
        // The four axes exactly: a turn along one axis leaves the other be.
        static constexpr float sines[4] = {0.0f, 1.0f, 0.0f, -1.0f};
        static constexpr float cosines[4] = {1.0f, 0.0f, -1.0f, 0.0f};
        // Rounding before the conversion keeps a quotient such as 2.9999 from being cut to 2; the
        // remainder takes a whole turn to axis 0.
        const std::int32_t axis = static_cast<std::int32_t>(std::lround(a / (std::numbers::pi_v<float> / 2.0f))) % 4;
        x = m * sines[axis];
        y = m * cosines[axis];
    } else {
        x = m * std::sin(record.angle);
        y = m * std::cos(record.angle);
    }
    const Settings& settings = ProcessSettings();
    if (settings.BtlEyeHReverse == 0) x = -x;
    if (settings.BtlEyeVReverse != 0) y = -y;
    // A magnitude of 0 or a battle without a camera is refused here, and the cursor's last device
    // then stays as it was.
    if (!rotate_camera(x, y, direction_turn_factor)) return false;
    cursor.last_device = device;
    return true;
}

bool zoom_by_buttons(shared_t& cursor, const inputter::state_t& state, input_info::device device, bool in, bool out,
                     float amount) {
    if (in == out) return false;
    if (!cursor.ask_start(state, action_zoom, device)) return false;
    // The fourth root of 2 is about 1.189. At distance 100 with an amount of 1, zooming out leads
    // to about 113.1 and zooming in to 89.
    const float zoom = in ? -amount : static_cast<float>(std::sqrt(std::sqrt(2.0)) * amount);
    if (!zoom_camera(zoom, button_zoom_factor)) return false;
    cursor.last_device = device;
    return true;
}

void set_pointer_target(const cell_t& cell) {
    Battle::system_t* system = Battle::current_system();
    if (!system) return;
    const terraininf_t& terrain = system->terrain();
    const Settings& settings = ProcessSettings();
    // The longer side serves both coordinates: a 1280 x 720 screen gives the reference point
    // (1280.5, 1280.5).
    const float corner = static_cast<float>(std::max(settings.ScreenWidth, settings.ScreenHeight)) + 0.5f;
    const float cx = static_cast<float>(cell.x) + 0.5f, cz = static_cast<float>(cell.z) + 0.5f;
    bool found = false;
    math::vector3_t best{};
    float best_distance = 0.0f;
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
            // Offsets of -0.35, 0 and 0.35 keep all nine points within the cell, between 0.15 and
            // 0.85 of its sides.
            const math::vector3_t s = to_screen(surface_at(terrain, cx + pointer_spread * static_cast<float>(i),
                                                           cz + pointer_spread * static_cast<float>(j)));
            if (!std::isfinite(s.x) || !std::isfinite(s.y)) continue;
            const float d = std::hypot(s.x - corner, s.y - corner);
            // The strict comparison keeps the earlier point when two are equally near.
            if (!found || d < best_distance) {
                found = true;
                best = s;
                best_distance = d;
            }
        }
    }
    if (!found) {
        best = to_screen(surface_at(terrain, cx, cz));
        if (!std::isfinite(best.x) || !std::isfinite(best.y)) return;
    }
    // The pointer stays inside the window's client area, whatever the cell
    // projects to.
    const rect32_t area = ClientDrawRect;
    // An empty area would make the bounds below cross, which std::clamp does not allow.
    if (area.right <= area.left || area.bottom <= area.top) return;
    std::int32_t x = floor_to_int(best.x), y = floor_to_int(best.y);
    // The right and bottom edges are exclusive, hence the - 1.
    x = std::clamp(x, area.left, area.right - 1);
    y = std::clamp(y, area.top, area.bottom - 1);
    // With auto-move on, only the target is handed over and the pointer itself is not moved here.
    // Otherwise the target goes back to -1, which auto_move_running in the cursor's input reads as
    // having none.
    if (::CursorAutoMove.enabled) {
        ::CursorAutoMove.target_x = x;
        ::CursorAutoMove.target_y = y;
        ::CursorAutoMove.start_x = ::CursorAutoMove.start_y = -1.0;
        return;
    }
    ::CursorAutoMove.target_x = ::CursorAutoMove.target_y = -1;
    ::CursorAutoMove.start_x = ::CursorAutoMove.start_y = -1.0;
    (void)SetCursorClientPosition(x, y);
}

void project_cells(std::vector<cell_entry_t>& entries) {
    Battle::system_t* system = Battle::current_system();
    if (!system) return;
    const terraininf_t& terrain = system->terrain();
    // Only the screen fields are written; key and distance stay as they are. Without a battle the
    // entries are left untouched.
    for (cell_entry_t& entry : entries) {
        const math::vector3_t s = to_screen(
            surface_at(terrain, static_cast<float>(entry.cell.x) + 0.5f, static_cast<float>(entry.cell.z) + 0.5f));
        // A point that cannot be projected lies as far away as can be.
        entry.screen_x = std::isfinite(s.x) ? floor_to_int(s.x) : std::numeric_limits<std::int32_t>::min();
        entry.screen_y = std::isfinite(s.y) ? floor_to_int(s.y) : std::numeric_limits<std::int32_t>::min();
    }
}

}  // namespace orvik::UI::Cursor
