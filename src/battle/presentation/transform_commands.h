// The puppet transform commands of the motion scripts: `horizontal_t` (type
// 10) slides a participant's puppet over the ground, `vertical_t` (11) lifts
// or lowers it, `parabolic_t` (12) throws it up in an arc and lands it at its
// base height, `scaling_t` (15) scales it and `opacity_t` (16) fades it.
//
// Each command makes one per-step runner node per play, acting on the
// motion's user or on every sufferer the action affected (outcome 1 or
// more). A node changes a puppet only through a request of the live puppet
// (live_puppet.h) kept in the motion's shared state, one per participant and
// transform group (`transform_slot_t`):
//   group        commands                 handle in the slot
//   horizontal   horizontal_t             puppet::offset_t, absolute
//   vertical     vertical_t, parabolic_t  puppet::offset_t, absolute
//   scaling      scaling_t                puppet::scaling_t
//   opacity      opacity_t                the double of an opacity factor
//                                         (a sufferer's own opacity_handle
//                                         when it has one)
// The node that claimed a slot last is the one that writes it: a later
// command takes a participant over from an earlier one of its group and
// continues from where that one left the puppet, while the earlier node
// runs on without writing. The requests go with the shared state, when the
// motion's last node has gone, and the puppet falls back to its other
// requests. No command changes a unit's cell.
//
// Main thread only; nodes run inside the battle scene's fixed step and count
// game time (the counted steps' game seconds).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/presentation/motion_data.h"
#include "battle/presentation/motion_player.h"
#include "battle/presentation/parabola.h"
#include "olib/runner.h"

namespace orvik::puppet {
class offset_t;
class scaling_t;
}  // namespace orvik::puppet

namespace orvik::Info {

// A start value and an end value.
template <typename T>
struct front_back_t {
    T front{};
    T back{};
};

}  // namespace orvik::Info

namespace orvik::Battle::Motion {

// The `flags` bits of the transform commands.
namespace transform_flag {
inline constexpr std::uint32_t arc_when_hit = 0x1;          // parabolic: a sufferer arcs only when its outcome is 1 or more
inline constexpr std::uint32_t arc_when_missed = 0x2;       // parabolic: ... only when its outcome is below 1
inline constexpr std::uint32_t offset_given = 0x10;         // horizontal: parameters 2 and 3 were x, y in cells
inline constexpr std::uint32_t polar = 0x20;                // horizontal: along an arc around the base
inline constexpr std::uint32_t user_old_direction = 0x40;   // horizontal: the user faces its old direction
inline constexpr std::uint32_t user_new_direction = 0x80;   // horizontal: ... its new one (before 0x40)
inline constexpr std::uint32_t on_user = 0x100;             // act on the motion's user
inline constexpr std::uint32_t on_sufferers = 0x200;        // act on every affected sufferer (before 0x100)
inline constexpr std::uint32_t after_travel = 0x400;        // duration = max(0, travel time + duration)
inline constexpr std::uint32_t arc_when_relocated = 0x1000; // parabolic: ... only when its relocation flag is set
inline constexpr std::uint32_t toward_target = 0x4000;      // horizontal: lengthened to one cell short of the target
inline constexpr std::uint32_t follow_ground = 0x8000;      // horizontal: the height follows the ground
// Any of these: the user gets no arc at all.
inline constexpr std::uint32_t sufferer_arc_rules = arc_when_hit | arc_when_missed | arc_when_relocated;
}  // namespace transform_flag

// The one a node acts on: the motion's user (no sufferer) or one sufferer.
struct participant_t {
    unit_t* unit = nullptr;
    suffer_t* sufferer = nullptr;
};

// What a node's step gives: the eased fraction of its time and whether it
// runs on.
struct advance_t {
    double fraction = 0.0;
    bool running = false;
};

// --- commands ----------------------------------------------------------------

// The base of the five commands: which participants, for how long, and the
// node that does it (Node, over the command class Command).
template <std::int32_t Type, typename Command, typename Node>
class advance_command_t : public command_t {
public:
    static constexpr std::int32_t type = Type;

    // The node on the user, with one start/end record.
    class node_for_user_t;
    // The node on every sufferer whose outcome is 1 or more, with a record
    // per sufferer.
    class node_for_suffer_t;

    // Throws "no motion" or "no shared" for an empty reference; otherwise a
    // new idle node: on the sufferers with 0x200, else on the user. Its
    // duration is `duration`, or max(0, travel time + `duration`) with 0x400.
    std::shared_ptr<Runner::node_t> make_node(const std::shared_ptr<motion_t>& motion,
                                              const std::shared_ptr<shared_t>& shared) const override;

