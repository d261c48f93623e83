/*
 * Moves the puppets of a motion's units to the cells the battle logic has given them, either at
 * once or as a timed slide, bump, fall or blinking put-back. A command reads its parameters and
 * makes one of four nodes: one for the user, one immediate, and two step-wise ones for the
 * sufferers. Sufferer nodes keep one datum per unit and drive it from tick: wait, begin, step,
 * end, release. Units are ordered among themselves by tokens in their records: a unit waits while
 * its weak link is alive, and releasing a token can set another unit free. Step-wise datums plan a
 * queue of segments when they are made and play it front to back, and cleanup tells unfinished
 * segments that they were cut short.
 */
#include "battle/presentation/reaction_commands.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "battle/flow/turn_states.h"
#include "battle/logic/active_output.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/grid_walks.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/oneshot_commands.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/transform_commands.h"
#include "battle/presentation/unit_operations.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/effect_playback.h"
#include "data/terrain.h"
#include "data/terrain_surface.h"
#include "olib/easing.h"
#include "olib/log_stream.h"

namespace orvik::Battle::Motion {

namespace {

constexpr float cell = Info::Terrain::cell_size;
constexpr float level_height = Info::Terrain::height_step;

// Slides take this long per cell, and never longer than the cap.
constexpr double slide_per_cell = 0.25;
constexpr double slide_cap = 100.5;
// The hop back after a bump, per cell and at least.
constexpr double hop_per_cell = 0.375;
// The minimum wins below 0.8 cells: a level hop back over half a cell would take 0.1875, so it
// takes 0.3.
constexpr double hop_minimum = 0.3;
// The fall onto a lower cell, per cell, after its pause.
constexpr double fall_per_cell = 0.15;
constexpr double fall_pause = 0.2;
constexpr std::int32_t fall_easing = 7;  // cubic ease-in
// Between the move and the put-back.
constexpr double put_back_pause = 0.5;
// How far past the top point a thrown unit slides before it bumps, in
// cells, and how far the top point may lie from the start for a direction.
constexpr float bump_overshoot = 0.5f;
// Measured in cells on the grid, not in world units.
constexpr float same_point = 0.01f;
// A point this far above the ground falls.
constexpr float floating = 0.001f;

// The hurt animation while the unit is moved.
constexpr std::string_view hurt_animation_name = "DAMAGE";
constexpr std::int32_t hurt_request_id = 3;
// The number pop-up kind of the damage shown at a bump and a landing.
constexpr std::int32_t damage_number_kind = 3;

constexpr std::u16string_view bump_sound = u"sb005";
// The landing by landing kind 1 or another, with and without fall damage.
constexpr std::u16string_view kind1_landing_sounds[2] = {u"sc179b", u"sc211"};
// Index 0 is the landing without damage and index 1 the one with damage, as in the other landing
// tables.
constexpr std::u16string_view other_landing_sounds[2] = {u"sc033", u"sb006"};
constexpr Info::Motion::EFFECT_ID kind1_landing_effects[2] = {53, 54};
constexpr Info::Motion::EFFECT_ID other_landing_effects[2] = {51, 52};

using stp_node_t = re_any_t::stp_suffer_node_t;
using locate_node_t = re_locate_t::stp_suffer_node_t;

// Runs apply only while the puppet exists and is a live one, and otherwise skips it silently. The
// locked pointer keeps the puppet alive until apply returns.
template <typename Apply>
void with_live(const std::weak_ptr<puppet::puppet_t>& puppet, Apply apply) {
    const std::shared_ptr<puppet::puppet_t> held = puppet.lock();
    if (puppet::implement_t* live = puppet::live_of(held.get())) apply(*live);
}

// The grid position of a world point on the current terrain.
Info::Terrain::grid_point_t grid_of(const reaction_point_t& p) {
    const Info::Terrain::terraininf_t& terrain = Info::Terrain::current_terrain();
    // Grid z grows as world z falls, hence the negative divisor: a point 1.5 cells below origin_z
    // in world z has grid z 1.5.
    return {(p.x - terrain.origin_x) / cell, (p.z - terrain.origin_z) / -cell};
}

// The ground under a point: the terrain's ray from its grid position.
float ground_under(const reaction_point_t& p) { return Info::Terrain::world_at(grid_of(p), 0.0f).y; }

// The distance includes the height difference, so a straight drop also counts as cells and gets a
// duration.
double cells_between(const reaction_point_t& a, const reaction_point_t& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) / cell;
}

// The unit's relocation record of a kind: the put-back record (0) or the
// relocation record (1).
const void* wait_target_of(const unit_t& unit, std::int32_t kind) {
    // The address serves only for comparing identities. The temporary lock ends here, so the
    // caller must not use the pointer to reach the object.
    if (kind == 0) return unit.restore ? unit.restore->wait_link.lock().get() : nullptr;
    return unit.relocation ? static_cast<const void*>(unit.relocation->pusher_token.lock().get()) : nullptr;
}

// The counterpart of wait_target_of: a unit whose wait target equals this address is waiting for
// this unit.
const void* release_target_of(const unit_t& unit, std::int32_t kind) {
    if (kind == 0) return unit.restore ? unit.restore->release_token.get() : nullptr;
    return unit.relocation ? static_cast<const void*>(unit.relocation->collision_token.get()) : nullptr;
}

// A missing record or a link that was never set counts as not waiting, because an empty weak
// pointer is already expired.
bool waits(const unit_t& unit, std::int32_t kind) {
    if (kind == 0) return unit.restore && !unit.restore->wait_link.expired();
    return unit.relocation && !unit.relocation->pusher_token.expired();
}

// Dropping the token is what ends the waits: links to it expire once its last owner lets go. A
// second call does no harm, which matters because a bump has already dropped the collision token
// by the time the datum is released.
void release_of(const unit_t& unit, std::int32_t kind) {
    if (kind == 0) {
        if (unit.restore) unit.restore->release_token.reset();
    } else if (unit.relocation) {
        unit.relocation->collision_token.reset();
    }
}

// Whether the put-back record sends the unit to a cell other than its new
// one.
bool put_back_elsewhere(const unit_t& unit) {
    if (!unit.restore) return false;
    // The record's z is compared with the cell's y, since cell3_t keeps the second grid axis in y.
    // The level takes no part in the comparison.
    return unit.restore->cell.x != unit.new_cell.x || unit.restore->cell.z != unit.new_cell.y;
}

std::shared_ptr<View::unit_t> reaction_commands_view_of(gameid::UNIT_ID key) {
    View::unit_t* view = View::find_unit(key);
    return view ? view->shared_from_this_as<View::unit_t>() : nullptr;
}

// Plays the bump as the hop starts: the sound, the token that lets the
// logic go on, the collision damage over the unit and the bump's object.
std::function<void()> bump_callback(std::shared_ptr<Logic::re_locate_data_t> record,
                                    std::weak_ptr<View::unit_t> view) {
    // The closure shares the record, so the record outlives the command's own references, but it
    // holds the view weakly and shows no number once the view is gone.
    return [record = std::move(record), view = std::move(view)] {
        MotionSounds->play_se(bump_sound, 1.0f);
        if (!record) return;
        // Dropped here and not only at the end of the move, so a unit waiting on this token can
        // start while the hop is still playing.
        record->collision_token.reset();
        if (record->collision_mark != 0) {
            if (const std::shared_ptr<View::unit_t> unit = view.lock()) {
                Unit::grid_position_t above = unit->grid_position();
                // Two levels above the unit's grid position. A negative mark still passes the test
                // for nonzero but is shown as 0.
                above.level += 2;
                View::show_number(damage_number_kind, std::max(record->collision_mark, 0), unit, above);
            }
        }
        record->collision_object.reset();
    };
}

// Plays the landing when the fall ends (nothing when it was cut short).
std::function<void(bool)> landing_callback(std::shared_ptr<Logic::re_locate_data_t> record, cell3_t at,
                                           std::weak_ptr<View::unit_t> view) {
    return [record = std::move(record), at, view = std::move(view)](bool cancelled) {
        // A cut-short fall returns before anything else, so the fall object is not dropped here in
        // that case.
        if (cancelled || !record) return;
        const std::int32_t damage = record->fall_mark;
        // Turns the damage into a table index: a fall_mark of 0 picks entry 0, and any other value
        // picks entry 1.
        const std::size_t hurt = damage != 0 ? 1 : 0;
        const bool kind1 = record->in_water == 1;
        MotionSounds->play_se(kind1 ? kind1_landing_sounds[hurt] : other_landing_sounds[hurt], 1.0f);
        (void)play_effect_at_cell(kind1 ? kind1_landing_effects[hurt] : other_landing_effects[hurt],
                                  {at.x, at.y, at.level}, 0.0);
        if (damage != 0) {
            if (const std::shared_ptr<View::unit_t> unit = view.lock())
                View::show_number(damage_number_kind, std::max(damage, 0), unit);
        }
        record->fall_object.reset();
    };
}

}  // namespace

