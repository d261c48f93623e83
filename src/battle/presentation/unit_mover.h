// A unit's walk or flight along the path the battle logic found: a runner
// node, stepped once per counted step, that carries the unit's puppet from
// point to point, turns it, plays "RUN" and, for walkers, jumps over height
// differences with "JUMP" and raises dust where it takes off and lands; the
// camera trails the unit. The node ends on the last point, so whatever is
// chained behind it goes on then. Main thread only.
//
// Time: a segment between two points lasts hypot(height difference in
// cells, step length) × seconds per cell × the segment's time factor, in
// scaled time; each step adds travel factor × rate × the step's game time.
// Time that runs over a segment's end carries into the next one, and
// segments the carried time already covers are passed in the same step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "battle/presentation/motion_commands.h"
#include "battle/presentation/parabola.h"
#include "data/terrain_paths.h"
#include "olib/runner.h"
#include "platform/math.h"

namespace orvik::puppet {
class puppet_t;
struct passive_t;
}  // namespace orvik::puppet

namespace orvik::Battle::Motion {

// Tuning keys of group 0.
// Seconds per cell of distance; read once per process on first use.
inline constexpr std::int32_t config_seconds_per_cell = 68;
inline constexpr double default_seconds_per_cell = 1.0;
// The render value given to the puppets listed on a passed point; read at
// every segment change that has such puppets.
inline constexpr std::int32_t config_passed_render_value = 109;
inline constexpr float default_passed_render_value = 6.25f;

// Key 68, read on the first call and kept.
double seconds_per_cell();
// Reads key 68 again at the next call; for tests.
void forget_seconds_per_cell_for_testing();

// The puppets hung on a path point (waypoint_t::attachments): when the
// walk leaves the point, each one still alive gets the render setting of
// key 109. Other attachments of the point are left alone.
void attach_passed_puppet(Info::Terrain::waypoint_t& point, std::weak_ptr<puppet::puppet_t> puppet);
// The live puppets attached by attach_passed_puppet, in order.
std::vector<std::shared_ptr<puppet::puppet_t>> passed_puppets(const Info::Terrain::waypoint_t& point);

// The movement along a path; made as a walk_t or fly_t by the factory.
//
// The path is kept reversed so that the next point is at the back. A point
// without a direction (-1) takes the direction the unit had at the start,
// so the unit keeps facing that way; a unit that had none is not turned.
class move_t : public Runner::Interval::node_t {
public:
    // Head room of the camera target above the unit, and the camera lag at
    // the start of a walk: the follow times start at 1.5 s and shrink as
    // the walk goes on.
    static constexpr float camera_raise = 5.0f;
    static constexpr double initial_camera_lag = 1.5;

    ~move_t() override;

    // State read by the tests and the development view.
    double elapsed() const noexcept { return elapsed_; }
    double segment_duration() const noexcept { return duration_; }
    double camera_lag() const noexcept { return camera_lag_; }
    const Info::Terrain::waypoint_t& from() const noexcept { return from_; }
    const Info::Terrain::waypoint_t& to() const noexcept { return to_; }
    // Points still ahead, the current destination of the segment included.
    std::size_t points_left() const noexcept { return path_.size(); }
    // The direction the unit had when the walk started (-1 before).
    std::int32_t start_direction() const noexcept { return start_direction_; }

protected:
    template <typename T>
    move_t(const std::shared_ptr<T>& owner, mover_request_t request)
        : Runner::Interval::node_t(owner),
          grid_(std::move(request.grid)),
          grid_raw_(grid_.get()),
          path_(std::move(request.path)),
          related_(std::move(request.related)),
          rate_(request.rate),
          travel_factor_(request.travel_factor),
          camera_follow_(request.camera_follow) {
        reverse_path();
    }

    // Interval runner: start of the walk, per-step advance, end.
    void on_begin() override;
    void tick(const inputter::state_t& step) override;
    void on_end(bool cancelled) override;

    virtual void move_puppet(puppet::puppet_t& puppet, const platform::math::vector3_t& position, double progress) = 0;
    // Plays "RUN" at the unit's actor height value × rate.
    virtual void begin(puppet::puppet_t* puppet);
    virtual void begin_segment(puppet::puppet_t& puppet, float facing) = 0;
    virtual void segment_started() {}
    virtual void place_at_end(puppet::puppet_t& puppet, const platform::math::vector3_t& position, float facing) = 0;
    // The battle camera's target to the point raised by camera_raise, its
    // three follow times to the camera lag; nothing without a battle.
    virtual void camera_follow(const platform::math::vector3_t& position);

