/*
 * Turns an effect record and a request (actor, cell, targets, time) into spawned effects, sounds,
 * dust or a camera move. The public entry points look the record up by key, decode its bytes and
 * run a short-lived player, which places up to two points for the whole group or for each target
 * that is not skipped. Every placement ends in one spawn step that fills an EffectRequest and
 * branches on the record's spawn id. Results leave through the replaceable EffectOutputs slot,
 * except for the camera focus, which writes the battle's camera directly. A spawned effect lives
 * on only if the options name a resident to hold it; otherwise it is deleted at once.
 */
#include "battle/system/effect_playback.h"
#include "data/terrain_surface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "app/sound_front.h"
#include "battle/system/system.h"
#include "data/terrain.h"
#include "effects/blocks/pulse.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "olib/layer_3d.h"
#include "olib/random.h"
#include "olib/rounding.h"
#include "olib/transform.h"

namespace orvik::Battle {

namespace pm = platform::math;
using pm::vector3_t;

namespace {

// Marks a scale or angle as not given. It has to be tested with std::isnan, because NaN compares
// unequal even to itself, and 0 cannot take its place because it is a real scale here.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float cell = Info::Terrain::cell_size;
constexpr float level_height = Info::Terrain::height_step;
constexpr float degree = 0.017453292f;
constexpr float two_pi = 6.2831855f;
// How far a point may stand above its ground for a ground impact.
constexpr float impact_reach = 0.25f;
// What the camera focus raises its look-at point by, and how far the
// camera pull moves a point toward the eye.
constexpr float focus_raise = 5.0f;
constexpr float eye_pull = 3.0f;
// Multiplied by the record's repeat count to give the duration of a resident pulse: a count of 4
// gives 0.2.
constexpr double pulse_step = 0.05;
constexpr std::uint32_t dust_colour = 0xA0F0F0F0u;

// The field the playback places on: the running battle's, else the current
// terrain (the development view's field, or the default).
const Info::Terrain::terraininf_t& field() {
    if (system_t* const system = current_system()) return system->terrain();
    return Info::Terrain::current_terrain();
}

// Grid coordinates in cells, fractions kept. Rows grow against world z, hence the swapped
// subtraction: a point 2.5 cells below origin_z in z gives a grid z of 2.5. Points off the field
// are not clamped.
Info::Terrain::grid_point_t grid_of(const vector3_t& world) {
    const auto& t = field();
    return {(world.x - t.origin_x) / cell, (t.origin_z - world.z) / cell};
}

float ground_at(const vector3_t& world) { return field().height_at(grid_of(world)); }

// The angle of a horizontal world vector.
float angle_of(float vx, float vz) { return std::atan2(vx, vz); }

// A point placed for a locator.
struct placed_t {
    vector3_t p;
    // NaN lets spawn() use a factor of 1; any other value multiplies the record's scale, 0
    // included.
    float scale = nan;
    float angle = nan;
    bool set = false;  // point kind 0 leaves it unset
};

// The two words of a parameter: a float, or an integer for kinds 1 and 3.
struct parameter_t {
    std::int32_t kind = 0;
    float value = 0;
    std::int32_t whole = 0;
    bool integer = false;
    // Keeps the bits, not the number: a whole 1 becomes the float whose bit pattern is 1, not
    // 1.0f. The request has float fields, and this carries an integer through them unchanged.
    float word_as_float() const { return integer ? std::bit_cast<float>(whole) : value; }
    // Taken as a whole number.
    std::int32_t as_whole() const {
        if (integer) return whole;
        return std::isfinite(value) ? static_cast<std::int32_t>(value) : 0;
    }
};

// Plays one record once. It keeps references to the record, actor and options and a span over the
// targets, so all of them must outlive it; the free play() below guarantees this by building and
// running it in one expression.
class player_t {
public:
    player_t(const effect_record_t& record, const effect_target_t& actor, effect_cell_t cell, vector3_t world,
             std::span<const effect_target_t> targets, double time, const effect_play_options_t& options)
        : r_(record), actor_(actor), cell_(cell), world_(world), targets_(targets), time_(time), options_(options) {
        facing_ = request_facing();
    }