// --- where units go --------------------------------------------------------------

reaction_point_t reaction_cell_world(const cell3_t& c) { return cell_centre({c.x, c.y, c.level}); }

// The put-back cell takes precedence over the new cell whenever the two differ in x or z.
cell3_t reaction_destination(const unit_t& unit) {
    if (!put_back_elsewhere(unit)) return unit.new_cell;
    // The put-back record has no level of its own: the cell's.
    const Info::Terrain::grid_cell_t at = unit.restore->cell;
    return {at.x, at.z, Info::Terrain::current_terrain().level_at(at)};
}

// --- commands --------------------------------------------------------------------

re_any_t::re_any_t(std::int32_t type, bool locate) : command_t(type), is_locate(locate ? 1 : 0) {}

// The order of the calls is the parameter order: user flag, immediate flag, options. Missing
// values fall back to false, false and 0.
void re_any_t::read(param_cursor_t& cursor) {
    for_user = cursor.next_bool(false);
    immediate = cursor.next_bool(false);
    options = cursor.next_int(0);
    // At least one of the two option bits is set after reading, so options of 0 become
    // default_option.
    if (!(options & (default_option | other_option))) options |= default_option;
}

std::shared_ptr<Runner::node_t> re_any_t::make_node(const std::shared_ptr<motion_t>& motion,
                                                    const std::shared_ptr<shared_t>& shared) const {
    check_references(motion, shared);
    // The order of the tests is the precedence: a command for the user ignores the immediate flag,
    // and the command's own type matters only for the step-wise nodes at the end.
    if (for_user) return pre_shared::make_shared<user_node_t>(motion, shared, *this);
    if (immediate) return pre_shared::make_shared<imm_suffer_node_t>(motion, shared, *this);
    if (is_locate) return pre_shared::make_shared<re_locate_t::stp_suffer_node_t>(motion, shared, *this);
    return pre_shared::make_shared<re_store_t::stp_suffer_node_t>(motion, shared, *this);
}

