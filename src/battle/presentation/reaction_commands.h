// The reaction commands of the motion scripts: `re_locate_t` (type 14)
// carries the puppets over to the cells the logic's relocation records put
// them on (slides, knock-back against an obstacle with a bump and a hop,
// falls with their landing, a final put-back), and `re_store_t` (type 24)
// puts units back on the cell the logic restores them to.
//
// Parameters (after the type id): for_user (bool, false), immediate (bool,
// false), options (int, 0; bit 0x800 keeps the puppet's offset, and bit 8
// is set when bits 8 and 9 are both clear). A command gives one of three
// per-step runner nodes:
//   for_user             user_node_t          the motion's user, at once
//   immediate            imm_suffer_node_t    every sufferer placed at once
//   otherwise            stp_suffer_node_t    every sufferer step by step
// A unit is not moved while the wait link of its record (the put-back
// record for re_store_t, the relocation record for re_locate_t) still
// refers to a live object; its release token is dropped once its move has
// been shown, so the logic chains units one after another.
//
// Sufferers the action did not affect (outcome below 1) are never moved:
// their datums are dropped, so the node ends once the affected ones have
// moved and lets the motion (with its faders and offsets) go. Wait links
// that close a cycle among one node's sufferers would hold them all
// forever: the cycle is logged and opened at its first sufferer in the
// motion's order, and the chain then runs from there.
//
// Main thread only; the nodes count game time (the counted steps' game
// seconds).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "battle/presentation/motion_data.h"
#include "battle/presentation/motion_player.h"
#include "battle/presentation/parabola.h"
#include "olib/runner.h"
#include "platform/math.h"

namespace orvik::Logic {
class re_locate_data_t;
struct restore_locate_data_t;
}  // namespace orvik::Logic

namespace orvik::puppet {
struct passive_t;
}

namespace orvik::Battle::Motion {

using reaction_point_t = platform::math::vector3_t;

// The base of both reaction commands: reads the parameters and chooses the
// node. Copied into every node it makes.
class re_any_t : public command_t {
public:
    // The options bit that keeps the user's puppet showing where it was.
    static constexpr std::int32_t keep_offset = 0x800;
    // Set when neither this nor the next bit is; nothing here reads them.
    static constexpr std::int32_t default_option = 0x100;
    static constexpr std::int32_t other_option = 0x200;

    class co_node_t;
    class user_node_t;
    class suffer_node_t;
    class imm_suffer_node_t;
    class stp_suffer_node_t;

    // type 14 with locate true, type 24 with locate false.
    re_any_t(std::int32_t type, bool locate);

    // Reads for_user, immediate and options from the cursor; an element of
    // another kind keeps its default, and reading stops at the end.
    void read(param_cursor_t& cursor);

    // Throws "no motion" or "no shared" for an empty reference; otherwise a
    // new idle node: user_node_t with for_user, else imm_suffer_node_t with
    // immediate, else the step-wise node of the command's kind.
    std::shared_ptr<Runner::node_t> make_node(const std::shared_ptr<motion_t>& motion,
                                              const std::shared_ptr<shared_t>& shared) const override;

    // 1 for re_locate_t, 0 for re_store_t: the kind of every node and datum
    // (which relocation record of a unit they use).
    std::int32_t is_locate;
    bool for_user = false;
    bool immediate = false;
    std::int32_t options = 0;
};

class re_locate_t final : public re_any_t {
public:
    static constexpr std::int32_t type = 14;
    class stp_suffer_node_t;

    re_locate_t() : re_any_t(type, true) {}
    static std::shared_ptr<command_t> read(param_cursor_t& cursor);
};

class re_store_t final : public re_any_t {
public:
    static constexpr std::int32_t type = 24;
    class stp_suffer_node_t;

    re_store_t() : re_any_t(type, false) {}
    static std::shared_ptr<command_t> read(param_cursor_t& cursor);
};

// Installs the makers of types 14 and 24.
void install_reaction_makers();

// --- where units go --------------------------------------------------------------

// The world position of a cell: its centre at its level's height above the
// field plane of the current terrain.
reaction_point_t reaction_cell_world(const cell3_t& cell);
// Where a unit ends: its put-back cell when it has a put-back record (at
// that cell's terrain level, or its new level when it is the new cell),
// else its new cell.
cell3_t reaction_destination(const unit_t& unit);

// --- nodes -----------------------------------------------------------------------

class re_any_t::co_node_t : public Runner::Interval::node_t, public virtual command_t::holder_t {
public:
    const re_any_t command;
    const std::int32_t kind;

protected:
    template <typename Owner>
    co_node_t(const std::shared_ptr<Owner>& owner, const re_any_t& command)
        : Runner::Interval::node_t(owner), command(command), kind(command.is_locate) {}
};

// Moves the motion's user to its destination, once its wait link has gone
// (checked at the begin and at every step), then drops its token and ends.
class re_any_t::user_node_t final : public co_node_t {
public:
    user_node_t(const std::shared_ptr<user_node_t>& owner, std::shared_ptr<motion_t> motion,
                std::shared_ptr<shared_t> shared, const re_any_t& command);

protected:
    void on_begin() override;
    void tick(const inputter::state_t& step) override;

private:
    void act();
};

// One datum per sufferer still to be moved, in the motion's order.
class re_any_t::suffer_node_t : public co_node_t {
public:
    class datum_t;