    std::int32_t play();

private:
    float request_facing() const;
    // The target's kind_flag selects which bit of the record applies, so a record with both bits
    // set skips every target.
    bool skipped(const effect_target_t& target) const {
        const std::uint8_t bit = target.kind_flag ? target_flag::skip_set : target_flag::skip_clear;
        return (r_.target_flags & bit) != 0;
    }
    bool group() const { return (r_.target_flags & target_flag::group) != 0; }
    placed_t place_unit(const effect_locator_t& l, const effect_target_t& unit) const;
    placed_t place_world(const effect_locator_t& l) const;
    const placed_t& actor_point(const effect_locator_t& l);
    // The point of a locator for a target (null: the group).
    std::optional<placed_t> place(const effect_locator_t& l, const effect_target_t* target, std::size_t index);
    void adjust(const effect_locator_t& l, placed_t& point) const;
    // Empty means there is nothing to spawn for this target, which differs from kind none: that
    // yields a point with `set` false, left unadjusted. The adjustment works on a copy, so the
    // cached actor point stays as it was placed.
    std::optional<placed_t> place_adjusted(const effect_locator_t& l, const effect_target_t* target,
                                           std::size_t index) {
        std::optional<placed_t> point = place(l, target, index);
        if (point && l.point_kind != point_kind::none) adjust(l, *point);
        return point;
    }
    void face_away(placed_t& point);
    void spawn(const placed_t (&points)[2]);
    parameter_t parameter(int i, const vector3_t (&slots)[2]) const;
    void ground_impact(const vector3_t (&slots)[2], float scale, const parameter_t (&p)[2]);
    void camera_focus(const vector3_t& point, const parameter_t& p0);