std::shared_ptr<command_t> re_locate_t::read(param_cursor_t& cursor) {
    auto command = std::make_shared<re_locate_t>();
    command->re_any_t::read(cursor);
    return command;
}

std::shared_ptr<command_t> re_store_t::read(param_cursor_t& cursor) {
    auto command = std::make_shared<re_store_t>();
    command->re_any_t::read(cursor);
    return command;
}

void install_reaction_makers() {
    install_command_maker(re_locate_t::type, static_cast<command_maker_t>(&re_locate_t::read));
    install_command_maker(re_store_t::type, static_cast<command_maker_t>(&re_store_t::read));
}

// --- the user --------------------------------------------------------------------

re_any_t::user_node_t::user_node_t(const std::shared_ptr<user_node_t>& owner, std::shared_ptr<motion_t> motion,
                                   std::shared_ptr<shared_t> shared, const re_any_t& command)
    : command_t::holder_t(std::move(motion), std::move(shared)), co_node_t(owner, command) {}

// Trying at once lets a user who need not wait be placed without waiting for a tick. While the
// user waits, each tick tries again.
void re_any_t::user_node_t::on_begin() { act(); }

void re_any_t::user_node_t::tick(const inputter::state_t&) { act(); }

void re_any_t::user_node_t::act() {
    if (is_expired()) return;
    unit_t* user = motion ? motion->user_unit : nullptr;
    if (!user) {
        complete();
        return;
    }
    // Returns without completing, so the node stays active and nothing of the user has been
    // changed yet.
    if (waits(*user, kind)) return;
    // Points into the unit itself, so later changes to new_cell show through. It is set before the
    // puppet is looked up and therefore holds for a unit without a live puppet too.
    user->current_cell = &user->new_cell;
    user->current_direction = &user->new_direction;
    with_live(user->puppet, [&](puppet::implement_t& live) {
        const reaction_point_t to = reaction_cell_world(reaction_destination(*user));
        if (command.options & keep_offset) {
            // The offsets hold the puppet where it was until later transform
            // commands of these groups ease them back to 0.
            const reaction_point_t now = live.position();
            // The offset is old position minus new: a puppet at x 3 with its destination at x 5
            // gets -2, and 5 - 2 leaves it seen at 3.
            const reaction_point_t d{now.x - to.x, now.y - to.y, now.z - to.z};
            const participant_t who{user, nullptr};
            const auto hold = [&](transform_group_t& group, auto make_handle, const reaction_point_t& value) {
                transform_slot_t& slot = group.user_slot;
                slot.owner = &command;
                // An existing handle is reused and its value overwritten. The cast below relies on
                // the handle in the slot being an offset_t.
                if (!slot.handle) slot.handle = make_handle(who);
                if (slot.handle) static_cast<puppet::offset_t*>(slot.handle.get())->set(value);
            };
            // A difference of zero leaves the group's slot and its owner untouched. The horizontal
            // and vertical parts go to separate groups, so each can be eased back by itself.
            if (d.x != 0.0f || d.z != 0.0f)
                hold(shared->horizontal, &horizontal_traits::make_handle, {d.x, 0.0f, d.z});
            if (d.y != 0.0f) hold(shared->vertical, &vertical_traits::make_handle, {0.0f, d.y, 0.0f});
        }
        live.set_position(to);
    });
    // Comes after the placement, so units waiting for the user start only once the user stands at
    // the destination.
    release_of(*user, kind);
    complete();
}

