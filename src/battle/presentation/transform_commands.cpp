/*
 * Reads the transform commands from their script parameters and plays each as a node that changes
 * puppets step by step. A read() fills a command, make_node() picks the node for the user or the
 * sufferers, on_begin() claims slots and lets start_end() record where the puppet stands, and each
 * tick() advances the clock and hands a fraction to write(). Claiming, timing and applying are
 * common templates; a command adds its own start_end() and write(), and the parabola its own clock
 * step. Nodes meet only in the slots of the shared state, whose owner decides which node's writes
 * land. Claiming has to come before applying, since it sets that owner and the start values.
 */
#include "battle/presentation/transform_commands.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_control.h"
#include "data/terrain.h"
#include "data/terrain_surface.h"
#include "olib/easing.h"
#include "olib/normalize_angle.h"

namespace orvik::Battle::Motion {

namespace {

namespace flag = transform_flag;
using Info::Terrain::grid_point_t;
using puppet::math_vector3_t;

constexpr float pi = std::numbers::pi_v<float>;
// World units per cell. Handles hold world units while the horizontal records hold cells, with
// grid y running against world z, so each crossing divides or multiplies by this and flips the
// sign of z.
constexpr float cell = Info::Terrain::cell_size;

// a when both ends are equal, so a value held on purpose is written back
// unchanged.
template <typename T>
T interpolate(T a, T b, double fraction) {
    if (a == b) return a;
    // From 2 to 6 at fraction 0.25 this gives 2 + 4 * 0.25 = 3.
    return static_cast<T>(a + (b - a) * fraction);
}

// The angle of a grid offset (x, y) in cells: 0 for (0, −1), clockwise.
float angle_of(float x, float y) { return pi / 2 - std::atan2(-y, x); }

// An angle brought into [−π, π).
float signed_angle(float angle) { return normalize_angle(angle + pi, 2 * pi) - pi; }

// The offset in cells of a length at an angle.
grid_point_t offset_at(float angle, float length) { return {length * std::sin(angle), -length * std::cos(angle)}; }

// Makes a request on the participant's live puppet; none when the puppet
// has gone or has no live puppet.
template <typename Make>
std::shared_ptr<void> request_on(const participant_t& who, Make make) {
    if (!who.unit) return nullptr;
    // The lock is held until make has returned, because live is only a raw pointer obtained
    // through this puppet.
    const std::shared_ptr<puppet::puppet_t> puppet = who.unit->puppet.lock();
    puppet::implement_t* live = puppet::live_of(puppet.get());
    if (!live) return nullptr;
    return make(*live);
}

}  // namespace

// --- handles -----------------------------------------------------------------

std::shared_ptr<void> horizontal_traits::make_handle(const participant_t& who) {
    return request_on(who, [](puppet::implement_t& live) { return live.add_offset(true); });
}

// A request of its own, apart from the horizontal one, so a slide and a lift can run on one puppet
// at once without either taking over the other's slot.
std::shared_ptr<void> vertical_traits::make_handle(const participant_t& who) {
    return request_on(who, [](puppet::implement_t& live) { return live.add_offset(true); });
}

std::shared_ptr<void> scaling_traits::make_handle(const participant_t& who) {
    return request_on(who, [](puppet::implement_t& live) { return live.add_scaling(); });
}

std::shared_ptr<void> alpha_traits::make_handle(const participant_t& who) {
    // The slot then shares the sufferer's own double, so fades write straight into it, and the
    // value they leave lasts as long as the sufferer keeps the handle, even after the shared state
    // has gone.
    if (who.sufferer && who.sufferer->opacity_handle) return who.sufferer->opacity_handle;
    return request_on(who, [](puppet::implement_t& live) { return live.add_opacity(1.0); });
}

// --- commands ----------------------------------------------------------------

template <std::int32_t Type, typename Command, typename Node>
std::shared_ptr<Runner::node_t> advance_command_t<Type, Command, Node>::make_node(
    const std::shared_ptr<motion_t>& motion, const std::shared_ptr<shared_t>& shared) const {
    check_references(motion, shared);
    const Command& command = static_cast<const Command&>(*this);
    // Tested first, so a command with both participant bits acts on the sufferers and not on the
    // user.
    if (flags & flag::on_sufferers) return pre_shared::make_shared<node_for_suffer_t>(motion, shared, command);
    return pre_shared::make_shared<node_for_user_t>(motion, shared, command);
}

template <std::int32_t Type, typename Command, typename Node>
void advance_command_t<Type, Command, Node>::default_participants() {
    // Flags of 0x20 alone become 0x120; flags that already name a participant stay as they are.
    if (!(flags & (flag::on_user | flag::on_sufferers))) flags |= flag::on_user;
}

// The cursor calls must stay in the order of the script's parameters. default_participants() edits
// the flags, so it has to follow their reading.
std::shared_ptr<command_t> horizontal_t::read(param_cursor_t& cursor) {
    auto command = std::make_shared<horizontal_t>();
    command->duration = cursor.next_double(0.0);
    command->angle = static_cast<float>(cursor.next_double(0.0));
    command->distance = static_cast<float>(cursor.next_double(0.0));
    command->easing = cursor.next_int(0);
    command->flags = static_cast<std::uint32_t>(cursor.next_int(0));
    command->default_participants();
    if (command->flags & flag::offset_given) {
        // Both inputs are copied first because angle is overwritten before distance is computed.
        // An offset of (3, 4) gives angle π/2 + 0.927 = 2.498 and distance 5, which offset_at()
        // turns back into (3, 4). The angle is still added to the participant's direction later,
        // so the offset is relative to that direction and (0, −1) lies straight ahead.
        const float x = command->angle, y = command->distance;
        command->angle = angle_of(x, y);
        command->distance = std::sqrt(x * x + y * y);
    }
    return command;
}

std::shared_ptr<command_t> vertical_t::read(param_cursor_t& cursor) {
    auto command = std::make_shared<vertical_t>();
    command->duration = cursor.next_double(0.0);
    command->height = static_cast<float>(cursor.next_double(0.0));
    command->easing = cursor.next_int(0);
    command->flags = static_cast<std::uint32_t>(cursor.next_int(0));
    command->default_participants();
    return command;
}

// This command has no easing parameter, so the flags come third here and not after an easing
// number as in the others.
std::shared_ptr<command_t> parabolic_t::read(param_cursor_t& cursor) {
    auto command = std::make_shared<parabolic_t>();
    command->duration = cursor.next_double(0.0);
    command->arc = static_cast<float>(cursor.next_double(0.0));
    command->flags = static_cast<std::uint32_t>(cursor.next_int(0));
    command->default_participants();
    return command;
}

std::shared_ptr<command_t> scaling_t::read(param_cursor_t& cursor) {
    auto command = std::make_shared<scaling_t>();
    command->duration = cursor.next_double(0.0);
    command->scale_x = static_cast<float>(cursor.next_double(1.0));
    command->scale_y = static_cast<float>(cursor.next_double(1.0));
    command->easing = cursor.next_int(0);
    command->flags = static_cast<std::uint32_t>(cursor.next_int(0));
    command->default_participants();
    return command;
}

std::shared_ptr<command_t> opacity_t::read(param_cursor_t& cursor) {
    auto command = std::make_shared<opacity_t>();
    command->duration = cursor.next_double(0.0);
    command->opacity = cursor.next_double(1.0);
    command->easing = cursor.next_int(0);
    command->flags = static_cast<std::uint32_t>(cursor.next_int(0));
    command->default_participants();
    return command;
}

// --- node bases ----------------------------------------------------------------

template <typename Command>
double advance_node_t<Command>::duration_of(const Command& command) const {
    // A travel time of 0.5 with a duration of −0.2 gives 0.3, and with −0.8 gives 0. The
    // constructor calls this once, so a later change of the travel time does not alter a node
    // already made.
    if (command.flags & flag::after_travel) return std::max(0.0, this->shared->travel_time + command.duration);
    return command.duration;
}

template <typename Command, typename Traits, typename Data>
bool change_puppet_node_t<Command, Traits, Data>::claim(Data& data, const participant_t& who) {
    if (!who.unit) return false;
    transform_group_t& group = Traits::group(*this->shared);
    transform_slot_t& slot = who.sufferer ? group.slots()[who.sufferer] : group.user_slot;
    // The owner is the address of this node's own copy of the command, so two nodes made from one
    // script command still count as different owners. It is set before the handle is looked at, so
    // even a claim that then fails takes the slot from the earlier node.
    slot.owner = &this->command_;
    // A handle left by an earlier node is kept, and start_end() reads its present value; a fresh
    // one here would lose the place from which the change has to continue.
    if (!slot.handle) slot.handle = Traits::make_handle(who);
    if (!slot.handle) return false;
    start_end(data, who, *static_cast<handle_t*>(slot.handle.get()));
    return true;
}

template <typename Command, typename Traits, typename Data>
void change_puppet_node_t<Command, Traits, Data>::apply(const Data& data, const participant_t& who,
                                                        double fraction) {
    transform_group_t& group = Traits::group(*this->shared);
    const transform_slot_t* slot = &group.user_slot;
    if (who.sufferer) {
        // Only looks the slot up: unlike claim(), applying must not create an entry for a
        // sufferer.
        if (!group.sufferer_slots) return;
        const auto found = group.sufferer_slots->find(who.sufferer);
        if (found == group.sufferer_slots->end()) return;
        slot = &found->second;
    }
    // After a takeover this returns quietly at each step; the node still counts its time and
    // completes by its own duration.
    if (slot->owner != &this->command_ || !slot->handle) return;
    write(data, *static_cast<handle_t*>(slot->handle.get()), fraction);
}

template <typename Command, typename Traits>
advance_t trans_puppet_node_t<Command, Traits>::advance(const inputter::state_t& step) {
    this->elapsed_ += step.input_elapsed;
    // A duration of 0 or less fails this test on the first step, so the division is reached only
    // with a positive duration.
    if (this->elapsed_ < this->duration_)
        return {easing(this->command_.easing, this->elapsed_ / this->duration_), true};
    // Exactly 1 and not the curve's value, since the last step usually overshoots the duration:
    // steps of 0.4 over 1.0 reach 0.4, 0.8, then 1.2.
    return {1.0, false};
}

// The holder is a virtual base, so this most derived class has to initialise it; an initialiser in
// a class between would be ignored.
template <std::int32_t Type, typename Command, typename Node>
advance_command_t<Type, Command, Node>::node_for_user_t::node_for_user_t(const std::shared_ptr<node_for_user_t>& owner,
                                                                        std::shared_ptr<motion_t> motion,
                                                                        std::shared_ptr<shared_t> shared,
                                                                        const Command& command)
    : command_t::holder_t(std::move(motion), std::move(shared)), Node(owner, command) {}

template <std::int32_t Type, typename Command, typename Node>
void advance_command_t<Type, Command, Node>::node_for_user_t::on_begin() {
    const participant_t who{this->motion ? this->motion->user_unit : nullptr, nullptr};
    // Without a motion the unit is null, so the claim fails and the node completes here too.
    if (!this->claim(data_, who)) this->complete();
}

template <std::int32_t Type, typename Command, typename Node>
void advance_command_t<Type, Command, Node>::node_for_user_t::tick(const inputter::state_t& step) {
    // A step that is not running adds no time and writes nothing, so the puppet holds its last
    // value.
    if (!step.running) return;
    const advance_t advanced = this->advance(step);
    // Set before apply(), because the parabola's write() reads it to tell the landing step from
    // the others.
    this->running_ = advanced.running;
    // Applied before complete(), so the end value is written on the finishing step as well.
    this->apply(data_, {this->motion->user_unit, nullptr}, advanced.fraction);
    if (!advanced.running) this->complete();
}

template <std::int32_t Type, typename Command, typename Node>
advance_command_t<Type, Command, Node>::node_for_suffer_t::node_for_suffer_t(
    const std::shared_ptr<node_for_suffer_t>& owner, std::shared_ptr<motion_t> motion, std::shared_ptr<shared_t> shared,
    const Command& command)
    : command_t::holder_t(std::move(motion), std::move(shared)), Node(owner, command) {}

template <std::int32_t Type, typename Command, typename Node>
void advance_command_t<Type, Command, Node>::node_for_suffer_t::on_begin() {
    if (!this->motion) return;
    for (const std::shared_ptr<suffer_t>& sufferer : this->motion->sufferers) {
        if (!sufferer || sufferer->outcome < 1) continue;
        // The entry shares ownership of the sufferer, which keeps the raw pointers passed to
        // claim() and apply() valid for the node's whole run.
        entry_t entry{sufferer, {}};
        if (this->claim(entry.data, {sufferer.get(), sufferer.get()})) entries_.push_back(std::move(entry));
    }
}

template <std::int32_t Type, typename Command, typename Node>
void advance_command_t<Type, Command, Node>::node_for_suffer_t::tick(const inputter::state_t& step) {
    if (!step.running) return;
    // Called once per step, outside the loop: it adds to the clock, so a call per sufferer would
    // make time run faster the more of them there are.
    const advance_t advanced = this->advance(step);
    this->running_ = advanced.running;
    for (const entry_t& entry : entries_)
        this->apply(entry.data, {entry.sufferer.get(), entry.sufferer.get()}, advanced.fraction);
    if (!advanced.running) this->complete();
}

// --- horizontal ----------------------------------------------------------------

void horizontal_node_t::start_end(data_t& data, const participant_t& who, handle_t& handle) {
    const unit_t& unit = *who.unit;
    const std::uint32_t flags = command_.flags;
    const cell3_t base = unit.old_cell;

    float distance = command_.distance;
    // Only the length depends on the target; the heading still comes from the direction and the
    // command's angle. A target 3 by 4 cells away adds 5 − 1 = 4 cells to the command's distance.
    if (flags & flag::toward_target) {
        // Both cells at their centres: the half cells cancel.
        const float dx = static_cast<float>(motion->target_cell.x) - static_cast<float>(base.x);
        const float dy = static_cast<float>(motion->target_cell.y) - static_cast<float>(base.y);
        distance += std::sqrt(dx * dx + dy * dy) - 1.0f;
    }

    // The current direction wins when there is one, else the old direction stands in. The two user
    // flags below replace this choice for the user alone; sufferers ignore them.
    Info::DIR_ID direction = unit.current_direction ? *unit.current_direction : unit.old_direction;
    if (!who.sufferer) {
        if (flags & flag::user_new_direction)
            direction = unit.new_direction;
        else if (flags & flag::user_old_direction)
            direction = unit.old_direction;
    }
    const float angle = Info::direction_polar(direction).angle + command_.angle;

    const math_vector3_t now = handle.get();
    const float x0 = now.x / cell, y0 = now.z / -cell;
    // With polar the records hold an angle in x and a length in y; without it they hold the grid
    // offset itself. write() must test the same flag to read them back.
    const bool polar = (flags & flag::polar) != 0;
    if (polar) {
        // The end angle is reached by the shorter way round.
        const float start_angle = angle_of(x0, y0);
        // From 3.0 to −3.0, the end becomes 3.283 and the turn +0.283, not −6.0. From −1.0 to 2.5,
        // the turn of 3.5 becomes −2.783, the other way round. The turn is added to the unreduced
        // start angle, so the interpolation never jumps by a full circle.
        float to = signed_angle(angle);
        const float from = signed_angle(start_angle);
        if (to < from) to += 2 * pi;
        // A puppet still on its base has length 0 and gets the angle π/2 from angle_of(), so its
        // sweep begins there while the length grows.
        data.front = {start_angle, std::sqrt(x0 * x0 + y0 * y0), 0.0f};
        data.back = {start_angle + signed_angle(to - from), distance, 0.0f};
    } else {
        const grid_point_t end = offset_at(angle, distance);
        data.front = {x0, y0, 0.0f};
        data.back = {end.x, end.z, 0.0f};
    }

    if (flags & flag::follow_ground) {
        // Kept as the scripts were made for: the ground is measured around
        // the puppet's current grid position (its cell's centre moved by the
        // offset it has now) with the start and end offsets added to that,
        // so a puppet that starts away from its cell counts that offset
        // twice.
        const float gx = static_cast<float>(base.x) + 0.5f + x0;
        const float gy = static_cast<float>(base.y) + 0.5f + y0;
        const grid_point_t from = polar ? offset_at(data.front.x, data.front.y) : grid_point_t{data.front.x, data.front.y};
        const grid_point_t to = polar ? offset_at(data.back.x, data.back.y) : grid_point_t{data.back.x, data.back.y};
        const float ground_from = Info::Terrain::world_at({gx + from.x, gy + from.z}, 0.0f).y;
        const float ground_to = Info::Terrain::world_at({gx + to.x, gy + to.z}, 0.0f).y;
        // The front height stays 0, so the height runs from 0 to the difference in ground: from
        // ground 1.5 to ground 2.25 it rises by 0.75.
        data.back.height = ground_to - ground_from;
    }
}

void horizontal_node_t::write(const data_t& data, handle_t& handle, double fraction) {
    const float first = interpolate(data.front.x, data.back.x, fraction);
    const float second = interpolate(data.front.y, data.back.y, fraction);
    const std::uint32_t flags = command_.flags;
    const grid_point_t offset = (flags & flag::polar) ? offset_at(first, second) : grid_point_t{first, second};
    // The whole offset is read and put back, so without follow_ground the height already in this
    // handle is kept.
    math_vector3_t value = handle.get();
    value.x = cell * offset.x;
    value.z = -cell * offset.z;
    if (flags & flag::follow_ground) value.y = interpolate(data.front.height, data.back.height, fraction);
    handle.set(value);
}

// --- vertical ------------------------------------------------------------------

void vertical_node_t::start_end(data_t& data, const participant_t&, handle_t& handle) {
    data.front = handle.get().y;
    // The height is an end value, not an amount to add: from 2 with a height of 5, half way is
    // 3.5.
    data.back = command_.height;
}

void vertical_node_t::write(const data_t& data, handle_t& handle, double fraction) {
    math_vector3_t value = handle.get();
    value.y = interpolate(data.front, data.back, fraction);
    handle.set(value);
}

// --- parabolic -----------------------------------------------------------------

advance_t parabolic_node_t::advance(const inputter::state_t& step) {
    elapsed_ += step.input_elapsed;
    // The fraction is a placeholder, as write() works from elapsed_ and running_ instead.
    return {0.0, elapsed_ < duration_};
}

// Each rule bit can only take the arc away, and a sufferer must pass all the bits that are set. An
// arc of 0 does not stop the motion: the middle height is then half the start height, so the
// puppet sinks evenly to 0.
float parabolic_node_t::arc_for(const participant_t& who) const {
    const std::uint32_t flags = command_.flags;
    if (!who.sufferer) return (flags & flag::sufferer_arc_rules) ? 0.0f : command_.arc;
    const suffer_t& sufferer = *who.sufferer;
    if ((flags & flag::arc_when_missed) && sufferer.outcome >= 1) return 0.0f;
    if ((flags & flag::arc_when_hit) && sufferer.outcome < 1) return 0.0f;
    if ((flags & flag::arc_when_relocated) && !sufferer.relocation_flag) return 0.0f;
    return command_.arc;
}

void parabolic_node_t::start_end(data_t& data, const participant_t& who, handle_t& handle) {
    const float from = handle.get().y;
    // The height at half time: midway between the start and 0, plus the arc. From 2 with an arc of
    // 3 it is 1 + 3 = 4, so over 1 second the three points are (0, 2), (0.5, 4) and (1, 0).
    const float peak = (0.0f - from) * 0.5f + from + arc_for(who);
    const float length = static_cast<float>(duration_);
    data = parabola_t<float>(0.0f, from, length / 2, peak, length, 0.0f);
}

void parabolic_node_t::write(const data_t& data, handle_t& handle, double) {
    math_vector3_t value = handle.get();
    // The finishing step usually lies past the end of the curve, where a falling arc would already
    // be below 0, so the landing height is written outright.
    value.y = running_ ? data(static_cast<float>(elapsed_)) : 0.0f;
    handle.set(value);
}

// --- scaling -------------------------------------------------------------------

void scaling_node_t::start_end(data_t& data, const participant_t&, handle_t& handle) {
    data.front = {handle.x(), handle.y()};
    data.back = {command_.scale_x, command_.scale_y};
}

void scaling_node_t::write(const data_t& data, handle_t& handle, double fraction) {
    const float x = interpolate(data.front.x, data.back.x, fraction);
    const float y = interpolate(data.front.y, data.back.y, fraction);
    // The exact comparison works for a held scale because interpolate() returns equal ends
    // unchanged; set() is then not called at every step.
    if (x != handle.x() || y != handle.y()) handle.set(x, y);
}

// --- opacity -------------------------------------------------------------------

void opacity_node_t::start_end(data_t& data, const participant_t&, handle_t& handle) {
    data.front = handle;
    data.back = command_.opacity;
}

// The handle is a reference to the slot's double, so this assignment changes the opacity factor
// itself.
void opacity_node_t::write(const data_t& data, handle_t& handle, double fraction) {
    handle = interpolate(data.front, data.back, fraction);
}

// The template members are defined only in this source file, so each command needs its
// instantiation here for other files to link. The type number must match the one in the command's
// base class, or a different class is instantiated.
template class advance_command_t<10, horizontal_t, horizontal_node_t>;
template class advance_command_t<11, vertical_t, vertical_node_t>;
template class advance_command_t<12, parabolic_t, parabolic_node_t>;
template class advance_command_t<15, scaling_t, scaling_node_t>;
template class advance_command_t<16, opacity_t, opacity_node_t>;

}  // namespace orvik::Battle::Motion