    std::uint32_t flags = 0;
    double duration = 0.0;

protected:
    advance_command_t() : command_t(Type) {}
    // After the parameters: on the user when neither 0x100 nor 0x200 is set.
    void default_participants();
};

// The base of the commands that ease their change over their time.
template <std::int32_t Type, typename Command, typename Node>
class trans_puppet_command_t : public advance_command_t<Type, Command, Node> {
public:
    // The easing curve's type (olib/easing.h); 0 is linear.
    std::int32_t easing = 0;

protected:
    trans_puppet_command_t() = default;
};

class horizontal_node_t;
class vertical_node_t;
class parabolic_node_t;
class scaling_node_t;
class opacity_node_t;

// Parameters: duration, angle (radians from the participant's direction),
// distance (cells), easing, flags. With 0x10, angle and distance are read as
// an offset (x, y) in cells and turned into angle π/2 − atan2(−y, x) and
// distance √(x² + y²).
class horizontal_t final : public trans_puppet_command_t<10, horizontal_t, horizontal_node_t> {
public:
    horizontal_t() = default;
    static std::shared_ptr<command_t> read(param_cursor_t& cursor);

    float angle = 0.0f;
    float distance = 0.0f;
};

// Parameters: duration, height (world units), easing, flags.
class vertical_t final : public trans_puppet_command_t<11, vertical_t, vertical_node_t> {
public:
    vertical_t() = default;
    static std::shared_ptr<command_t> read(param_cursor_t& cursor);

    float height = 0.0f;
};

// Parameters: duration, arc (world units above the straight fall), flags.
class parabolic_t final : public advance_command_t<12, parabolic_t, parabolic_node_t> {
public:
    parabolic_t() = default;
    static std::shared_ptr<command_t> read(param_cursor_t& cursor);

    float arc = 0.0f;
};

// Parameters: duration, scale x, scale y, easing, flags.
class scaling_t final : public trans_puppet_command_t<15, scaling_t, scaling_node_t> {
public:
    scaling_t() = default;
    static std::shared_ptr<command_t> read(param_cursor_t& cursor);

    float scale_x = 1.0f;
    float scale_y = 1.0f;
};

// Parameters: duration, opacity, easing, flags.
class opacity_t final : public trans_puppet_command_t<16, opacity_t, opacity_node_t> {
public:
    opacity_t() = default;
    static std::shared_ptr<command_t> read(param_cursor_t& cursor);

    double opacity = 1.0;
};

// --- traits: the value a group changes and its handle ------------------------

// An offset over the ground, (x, y) in cells, and a height in world units.
struct horizontal_traits {
    struct value_t {
        float x = 0.0f;
        float y = 0.0f;
        float height = 0.0f;
    };
    using handle_t = puppet::offset_t;
    static transform_group_t& group(shared_t& shared) { return shared.horizontal; }
    // An absolute offset on the participant's puppet; none without one.
    static std::shared_ptr<void> make_handle(const participant_t& who);
};

// A height in world units.
struct vertical_traits {
    using value_t = float;
    using handle_t = puppet::offset_t;
    static transform_group_t& group(shared_t& shared) { return shared.vertical; }
    static std::shared_ptr<void> make_handle(const participant_t& who);
};

// A relative scale (x, y).
struct scaling_traits {
    struct value_t {
        float x = 1.0f;
        float y = 1.0f;
    };
    using handle_t = puppet::scaling_t;
    static transform_group_t& group(shared_t& shared) { return shared.scaling; }
    static std::shared_ptr<void> make_handle(const participant_t& who);
};

// An opacity factor.
struct alpha_traits {
    using value_t = double;
    using handle_t = double;
    static transform_group_t& group(shared_t& shared) { return shared.opacity; }
    // A sufferer's own opacity_handle when it has one (not stored back when
    // a new one is made), else a new factor of 1.0 on the puppet.
    static std::shared_ptr<void> make_handle(const participant_t& who);
};

// --- nodes -------------------------------------------------------------------

// A per-step runner node of one command in one play; holds the motion and
// its shared state through the holder.
template <typename Command>
class advance_node_t : public Runner::Interval::node_t, public virtual command_t::holder_t {
public:
    double elapsed() const noexcept { return elapsed_; }
    double duration() const noexcept { return duration_; }
    const Command& command() const noexcept { return command_; }

protected:
    // The holder (a virtual base) is made first, so the shared state's
    // travel time is known here.
    template <typename Owner>
    advance_node_t(const std::shared_ptr<Owner>& owner, const Command& command)
        : Runner::Interval::node_t(owner), duration_(duration_of(command)), command_(command) {}

    double duration_of(const Command& command) const;