// --- sufferer nodes ----------------------------------------------------------------

re_any_t::suffer_node_t::datum_t::datum_t(std::int32_t kind, std::shared_ptr<suffer_t> record)
    : kind(kind),
      record(std::move(record)),
      puppet(this->record ? this->record->puppet : std::weak_ptr<puppet::puppet_t>()) {}

// Only open_wait_cycle sets ignore_wait here. Once set, it lets the datum go on even though its
// link is still alive.
bool re_any_t::suffer_node_t::datum_t::waiting() const { return !ignore_wait && waits(*record, kind); }

const void* re_any_t::suffer_node_t::datum_t::wait_target() const { return wait_target_of(*record, kind); }

const void* re_any_t::suffer_node_t::datum_t::release_target() const { return release_target_of(*record, kind); }

void re_any_t::suffer_node_t::datum_t::release() const { release_of(*record, kind); }

namespace {

// A datum destroyed before its move was shown: the record still takes its
// new cell when the datum never began, and a pending end is told it was
// cut short.
void abandon(std::unique_ptr<re_any_t::suffer_node_t::datum_t> datum) {
    // The datum is owned here, so end still runs on a whole object. It is destroyed on return,
    // which in turn cancels the segments left in a step-wise queue.
    if (!datum) return;
    if (datum->first) {
        datum->first = false;
        datum->record->current_cell = &datum->record->new_cell;
    }
    if (datum->end_pending) {
        datum->end_pending = false;
        datum->end(true);
    }
}

}  // namespace

// on_end may have let go already. The list is then empty and this does nothing.
re_any_t::suffer_node_t::~suffer_node_t() { let_go(); }

void re_any_t::suffer_node_t::on_begin() {
    if (!motion) return;
    // The datums keep the motion's order of sufferers, which later decides who opens a cycle. With
    // no datums at all, the node completes at its first running tick.
    for (const std::shared_ptr<suffer_t>& sufferer : motion->sufferers) {
        if (!sufferer) continue;
        if (std::unique_ptr<datum_t> datum = make_datum(sufferer)) datums_.push_back(std::move(datum));
    }
}