    // Datums still held are let go as when the node is cancelled.
    ~suffer_node_t() override;

    std::size_t datum_count() const noexcept { return datums_.size(); }

protected:
    template <typename Owner>
    suffer_node_t(const std::shared_ptr<Owner>& owner, const re_any_t& command) : co_node_t(owner, command) {}

    // The sufferer's datum, or none.
    virtual std::unique_ptr<datum_t> make_datum(const std::shared_ptr<suffer_t>& sufferer) = 0;

    void on_begin() override;
    // Only steps that advance game time play the datums.
    void tick(const inputter::state_t& step) override;
    void on_end(bool cancelled) override;

private:
    // Destroys every datum as a datum destroyed early.
    void let_go();
    // With every datum waiting: opens the first wait cycle among them.
    void open_wait_cycle();

    std::vector<std::unique_ptr<datum_t>> datums_;
};

class re_any_t::suffer_node_t::datum_t {
public:
    datum_t(std::int32_t kind, std::shared_ptr<suffer_t> record);
    virtual ~datum_t() = default;
    datum_t(const datum_t&) = delete;
    datum_t& operator=(const datum_t&) = delete;

    virtual void begin() {}
    // True when the sufferer's move has been shown.
    virtual bool step(double seconds) = 0;
    virtual void end(bool cancelled) { (void)cancelled; }

    // Whether the record's wait link still refers to a live object (never
    // once the datum's wait cycle has been opened).
    bool waiting() const;
    // What the wait link refers to and the release token, for the cycle
    // check; null when there is none.
    const void* wait_target() const;
    const void* release_target() const;
    // Drops the record's release token.
    void release() const;

    const std::int32_t kind;
    const std::shared_ptr<suffer_t> record;
    const std::weak_ptr<puppet::puppet_t> puppet;
    reaction_point_t target{0, 0, 0};
    bool first = true;
    bool end_pending = true;
    // Set when this datum opens a cycle of wait links.
    bool ignore_wait = false;
};

// Places every sufferer on its destination at its first step.
class re_any_t::imm_suffer_node_t final : public suffer_node_t {
public:
    class datum_t;

    imm_suffer_node_t(const std::shared_ptr<imm_suffer_node_t>& owner, std::shared_ptr<motion_t> motion,
                      std::shared_ptr<shared_t> shared, const re_any_t& command);

protected:
    std::unique_ptr<suffer_node_t::datum_t> make_datum(const std::shared_ptr<suffer_t>& sufferer) override;
};

class re_any_t::imm_suffer_node_t::datum_t final : public suffer_node_t::datum_t {
public:
    datum_t(std::int32_t kind, std::shared_ptr<suffer_t> record);
    bool step(double seconds) override;
};

// The base of the step-wise nodes: each datum plays a queue of segments.
class re_any_t::stp_suffer_node_t : public suffer_node_t {
public:
    class datum_t;
    class trans_t;
    class restore_t;

protected:
    using suffer_node_t::suffer_node_t;
};

// A timed segment of a step-wise datum; the plain one is a pause. A segment
// destroyed before it finished calls its on_end with cancelled true.
class re_any_t::stp_suffer_node_t::trans_t {
public:
    trans_t(std::int32_t kind, std::weak_ptr<puppet::puppet_t> puppet, double duration,
            std::function<void()> on_begin = {}, std::function<void(bool)> on_end = {});
    virtual ~trans_t();
    trans_t(const trans_t&) = delete;
    trans_t& operator=(const trans_t&) = delete;

    // At the fraction of the segment's time, after a step of these seconds.
    virtual void apply(double fraction, double seconds);

    const std::int32_t kind;
    const std::weak_ptr<puppet::puppet_t> puppet;
    double elapsed = 0.0;
    // Never below the smallest positive normal double.
    const double duration;
    std::function<void()> on_begin;
    std::function<void(bool)> on_end;

protected:
    // Calls on_end with cancelled true once, when it is still held.
    void cancel_end();
};

// The put-back: the puppet jumps to the target and blinks (its opacity
// factor flips every 0.025 s) until the end, when it is whole again; the
// camera turns to the unit of look_key over 1.5 s (0: it stays).
class re_any_t::stp_suffer_node_t::restore_t final : public trans_t {
public:
    static constexpr double default_duration = 0.75;
    static constexpr double blink_period = 0.025;
    static constexpr float look_seconds = 1.5f;

