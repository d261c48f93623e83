/*
 * Carries a unit's puppet along a path, one segment at a time. on_begin finds where the unit
 * stands, starts the run animation and asks advance_segment for the first segment. Each tick then
 * adds scaled time and either places the puppet and camera between from_ and to_ or asks for the
 * next segment. When the path is used up, finish puts the unit on to_ and completes the node. The
 * base class owns path, time and camera, while walk_t and fly_t decide through the virtual hooks
 * how the puppet is turned and placed, with jumps and dust for walkers only.
 */
#include "battle/presentation/unit_mover.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "battle/presentation/live_puppet.h"
#include "battle/presentation/oneshot_commands.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/unit_operations.h"
#include "battle/system/field_dust.h"
#include "battle/system/system.h"
#include "data/terrain_surface.h"
#include "files/bt_config.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"
#include "olib/puppet.h"

namespace orvik::Battle::Motion {

using platform::math::vector3_t;
using Info::Terrain::waypoint_t;

namespace {

// The deleter that marks an attachment made by attach_passed_puppet, so it
// is told from what else the motion layer hangs on a point.
struct passed_puppet_deleter_t {
    // The attachment is kept as shared_ptr<void>, so this deleter has to know the real type of the
    // held object to destroy it.
    void operator()(std::weak_ptr<puppet::puppet_t>* held) const { delete held; }
};

// Empty until the first read. Segment lengths therefore do not follow a later change of the
// setting until the value is forgotten.
std::optional<double> kept_seconds_per_cell;

// The facing angle of a direction; not a number for none (-1), so the
// puppet is not turned.
float unit_mover_facing_of(std::int32_t direction) {
    return direction < 0 ? std::numeric_limits<float>::quiet_NaN() : direction_facing(direction);
}

}  // namespace

double seconds_per_cell() {
    if (!kept_seconds_per_cell)
        kept_seconds_per_cell = btConfig::get_double(config_seconds_per_cell, default_seconds_per_cell);
    return *kept_seconds_per_cell;
}

void forget_seconds_per_cell_for_testing() { kept_seconds_per_cell.reset(); }

void attach_passed_puppet(waypoint_t& point, std::weak_ptr<puppet::puppet_t> puppet) {
    // The point owns a small heap object that is itself only a weak reference, so a path never
    // keeps a passed puppet alive. Copies of the point share that object.
    point.attachments.push_back(std::shared_ptr<void>(new std::weak_ptr<puppet::puppet_t>(std::move(puppet)),
                                                      passed_puppet_deleter_t{}));
}

std::vector<std::shared_ptr<puppet::puppet_t>> passed_puppets(const waypoint_t& point) {
    std::vector<std::shared_ptr<puppet::puppet_t>> out;
    for (const std::shared_ptr<void>& attachment : point.attachments) {
        // std::get_deleter gives null unless the deleter has exactly this type. That check is what
        // makes the cast from void below valid, so it must stay in front of it.
        if (!attachment || !std::get_deleter<passed_puppet_deleter_t>(attachment)) continue;
        if (auto alive = static_cast<const std::weak_ptr<puppet::puppet_t>*>(attachment.get())->lock())
            out.push_back(std::move(alive));
    }
    return out;
}

// --- move_t ------------------------------------------------------------------

move_t::~move_t() = default;

// The path arrives in walking order; once it is turned round, passing a point is a cheap pop_back.
void move_t::reverse_path() { std::reverse(path_.begin(), path_.end()); }

vector3_t move_t::position_of(const waypoint_t& point) { return {point.world_x, point.world_y, point.world_z}; }

// The time scale is asked for again at each call, so a walk without its own rate follows a change
// of scale midway.
double move_t::current_rate() const { return std::isnan(rate_) ? core::current_time_scale() : rate_; }

waypoint_t move_t::directed(const waypoint_t& point) const {
    // Works on a copy, so the stored path keeps its -1. The result can still be -1 when the unit
    // had no direction at the start.
    waypoint_t copy = point;
    if (copy.direction == -1) copy.direction = start_direction_;
    return copy;
}

void move_t::set_puppet_place(puppet::puppet_t& puppet, const vector3_t& position) {
    if (puppet::implement_t* live = puppet::live_of(&puppet)) live->set_position(position);
}

void move_t::set_puppet_facing(puppet::puppet_t& puppet, float facing) {
    puppet::implement_t* live = puppet::live_of(&puppet);
    // The finite check is the other half of unit_mover_facing_of: a direction of -1 arrives here
    // as not-a-number and leaves the facing alone.
    if (live && live->part() && std::isfinite(facing)) live->part()->facing = facing;
}

std::shared_ptr<puppet::passive_t> move_t::play(puppet::puppet_t& puppet, std::string_view name,
                                                std::int32_t id) const {
    // A unit that offers no puppet interface, or a missing grid unit, counts as height 1.0, so the
    // track speed is then the plain rate.
    const auto* holder = dynamic_cast<const Unit::unit_puppet_i*>(grid_raw_);
    const double height = holder ? holder->puppet_offset() : 1.0;
    // A rate that is not a number gives a speed that is not one either: the
    // track then runs by the process's time scale.
    return puppet::play_animation(puppet::live_of(&puppet), name, nullptr, id, false, height * rate_);
}

// The order matters: the start direction must be known before directed() is used, from_ must be
// filled before begin() because walk_t reads its ground kind there, and begin() runs before the
// first segment can start a jump.
void move_t::on_begin() {
    if (const auto* holder = dynamic_cast<const Unit::unit_puppet_i*>(grid_raw_)) puppet_ = holder->puppet();
    for (const related_unit_t& related : related_)
        View::show_related_unit(related.values, related.unit, related.direction);

    // Where and how the unit stands now.
    vector3_t start{0, 0, 0};
    const puppet::implement_t* live = puppet::live_of(puppet_.get());
    // The place is taken from the best source at hand: the live puppet, so that the walk starts
    // where the unit is seen, then the unit's world position, then the centre of its grid cell at
    // its level. Without a grid unit it stays at the origin.
    if (live) {
        start = live->position();
    } else if (const auto* world = dynamic_cast<const Unit::unit_world_i*>(grid_raw_)) {
        start = world->current_position();
    } else if (grid_raw_) {
        const Unit::grid_position_t at = grid_raw_->grid_position();
        const float height = static_cast<float>(at.level) * Info::Terrain::height_step;
        start = Info::Terrain::cell_center_world({at.x, at.y}, height);
    }
    if (live && live->part()) {
        start_direction_ = quarter_from_angle(live->part()->facing);
    } else if (grid_raw_) {
        const std::int32_t direction = grid_raw_->direction();
        // A grid direction outside 0 to 3 becomes -1, which later means "do not turn".
        start_direction_ = direction >= 0 && direction < 4 ? direction : -1;
    }

    from_ = waypoint_t{};
    if (!path_.empty()) from_.kind = path_.back().kind;
    from_.world_x = start.x, from_.world_y = start.y, from_.world_z = start.z;
    from_.direction = start_direction_;
    const Info::Terrain::terraininf_t& terrain = Info::Terrain::current_terrain();
    from_.grid_x = (start.x - terrain.origin_x) / Info::Terrain::cell_size;
    // Grid rows run against world z, hence the negative divisor: a start two cell sizes below
    // origin_z gives grid_z 2.
    from_.grid_z = (start.z - terrain.origin_z) / -Info::Terrain::cell_size;
    if (camera_follow_) camera_follow(start);

    // With an empty path the destination is the present place, so finish() below leaves the unit
    // where it stands and the node still completes.
    to_ = path_.empty() ? from_ : directed(path_.back());
    begin(puppet_.get());
    if (!advance_segment()) finish();
}

// On the first call from_ is the unit's own place and to_ the first path point, with both times 0.
// The first pop then makes that path point the start of the first real segment, so a path of one
// point has no segment and returns false at once.
bool move_t::advance_segment() {
    for (;;) {
        if (path_.empty()) return false;
        // Done before the pop, while from_ is still the point being left behind. Points whose
        // segments are skipped below get their turn too, on the next round of the loop. The last
        // point is never from_ here, so puppets hung on it are not touched.
        if (const auto passed = passed_puppets(from_); !passed.empty()) {
            const float value = btConfig::get_float(0, config_passed_render_value, default_passed_render_value);
            for (const auto& puppet : passed) {
                if (puppet::implement_t* live = puppet::live_of(puppet.get()))
                    live->set_render_param(value, true, true, true, false);
            }
        }
        const float left_height = path_.back().world_y;
        path_.pop_back();
        // Leaves before to_ is moved from, because finish() still needs it as the final place.
        if (path_.empty()) return false;
        from_ = std::move(to_);
        to_ = directed(path_.back());
        // Only the old segment's length is taken off, so the surplus stays: 1.3 s elapsed on a 1.0
        // s segment starts the next one at 0.3 s.
        elapsed_ -= duration_;
        const double cells = std::hypot(static_cast<double>(to_.world_y - left_height) / Info::Terrain::cell_size,
                                        static_cast<double>(to_.length));
        // The lower bound keeps the length above zero for two points at the same place, since tick
        // divides by it. At 1.0 seconds per cell, a height difference of 3 cells with a step
        // length of 4 and a time factor of 1 lasts 5 s.
        duration_ = std::max(std::numeric_limits<double>::min(),
                             cells * seconds_per_cell() * static_cast<double>(from_.time_factor));
        // A segment already covered is skipped without begin_segment, so it makes no turn, jump or
        // dust. The last segment is not skipped even when its time is over; it is started and the
        // following tick finishes it.
        if (elapsed_ >= duration_ && path_.size() > 1) continue;
        segment_started();
        if (puppet_) begin_segment(*puppet_, unit_mover_facing_of(from_.direction));
        return true;
    }
}

void move_t::tick(const inputter::state_t& step) {
    if (!step.running || state() != started) return;
    const double travel = std::isnan(travel_factor_) ? 1.0 : travel_factor_;
    const double speed = travel * current_rate();
    // The lag shrinks in the same scaled time as the walk and stops at 0. At speed 2 a step of
    // 0.25 s takes it from 1.5 to 1.0 and adds 0.5 to the elapsed time.
    if (camera_lag_ > 0.0) camera_lag_ = std::max(0.0, camera_lag_ - speed * step.input_elapsed);
    elapsed_ += speed * step.input_elapsed;
    if (elapsed_ < duration_) {
        // With neither puppet nor camera to move there is nothing to compute, but the time above
        // has been counted, so the node still ends when it should.
        if (!puppet_ && !camera_follow_) return;
        const double u = std::max(0.0, elapsed_ / duration_);
        const auto along = [u](float a, float b) { return static_cast<float>(a + (b - a) * u); };
        const vector3_t position{along(from_.world_x, to_.world_x), along(from_.world_y, to_.world_y),
                                 along(from_.world_z, to_.world_z)};
        if (puppet_) move_puppet(*puppet_, position, u);
        if (camera_follow_) camera_follow(position);
        return;
    }
    // A step that enters a new segment only starts it; the puppet gets its place within that
    // segment on the next step.
    if (!advance_segment()) finish();
}

void move_t::finish() {
    // The exact end point is set here, because tick stops interpolating before progress reaches 1.
    // complete() comes last, so what is chained behind finds the unit in place.
    if (puppet_) place_at_end(*puppet_, position_of(to_), unit_mover_facing_of(to_.direction));
    if (camera_follow_) camera_follow(position_of(to_));
    complete();
}

void move_t::on_end(bool) {}

void move_t::begin(puppet::puppet_t* puppet) {
    if (puppet) run_ = play(*puppet, "RUN", -2);
}

void move_t::camera_follow(const vector3_t& position) {
    system_t* const system = current_system();
    if (!system) return;
    (void)system->look_at_position(position.x, position.y + camera_raise, position.z, static_cast<float>(camera_lag_),
                                   0, nullptr);
}

// --- walk_t ------------------------------------------------------------------

walk_t::walk_t(const std::shared_ptr<walk_t>& owner, mover_request_t request) : move_t(owner, std::move(request)) {}

void walk_t::begin(puppet::puppet_t* puppet) {
    // Gives the first take-off its ground kind, as no segment has stored one yet.
    current_kind_ = from().kind;
    move_t::begin(puppet);
}

void walk_t::spawn_pending_dust() {
    if (!dust_pending_) return;
    // Cleared at once, so each landing raises dust a single time although both begin_segment and
    // on_end call this.
    dust_pending_ = false;
    Effect::spawn_dust(dust_kind_, dust_at_, Effect::landing_dust_sizes);
}

void walk_t::begin_segment(puppet::puppet_t& puppet, float facing) {
    // Must come first: in a run of jumps the code below overwrites the kind and place of the
    // landing that is still waiting.
    spawn_pending_dust();
    const waypoint_t& a = from();
    const waypoint_t& b = to();
    if ((a.flags & (Info::Terrain::waypoint_jump_up | Info::Terrain::waypoint_jump_down)) != 0) {
        // A handle that is already held is kept, so consecutive jumps share one animation. A
        // segment without a jump releases it.
        if (!jump_anim_) jump_anim_ = play(puppet, "JUMP", -1);
        const bool up = (a.flags & Info::Terrain::waypoint_jump_up) != 0;
        const float apex_time = up ? jump_up_apex : jump_down_apex;
        const float apex_height = up ? b.world_y + jump_up_rise : a.world_y + jump_down_rise;
        // The curve is given three points as progress and height. Going up from 0 to 2 they are
        // (0, 0), (0.6, 3) and (1, 2); going down from 2 to 0 they are (0, 2), (0.4, 2.75) and (1,
        // 0).
        jump_.emplace(0.0f, a.world_y, apex_time, apex_height, 1.0f, b.world_y);
        Effect::spawn_dust(current_kind_, position_of(a), Effect::take_off_dust_sizes);
        dust_kind_ = b.kind;
        dust_at_ = position_of(b);
        dust_pending_ = true;
    } else {
        jump_anim_.reset();
        jump_.reset();
    }
    // Stored after the take-off dust, which therefore uses the kind kept from before this segment.
    current_kind_ = a.kind;
    set_puppet_facing(puppet, facing);
}

void walk_t::move_puppet(puppet::puppet_t& puppet, const vector3_t& position, double progress) {
    vector3_t at = position;
    // Only the height comes from the curve; x and z keep the even pace of the straight line.
    if (jump_) at.y = (*jump_)(static_cast<float>(progress));
    set_puppet_place(puppet, at);
}

void walk_t::place_at_end(puppet::puppet_t& puppet, const vector3_t& position, float facing) {
    set_puppet_place(puppet, position);
    set_puppet_facing(puppet, facing);
}

void walk_t::on_end(bool) {
    // A jump on the last segment has no following segment to raise its landing dust, so it is
    // raised here, whether the walk was completed or cancelled.
    spawn_pending_dust();
    run_.reset();
    jump_anim_.reset();
    jump_.reset();
}

// --- fly_t -------------------------------------------------------------------

fly_t::fly_t(const std::shared_ptr<fly_t>& owner, mover_request_t request) : move_t(owner, std::move(request)) {}

void fly_t::begin_segment(puppet::puppet_t& puppet, float facing) { set_puppet_facing(puppet, facing); }

// Height is interpolated like x and z, so a flyer climbs or sinks evenly over the whole segment.
void fly_t::move_puppet(puppet::puppet_t& puppet, const vector3_t& position, double) {
    set_puppet_place(puppet, position);
}

void fly_t::place_at_end(puppet::puppet_t& puppet, const vector3_t& position, float facing) {
    set_puppet_place(puppet, position);
    set_puppet_facing(puppet, facing);
}

void fly_t::on_end(bool) { run_.reset(); }

// --- making ------------------------------------------------------------------

std::shared_ptr<move_t> make_mover(mover_request_t request) {
    // The choice is made once, when the mover is made; a unit that starts or stops hovering later
    // keeps the same kind of mover.
    if (request.hovering) return pre_shared::make_shared<fly_t>(std::move(request));
    return pre_shared::make_shared<walk_t>(std::move(request));
}

void install_mover_maker() {
    node_makers().mover = [](mover_request_t request) -> node_ref { return make_mover(std::move(request)); };
}

}  // namespace orvik::Battle::Motion
