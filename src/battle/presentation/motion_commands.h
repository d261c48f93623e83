// The commands of the motion scripts and the table of their makers by type
// id, with the makers of the nodes the player lays out without a command
// (damage, light turn, cover, evasion and the two death reactions).
//
// The battle start-up installs the makers that are built. A command type
// still without one is read into a stand-in command that gives no node, so
// its key still times the motion; a player node without one only lasts its
// length and then drops what it was given (death tokens too). The stand-ins
// still in place are named once in the log when "btMotion" loads.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>

#include "battle/presentation/motion_data.h"
#include "battle/presentation/motion_player.h"
#include "battle/presentation/view_unit.h"
#include "data/terrain_paths.h"

namespace orvik::Battle::Motion {

// --- commands built here -----------------------------------------------------

// The end mark of a script; the player also ends the motion at its time.
// When a relocation token of the user or a sufferer is still held, it is
// dropped 1.0 s later (if the motion still exists), and a unit whose move
// was so never shown is put on the cell the logic has it on.
class quit_t : public command_t {
public:
    static constexpr std::int32_t type = 1;

    class node_t;

    quit_t() : command_t(type) {}

    // Made without the reference checks.
    std::shared_ptr<Runner::node_t> make_node(const std::shared_ptr<motion_t>& motion,
                                              const std::shared_ptr<shared_t>& shared) const override;
};

class quit_t::node_t : public Runner::Once::node_t {
public:
    node_t(const std::shared_ptr<node_t>& owner, std::shared_ptr<motion_t> motion, std::shared_ptr<shared_t> shared);

protected:
    void run_once() override;

private:
    command_t::holder_t holder_;
};

// A pop: the player raises `popped` after the last plain one and
// `marked_popped` after the last marked one.
class pop_t : public command_t {
public:
    static constexpr std::int32_t type = 6;
    // Bit 12 of the value marks the pop.
    static constexpr std::int32_t marked_bit = 0x1000;

    class node_t;

    explicit pop_t(std::int32_t value) : command_t(type), value(value) {}

    std::shared_ptr<Runner::node_t> make_node(const std::shared_ptr<motion_t>& motion,
                                              const std::shared_ptr<shared_t>& shared) const override;

    bool marked() const noexcept { return (value & marked_bit) != 0; }

    const std::int32_t value;
};

class pop_t::node_t : public Runner::Once::node_t, public virtual command_t::holder_t {
public:
    node_t(const std::shared_ptr<node_t>& owner, std::shared_ptr<motion_t> motion, std::shared_ptr<shared_t> shared);

protected:
    void run_once() override {}
};

// The node the pop command and the player's end chain use; it does nothing
// itself. Throws "no motion" or "no shared" for an empty reference.
std::shared_ptr<Runner::node_t> make_pop_node(const std::shared_ptr<motion_t>& motion,
                                              const std::shared_ptr<shared_t>& shared);

// A command whose maker is not installed yet: read with its type id, it
// gives no node.
class stand_in_command_t : public command_t {
public:
    explicit stand_in_command_t(std::int32_t type) : command_t(type) {}

    std::shared_ptr<Runner::node_t> make_node(const std::shared_ptr<motion_t>& motion,
                                              const std::shared_ptr<shared_t>& shared) const override;
};

// --- the maker table ---------------------------------------------------------

// Builds a command from its parameters; the loader places it under the
// current key.
using command_maker_t = std::function<std::shared_ptr<command_t>(param_cursor_t&)>;
// Builds and places what it builds itself (effect, hit mark, turn, speech
// and discard commands).
using placing_maker_t = std::function<void(param_cursor_t&, const motion_key_t&, motion_entry_t&)>;

// The class name of a command type, "" for the loader's marks and unknown
// ids.
std::string_view command_class_name(std::int32_t type);
// Whether a command type is read by its maker itself.
bool placed_by_maker(std::int32_t type);

void install_command_maker(std::int32_t type, command_maker_t maker);
void install_placing_maker(std::int32_t type, placing_maker_t maker);
// Whether the type is still read into a stand-in command.
bool command_on_stand_in(std::int32_t type);

// The loader's dispatch of one command array (type 1 to 25 but 5).
void place_command(std::int32_t type, param_cursor_t& cursor, const motion_key_t& key, motion_entry_t& entry);

// The makers of the player's own nodes.
struct capture_request_t {
    std::shared_ptr<puppet::puppet_t> puppet;
    gameid::UNIT_ID party_key = 0;
    cell3_t cell;
    Info::DIR_ID effect_direction = 0;
    gameid::RACE_ID race = 0;
    std::int32_t message_id = 0;
    std::shared_ptr<void> token;
    std::int32_t capture_kind = 0;
    bool play_hurt = false;
};

// A unit the logic names with a move, shown when the walk starts: its
// ability viewer shows each value and its puppet turns to the direction.
struct related_unit_t {
    std::vector<std::int32_t> values;
    std::int32_t direction = 0;
    std::shared_ptr<Unit::unit_world_i> unit;
};

// What a unit's walk along its path is made from. The path runs from the
// start point to the destination. Rates that are not a number take the
// current time scale (rate) and 1.0 (travel factor).
struct mover_request_t {
    bool hovering = false;
    std::shared_ptr<Unit::unit_grid_i> grid;
    std::vector<Info::Terrain::waypoint_t> path;
    std::vector<related_unit_t> related;
    bool camera_follow = true;
    double rate = std::numeric_limits<double>::quiet_NaN();
    double travel_factor = std::numeric_limits<double>::quiet_NaN();
};

using node_ref = std::shared_ptr<Runner::node_t>;
struct node_makers_t {
    std::function<node_ref(const std::shared_ptr<motion_t>&, double, const std::shared_ptr<shared_t>&)> damage;
    std::function<node_ref(Info::DIR_ID, std::weak_ptr<puppet::puppet_t>)> light_turn;
    // (motion, shared state, hold_until)
    std::function<node_ref(const std::shared_ptr<motion_t>&, const std::shared_ptr<shared_t>&, double)> cover;
    // (motion, shared state, window length)
    std::function<node_ref(const std::shared_ptr<motion_t>&, const std::shared_ptr<shared_t>&, double)> avoid;
    std::function<node_ref(std::shared_ptr<puppet::puppet_t>, bool)> death_fadeout;
    std::function<node_ref(capture_request_t)> death_capture;
    // The walker or flyer that moves a unit along its path.
    std::function<node_ref(mover_request_t)> mover;
};
// The installed makers; an empty one is on its stand-in.
node_makers_t& node_makers();

node_ref make_damage_node(const std::shared_ptr<motion_t>& motion, double duration,
                          const std::shared_ptr<shared_t>& shared);
node_ref make_light_turn_node(Info::DIR_ID direction, std::weak_ptr<puppet::puppet_t> puppet);
node_ref make_cover_node(const std::shared_ptr<motion_t>& motion, const std::shared_ptr<shared_t>& shared,
                         double hold_until);
node_ref make_avoid_node(const std::shared_ptr<motion_t>& motion, const std::shared_ptr<shared_t>& shared,
                         double window_length);
node_ref make_death_fadeout_node(std::shared_ptr<puppet::puppet_t> puppet, bool play_hurt);
node_ref make_death_capture_node(capture_request_t request);
// Without its maker the unit is put on its end cell at once.
node_ref make_mover_node(mover_request_t request);

// Installs the makers that are built: called by the battle start-up.
void install_motion_makers();
// Names every stand-in still in place, once per run.
void report_stand_in_makers();
// Puts every maker back on its stand-in; for tests.
void reset_motion_makers();

}  // namespace orvik::Battle::Motion