    restore_t(std::int32_t kind, std::weak_ptr<puppet::puppet_t> puppet, const reaction_point_t& target,
              double duration, gameid::UNIT_ID look_key, std::function<void()> on_begin = {},
              std::function<void(bool)> on_end = {});
    ~restore_t() override;

    void apply(double fraction, double seconds) override;

    double blink_timer = 0.0;
    std::shared_ptr<double> blink_factor;
    const reaction_point_t target;
    const gameid::UNIT_ID look_key;
};

class re_any_t::stp_suffer_node_t::datum_t : public suffer_node_t::datum_t {
public:
    using queue_t = std::deque<std::unique_ptr<trans_t>>;

    // The target is the top point: the destination's x and z at the higher
    // of the old cell's and the destination's heights.
    datum_t(std::int32_t kind, std::shared_ptr<suffer_t> record);
    // The queue goes before the rest of the datum, so that segment
    // callbacks still find it whole.
    ~datum_t() override;

    // Plays the queue: true once it is empty. Time left over at the end of
    // a segment is not carried into the next.
    bool step(double seconds) override;

    queue_t queue;
};

class re_store_t::stp_suffer_node_t final : public re_any_t::stp_suffer_node_t {
public:
    class datum_t;

    stp_suffer_node_t(const std::shared_ptr<stp_suffer_node_t>& owner, std::shared_ptr<motion_t> motion,
                      std::shared_ptr<shared_t> shared, const re_any_t& command);

protected:
    std::unique_ptr<suffer_node_t::datum_t> make_datum(const std::shared_ptr<suffer_t>& sufferer) override;
};

// A sufferer put back on another cell sets the turn wait and queues the
// put-back; any other finishes at its first step.
class re_store_t::stp_suffer_node_t::datum_t final : public re_any_t::stp_suffer_node_t::datum_t {
public:
    static constexpr double turn_wait = 0.85;

    explicit datum_t(std::shared_ptr<suffer_t> record);
};

class re_locate_t::stp_suffer_node_t final : public re_any_t::stp_suffer_node_t {
public:
    class datum_t;
    class move_t;
    class rebound_t;

    stp_suffer_node_t(const std::shared_ptr<stp_suffer_node_t>& owner, std::shared_ptr<motion_t> motion,
                      std::shared_ptr<shared_t> shared, const re_any_t& command);

protected:
    std::unique_ptr<suffer_node_t::datum_t> make_datum(const std::shared_ptr<suffer_t>& sufferer) override;
};

// A slide from one point to another along an easing curve, its height
// lifted by the relocation record's height profile when it has one.
class re_locate_t::stp_suffer_node_t::move_t : public re_any_t::stp_suffer_node_t::trans_t {
public:
    move_t(std::weak_ptr<puppet::puppet_t> puppet, const reaction_point_t& from, const reaction_point_t& to,
           std::int32_t easing, std::shared_ptr<Logic::re_locate_data_t> profile, double duration,
           std::function<void()> on_begin = {}, std::function<void(bool)> on_end = {});

    // Sets the puppet's position; nothing when it has gone.
    void apply(double fraction, double seconds) override;
    virtual reaction_point_t position(double fraction) const;

    const reaction_point_t from;
    const reaction_point_t to;
    const std::int32_t easing;
    const std::shared_ptr<Logic::re_locate_data_t> profile;
};

// A hop: x and z as a linear slide, the height on the parabola through
// (0, from.y), (0.5, peak) and (1, to.y), the peak 5.0 above the higher end.
class re_locate_t::stp_suffer_node_t::rebound_t final : public move_t {
public:
    static constexpr float rise = 5.0f;

    rebound_t(std::weak_ptr<puppet::puppet_t> puppet, const reaction_point_t& from, const reaction_point_t& to,
              double duration, std::function<void()> on_begin = {}, std::function<void(bool)> on_end = {});

    reaction_point_t position(double fraction) const override;

    const parabola_t<float> curve;
};

// Slides, bumps, falls and puts back one sufferer as its relocation record
// says; the puppet plays "DAMAGE" from the begin until a step after the end.
class re_locate_t::stp_suffer_node_t::datum_t final : public re_any_t::stp_suffer_node_t::datum_t {
public:
    explicit datum_t(std::shared_ptr<suffer_t> record);

    void begin() override;
    void end(bool cancelled) override;

    std::shared_ptr<puppet::passive_t> hurt_animation;
};

}  // namespace orvik::Battle::Motion