    double elapsed_ = 0.0;
    double duration_;
    // A copy: nothing of the play depends on the table that made it.
    Command command_;
};

// Claims participants' slots in the command's group and writes values to
// their handles. Data is the start/end record of one participant.
template <typename Command, typename Traits, typename Data>
class change_puppet_node_t : public advance_node_t<Command> {
public:
    using data_t = Data;
    using handle_t = typename Traits::handle_t;

protected:
    using advance_node_t<Command>::advance_node_t;

    // Takes the participant's slot (this command becomes its owner, so the
    // latest claimer writes), makes its handle when it has none and computes
    // the start and end. False when there is no handle and no puppet to make
    // one from.
    bool claim(Data& data, const participant_t& who);
    // Adds the step's game seconds to the elapsed time.
    virtual advance_t advance(const inputter::state_t& step) = 0;
    // Writes the value at the fraction while the slot is still this
    // command's and has a handle.
    void apply(const Data& data, const participant_t& who, double fraction);
    virtual void start_end(Data& data, const participant_t& who, handle_t& handle) = 0;
    virtual void write(const Data& data, handle_t& handle, double fraction) = 0;

    // Whether the last step left the node running.
    bool running_ = true;
};

// The eased time step of the commands with a start and an end value:
// below the duration the easing curve at elapsed / duration, then 1.
template <typename Command, typename Traits>
class trans_puppet_node_t
    : public change_puppet_node_t<Command, Traits, Info::front_back_t<typename Traits::value_t>> {
protected:
    using change_puppet_node_t<Command, Traits, Info::front_back_t<typename Traits::value_t>>::change_puppet_node_t;
    advance_t advance(const inputter::state_t& step) override;
};

class horizontal_node_t : public trans_puppet_node_t<horizontal_t, horizontal_traits> {
protected:
    using trans_puppet_node_t::trans_puppet_node_t;
    void start_end(data_t& data, const participant_t& who, handle_t& handle) override;
    void write(const data_t& data, handle_t& handle, double fraction) override;
};

class vertical_node_t : public trans_puppet_node_t<vertical_t, vertical_traits> {
protected:
    using trans_puppet_node_t::trans_puppet_node_t;
    void start_end(data_t& data, const participant_t& who, handle_t& handle) override;
    void write(const data_t& data, handle_t& handle, double fraction) override;
};

// The arc has no eased fraction: the height follows the curve by the
// elapsed time and is 0 once the node has finished.
class parabolic_node_t : public change_puppet_node_t<parabolic_t, vertical_traits, parabola_t<float>> {
protected:
    using change_puppet_node_t::change_puppet_node_t;
    advance_t advance(const inputter::state_t& step) override;
    void start_end(data_t& data, const participant_t& who, handle_t& handle) override;
    void write(const data_t& data, handle_t& handle, double fraction) override;

private:
    // The arc this participant gets under the command's flags.
    float arc_for(const participant_t& who) const;
};

class scaling_node_t : public trans_puppet_node_t<scaling_t, scaling_traits> {
protected:
    using trans_puppet_node_t::trans_puppet_node_t;
    void start_end(data_t& data, const participant_t& who, handle_t& handle) override;
    void write(const data_t& data, handle_t& handle, double fraction) override;
};

class opacity_node_t : public trans_puppet_node_t<opacity_t, alpha_traits> {
protected:
    using trans_puppet_node_t::trans_puppet_node_t;
    void start_end(data_t& data, const participant_t& who, handle_t& handle) override;
    void write(const data_t& data, handle_t& handle, double fraction) override;
};

template <std::int32_t Type, typename Command, typename Node>
class advance_command_t<Type, Command, Node>::node_for_user_t final : public Node {
public:
    node_for_user_t(const std::shared_ptr<node_for_user_t>& owner, std::shared_ptr<motion_t> motion,
                    std::shared_ptr<shared_t> shared, const Command& command);

protected:
    // Claims the user; a user without a puppet ends the node at once.
    void on_begin() override;
    void tick(const inputter::state_t& step) override;

private:
    typename Node::data_t data_{};
};

template <std::int32_t Type, typename Command, typename Node>
class advance_command_t<Type, Command, Node>::node_for_suffer_t final : public Node {
public:
    node_for_suffer_t(const std::shared_ptr<node_for_suffer_t>& owner, std::shared_ptr<motion_t> motion,
                      std::shared_ptr<shared_t> shared, const Command& command);

protected:
    // Claims every sufferer whose outcome is 1 or more and leaves out those
    // that cannot be claimed; with none left the node still runs its time.
    void on_begin() override;
    void tick(const inputter::state_t& step) override;

private:
    struct entry_t {
        std::shared_ptr<suffer_t> sufferer;
        typename Node::data_t data{};
    };
    // In the order of the motion's sufferers.
    std::vector<entry_t> entries_;
};

}  // namespace orvik::Battle::Motion
