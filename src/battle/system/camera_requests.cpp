/*
 * Turns requests to look at a cell, a point, an area or a unit into a new camera target, and fades
 * the light of the 3D scene. The look-at calls resolve their subject to a world position and end
 * in move_camera_target; when nothing is found they give false and a distance of 0. Darkening
 * scales the colours of one kept snapshot, applied by a fader node on its updates until its time
 * is up or a newer fader replaces it. Stage cameras without a cell of their own get one worked out
 * when they are asked for.
 */
#include "battle/system/camera_requests.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/screen_joins.h"
#include "battle/system/system_ex.h"
#include "data/terrain_surface.h"
#include "olib/graphic_state.h"
#include "olib/pre_shared.h"
#include "olib/step_state.h"

namespace orvik::Battle {

namespace math = platform::math;
using Info::Terrain::grid_cell_t;

namespace {

// The top bytes of the unit ids the look-at requests tell apart.
constexpr std::uint32_t human_id_limit = 0x01000000u;
constexpr std::uint32_t battle_unit_byte = 0x30u;
constexpr std::uint32_t valet_byte = 0x35u;

// A ley-line cell already held by the enemies (its own flags say so) is
// left alone by the refresh; the others become theirs.
constexpr std::uint32_t held_by_humans = 0x4u;
constexpr std::uint32_t held_by_enemies = 0x400u;
constexpr std::int32_t enemy_side_state = 2;
// The view's refresh mode of the battle's re-kinding.
constexpr std::int32_t rekind_refresh_mode = 2;

// The shared failure answer. It writes the distance too, so a caller that ignores the result reads
// 0 and not a stale value.
bool not_found(float* out) {
    if (out) *out = 0.0f;
    return false;
}

// A plain cast rounds toward zero and would put -0.5 in cell 0; the floor puts it in cell -1.
std::int32_t floor_to_int(float value) { return static_cast<std::int32_t>(std::floor(value)); }

}  // namespace

std::optional<grid_cell_t> counted_enemies_cell() {
    const std::vector<Logic::enemy_t*> enemies = Logic::list_counted_enemy_units();
    if (enemies.size() == 1) return enemies.front()->cell();
    // With no counted enemy there is no cell, and boss_camera goes on to its next choice.
    if (enemies.size() < 2) return std::nullopt;
    std::vector<math::vector3_t> centres;
    centres.reserve(enemies.size());
    for (const Logic::enemy_t* enemy : enemies) {
        const grid_cell_t cell = enemy->cell();
        // Half a cell is added to reach the cell's centre. Enemies in cells (2, 3) and (6, 3) give
        // the points (2.5, 3.5) and (6.5, 3.5); a sphere centred midway, at (4.5, 3.5), floors to
        // cell (4, 3). The height is 0 for all, so only the ground position counts.
        centres.push_back({static_cast<float>(cell.x) + 0.5f, 0.0f, static_cast<float>(cell.z) + 0.5f});
    }
    const std::optional<math::sphere_t> sphere = math::bounding_sphere(std::span<const math::vector3_t>(centres));
    if (!sphere) return std::nullopt;
    return grid_cell_t{floor_to_int(sphere->centre.x), floor_to_int(sphere->centre.z)};
}

grid_cell_t whole_field_cell(const camera_record_t& record, std::int32_t width, std::int32_t height) {
    // Where the camera looks: from its eye toward its target.
    const math::vector3_t view = math::transform_coord(
        {0.0f, 0.0f, 1.0f}, math::rotation_x(record.elevation) * math::rotation_y(record.axis));
    const float size = Info::Terrain::cell_size;
    const float theta = std::atan2(view.z / size, view.x / size);
    // Pi/2 minus theta measures the angle from the z axis instead of the x axis, and the added pi
    // turns it half a circle. A view straight along +z has theta pi/2 and so a heading of pi.
    const float heading = std::numbers::pi_v<float> / 2.0f - theta + std::numbers::pi_v<float>;
    const Info::Terrain::grid_point_t step = Info::polar_to_grid(heading, 2.0f);
    // The middle of the field plus the step, floored to a cell. A width of 20 gives 20.5 * 0.5 =
    // 10.25, so a step of 0 in x means cell 10 and a step of -2 means 8.25, cell 8.
    return {floor_to_int((static_cast<float>(width) + 0.5f) * 0.5f + step.x),
            floor_to_int((static_cast<float>(height) + 0.5f) * 0.5f + step.z)};
}

bool move_camera_target(core::environment_t* view, const math::vector3_t& at, float time, float* out) {
    if (!view) return not_found(out);
    core::environment_block_t& block = view->block();
    // The distance must be taken before the target is overwritten below, since it is the length of
    // the move from the old target. With no target yet it is measured from a default raw_camera_t.
    if (out) {
        const graphic::raw_camera_t now = block.target_camera ? *block.target_camera : graphic::raw_camera_t{};
        *out = math::length(at - math::vector3_t{now.x, now.y, now.z});
    }
    // This has to come before the reference is taken: target_camera can still be null here, as the
    // test above allows for.
    graphic::camera_holder_t::make_unique(block.target_camera);
    graphic::raw_camera_t& target = *block.target_camera;
    target.x = at.x, target.y = at.y, target.z = at.z;
    // The move times of the three coordinates of the target.
    float* const times = block.current.camera_rates;
    times[0] = times[1] = times[2] = time;
    return true;
}

darken_snapshot_t take_darken_snapshot(core::environment_t& view) {
    const FieldDefinition& scene = view.block().current;
    darken_snapshot_t snapshot;
    const auto channel = [&](int shift) { return static_cast<float>((scene.ambient >> shift) & 0xFFu) / 255.0f; };
    // The top byte goes last, to index 3, which apply_darkening writes back unscaled. An ambient
    // of 0xFF804020 becomes about 0.502, 0.251, 0.125 and 1.0.
    snapshot.ambient = {channel(16), channel(8), channel(0), channel(24)};
    snapshot.light_in_use = scene.lights[0].enabled != 0;
    snapshot.light = scene.lights[0].light;
    return snapshot;
}

std::uint32_t colour_byte(float channel) {
    if (channel >= 1.0f) return 255u;
    // The negated test also catches NaN, which fails both comparisons and becomes 0; casting it to
    // an integer would be undefined.
    if (!(channel > 0.0f)) return 0u;
    // The added half rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<std::uint32_t>(channel * 255.0f + 0.5f);
}

float darken_factor(double elapsed, double duration, float level) {
    // A duration of 0 counts as finished, which avoids the division and gives the full level at
    // once. With level 0.4, duration 2 and elapsed 1, progress is 0.5 and g is 1 - 0.6 * 0.5 =
    // 0.7.
    const double progress = duration == 0.0 ? 1.0 : elapsed / duration;
    const double g = 1.0 + (static_cast<double>(level) - 1.0) * progress;
    // A level above 1 brightens, so 1 may be either the lower or the upper bound; std::clamp needs
    // them in order.
    const double low = std::min(1.0, static_cast<double>(level));
    const double high = std::max(1.0, static_cast<double>(level));
    return static_cast<float>(std::clamp(g, low, high));
}

// Computes from the snapshot and not from the scene's present colours, so calls do not add up: a g
// of 0.5 applied twice still gives half, and a g of 1 brings the snapshot's colours back. Besides
// the ambient colour only the first light is changed.
void apply_darkening(core::environment_t& view, const darken_snapshot_t& snapshot, float g) {
    FieldDefinition& scene = view.block().current;
    const std::array<float, 4>& a = snapshot.ambient;
    scene.ambient = colour_byte(a[3]) << 24 | colour_byte(a[0] * g) << 16 | colour_byte(a[1] * g) << 8 |
                    colour_byte(a[2] * g);
    if (!snapshot.light_in_use) return;
    graphic::light_t light = snapshot.light;
    for (platform::gpu::color4_t* colour : {&light.diffuse, &light.specular, &light.ambient})
        colour->r *= g, colour->g *= g, colour->b *= g;
    // The 3D layer hands the scene's light block to the device at every
    // draw, so the changed light reaches the next frame.
    scene.lights[0].light = light;
}

// Raising newest makes this the current fader: an earlier one sharing the state finds its serial
// outdated at its next advance and ends. The state must not be null, and since serial_ is
// initialised through state_, the class has to declare state_ before serial_.
darken_fader_t::darken_fader_t(const std::shared_ptr<darken_fader_t>& self, std::weak_ptr<system_t> system,
                               std::shared_ptr<darken_state_t> state, double duration, float level)
    : UpdateV2::node_t(self),
      advancer::node_t(self),
      suicider::node_t(self),
      system_(std::move(system)),
      state_(std::move(state)),
      serial_(++state_->newest),
      duration_(duration),
      level_(level) {
    UpdateV2::attach_to_advancer(*this);
    UpdateV2::attach_to_suicider(*this);
}

void darken_fader_t::advance(const inputter::state_t& state) {
    const std::shared_ptr<system_t> system = system_.lock();
    // A replaced fader leaves before it writes any colour, so an old and a new one do not
    // overwrite each other's light. The same exit serves a battle that is gone, as the fader holds
    // it only weakly.
    if (!system || state_->newest != serial_ || !state_->snapshot) {
        suicide();
        return;
    }
    elapsed_ += state.elapsed;
    const bool done = elapsed_ >= duration_;
    // Cutting the time at the duration makes the last step land exactly on the level, even when
    // one long update passes the whole duration.
    if (done) elapsed_ = duration_;
    // Without a view nothing is drawn darker, but the time still runs and the fader still ends.
    if (core::environment_t* const view = system->camera_3d())
        apply_darkening(*view, *state_->snapshot, darken_factor(elapsed_, duration_, level_));
    if (done) suicide();
}

// --- the stage cameras ---------------------------------------------------------

std::optional<camera_record_t> system_ex::boss_camera() {
    if (!boss_camera_) return std::nullopt;
    // Zero is a valid cell, so only a negative coordinate marks the place as open. One negative
    // coordinate is enough to have both replaced.
    if (boss_camera_->x >= 0 && boss_camera_->z >= 0) return boss_camera_;
    // The work is done on a copy: the stage's own record keeps its negative mark, so the next call
    // works the place out again from where the enemies are then. Fields other than x and z stay as
    // the stage set them.
    boss_camera_cache_ = *boss_camera_;
    camera_record_t& copy = *boss_camera_cache_;
    // The choices in order are the enemies' middle cell, the initial camera's cell, the
    // whole-field camera's cell and the middle of the terrain, where a width of 15 gives 7.
    if (const std::optional<grid_cell_t> cell = counted_enemies_cell()) {
        copy.x = cell->x, copy.z = cell->z;
    } else if (initial_camera_) {
        copy.x = initial_camera_->x, copy.z = initial_camera_->z;
    } else if (const std::optional<camera_record_t> whole = whole_field_camera()) {
        copy.x = whole->x, copy.z = whole->z;
    } else {
        copy.x = terrain_->width / 2, copy.z = terrain_->height / 2;
    }
    return boss_camera_cache_;
}

std::optional<camera_record_t> system_ex::whole_field_camera() {
    if (!whole_field_camera_) return std::nullopt;
    if (whole_field_camera_->x >= 0 && whole_field_camera_->z >= 0) return whole_field_camera_;
    whole_field_camera_cache_ = *whole_field_camera_;
    // The cell depends on the record's elevation and axis as well as on the terrain size, so
    // turning this camera also moves its cell.
    const grid_cell_t cell = whole_field_cell(*whole_field_camera_, terrain_->width, terrain_->height);
    whole_field_camera_cache_->x = cell.x;
    whole_field_camera_cache_->z = cell.z;
    return whole_field_camera_cache_;
}

// --- the look-at requests ------------------------------------------------------

bool system_ex::look_at_cell(cell_t cell, float time, std::int32_t validate, std::int32_t height_mode,
                             float extra_height, float* out) {
    const Info::Terrain::terraininf_t& grid = *terrain_;
    // The range is checked only when validate is 1; other values let a cell outside the field
    // through. The y of cell_t is the grid's z, hence the comparison with height.
    if (validate == 1 && (cell.x < 0 || cell.x >= grid.width || cell.y < 0 || cell.y >= grid.height))
        return not_found(out);
    math::vector3_t at = Info::Terrain::cell_center_world(grid_cell_t{cell.x, cell.y}, 0.0f);
    if (height_mode == 1) {
        // The middle height of the whole field, from its four corners.
        const std::int32_t right = grid.width - 1, bottom = grid.height - 1;
        const math::vector3_t corners[4] = {
            Info::Terrain::cell_center_world(grid_cell_t{0, 0}, 0.0f),
            Info::Terrain::cell_center_world(grid_cell_t{right, 0}, 0.0f),
            Info::Terrain::cell_center_world(grid_cell_t{right, bottom}, 0.0f),
            Info::Terrain::cell_center_world(grid_cell_t{0, bottom}, 0.0f),
        };
        const std::optional<math::sphere_t> sphere = math::bounding_sphere(std::span<const math::vector3_t>(corners));
        // Only the height of the sphere's centre is used. The camera still aims at the requested
        // cell in x and z.
        at.y = sphere ? sphere->centre.y : 0.0f;
    }
    // NaN stands for no extra height; adding it would turn the whole height into NaN.
    if (!std::isnan(extra_height)) at.y += extra_height;
    at.y += look_raise;
    return move_camera_target(environment_, at, time, out);
}

bool system_ex::look_at_position(float x, float y, float z, float time, std::int32_t raise, float* out) {
    return move_camera_target(environment_, {x, raise == 1 ? y + look_raise : y, z}, time, out);
}

bool system_ex::look_at_point(float x, float z, float time, float* out) {
    return move_camera_target(environment_, Info::Terrain::world_at({x, z}, look_raise), time, out);
}

bool system_ex::look_at_area(const area_t& area, float time, float* out) {
    // The middle is the left or top edge plus half the extent: left 4 and right 10 give 6 * 0.5 +
    // 4 = 7.
    return look_at_point((area.right - area.left) * 0.5f + area.left, (area.bottom - area.top) * 0.5f + area.top,
                         time, out);
}

bool system_ex::look_at_area_or_null(const area_t* area, float time, float* out) {
    return area ? look_at_area(*area, time, out) : not_found(out);
}

bool system_ex::look_at_unit(const Logic::unit_t& unit, float time, float* out) {
    const grid_cell_t cell = unit.cell();
    // The unit's cell is passed with validate 0, so it is not tested against the field's bounds.
    return look_at_cell(cell_t{cell.x, cell.z}, time, 0, 0, 0.0f, out);
}

bool system_ex::look_at_unit_or_null(const Logic::unit_t* unit, float time, float* out) {
    return unit ? look_at_unit(*unit, time, out) : not_found(out);
}

bool system_ex::look_at_unit_key(Data::VALET_ID key, float time, float* out) {
    const Logic::valet_t* const valet = Logic::find_valet_by_key(static_cast<std::int32_t>(key));
    return valet ? look_at_unit(*valet, time, out) : not_found(out);
}

// Tries the units first, then the registered ley lines, then the units still waiting in delayed_.
// A registered object of another type fails the cast and the search goes on.
bool system_ex::look_at_id(std::int32_t id, float time, float* out) {
    if (const Logic::unit_t* const unit = Logic::find_unit(id)) return look_at_unit(*unit, time, out);
    if (const auto line =
            std::dynamic_pointer_cast<Logic::reimyaku_t>(Logic::find_registered(static_cast<std::uint32_t>(id)))) {
        const Info::cell_rect_t rect = line->rect();
        const area_t area{static_cast<float>(rect.x0), static_cast<float>(rect.y0), static_cast<float>(rect.x1),
                          static_cast<float>(rect.y1)};
        return look_at_area(area, time, out);
    }
    // A waiting unit has no place of its own to ask for, so the cell in its record is used.
    for (const auto& [group, record] : delayed_.waiting())
        if (record.unit_id == id) return look_at_cell(cell_t{record.cell_x, record.cell_y}, time, 0, 0, 0.0f, out);
    return not_found(out);
}

bool system_ex::look_unit(std::int32_t id, float time, float* out) {
    const std::vector<Logic::unit_t*> units = Logic::units_of_race(id);
    // Only a single unit of the race is an unambiguous target. With none or several, the search
    // falls to the waiting records, where the first of that race wins.
    if (units.size() == 1) return look_at_unit(*units.front(), time, out);
    for (const auto& [group, record] : delayed_.waiting())
        if (record.race_id == id) return look_at_cell(cell_t{record.cell_x, record.cell_y}, time, 0, 0, 0.0f, out);
    return not_found(out);
}

bool system_ex::look_at_unit_id(gameid::UNIT_ID id, float time, float* out) {
    const auto bits = static_cast<std::uint32_t>(id);
    // Ids below the limit are looked up as races. The comparison is unsigned, so a negative id
    // counts as large and goes to the switch.
    if (bits < human_id_limit) return look_unit(id, time, out);
    // The top byte picks the lookup: 0x30000005 shifted by 24 gives 0x30 and goes to look_at_id,
    // while 0x35000002 gives 0x35 and is looked up as a valet key. Other top bytes find nothing.
    switch (bits >> 24) {
        case battle_unit_byte: return look_at_id(id, time, out);
        case valet_byte: return look_at_unit_key(static_cast<Data::VALET_ID>(id), time, out);
        default: return not_found(out);
    }
}

// The short forms: no height mode, no extra height.
bool system_ex::look_at_cell(cell_t cell, float time, std::int32_t validate, float* out) {
    return look_at_cell(cell, time, validate, 0, 0.0f, out);
}

// --- the screen requests -------------------------------------------------------

std::int32_t system_ex::show_message(const char16_t* text) {
    std::shared_ptr<void> holder;
    // A null text is posted as an empty line, so the caller gets a handle in either case.
    const shared_wstring_t line =
        text ? shared_wstring_t::from_chars(text, static_cast<std::int32_t>(std::char_traits<char16_t>::length(text)))
             : shared_wstring_t();
    ScreenJoins->post_message(holder, line);
    const std::int32_t handle = ++last_message_;
    // The holder stays in messages_ until hide_message is called with this handle.
    messages_.insert_or_assign(handle, std::move(holder));
    return handle;
}

// An unknown handle, or one already hidden, changes nothing.
void system_ex::hide_message(std::int32_t handle) { messages_.erase(handle); }

void system_ex::darken(double duration, float level) {
    if (!environment_) return;
    if (!darken_) darken_ = std::make_shared<darken_state_t>();
    // Taken once and then kept: a later call would otherwise read colours that are already
    // darkened, and two calls at level 0.5 would end at a quarter of the light instead of half.
    if (!darken_->snapshot) darken_->snapshot = take_darken_snapshot(*environment_);
    (void)pre_shared::make_shared<darken_fader_t>(std::weak_ptr<system_t>(shared_this()), darken_, duration, level);
}

void system_ex::mark_dirty() {
    for (Logic::reimyaku_t* const line : Logic::all_reimyaku()) {
        const std::uint32_t flags = line->state_flags();
        // Only lines with 0x400 set and 0x4 clear are skipped; flags of 0x404 still go through the
        // refresh.
        if ((flags & held_by_enemies) != 0 && (flags & held_by_humans) == 0) continue;
        // Unchanged when the kind of its level for the enemies is already
        // its kind.
        if (!line->set_state(enemy_side_state)) continue;
        (void)ScreenJoins->recolour_leyline(line->key(), rekind_refresh_mode);
    }
}

}  // namespace orvik::Battle