void re_any_t::suffer_node_t::tick(const inputter::state_t& step) {
    // A paused or zero-length step changes nothing and does not complete the node either, even
    // when no datums are left.
    if (!step.running || !(step.input_elapsed > 0.0)) return;
    const double seconds = step.input_elapsed;
    bool all_waited = true;
    // The index advances only past datums that stay. Erasing one moves the next into the same
    // place.
    for (std::size_t i = 0; i < datums_.size();) {
        datum_t& datum = *datums_[i];
        // A sufferer the action did not affect is never moved; dropping its
        // datum lets the node end once the others have moved.
        if (datum.record->outcome < 1) {
            // Taken out of the list before it is abandoned, so whatever the abandoning calls sees
            // a list without it. The drop leaves all_waited as it was, so the remaining waiters
            // can still be checked for a cycle.
            std::unique_ptr<datum_t> dropped = std::move(datums_[i]);
            datums_.erase(datums_.begin() + static_cast<std::ptrdiff_t>(i));
            abandon(std::move(dropped));
            continue;
        }
        if (datum.waiting()) {
            ++i;
            continue;
        }
        all_waited = false;
        // Runs once, when the wait is over and not when the node begins. The same tick then goes
        // on to the first step.
        if (datum.first) {
            datum.first = false;
            datum.record->current_cell = &datum.record->new_cell;
            datum.begin();
        }
        if (!datum.step(seconds)) {
            ++i;
            continue;
        }
        if (datum.end_pending) {
            datum.end_pending = false;
            datum.end(false);
        }
        // Comes after end, so followers see a finished move. A waiter later in the list can start
        // within this same tick, while an earlier one has to wait for the next tick.
        datum.release();
        datums_.erase(datums_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (datums_.empty()) {
        complete();
        return;
    }
    // Checked only when nobody could move: while a datum is still moving, its release may yet free
    // the others.
    if (all_waited) open_wait_cycle();
}

void re_any_t::suffer_node_t::on_end(bool) { let_go(); }

void re_any_t::suffer_node_t::let_go() {
    // The list is moved out first, so calls made while abandoning find it empty and a repeated
    // let_go has nothing to do.
    std::vector<std::unique_ptr<datum_t>> held = std::move(datums_);
    datums_.clear();
    for (std::unique_ptr<datum_t>& datum : held) abandon(std::move(datum));
}

void re_any_t::suffer_node_t::open_wait_cycle() {
    // A link can only close a cycle when it refers to the release token of
    // another waiting datum of this node; any other live link is a plain
    // wait for something outside.
    const std::size_t n = datums_.size();
    // The value n stands for no link inside this node and ends a walk.
    std::vector<std::size_t> next(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        const void* link = datums_[i]->wait_target();
        if (!link) continue;
        for (std::size_t j = 0; j < n; ++j) {
            // The link is not null here, so a datum without a token can never match.
            if (datums_[j]->release_target() == link) {
                next[i] = j;
                break;
            }
        }
    }
    for (std::size_t start = 0; start < n; ++start) {
        // Follow the links at most n steps; landing on start closes a cycle.
        std::size_t at = next[start];
        // With three units linked 0 to 1, 1 to 2 and 2 to 0, the walk from 0 goes 1, 2, 0 and
        // closes, so unit 0 opens. With 0 to 1, 1 to 2 and 2 to 1, the walk from 0 never returns
        // and the step limit stops it; the walk from 1 then closes.
        for (std::size_t steps = 0; at != n && at != start && steps < n; ++steps) at = next[at];
        if (at != start) continue;
        // The first datum in the motion's order on the cycle is start itself
        // (earlier ones were tried first), so the chain runs from there.
        datum_t& opener = *datums_[start];
        opener.ignore_wait = true;
        DebugPrintf("Relocation wait links of the sufferers form a cycle; unit #%d moves first, the others "
                    "follow in their order.",
                    static_cast<std::int32_t>(opener.record->unit_key));
        // One cycle is opened per call. A second, separate cycle gets its turn at a later tick in
        // which everyone left is waiting again.
        return;
    }
}

// --- immediate ---------------------------------------------------------------------

re_any_t::imm_suffer_node_t::imm_suffer_node_t(const std::shared_ptr<imm_suffer_node_t>& owner,
                                               std::shared_ptr<motion_t> motion, std::shared_ptr<shared_t> shared,
                                               const re_any_t& command)
    : command_t::holder_t(std::move(motion), std::move(shared)), suffer_node_t(owner, command) {}

std::unique_ptr<re_any_t::suffer_node_t::datum_t> re_any_t::imm_suffer_node_t::make_datum(
    const std::shared_ptr<suffer_t>& sufferer) {
    return std::make_unique<datum_t>(kind, sufferer);
}

re_any_t::imm_suffer_node_t::datum_t::datum_t(std::int32_t kind, std::shared_ptr<suffer_t> record)
    : suffer_node_t::datum_t(kind, std::move(record)) {
    // Worked out when the node begins, not when the wait ends.
    target = reaction_cell_world(reaction_destination(*this->record));
}

bool re_any_t::imm_suffer_node_t::datum_t::step(double) {
    with_live(puppet, [&](puppet::implement_t& live) { live.set_position(target); });
    // Reports done after a single step, so tick ends and releases the datum in the tick in which
    // its wait is over.
    return true;
}

// --- segments ------------------------------------------------------------------------

stp_node_t::trans_t::trans_t(std::int32_t kind, std::weak_ptr<puppet::puppet_t> puppet, double duration,
                             std::function<void()> on_begin, std::function<void(bool)> on_end)
    : kind(kind), puppet(std::move(puppet)), duration(std::max(duration, DBL_MIN)), on_begin(std::move(on_begin)),
      on_end(std::move(on_end)) {}

stp_node_t::trans_t::~trans_t() { cancel_end(); }

// A plain segment moves nothing and only lets its duration pass, which is how the pauses are made.
void stp_node_t::trans_t::apply(double, double) {}

void stp_node_t::trans_t::cancel_end() {
    if (!on_end) return;
    // Moved out and cleared before the call, so the end is told at most once even if both
    // destructors and step come by.
    std::function<void(bool)> end = std::move(on_end);
    on_end = nullptr;
    end(true);
}

stp_node_t::restore_t::restore_t(std::int32_t kind, std::weak_ptr<puppet::puppet_t> puppet,
                                 const reaction_point_t& target, double duration, gameid::UNIT_ID look_key,
                                 std::function<void()> caller_begin, std::function<void(bool)> caller_end)
    : trans_t(kind, std::move(puppet), duration), target(target), look_key(look_key) {
    // Set in the body because the closures need this object. Their pointer stays valid because the
    // queue owns the segment through a unique_ptr and never moves the segment itself.
    on_begin = [this, caller = std::move(caller_begin)] {
        if (caller) caller();
        with_live(this->puppet, [&](puppet::implement_t& live) {
            blink_factor = live.add_opacity(1.0);
            live.set_position(this->target);
        });
        // A key of 0 means the camera is left alone.
        if (this->look_key != 0) View::look_at_unit(this->look_key, look_seconds);
    };
    on_end = [this, caller = std::move(caller_end)](bool cancelled) {
        blink_factor.reset();
        if (caller) caller(cancelled);
    };
}

// Must cancel here and not leave it to the base: the end closure uses blink_factor, which is
// already gone when the base destructor runs. The base call then finds no end left.
stp_node_t::restore_t::~restore_t() { cancel_end(); }

void stp_node_t::restore_t::apply(double, double seconds) {
    blink_timer += seconds;
    if (blink_timer < blink_period) return;
    // Time beyond the period is dropped, so there is at most one flip per step. The factor starts
    // at 1 and alternates between 0 and 1.
    blink_timer = 0.0;
    if (blink_factor) *blink_factor = *blink_factor <= 0.5 ? 1.0 : 0.0;
}

// --- step-wise datums ------------------------------------------------------------------

stp_node_t::datum_t::datum_t(std::int32_t kind, std::shared_ptr<suffer_t> record)
    : suffer_node_t::datum_t(kind, std::move(record)) {
    const reaction_point_t to = reaction_cell_world(reaction_destination(*this->record));
    const reaction_point_t from = reaction_cell_world(this->record->old_cell);
    // The height is the higher of the two cells: from height 4 down to 1 the unit first moves
    // across at 4 and can fall afterwards, and from 1 up to 4 it aims at 4 directly.
    target = {to.x, std::max(from.y, to.y), to.z};
}

// Pops from the front so that segments cut short are told in the order they would have played.
stp_node_t::datum_t::~datum_t() {
    while (!queue.empty()) queue.pop_front();
}

bool stp_node_t::datum_t::step(double seconds) {
    // Several segments can pass in one step, and each gets the full seconds, as leftover time is
    // not carried over. With steps of 0.125, a pause of 0.2 ends at 0.25 and the next segment
    // starts at 0.125, not 0.05.
    while (!queue.empty()) {
        trans_t& segment = *queue.front();
        if (segment.on_begin) {
            std::function<void()> begin = std::move(segment.on_begin);
            segment.on_begin = nullptr;
            begin();
        }
        segment.elapsed += seconds;
        // The constructor keeps the duration at DBL_MIN or more, so a segment of length zero gives
        // fraction 1 here instead of dividing by zero, and it ends in its first step.
        segment.apply(std::clamp(segment.elapsed / segment.duration, 0.0, 1.0), seconds);
        if (segment.elapsed < segment.duration) return false;
        if (segment.on_end) {
            std::function<void(bool)> end = std::move(segment.on_end);
            segment.on_end = nullptr;
            end(false);
        }
        // Popped only after its end has run, because that closure may use the segment's own
        // members.
        queue.pop_front();
    }
    return true;
}

// --- re_store_t ----------------------------------------------------------------------------

re_store_t::stp_suffer_node_t::stp_suffer_node_t(const std::shared_ptr<stp_suffer_node_t>& owner,
                                                 std::shared_ptr<motion_t> motion, std::shared_ptr<shared_t> shared,
                                                 const re_any_t& command)
    : command_t::holder_t(std::move(motion), std::move(shared)), re_any_t::stp_suffer_node_t(owner, command) {}

std::unique_ptr<re_any_t::suffer_node_t::datum_t> re_store_t::stp_suffer_node_t::make_datum(
    const std::shared_ptr<suffer_t>& sufferer) {
    return std::make_unique<datum_t>(sufferer);
}

re_store_t::stp_suffer_node_t::datum_t::datum_t(std::shared_ptr<suffer_t> record)
    : re_any_t::stp_suffer_node_t::datum_t(0, std::move(record)) {
    const suffer_t& unit = *this->record;
    // An empty queue counts as finished at the first step, so the unit is released without its
    // puppet being touched.
    if (!put_back_elsewhere(unit)) return;
    Battle::pending_turn_wait() = turn_wait;
    queue.push_back(std::make_unique<restore_t>(kind, puppet, reaction_cell_world(reaction_destination(unit)),
                                                restore_t::default_duration, unit.unit_key));
}

// --- re_locate_t ---------------------------------------------------------------------------

re_locate_t::stp_suffer_node_t::stp_suffer_node_t(const std::shared_ptr<stp_suffer_node_t>& owner,
                                                  std::shared_ptr<motion_t> motion, std::shared_ptr<shared_t> shared,
                                                  const re_any_t& command)
    : command_t::holder_t(std::move(motion), std::move(shared)), re_any_t::stp_suffer_node_t(owner, command) {}

std::unique_ptr<re_any_t::suffer_node_t::datum_t> re_locate_t::stp_suffer_node_t::make_datum(
    const std::shared_ptr<suffer_t>& sufferer) {
    return std::make_unique<datum_t>(sufferer);
}

locate_node_t::move_t::move_t(std::weak_ptr<puppet::puppet_t> puppet, const reaction_point_t& from,
                              const reaction_point_t& to, std::int32_t easing,
                              std::shared_ptr<Logic::re_locate_data_t> profile, double duration,
                              std::function<void()> on_begin, std::function<void(bool)> on_end)
    : trans_t(1, std::move(puppet), duration, std::move(on_begin), std::move(on_end)), from(from), to(to),
      easing(easing), profile(std::move(profile)) {}

void locate_node_t::move_t::apply(double fraction, double) {
    with_live(puppet, [&](puppet::implement_t& live) { live.set_position(position(fraction)); });
}

reaction_point_t locate_node_t::move_t::position(double fraction) const {
    // Without a distance to cover, neither the easing nor the record's path is consulted.
    if (from.x == to.x && from.y == to.y && from.z == to.z) return from;
    // With the cubic ease-in of the fall, fraction 0.5 gives 0.125, so a drop of 4 has covered 0.5
    // at half time.
    const float e = static_cast<float>(orvik::easing(easing, fraction));
    const reaction_point_t p{from.x + (to.x - from.x) * e, from.y + (to.y - from.y) * e, from.z + (to.z - from.z) * e};
    return profile ? Logic::height_from_profile(profile->path, from, p) : p;
}

locate_node_t::rebound_t::rebound_t(std::weak_ptr<puppet::puppet_t> puppet, const reaction_point_t& from,
                                    const reaction_point_t& to, double duration, std::function<void()> on_begin,
                                    std::function<void(bool)> on_end)
    : move_t(std::move(puppet), from, to, 0, nullptr, duration, std::move(on_begin), std::move(on_end)),
      curve(0.0f, from.y, 0.5f, std::max(from.y, to.y) + rise, 1.0f, to.y) {}

// Across the ground the hop is linear. The height comes from a curve given the start height at 0,
// a point above the higher end at 0.5 and the end height at 1.
reaction_point_t locate_node_t::rebound_t::position(double fraction) const {
    const float u = static_cast<float>(fraction);
    return {from.x + (to.x - from.x) * u, curve(u), from.z + (to.z - from.z) * u};
}

locate_node_t::datum_t::datum_t(std::shared_ptr<suffer_t> sufferer)
    : re_any_t::stp_suffer_node_t::datum_t(1, std::move(sufferer)) {
    const suffer_t& unit = *record;
    const std::shared_ptr<Logic::re_locate_data_t>& r = unit.relocation;
    const std::weak_ptr<View::unit_t> view = reaction_commands_view_of(unit.unit_key);
    const cell3_t destination = reaction_destination(unit);

    // Falls back to the target when there is no live puppet, so the start is defined and distances
    // from it to the target are zero.
    reaction_point_t cur = target;
    with_live(puppet, [&](puppet::implement_t& live) { cur = live.position(); });
    const auto lifted = [&](const reaction_point_t& p) { return r ? Logic::height_from_profile(r->path, cur, p) : p; };
    // The whole path is planned here, when the node begins. Its first segment starts where the
    // puppet stands at that moment.
    const reaction_point_t top = lifted(target);

    std::function<void(bool)> landing;
    // An empty landing means the top point is on the ground. The branches below use this to decide
    // whether a fall is needed.
    if (top.y > ground_under(top) + floating) landing = landing_callback(r, destination, view);
    const reaction_point_t ground_end = reaction_cell_world(destination);

    if (r && r->collision_mark != 0) {
        // Thrown against something: past the top point by half a cell, on
        // the ground, then back with a hop.
        const Info::Terrain::grid_point_t from = grid_of(cur), over = grid_of(target);
        float dx = over.x - from.x, dz = over.z - from.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        if (length < same_point) {
            // No way to tell: away from where the unit now faces.
            static constexpr float steps[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
            // Two quarter turns from the facing: direction 0 gives 2, a step of (0, 1). The added
            // 4 keeps the index in range for negative values, so -3 gives -1, then 3.
            const std::int32_t back = ((static_cast<std::int32_t>(unit.new_direction) + 2) % 4 + 4) % 4;
            dx = steps[back][0];
            dz = steps[back][1];
        } else {
            dx /= length;
            dz /= length;
        }
        // Thrown from grid (2, 3) to (5, 3), the direction is (1, 0) and the bump lies at (5.5,
        // 3). On level ground that slide of 3.5 cells takes 0.875.
        const reaction_point_t bump =
            lifted(Info::Terrain::world_at({over.x + dx * bump_overshoot, over.z + dz * bump_overshoot}, 0.0f));
        queue.push_back(std::make_unique<move_t>(puppet, cur, bump, 0, r,
                                                 std::min(slide_cap, slide_per_cell * cells_between(cur, bump))));
        const double hop = std::max(hop_minimum, hop_per_cell * cells_between(bump, target));
        if (!landing) {
            queue.push_back(std::make_unique<rebound_t>(puppet, bump, target, hop, bump_callback(r, view)));
        } else {
            // The fall becomes part of the hop, ending on the ground, with its time added on top:
            // a drop of 2 cells adds 0.3 to a minimum hop of 0.3, giving 0.6. The bump plays at
            // its start and the landing at its end.
            queue.push_back(std::make_unique<rebound_t>(puppet, bump, ground_end,
                                                        fall_per_cell * cells_between(target, ground_end) + hop,
                                                        bump_callback(r, view), std::move(landing)));
        }
    } else {
        const double slide = std::min(slide_cap, slide_per_cell * cells_between(cur, top));
        queue.push_back(std::make_unique<move_t>(puppet, cur, top, 0, r, slide));
        if (landing) {
            queue.push_back(std::make_unique<trans_t>(kind, puppet, fall_pause));
            // The fall gets no record, so it follows the straight line between its two points. A
            // drop of 2 cells takes 0.3 after the pause of 0.2.
            queue.push_back(std::make_unique<move_t>(puppet, top, ground_end, fall_easing, nullptr,
                                                     fall_per_cell * cells_between(top, ground_end), nullptr,
                                                     std::move(landing)));
        }
    }

    if (put_back_elsewhere(unit)) {
        queue.push_back(std::make_unique<trans_t>(kind, puppet, put_back_pause));
        // The closure may keep this datum's address because the datum owns the queue. The hurt
        // animation is dropped before the blinking begins, so end later finds nothing to release.
        queue.push_back(std::make_unique<restore_t>(kind, puppet, reaction_cell_world(destination),
                                                    restore_t::default_duration, 0,
                                                    [this] { hurt_animation.reset(); }));
    }
}

void locate_node_t::datum_t::begin() {
    with_live(puppet, [&](puppet::implement_t& live) {
        if (live.part()) live.part()->facing = direction_facing(static_cast<std::int32_t>(record->new_direction));
        // The handle is kept because letting go of it ends the animation. It stays empty when the
        // puppet is not live, and end allows for that.
        hurt_animation = puppet::play_animation(&live, hurt_animation_name, nullptr, hurt_request_id, false,
                                                std::numeric_limits<double>::quiet_NaN());
    });
}

// The cut-short flag makes no difference: the animation is handed over in both cases.
void locate_node_t::datum_t::end(bool) {
    if (!hurt_animation) return;
    // Released a step later, which ends the animation.
    auto next = Runner::make_next_frame();
    // The discarding node must be attached before start, and it then owns the animation, which can
    // outlive this datum.
    Runner::then(next, Runner::make_discard_one(std::move(hurt_animation)));
    hurt_animation.reset();
    next->start();
}

}  // namespace orvik::Battle::Motion
