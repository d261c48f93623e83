// One action of a battle turn: who acts, from which cell and facing,
// whether it is a move or the use of an active skill, which skill at what
// cost and with which caption, which cell it aims at and which units. The
// input is made, then filled by set_skill and set_target (a skill use) or
// by set_move (a move), and handed to the move computer or the active-skill
// resolution. While the player chooses, the command input reads the walk
// range and the two ranges, built on first request.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "battle/logic/logic_types.h"
#include "battle/logic/skill_set.h"
#include "battle/logic/summon_choice.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/unit.h"
#include "data/range_shapes.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "data/walk_range.h"
#include "olib/observable.h"
#include "olib/pre_shared.h"
#include "olib/shared_string.h"

namespace orvik::Logic {

// The marker base of what the command input carries between its states.
class raw_action_input_t {};

// A chosen skill kept across the move that precedes its use. Copies copy
// every field, the extra rows and the summon choice deeply.
class captured_active_skill_t : public virtual virtual_t, public raw_action_input_t {
public:
    captured_active_skill_t() = default;
    captured_active_skill_t(const captured_active_skill_t& other);
    captured_active_skill_t& operator=(const captured_active_skill_t& other);

    std::shared_ptr<unit_t> actor;
    skill_set_t skill;
    skill_cost_t cost;
    shared_wstring_t caption;
    std::unique_ptr<summon_choice_t> summon;
    cell_t cell{};
    std::int32_t state = 0;  // the choosing state's own value
    std::vector<cell_t> cells;
};

// Hashes the names of an action's named objects by their text.
struct named_object_hash_t {
    std::size_t operator()(const shared_wstring_t& name) const noexcept {
        return std::hash<std::u16string_view>{}(name.view());
    }
};

// What the watched unit publishes: each battle unit a summon or call of the
// action creates. It completes with true when the resolution ends.
using watched_unit_t = OBSERVABLE::subject_t<std::shared_ptr<unit_t>>;

class action_input_t : public unit_pack_t,
                       public raw_action_input_t,
                       noncopyable,
                       public pre_shared::enable_pre_shared_from_this<action_input_t> {
public:
    // What the action is.
    static constexpr std::int32_t kind_none = 0;
    static constexpr std::int32_t kind_skill = 1;
    static constexpr std::int32_t kind_move = 2;

    // Use make_action_input.
    action_input_t(const std::shared_ptr<action_input_t>& owner, unit_t& actor, cell_t origin, std::int32_t facing,
                   Info::Terrain::terraininf_t* terrain);
    ~action_input_t() override;

    // Forgets the kind, the skill, the cost, the caption, the target, the
    // rate, the flags and the summon choice, and drops the walk range. The
    // target units, ranges, watched unit, subscriptions, linked units, named
    // objects and captured skill are kept.
    void reset();
    // Stores the skill and cost, looks the caption up, clears the target,
    // the scripted flag and the summon choice and brings the ranges in line.
    // A set that names no skill answers false and changes nothing.
    bool set_skill(const skill_use_t& use);
    // set_skill with the caption the chooser shows (a list row's name)
    // in place of the looked-up one.
    bool set_selection(const skill_use_t& use, shared_wstring_t caption);
    // The action becomes a skill use aimed at the cell (and the units).
    void set_target(cell_t cell);
    void set_target(cell_t cell, const std::vector<unit_t*>& units);
    // The action becomes a move to the cell; with check_downed, notes
    // whether a fallen unit (down state 1) stands there.
    void set_move(cell_t cell, bool check_downed);
    // Stores a summon choice and the cost and rebuilds the caption: for a
    // player-side actor the skill's caption joined with the chosen name,
    // else the skill's caption.
    void set_summon_choice(gameid::UNIT_ID unit_key, std::uint32_t enemy_parameter, std::int32_t mode,
                           float life_rate, const skill_cost_t& cost);
    void set_captured_skill(const captured_active_skill_t* snapshot);

    // The cells the actor can reach from its cell, built on first request
    // and kept until reset.
    Info::Range::walk_result_t& walk_range();
    // The actor's movement rules the walk range is searched with (mode 1,
    // the battle's units); the enemy's cell score asks them whether the
    // actor may stop on a cell.
    Info::Range::walk_range_traits_t& walk_rules() { return *walk_traits_; }
    // The ranges, made on first request over the input's terrain with range
    // id 0 and extension 0 at the origin.
    Info::Range::impact_rangeinf_ex& impact_range();
    Info::Range::effect_rangeinf_ex& effect_range();
    // Both ranges take the chosen skill's range ids and extensions.
    void refresh_ranges();
    // The cells of the input's own skill, with the summon choice's key.
    target_area_t target_area();
    // Made on first request; see watched_unit_t.
    watched_unit_t& watched_unit();
    // Takes the watched unit out of the input, closed (completed with true).
    void close_watched_unit();
    bool has_watched_unit() const { return watched_unit_ != nullptr; }

    // Fields.
    unit_t* actor() const { return actor_; }
    gameid::UNIT_ID actor_id() const { return actor_id_; }
    cell_t origin() const { return origin_; }
    std::int32_t origin_facing() const { return origin_facing_; }
    const std::vector<std::pair<unit_t*, std::int32_t>>& opponents() const { return opponents_; }
    Info::Terrain::terraininf_t& terrain() const { return *terrain_; }
    const Info::difficultyinf_t* difficulty() const { return difficulty_; }
    std::int32_t kind() const { return kind_; }
    const skill_set_t& skill() const { return skill_; }
    skill_set_t& skill() { return skill_; }
    const skill_cost_t& cost() const { return cost_; }
    const shared_wstring_t& caption() const { return caption_; }
    cell_t target() const { return target_; }
    const std::vector<unit_t*>& target_units() const { return target_units_; }
    double rate() const { return rate_; }
    const summon_choice_t* summon_choice() const { return summon_choice_.get(); }
    const captured_active_skill_t* captured_skill() const { return captured_skill_.get(); }

    // The command menu's row chosen last for this input; the menu opens on
    // it again. reset() keeps it.
    std::int32_t chosen_command = 0;
    std::uint8_t use_rate = 0;     // the actor holds a passive of efficacy 48
    std::uint8_t scripted = 0;     // built for a scripted follow-up request
    std::uint8_t onto_downed = 0;  // the move ends on a fallen unit
    std::vector<std::shared_ptr<void>> subscriptions;
    std::vector<std::shared_ptr<unit_t>> linked_units;
    std::unordered_map<shared_wstring_t, std::shared_ptr<void>, named_object_hash_t> named_objects;

private:
    std::unique_ptr<Info::Range::walk_result_t> walk_range_;
    std::unique_ptr<Info::Range::impact_rangeinf_ex> impact_range_;
    std::unique_ptr<Info::Range::effect_rangeinf_ex> effect_range_;
    std::unique_ptr<watched_unit_t> watched_unit_;
    unit_t* actor_;
    gameid::UNIT_ID actor_id_;
    cell_t origin_;
    std::int32_t origin_facing_;
    std::vector<std::pair<unit_t*, std::int32_t>> opponents_;
    Info::Terrain::terraininf_t* terrain_;
    const Info::difficultyinf_t* difficulty_;
    std::unique_ptr<Info::Range::walk_range_traits_t> walk_traits_owner_;
    Info::Range::walk_range_traits_t* walk_traits_ = nullptr;
    std::int32_t kind_ = kind_none;
    skill_set_t skill_;
    skill_cost_t cost_;
    shared_wstring_t caption_;
    cell_t target_ = Info::Terrain::invalid_cell;
    std::vector<unit_t*> target_units_;
    double rate_;
    std::unique_ptr<summon_choice_t> summon_choice_;
    std::unique_ptr<captured_active_skill_t> captured_skill_;
};

// A new action input for the actor at the origin; a null terrain takes the
// battle's.
std::shared_ptr<action_input_t> make_action_input(unit_t& actor, cell_t origin, std::int32_t facing,
                                                  Info::Terrain::terraininf_t* terrain = nullptr);
// The usual call: the actor's own cell and facing, the battle's terrain.
std::shared_ptr<action_input_t> make_action_input(unit_t& actor);

// The range extensions a skill row gets from the actor's range extension
// (the sum of its efficacy-52 passives): the impact range takes it unless
// the row widens its effect range instead (cost flag 0x40) or aims at the
// actor's own cell ("it"); the effect range takes it only with that flag.
std::int32_t impact_extension(const activeinf_t& row, std::int32_t extension);
std::int32_t effect_extension(const activeinf_t& row, std::int32_t extension);

// Previews a skill use aimed at the actor's own cell, with its linked
// skills.
void preview_skill_here(unit_t& actor, skill_use_t use, const std::vector<unit_t*>& target_units);

// Told of every battle unit a summon or call creates.
using created_unit_callback_t = std::function<void(unit_t&)>;

// Resolves a skill use aimed at the cell in mode 1 (no cost charged, no
// tally counted), with a summon choice when unit_key is not 0, and returns
// the active output.
std::shared_ptr<active_output_t> use_skill(unit_t& actor, const skill_use_t& use, cell_t target,
                                           gameid::UNIT_ID unit_key, float life_rate, std::uint32_t enemy_parameter,
                                           std::int32_t mode, const created_unit_callback_t& callback = {});

}  // namespace orvik::Logic