    const effect_record_t& r_;
    const effect_target_t& actor_;
    effect_cell_t cell_;
    vector3_t world_;
    std::span<const effect_target_t> targets_;
    double time_;
    const effect_play_options_t& options_;
    float facing_ = 0;
    std::optional<placed_t> actor_cache_;
    std::int32_t spawned_ = 0;
};

// Angles run from +z toward +x, the reason for atan2(x, z) rather than the usual order. The result
// is the base direction for the offsets and for the spawned orientation.
float player_t::request_facing() const {
    if (r_.placement_flags & placement_flag::face_cell) {
        const vector3_t centre = cell_centre(cell_);
        const float vx = centre.x - actor_.world.x, vz = centre.z - actor_.world.z;
        const float a = angle_of(vx, vz);
        // An actor standing on the cell's centre gives a zero vector, for which atan2 would report
        // 0 as if it were a direction; the actor's own facing is used instead.
        if ((vx != 0 || vz != 0) && !std::isnan(a)) return a;
    }
    // Column and row steps; the row is negated below because rows grow against world z. Facing 0
    // is (0, -1), so world +z and angle 0; facing 1 is +x, a quarter turn.
    static constexpr std::int32_t steps[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    // The second modulo brings negative facings into 0 to 3, since % keeps the sign in C++: -1
    // becomes 3. A missing facing counts as 0.
    const std::int32_t d = ((actor_.facing.value_or(0) % 4) + 4) % 4;
    return angle_of(cell * static_cast<float>(steps[d][0]), -cell * static_cast<float>(steps[d][1]));
}

placed_t player_t::place_unit(const effect_locator_t& l, const effect_target_t& unit) const {
    placed_t point;
    point.set = true;
    point.p = unit.world;
    const float h = size_height(unit.size);
    if (l.point_flags & point_flag::on_ground) {
        // Not yet a world height: the unit's own height is dropped, and adjust() adds the ground
        // under the point once the offset has moved it.
        point.p.y = l.height;  // the ground comes in the adjustment
    } else {
        if (l.point_flags & point_flag::add_size) point.p.y += h;
        // For a unit of size 1, h is 2: a by_size height of 0.5 raises the point by 1, and by 3 in
        // total with add_size.
        point.p.y += (l.point_flags & point_flag::by_size) ? h * l.height : l.height;
    }
    if (l.point_flags & point_flag::scale_size) point.scale = h;
    // Comes second, so the root wins when both scale bits are set.
    if (l.point_flags & point_flag::scale_root) point.scale = std::sqrt(h);
    return point;
}

// There is no unit to measure here, so by_size leaves the height of the world point alone.
placed_t player_t::place_world(const effect_locator_t& l) const {
    placed_t point;
    point.set = true;
    point.p = world_;
    if (l.point_flags & point_flag::on_ground)
        point.p.y = l.height;
    else if (!(l.point_flags & point_flag::by_size))
        point.p.y += l.height;
    // This is 0 and not NaN, so spawn() multiplies by it and the final scale becomes 0.
    if (l.point_flags & (point_flag::scale_size | point_flag::scale_root)) point.scale = 0;
    return point;
}

// The first locator to ask fixes the point and scale for the whole play; later calls get that same
// point whatever their own flags say. It is stored before any adjustment.
const placed_t& player_t::actor_point(const effect_locator_t& l) {
    if (!actor_cache_) actor_cache_ = place_unit(l, actor_);
    return *actor_cache_;
}

// A null target means the group. The order of the tests matters: actor, target, middle and indexed
// kinds are settled first, and what remains is a point at the request's cell or world position.
std::optional<placed_t> player_t::place(const effect_locator_t& l, const effect_target_t* target, std::size_t index) {
    const std::uint8_t kind = l.point_kind;
    if (kind == point_kind::none) return placed_t{};
    if (kind == point_kind::actor) return actor_point(l);
    if (kind >= point_kind::indexed) {
        const std::size_t wanted = kind - point_kind::indexed;
        // In a per-target loop only the target at the wanted index yields a point, so the effect
        // spawns at most once and not once per target. A group has no index to match, only the
        // range check.
        if (wanted >= targets_.size() || (target && wanted != index)) return std::nullopt;
        return place_unit(l, targets_[wanted]);
    }
    if (kind == point_kind::target || kind == point_kind::middle) {
        placed_t at;
        if (target) {
            at = place_unit(l, *target);
        } else {
            // The group's centre: the middle of every target's own point.
            std::vector<vector3_t> points;
            for (const effect_target_t& t : targets_) {
                // Skipped targets do not pull on the group's centre either.
                if (skipped(t)) continue;
                placed_t p = place_unit(l, t);
                adjust(l, p);
                points.push_back(p.p);
            }
            at.set = true;
            const std::optional<pm::sphere_t> sphere = pm::bounding_sphere(points);
            // Without a sphere the request's world point stands in. The scale stays NaN, so a
            // group centre adds no scaling and the middle computed from it has none.
            at.p = sphere ? sphere->centre : world_;
            if (kind == point_kind::target) return at;
        }
        if (kind == point_kind::target) return at;
        const placed_t& a = actor_point(l);
        placed_t middle;
        middle.set = true;
        middle.p = {(a.p.x + at.p.x) * 0.5f, (a.p.y + at.p.y) * 0.5f, (a.p.z + at.p.z) * 0.5f};
        // Averaged only when both ends have a scale: 2 and 4 give 3. Otherwise it stays unset, as
        // NaN would spread through the sum anyway.
        if (!std::isnan(a.scale) && !std::isnan(at.scale)) middle.scale = (a.scale + at.scale) * 0.5f;
        return middle;
    }
    if (target && (l.point_flags & point_flag::by_size)) {
        // A unit standing on the request's cell, the actor first.
        if (actor_.x == cell_.x && actor_.y == cell_.y) return actor_point(l);
        // Column and row decide, not the level, and the first match wins. Skipped targets are not
        // left out of this search.
        for (const effect_target_t& t : targets_)
            if (t.x == cell_.x && t.y == cell_.y) return place_unit(l, t);
    }
    return place_world(l);
}

// The order is fixed: the angle first, because it turns the offset; then the offset, because the
// ground is read where the point ends up; the pull toward the eye last, so that the ground cannot
// undo it.
void player_t::adjust(const effect_locator_t& l, placed_t& point) const {
    if (!(l.point_flags & point_flag::own_angle)) point.angle = facing_;
    const float f1 = l.offset[0], f2 = l.offset[1];
    if (f1 != 0 || f2 != 0) {
        float distance, angle;
        // A polar offset is an angle in radians, then a distance in cells.
        if (l.point_flags & point_flag::polar) {
            angle = f1;
            distance = f2;
        } else {
            distance = std::sqrt(f1 * f1 + f2 * f2);
            // Brings a sideways and back offset into the same angle convention. With an angle of
            // 0, (1, 0) gives a quarter turn and moves one cell to +x; (0, -1) gives angle 0 and
            // moves one cell to +z, so a negative second value is forward.
            angle = 1.5707964f - std::atan2(-f2, f1);
        }
        // A point without an angle of its own takes the offset as it is.
        const float a = (std::isnan(point.angle) ? 0.0f : point.angle) + angle;
        point.p.x += cell * distance * std::sin(a);
        point.p.z += cell * distance * std::cos(a);
    }
    if (l.point_flags & (point_flag::on_ground | point_flag::above_ground)) {
        const float ground = ground_at(point.p);
        if (l.point_flags & point_flag::on_ground) point.p.y += ground;
        // Runs after the ground has been added, so with both flags set it compares true world
        // heights and leaves at least 0.1 between point and ground.
        if (l.point_flags & point_flag::above_ground) point.p.y = std::max(point.p.y, ground + 0.1f);
    }
    if (l.extra_flags & extra_flag::toward_eye) {
        const vector3_t eye = graphic::view_context().eye.point;
        const vector3_t d = point.p - eye;
        const float distance = pm::length(d);
        // A point 10 from the eye ends at 0.7 of the way, 7 from it. A point exactly at the eye
        // has no direction and would divide by zero, so it stays.
        if (distance > 0) point.p = eye + d * ((distance - eye_pull) / distance);
    }
}

void player_t::face_away(placed_t& point) {
    if (!(r_.placement_flags & placement_flag::toward) || !std::isnan(point.angle)) return;
    const placed_t& a = actor_point(r_.locators[0]);
    const float vx = point.p.x - a.p.x, vz = point.p.z - a.p.z;
    point.angle = (vx == 0 && vz == 0) ? facing_ : angle_of(vx, vz);
}

std::int32_t player_t::play() {
    const effect_locator_t& first = r_.locators[0];
    const effect_locator_t& second = r_.locators[1];
    // Matching locators are placed once and the result fills both points. The comparison leaves
    // out height and slot, so the first locator's height serves for both.
    if (first.same_point(second)) {
        if (group()) {
            std::optional<placed_t> point;
            if (first.point_kind == point_kind::none || first.point_kind == point_kind::actor ||
                first.point_kind == point_kind::target || first.point_kind == point_kind::middle) {
                point = place_adjusted(first, nullptr, 0);
            } else {
                // In a group, kinds outside those four use the request's world point here; an
                // indexed kind does not look into the targets on this path.
                point = place_world(first);
                adjust(first, *point);
            }
            if (point) spawn({*point, *point});
            return spawned_;
        }
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            if (skipped(targets_[i])) continue;
            std::optional<placed_t> point = place_adjusted(first, &targets_[i], i);
            if (!point) continue;
            face_away(*point);
            spawn({*point, *point});
        }
        return spawned_;
    }
    // Both points must exist or nothing spawns. For example, locators indexed to targets 0 and 1
    // never meet in the per-target loop, since each pass matches one of them at most, but they do
    // in a group.
    const auto both = [&](const effect_target_t* target, std::size_t index) {
        std::optional<placed_t> a = place_adjusted(first, target, index);
        if (!a) return;
        std::optional<placed_t> b = place_adjusted(second, target, index);
        if (!b) return;
        face_away(*a);
        spawn({*a, *b});
    };
    if (group()) {
        both(nullptr, 0);
    } else {
        for (std::size_t i = 0; i < targets_.size(); ++i)
            if (!skipped(targets_[i])) both(&targets_[i], i);
    }
    return spawned_;
}

// Resolves parameter i. Kind 6 reads the slots, so they must be filled before this is called.
parameter_t player_t::parameter(int i, const vector3_t (&slots)[2]) const {
    parameter_t p;
    p.kind = r_.param_kind[i];
    const float value = r_.param_value[i];
    // Bit i of the sign flags belongs to parameter i, so a value of 2 flips only the second one,
    // and only for an actor whose kind_flag is set. Kinds 4 and up ignore the sign.
    const float s = ((r_.sign_flags >> i) & 1) && actor_.kind_flag ? -1.0f : 1.0f;
    switch (p.kind) {
        case 0: p.value = s * value; break;
        // Truncated toward zero after the sign is applied: 2.7 flipped becomes -2.
        case 1: p.integer = true, p.whole = static_cast<std::int32_t>(s * value); break;
        case 2: p.value = static_cast<float>(s * actor_.value); break;
        case 3: p.integer = true, p.whole = static_cast<std::int32_t>(s * actor_.value); break;
        case 4: p.value = static_cast<float>(actor_.model_value); break;
        // The record's value is a lower bound for the time: 1.5 with a time of 2 gives 2. An
        // unknown (NaN) time counts as 0.
        case 5: p.value = std::max(value, std::isnan(time_) ? 0.0f : static_cast<float>(time_)); break;
        // Grows with the root of the height difference between the slots: heights 1 and 10 give 3
        // plus the value.
        case 6: p.value = std::sqrt(std::fabs(slots[1].y - slots[0].y)) + value; break;
        default: p.value = value; break;  // the word as it is
    }
    return p;
}

// Puts the spawn group flag for a scope and back afterwards.
class spawn_group_t {
public:
    explicit spawn_group_t(std::uint8_t group) : saved_(EffectSpawnGroup2) { EffectSpawnGroup2 = group; }
    ~spawn_group_t() { EffectSpawnGroup2 = saved_; }
    spawn_group_t(const spawn_group_t&) = delete;
    spawn_group_t& operator=(const spawn_group_t&) = delete;

private:
    std::uint8_t saved_;
};

void player_t::spawn(const placed_t (&points)[2]) {
    // 1. The output slots.
    vector3_t slots[2];
    float locator_scale = nan;
    for (int i = 0; i < 2; ++i) {
        const effect_locator_t& l = r_.locators[i];
        if (l.point_kind == point_kind::none) continue;
        vector3_t p = points[i].p;
        // When both locators carry a scale, the second one wins.
        if (!std::isnan(points[i].scale)) locator_scale = points[i].scale;
        const float radius = r_.param_value[1];
        // Scatters the point at random. The second parameter's raw value is a width in cells,
        // whatever its kind: 4 gives up to two cells sideways and two up or down, and ring_low
        // cuts the vertical part to half a cell.
        if ((l.extra_flags & (extra_flag::ring | extra_flag::ring_low)) && current_system() && radius > 0) {
            const float c = radius * 0.5f;
            const float v = (l.extra_flags & extra_flag::ring_low) ? std::min(c, 0.5f) : c;
            const float d = random_float({0.0f, c * cell});
            const float a = random_float({0.0f, two_pi});
            const float dy = random_float({-v * cell, v * cell});
            p.x += d * std::sin(a);
            p.z += d * std::cos(a);
            p.y += dy;
        }
        // Two locators naming the same slot overwrite each other, the second staying.
        slots[l.slot == 0 ? 0 : 1] = p;
    }
    // 2 to 4. Angle, scale and parameters.
    float a = r_.angle * degree;
    if (!(r_.target_flags & target_flag::absolute)) a += facing_;
    const float scale = r_.scale * (std::isnan(locator_scale) ? 1.0f : locator_scale);
    const parameter_t p[2] = {parameter(0, slots), parameter(1, slots)};
    // 5. The request.
    EffectRequest request;
    request.id = r_.spawn_id;
    request.start_time = 0;
    std::memcpy(request.position, &slots[0], sizeof request.position);
    std::memcpy(request.target, &slots[1], sizeof request.target);
    // Two forms of the same angle: a horizontal unit vector, where a quarter turn gives about (1,
    // 0, 0), or the angle itself in the first component.
    if (r_.target_flags & target_flag::direction) {
        request.orientation[0] = std::sin(a);
        request.orientation[1] = 0;
        request.orientation[2] = std::cos(a);
    } else {
        request.orientation[0] = a;
    }
    request.scale[0] = request.scale[1] = request.scale[2] = scale;
    request.variant = r_.variant;
    request.param_a = p[0].word_as_float();
    request.param_b = p[1].word_as_float();
    // Sees the finished request. The special ids below work from the slots, scale and parameters
    // instead, and the branch reads the record's id, so changes made here reach only the ordinary
    // spawns.
    if (options_.adjust) options_.adjust(request);
    // Counts requests, not living effects: it has already risen when an output returns null or an
    // impact is rejected.
    ++spawned_;
    // 6 to 8.
    const std::uint8_t group = update_group(r_.target_flags);
    // Stays in force to the end of the function, so all output calls below run under this group
    // and every early return restores the old one.
    spawn_group_t in_group(group);
    effect_outputs_t& outputs = *EffectOutputs;
    if (!r_.cue.empty()) outputs.play_cue(r_.cue);
    const std::shared_ptr<Effect::resident_t>& owner = options_.resident;
    switch (r_.spawn_id) {
        case pulse_ring_id: {
            CEffect* const pulse = outputs.make_pulse(slots[0], scale, r_.variant);
            if (!pulse) return;
            // Group 0 or 1 becomes mask 1 or 2, one bit for each.
            pulse->update_mask = group + 1;
            if (owner)
                pre_shared::make_shared<Effect::resident_effect_t>(pulse, owner);
            else
                delete pulse;
            return;
        }
        case ground_impact_id: ground_impact(slots, scale, p); return;
        case camera_focus_id: camera_focus(slots[0], p[0]); return;
        default: break;
    }
    // The low five bits hold the count, 0 to 31.
    const std::uint8_t repeat = r_.repeat & 0x1F;
    if (repeat != 0) {
        // The pulse's spawn: a handed-over effect has no holder and goes.
        auto spawn_function = [](const EffectRequest& stored, std::uint8_t flag) {
            // The resident pulse can call this after the outer scope has restored the flag, so it
            // sets the group itself. It captures nothing and therefore does not depend on the
            // player still existing.
            spawn_group_t scoped(flag);
            delete EffectOutputs->spawn(stored);
        };
        if (owner)
            pre_shared::make_shared<Effect::resident_pulse_t>(request, group, spawn_function, owner, repeat * pulse_step);
        else
            spawn_function(request, group);
        return;
    }
    CEffect* const effect = outputs.spawn(request);
    if (!effect) return;
    if (owner) {
        effect->update_mask = group + 1;
        pre_shared::make_shared<Effect::resident_effect_t>(effect, owner);
    } else {
        delete effect;
    }
}

// Makes a cue and, on land, dust; it hands back no effect. The first parameter is a bit mask of
// where the impact counts: 1 for land, 2 for water, 3 for both.
void player_t::ground_impact(const vector3_t (&slots)[2], float scale, const parameter_t (&p)[2]) {
    system_t* const system = current_system();
    if (!system) return;
    const auto& t = system->terrain();
    const Info::Terrain::grid_point_t g = grid_of(slots[0]);
    // Floor and not a plain cast, which would pull -0.5 into cell 0 instead of -1.
    const Info::Terrain::grid_cell_t under{static_cast<std::int32_t>(std::floor(g.x)),
                                           static_cast<std::int32_t>(std::floor(g.z))};
    const bool water = t.cell_at(under) == Info::Terrain::terrain_water;
    const std::int32_t where = p[0].as_whole();
    if (!(where & (water ? 2 : 1)) || !(scale > 0)) return;
    const float ground = t.height_at(g);
    // Only points too high above the ground are turned away; one below it passes and is lifted
    // onto the ground for the dust.
    if (slots[0].y - ground > impact_reach) return;
    effect_outputs_t& outputs = *EffectOutputs;
    if (water) {
        outputs.play_cue(u"sc179b");
        return;
    }
    outputs.play_cue(u"sc033");
    vector3_t point = slots[0];
    point.y = ground;
    std::optional<vector3_t> drift;
    const float along = p[1].word_as_float();
    if (p[1].integer ? p[1].whole != 0 : along != 0) {
        // Two coinciding slots give no direction and so no drift.
        const float amount = (p[1].integer ? static_cast<float>(p[1].whole) : along) * cell;
        drift = pm::normalize(slots[1] - slots[0]) * amount;
    }
    outputs.raise_dust(point, scale, drift);
}

void player_t::camera_focus(const vector3_t& point, const parameter_t& p0) {
    system_t* const system = current_system();
    if (!system) return;
    core::environment_t* const environment = system->camera_3d();
    if (!environment) return;
    core::environment_block_t& block = environment->block();
    graphic::camera_holder_t::make_unique(block.target_camera);
    graphic::raw_camera_t& target = *block.target_camera;
    target.x = point.x;
    target.y = point.y + focus_raise;
    target.z = point.z;
    const float distance = p0.word_as_float();
    // A float distance also pins both zoom limits to it, so 12 leaves a zoom range of 12 to 12. An
    // integer or NaN parameter puts the distance and limits back to those of the source camera.
    if (!p0.integer && !std::isnan(distance)) {
        target.distance = block.current.camera_zoom_min = block.current.camera_zoom_max = distance;
    } else {
        target.distance = block.source.camera.distance;
        block.current.camera_zoom_min = block.source.camera_zoom_min;
        block.current.camera_zoom_max = block.source.camera_zoom_max;
    }
}

std::int32_t play(Info::Motion::EFFECT_ID key, const effect_target_t& actor, effect_cell_t cell,
                  std::span<const effect_target_t> targets, double time, const effect_play_options_t& options) {
    // An unknown key is not an error; it plays nothing and returns 0.
    const Info::effectinf_t* const found = Info::find_effectinf(key);
    if (!found) return 0;
    const effect_record_t record = effect_record_t::read(*found);
    // The world point is the actor's position, not the centre of the requested cell.
    return player_t(record, actor, cell, actor.world, targets, time, options).play();
}

}  // namespace

namespace {
null_effect_outputs_t no_outputs;
}  // namespace
service::slot_t<effect_outputs_t> EffectOutputs("battle effect outputs", no_outputs);

bool effect_locator_t::same_point(const effect_locator_t& other) const {
    return point_kind == other.point_kind && point_flags == other.point_flags && extra_flags == other.extra_flags &&
           offset[0] == other.offset[0] && offset[1] == other.offset[1];
}

// Copies fields out of the raw bytes by offset, using memcpy so that neither alignment nor
// aliasing matters. The two 16-byte locators start at 8 and 24; the last field is byte 87.
effect_record_t effect_record_t::read(const Info::effectinf_t& record) {
    unsigned char bytes[sizeof(Info::effectinf_t)];
    std::memcpy(bytes, &record, sizeof bytes);
    const auto i32 = [&](std::size_t at) {
        std::int32_t v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    };
    const auto f32 = [&](std::size_t at) {
        float v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    };
    effect_record_t r;
    r.key = i32(0);
    r.spawn_id = i32(4);
    for (int i = 0; i < 2; ++i) {
        const std::size_t at = 8 + 16 * static_cast<std::size_t>(i);
        effect_locator_t& l = r.locators[i];
        l.offset[0] = f32(at);
        l.offset[1] = f32(at + 4);
        l.height = f32(at + 8);
        l.point_kind = bytes[at + 12];
        l.slot = bytes[at + 13];
        l.point_flags = bytes[at + 14];
        l.extra_flags = bytes[at + 15];
    }
    r.scale = f32(40);
    r.angle = f32(44);
    r.variant = i32(48);
    r.param_kind[0] = i32(52);
    r.param_value[0] = f32(56);
    r.param_kind[1] = i32(60);
    r.param_value[1] = f32(64);
    for (std::size_t c = 0; c < 8; ++c) {
        // Joins two bytes, low one first: 0x73 then 0x00 gives 0x0073. The name ends at a zero
        // unit or after eight units, so a full-length name needs no terminator.
        const char16_t unit = static_cast<char16_t>(bytes[68 + 2 * c] | bytes[69 + 2 * c] << 8);
        if (unit == 0) break;
        r.cue.push_back(unit);
    }
    r.placement_flags = bytes[84];
    r.target_flags = bytes[85];
    r.sign_flags = bytes[86];
    r.repeat = bytes[87];
    return r;
}

// The half cell keeps the point off the borders, so cell_of_point() finds the same column and row
// again.
vector3_t cell_centre(effect_cell_t c) {
    const auto& t = field();
    return {t.origin_x + (static_cast<float>(c.x) + 0.5f) * cell, static_cast<float>(c.level) * level_height,
            t.origin_z - (static_cast<float>(c.y) + 0.5f) * cell};
}

effect_cell_t cell_of_point(const vector3_t& world) {
    const auto& t = field();
    // The level goes to the nearest step instead of down, so a height slightly under its step
    // keeps its level. Exact halves go to the even level: 2.5 steps give 2.
    return {static_cast<std::int32_t>(std::floor((world.x - t.origin_x) / cell)),
            static_cast<std::int32_t>(std::floor((t.origin_z - world.z) / cell)),
            static_cast<std::int32_t>(round_half_even(world.y / level_height))};
}

effect_target_t make_effect_target(std::int32_t model_value, float size, effect_cell_t c, double value,
                                   std::uint8_t kind_flag, std::optional<std::int32_t> facing) {
    effect_target_t t;
    t.model_value = model_value;
    t.size = size;
    t.x = c.x;
    t.y = c.y;
    t.level = c.level;
    t.world = cell_centre(c);
    t.value = value;
    t.kind_flag = kind_flag;
    t.facing = facing;
    return t;
}

std::uint8_t update_group(std::uint8_t target_flags) {
    return (target_flags & target_flag::group_bits) == target_flag::ordinary_group ? 0 : 1;
}

// Grows with the two-thirds power of the size: 1 gives 2, 8 gives 8, 0 gives 0.
float size_height(float size) { return 2.0f * std::cbrt(size * size); }

std::int32_t play_effect(Info::Motion::EFFECT_ID key, const effect_target_t& actor, double time,
                         const effect_play_options_t& options) {
    // The actor is its own single target and its cell is the request's cell.
    return play(key, actor, {actor.x, actor.y, actor.level}, std::span(&actor, 1), time, options);
}

std::int32_t play_effect_on(Info::Motion::EFFECT_ID key, const effect_target_t& actor, effect_cell_t cell,
                            std::span<const effect_target_t> targets, double time,
                            const effect_play_options_t& options) {
    return play(key, actor, cell, targets, time, options);
}

std::int32_t play_effect_at_cell(Info::Motion::EFFECT_ID key, effect_cell_t cell, double time,
                                 const effect_play_options_t& options) {
    return play_effect(key, make_effect_target(0, 0, cell, 0, 0, std::nullopt), time, options);
}

std::int32_t play_effect_at_point(Info::Motion::EFFECT_ID key, float x, float y, float height, double time,
                                  const effect_play_options_t& options) {
    // x and y are already grid coordinates, while height is in world units. The fraction is
    // dropped, so (3.7, 2.2) plays at the centre of column 3, row 2.
    const effect_cell_t cell{static_cast<std::int32_t>(std::floor(x)), static_cast<std::int32_t>(std::floor(y)),
                             static_cast<std::int32_t>(round_half_even(height / level_height))};
    return play_effect_at_cell(key, cell, time, options);
}

namespace {

class battle_effect_outputs_t final : public effect_outputs_t {
public:
    CEffect* spawn(const EffectRequest& request) override { return SpawnEffectById(request); }
    void play_cue(std::u16string_view name) override { sound::play_se(name, 1.0f); }
    void raise_dust(const vector3_t& point, float scale, const std::optional<vector3_t>& drift) override {
        const float at[3] = {point.x, point.y, point.z};
        efEffect::SpawnSmokePuff(at, dust_colour, 2.5f * scale, nullptr, 0.0);
        const float velocity[3] = {drift ? drift->x : 0, drift ? drift->y : 0, drift ? drift->z : 0};
        // The second smoke grows faster than the first: a scale of 16 gives 32 times 1.25, or 40.
        // Without a drift it gets a null velocity, not a zero one.
        efEffect::SpawnSmoke140(at, dust_colour, std::pow(scale, 1.25f) * 1.25f, drift ? velocity : nullptr, 0.4);
    }
    // The caller owns the pulse; spawn() hands it to the resident or deletes it.
    CEffect* make_pulse(const vector3_t& point, float scale, std::int32_t colour) override {
        const float at[3] = {point.x, point.y, point.z};
        return new efEffect::CPulse(at, scale, colour);
    }
};

}  // namespace

std::shared_ptr<effect_outputs_t> make_effect_outputs() { return std::make_shared<battle_effect_outputs_t>(); }

}  // namespace orvik::Battle
