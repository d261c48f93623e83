#include "battle/presentation/motion_commands.h"

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "battle/logic/dispatch.h"
#include "battle/presentation/fader_commands.h"
#include "battle/presentation/oneshot_commands.h"
#include "battle/presentation/reaction_commands.h"
#include "battle/presentation/reaction_nodes.h"
#include "battle/presentation/transform_commands.h"
#include "battle/presentation/unit_mover.h"
#include "battle/presentation/unit_operations.h"
#include "olib/log_stream.h"
#include "olib/unbuilt.h"

namespace orvik::Battle::Motion {

namespace {

// One past the highest command type. Types 0 and 5 stand for no command, which leaves 24.
constexpr std::int32_t type_count = 26;

// At most one of the two is filled, because the install functions check placed_by_maker before
// they store.
struct maker_slot_t {
    command_maker_t make;
    placing_maker_t place;
};

// Built on the first call, so the table exists even when a static initialiser elsewhere asks for
// it.
std::array<maker_slot_t, type_count>& maker_table() {
    static std::array<maker_slot_t, type_count> table;
    return table;
}

// A relocation still held this long after the quit mark is let go.
constexpr double release_delay = 1.0;

bool is_command_type(std::int32_t type) { return type > 0 && type < type_count && type != 5; }

// A player node without its maker: it lasts its length, then drops what it
// was given.
node_ref hold_for(double seconds, std::vector<std::shared_ptr<void>> held) {
    // The timer is returned without being started; that is left to whoever receives it. The
    // discard node behind it takes over the references, so they last through the wait.
    auto timer = Runner::make_timer(seconds);
    Runner::then(timer, Runner::make_discard_multi(std::move(held)));
    return timer;
}

}  // namespace

// --- quit ------------------------------------------------------------------------

std::shared_ptr<Runner::node_t> quit_t::make_node(const std::shared_ptr<motion_t>& motion,
                                                  const std::shared_ptr<shared_t>& shared) const {
    return pre_shared::make_shared<node_t>(motion, shared);
}

quit_t::node_t::node_t(const std::shared_ptr<node_t>& owner, std::shared_ptr<motion_t> motion,
                       std::shared_ptr<shared_t> shared)
    : Runner::Once::node_t(owner), holder_(std::move(motion), std::move(shared)) {}

void quit_t::node_t::run_once() {
    const motion_t* motion = holder_.motion;
    if (!motion) return;
    // A collision token that is still there marks a relocation nobody has let go yet. Without one
    // on the user or a sufferer, no timer is made.
    const auto held = [](const unit_t* unit) {
        return unit && unit->relocation && unit->relocation->collision_token != nullptr;
    };
    bool any = held(motion->user.get());
    for (const auto& sufferer : motion->sufferers) any = any || held(sufferer.get());
    if (!any) return;
    // Let the logic go on even when a relocation was never shown, and put
    // such a unit on the cell the logic has it on, so that no puppet stays
    // where the move did not take it.
    std::weak_ptr<motion_t> weak = holder_.motion_ref;
    // The motion is held only weakly, so the delay does not keep it alive, and if it has gone by
    // then nothing is done. Each unit is checked afresh, because its relocation may have been let
    // go during the wait.
    auto release = Runner::make_callback([weak] {
        const std::shared_ptr<motion_t> live = weak.lock();
        if (!live) return;
        std::vector<unit_t*> units{live->user.get()};
        for (const auto& sufferer : live->sufferers) units.push_back(sufferer.get());
        for (unit_t* unit : units) {
            if (!unit || !unit->relocation) continue;
            // Read before the reset, after which no unit would look held. Units whose token had
            // already gone are not placed again.
            const bool was_held = unit->relocation->collision_token != nullptr;
            unit->relocation->collision_token.reset();
            if (!was_held) continue;
            View::set_unit_place(unit->unit_key, unit->new_cell.x, unit->new_cell.y,
                                 static_cast<std::int32_t>(unit->new_direction));
            DebugPrintf("Relocation of unit #%d was not shown; its view is put on (%d, %d).",
                        static_cast<std::int32_t>(unit->unit_key), unit->new_cell.x, unit->new_cell.y);
        }
    });
    auto timer = Runner::make_timer(release_delay);
    Runner::then(timer, release);
    // Started on its own instead of being chained to this node, so run_once returns without
    // waiting out the delay.
    timer->start();
}

// --- pop -------------------------------------------------------------------------

std::shared_ptr<Runner::node_t> pop_t::make_node(const std::shared_ptr<motion_t>& motion,
                                                 const std::shared_ptr<shared_t>& shared) const {
    return make_pop_node(motion, shared);
}

pop_t::node_t::node_t(const std::shared_ptr<node_t>& owner, std::shared_ptr<motion_t> motion,
                      std::shared_ptr<shared_t> shared)
    : command_t::holder_t(std::move(motion), std::move(shared)), Runner::Once::node_t(owner) {}

std::shared_ptr<Runner::node_t> make_pop_node(const std::shared_ptr<motion_t>& motion,
                                              const std::shared_ptr<shared_t>& shared) {
    if (!motion) throw std::invalid_argument("no motion");
    if (!shared) throw std::invalid_argument("no shared");
    return pre_shared::make_shared<pop_t::node_t>(motion, shared);
}

// --- stand-in --------------------------------------------------------------------

std::shared_ptr<Runner::node_t> stand_in_command_t::make_node(const std::shared_ptr<motion_t>& motion,
                                                              const std::shared_ptr<shared_t>& shared) const {
    // The references are checked as for a real command, but there is no node to run, so callers
    // have to accept null.
    check_references(motion, shared);
    return nullptr;
}

// --- the maker table -------------------------------------------------------------

std::string_view command_class_name(std::int32_t type) {
    // The position in the list is the type number, so 7 gives effect_t and a name must stay at its
    // own number. Types 0 and 5 give an empty name, as do numbers out of range.
    static constexpr std::array<std::string_view, type_count> names = {
        "",          "quit_t",     "anime_t",    "begin_anime_t", "end_anime_t", "",          "pop_t",
        "effect_t",  "hitmark_t",  "sound_t",    "horizontal_t",  "vertical_t",  "parabolic_t", "turn_t",
        "re_locate_t", "scaling_t", "opacity_t", "shake_t",       "fade_t",      "speak_t",   "aty_t",
        "angle_t",   "distance_t", "discard_t",  "re_store_t",    "drop_like_t"};
    if (type < 0 || type >= type_count) return {};
    return names[static_cast<std::size_t>(type)];
}

// These types put their own result into the motion entry through a placing maker; the other types
// return a command for place_command to append. The two install functions use this split to refuse
// a maker of the wrong sort.
bool placed_by_maker(std::int32_t type) {
    return type == 7 || type == 8 || type == 13 || type == 19 || type == 23;
}

void install_command_maker(std::int32_t type, command_maker_t maker) {
    if (!is_command_type(type) || placed_by_maker(type)) throw std::invalid_argument("no command maker of this type");
    maker_table()[static_cast<std::size_t>(type)].make = std::move(maker);
}

void install_placing_maker(std::int32_t type, placing_maker_t maker) {
    if (!is_command_type(type) || !placed_by_maker(type)) throw std::invalid_argument("no placing maker of this type");
    maker_table()[static_cast<std::size_t>(type)].place = std::move(maker);
}

// False also for a number that is no command type, so false alone does not prove that a maker is
// installed.
bool command_on_stand_in(std::int32_t type) {
    if (!is_command_type(type)) return false;
    const maker_slot_t& slot = maker_table()[static_cast<std::size_t>(type)];
    return !slot.make && !slot.place;
}

void place_command(std::int32_t type, param_cursor_t& cursor, const motion_key_t& key, motion_entry_t& entry) {
    // Unknown types are skipped without reading the cursor, whereas installing a maker for one
    // throws.
    if (!is_command_type(type)) return;
    const maker_slot_t& slot = maker_table()[static_cast<std::size_t>(type)];
    if (slot.place) {
        slot.place(cursor, key, entry);
        return;
    }
    std::shared_ptr<command_t> command = slot.make ? slot.make(cursor) : std::make_shared<stand_in_command_t>(type);
    if (command) entry.commands[key].push_back(std::move(command));
}

node_makers_t& node_makers() {
    static node_makers_t makers;
    return makers;
}

// Without a maker the node still lasts the full duration, so whatever is chained after it keeps
// its timing. The cover and evasion nodes fall back in the same way.
node_ref make_damage_node(const std::shared_ptr<motion_t>& motion, double duration,
                          const std::shared_ptr<shared_t>& shared) {
    if (const auto& maker = node_makers().damage) return maker(motion, duration, shared);
    return hold_for(duration, {motion, shared});
}

// The fallback has nothing to hold and no wait: the puppet reference is let go and the light
// simply does not turn.
node_ref make_light_turn_node(Info::DIR_ID direction, std::weak_ptr<puppet::puppet_t> puppet) {
    if (const auto& maker = node_makers().light_turn) return maker(direction, std::move(puppet));
    return Runner::make_discard_multi({});
}

node_ref make_cover_node(const std::shared_ptr<motion_t>& motion, const std::shared_ptr<shared_t>& shared,
                         double hold_until) {
    if (const auto& maker = node_makers().cover) return maker(motion, shared, hold_until);
    return hold_for(hold_until, {motion, shared});
}

node_ref make_avoid_node(const std::shared_ptr<motion_t>& motion, const std::shared_ptr<shared_t>& shared,
                         double window_length) {
    if (const auto& maker = node_makers().avoid) return maker(motion, shared, window_length);
    return hold_for(window_length, {motion, shared});
}

// Without a maker there is no fade; the puppet reference passes to a discard node, which drops it.
node_ref make_death_fadeout_node(std::shared_ptr<puppet::puppet_t> puppet, bool play_hurt) {
    if (const auto& maker = node_makers().death_fadeout) return maker(std::move(puppet), play_hurt);
    return Runner::make_discard_multi({std::move(puppet)});
}

node_ref make_death_capture_node(capture_request_t request) {
    if (const auto& maker = node_makers().death_capture) return maker(std::move(request));
    return Runner::make_discard_multi({std::move(request.puppet), std::move(request.token)});
}

node_ref make_mover_node(mover_request_t request) {
    if (const auto& maker = node_makers().mover) return maker(std::move(request));
    // Without a mover the unit is put on its end cell, facing the way it
    // faced before when the end has no direction.
    std::shared_ptr<Unit::unit_grid_i> grid = std::move(request.grid);
    // With no unit or no path there is nowhere to put anything, so the node only lets the grid go.
    if (!grid || request.path.empty()) return Runner::make_discard_multi({std::move(grid)});
    const Info::Terrain::waypoint_t& end = request.path.back();
    // A negative direction on the last waypoint means that none was given. Waypoints before the
    // last are ignored here.
    const std::int32_t direction = end.direction >= 0 ? static_cast<std::int32_t>(end.direction) : grid->direction();
    // Rounds down to the cell that contains the point: (3.5, 7.5) gives cell (3, 7). A plain cast
    // would turn -0.5 into 0 instead of -1.
    return View::make_place_callback(grid->unit_key(), static_cast<std::int32_t>(std::floor(end.grid_x)),
                                     static_cast<std::int32_t>(std::floor(end.grid_z)), direction);
}

void install_motion_makers() {
    install_command_maker(quit_t::type, [](param_cursor_t&) { return std::make_shared<quit_t>(); });
    install_command_maker(pop_t::type,
                          [](param_cursor_t& cursor) { return std::make_shared<pop_t>(cursor.next_int(0)); });
    // The puppet transforms.
    install_command_maker(horizontal_t::type, horizontal_t::read);
    install_command_maker(vertical_t::type, vertical_t::read);
    install_command_maker(parabolic_t::type, parabolic_t::read);
    install_command_maker(scaling_t::type, scaling_t::read);
    install_command_maker(opacity_t::type, opacity_t::read);
    // The one-shot commands, the damage and light turn nodes.
    install_oneshot_makers();
    // The relocation and put-back of the units the action moved.
    install_reaction_makers();
    // The screen fade and the camera moves.
    install_fader_makers();
    // The cover, evasion and death reactions the player lays out itself.
    install_reaction_node_makers();
    // The walker and the flyer that move a unit along its path.
    install_mover_maker();
}

namespace {

using maker_pieces_t = std::vector<std::unique_ptr<unbuilt::piece_t>>;

// Each maker is a piece not built yet while its slot is empty: the command
// types by their class names, then the player's own nodes.
maker_pieces_t make_maker_pieces() {
    maker_pieces_t pieces;
    for (std::int32_t type = 1; type < type_count; ++type) {
        if (!is_command_type(type)) continue;
        // The type is captured by value and the table is asked only when built() is called, so the
        // answer follows later installs and resets.
        pieces.push_back(std::make_unique<unbuilt::piece_t>(
            std::string("the motion command ") + std::string(command_class_name(type)),
            [type] { return !command_on_stand_in(type); }));
    }
    // Takes a pointer to a member of node_makers_t, so one lambda serves all seven node makers.
    // The inner lambda copies that pointer, as it outlives this function.
    const auto node = [&pieces](const char* name, auto node_makers_t::*maker) {
        pieces.push_back(
            std::make_unique<unbuilt::piece_t>(name, [maker] { return static_cast<bool>(node_makers().*maker); }));
    };
    node("the motion's damage node", &node_makers_t::damage);
    node("the motion's light turn node", &node_makers_t::light_turn);
    node("the motion's cover node", &node_makers_t::cover);
    node("the motion's evasion node", &node_makers_t::avoid);
    node("the motion's death fade-out node", &node_makers_t::death_fadeout);
    node("the motion's death capture node", &node_makers_t::death_capture);
    node("the unit mover", &node_makers_t::mover);
    return pieces;
}

// Made during static initialisation, when the makers need not be installed yet; this works because
// the pieces look at the tables later.
const maker_pieces_t maker_pieces = make_maker_pieces();

}  // namespace

// Meant to run after install_motion_makers; before it, the empty slots would all be reported.
void report_stand_in_makers() {
    for (const std::unique_ptr<unbuilt::piece_t>& piece : maker_pieces)
        if (!piece->built()) piece->reach();
}

// Empties both tables, so commands and nodes use their fallbacks again until makers are installed
// anew. Commands already placed in an entry are not touched.
void reset_motion_makers() {
    for (maker_slot_t& slot : maker_table()) slot = {};
    node_makers() = {};
}

}  // namespace orvik::Battle::Motion