    // The rate with not-a-number replaced by the current time scale.
    double current_rate() const;
    // The "RUN" or "JUMP" request at the track speed of begin: the unit's
    // actor height value × rate.
    std::shared_ptr<puppet::passive_t> play(puppet::puppet_t& puppet, std::string_view name, std::int32_t id) const;
    static void set_puppet_place(puppet::puppet_t& puppet, const platform::math::vector3_t& position);
    static void set_puppet_facing(puppet::puppet_t& puppet, float facing);
    static platform::math::vector3_t position_of(const Info::Terrain::waypoint_t& point);

    std::shared_ptr<puppet::passive_t> run_;

private:
    void reverse_path();
    // Moves on to the next segment; false when the path is used up.
    bool advance_segment();
    void finish();
    // The copy of a path point with no direction replaced by the start one.
    Info::Terrain::waypoint_t directed(const Info::Terrain::waypoint_t& point) const;

    std::shared_ptr<Unit::unit_grid_i> grid_;
    Unit::unit_grid_i* grid_raw_ = nullptr;
    std::shared_ptr<puppet::puppet_t> puppet_;
    std::vector<Info::Terrain::waypoint_t> path_;
    std::vector<related_unit_t> related_;
    double rate_;
    double travel_factor_;
    double elapsed_ = 0.0;
    double duration_ = 0.0;
    Info::Terrain::waypoint_t from_;
    Info::Terrain::waypoint_t to_;
    bool camera_follow_ = true;
    double camera_lag_ = initial_camera_lag;
    std::int32_t start_direction_ = -1;
};

// The walk of a unit on the ground: jumps over height differences along a
// parabola with "JUMP" held over a run of jumps, take-off dust at once and
// landing dust when the next segment starts (or the walk ends).
class walk_t final : public move_t {
public:
    // Apex of a jump up: 1.0 above the landing point at 60 % of the
    // segment; of a jump down: 0.75 above the take-off point at 40 %.
    static constexpr float jump_up_rise = 1.0f, jump_up_apex = 0.6f;
    static constexpr float jump_down_rise = 0.75f, jump_down_apex = 0.4f;

    walk_t(const std::shared_ptr<walk_t>& owner, mover_request_t request);

    // The jump curve over the segment's progress, while jumping.
    const std::optional<parabola_t<float>>& jump_curve() const noexcept { return jump_; }
    bool jumping() const noexcept { return jump_anim_ != nullptr; }
    bool dust_pending() const noexcept { return dust_pending_; }

protected:
    void on_end(bool cancelled) override;
    void move_puppet(puppet::puppet_t& puppet, const platform::math::vector3_t& position, double progress) override;
    void begin(puppet::puppet_t* puppet) override;
    void begin_segment(puppet::puppet_t& puppet, float facing) override;
    void place_at_end(puppet::puppet_t& puppet, const platform::math::vector3_t& position, float facing) override;

private:
    void spawn_pending_dust();

    std::shared_ptr<puppet::passive_t> jump_anim_;
    std::optional<parabola_t<float>> jump_;
    Info::Terrain::TERRAIN_ID dust_kind_ = 0;
    platform::math::vector3_t dust_at_{0, 0, 0};
    bool dust_pending_ = false;
    Info::Terrain::TERRAIN_ID current_kind_ = 0;
};

// The flight of a hovering unit: straight from point to point, no jumps and
// no dust.
class fly_t final : public move_t {
public:
    fly_t(const std::shared_ptr<fly_t>& owner, mover_request_t request);

protected:
    void on_end(bool cancelled) override;
    void move_puppet(puppet::puppet_t& puppet, const platform::math::vector3_t& position, double progress) override;
    void begin_segment(puppet::puppet_t& puppet, float facing) override;
    void place_at_end(puppet::puppet_t& puppet, const platform::math::vector3_t& position, float facing) override;
};

// A walker, or a flyer for a hovering unit, through the factory.
std::shared_ptr<move_t> make_mover(mover_request_t request);

// Installs make_mover as the motion's mover maker.
void install_mover_maker();

}  // namespace orvik::Battle::Motion
