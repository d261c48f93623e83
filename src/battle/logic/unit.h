// The battle units: a human character, a valet or an enemy standing on a
// cell of the battle grid, with what changes during a battle (gauges, cell,
// facing, down state, conditions, the turn's tallies) and the derived state
// built on first use from its persistent data (race record, passives by
// efficacy, status, default attack).
//
// Units are made only through the pre-shared factory (olib/pre_shared.h),
// so a unit holds its own shared pointer while it is still being built; it
// registers itself in the unit registry under its key and at its cell. The
// registry keeps weak references only: whoever owns the units (the battle)
// keeps them alive.
//
// The rule checks answer 0 (allowed) or a reason code that is also the id
// of a battle text of group 0.
//
// Main thread only, except next_battle_unit_key.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "battle/logic/logic_types.h"
#include "battle/logic/unit_conditions.h"
#include "battle/logic/unit_registry.h"
#include "data/game_ids.h"
#include "data/grid_cell.h"
#include "data/skill_records.h"
#include "data/terrain.h"
#include "data/unit.h"
#include "data/unit_levels.h"
#include "data/unit_model_types.h"
#include "data/unit_status.h"
#include "data/walk_units.h"
#include "data/unit_records.h"
#include "olib/pre_shared.h"
#include "olib/update_v2.h"

namespace orvik::Data {
class unit_t;
class human_t;
class valet_t;
class carry_on_items_t;
class carry_on_item_t;
}  // namespace orvik::Data

namespace orvik::Battle::View {
class unit_t;
}  // namespace orvik::Battle::View

namespace orvik::Info {

// A rectangle of cells: x0 <= x < x1, y0 <= y < y1.
struct cell_rect_t {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
};

// What looks at an intersectable object learns its cell (a unit) or its
// rectangle (an object under the units).
class intersect_visitor_i {
public:
    virtual void visit_cell(Terrain::grid_cell_t cell) = 0;
    virtual void visit_rect(const cell_rect_t& rect) = 0;

protected:
    virtual ~intersect_visitor_i() = default;
};

// An object on the grid that the battle's area tests can intersect.
class intersectable_i {
public:
    virtual void accept(intersect_visitor_i& visitor) = 0;
    virtual bool is_inside(const cell_rect_t& rect) const = 0;
    virtual bool is_at(Terrain::grid_cell_t cell) const = 0;
    virtual void intersect_reserved() = 0;

protected:
    virtual ~intersectable_i() = default;
};

}  // namespace orvik::Info

namespace orvik::Logic {

class home_marker_t;
class action_input_t;

// Reason codes of the rule checks (battle texts of group 0).
namespace reason {
inline constexpr std::int32_t allowed = 0;
inline constexpr std::int32_t not_roused = 14;
inline constexpr std::int32_t cannot_move = 207;
inline constexpr std::int32_t no_flagged_skills = 208;
inline constexpr std::int32_t no_skill = 209;
inline constexpr std::int32_t no_moving_skill = 210;
inline constexpr std::int32_t gauge_short = 211;
inline constexpr std::int32_t karuma_short = 212;
inline constexpr std::int32_t item_category_19 = 213;
inline constexpr std::int32_t item_category_18 = 214;
inline constexpr std::int32_t item_other_category = 215;
inline constexpr std::int32_t item_used = 216;
inline constexpr std::int32_t moves_used = 218;
inline constexpr std::int32_t actions_used = 219;
inline constexpr std::int32_t already_moved = 220;
inline constexpr std::int32_t fallen = 221;
inline constexpr std::int32_t out = 222;
inline constexpr std::int32_t time_stopped = 225;
}  // namespace reason

// The condition that lets a unit act while time stands still.
inline constexpr Info::CONDITION_ID time_stop_exempt = 0x29000310;

// The sentinel of a cached turn limit not yet computed.
inline constexpr std::int32_t limit_not_computed = static_cast<std::int32_t>(0x80000000u);
// The value of a gauge not yet set: the largest finite 32-bit real.
inline constexpr float gauge_unset = std::numeric_limits<float>::max();

// The next battle-only unit key (top byte 0x30): the first of a process is
// 0x30000002, then upward. Draws from the battle system's one counter.
gameid::UNIT_ID next_battle_unit_key();

// What a skill use costs, made by the caller for the use at hand.
struct skill_cost_t {
    std::int32_t gauge = 0;        // second-gauge points; 0 none
    std::int32_t karuma = 0;       // points of "Karuma"; 0 none
    gameid::ITEM_ID item = 0;      // item used up; 0 none
    std::int32_t item_index = -1;  // carried-item slot holding it; -1 none
};

// The tallies of the unit's current turn.
struct turn_tallies_t {
    std::int32_t actions = 0;  // skill uses
    std::uint8_t moved = 0;    // a moving skill was used
    std::int32_t moves = 0;    // move actions
};

// What a unit of efficacy 66 keeps of its flight: the field it flies over,
// its race's own movement values and the last cell it could land on.
// Inactive while the unit has no efficacy-66 passive.
struct flight_record_t {
    const Info::Terrain::terraininf_t* terrain = nullptr;
    std::int8_t move_land = 0;
    std::int8_t move_water = 0;
    std::int16_t jump = 0;
    cell_t landing {};
    bool active = false;
};

// True when the flight's field lets a flying unit land on the cell: a cell
// with ground of any kind (land, water or bridge), not one of no ground or
// for flyers only.
bool can_land(const flight_record_t& flight, cell_t cell);

// A unit's default attack as the action input keeps it: the skill's run of
// records and the rate. Empty (no records) when the race has none.
struct default_attack_t {
    Data::mastered_active_t skill {};
    std::int32_t level = 1;
    bool empty() const noexcept { return skill.first == skill.last; }
};

// The record a unit is made from.
struct init_t {
    virtual ~init_t() = default;
    gameid::UNIT_ID key = 0;
    gameid::RACE_ID race = 0;
    const Info::raceinf_t* race_record = nullptr;  // looked up from race when null
    std::uint32_t flags = 0;                       // unit_flags below
    cell_t cell {};
    std::int32_t facing = 0;
    std::int32_t round = 0;
};

// Unit flag bits (fixed at construction).
namespace unit_flags {
inline constexpr std::uint32_t human = 0x001;
inline constexpr std::uint32_t valet = 0x002;
inline constexpr std::uint32_t enemy = 0x100;
inline constexpr std::uint32_t boss = 0x200;
inline constexpr std::uint32_t extra_enemy = 0x800;
}  // namespace unit_flags

// Log lines of the battle units name this source.
inline constexpr const char* unit_source_path = "battle\\btLgcUnit";
inline constexpr int line_no_race_information = 930;
inline constexpr const char* no_race_information = "No race information. ";

// The race record of the id. A race the table lacks is logged and answers
// one process-wide record of zeros, so that the unit keeps working.
const Info::raceinf_t& get_raceinf(gameid::RACE_ID race);

// A voice wanted by a unit: its race, the variant and the voice kind.
struct voice_request_t {
    std::uint32_t race = 0;
    std::uint32_t variant = 0;
    std::uint32_t kind = 0;
};
using voice_requests_t = std::vector<voice_request_t>;

// The speed bonus a unit's passives give: a whole rate and a flat amount.
struct speed_record_t {
    std::int32_t rate = 0;
    float flat = 0.0f;
};

// One item drawn from a unit, with what the draw changed, so that it can be
// put back exactly when the unit it goes to does not accept it.
struct held_item_draw_t {
    enum class source_t : std::uint8_t {
        none,     // nothing drawn
        held,     // one of the unit's held items
        stocked,  // a held item of a player unit, its stock copy used up
        carried,  // a carried item of a player unit, used up
        drop,     // an enemy's pending drop, rolled now
    };
    gameid::ITEM_ID item = 0;
    // The unit held anything to draw from.
    bool taken = false;
    source_t source = source_t::none;
    // The carried entry used up, and its used mark before.
    Data::carry_on_item_t* carried = nullptr;
    bool carried_used_before = false;
};

// A unit's skills as the battle offers them.
using skill_list_t = std::vector<Data::mastered_active_t>;

// A battle unit as the movement range search asks it: its team as the
// side, its enemy flags as the hostility flags, down for any down state,
// its finishing rule as its cell-sharing rule.
class unit_walker_t final : public Info::Range::walk_unit_i {
public:
    explicit unit_walker_t(unit_t& unit) : unit_(unit) {}
    unit_walker_t(const unit_walker_t&) = delete;
    unit_walker_t& operator=(const unit_walker_t&) = delete;

    Info::Terrain::grid_cell_t cell() const override;
    std::int32_t side() const override;
    std::uint8_t hostility_flags() const override;
    bool is_down() const override;
    bool is_at(const Info::Terrain::grid_cell_t& cell) const override;
    bool shares_cell_with(const walk_unit_i& other) const override;
    const Data::walk_profile& walk_profile() override;
    bool has_efficacy(Info::Passive::EFFICACY_ID efficacy) override;

    unit_t& unit() const noexcept { return unit_; }

private:
    unit_t& unit_;
};

// The battle's units as the movement range search asks them, read from the
// unit registry at each question.
class walk_units_t final : public Info::Range::walk_units_service_t {
public:
    std::vector<Info::Range::walk_unit_i*> all_units() override;
    std::vector<Info::Range::walk_unit_i*> units_with_efficacy(Info::Passive::EFFICACY_ID efficacy) override;
    bool any_unit_at(const Info::Terrain::grid_cell_t& cell) override;
    bool player_unit_at(const Info::Terrain::grid_cell_t& cell) override;
    bool enemy_unit_at(const Info::Terrain::grid_cell_t& cell) override;
};
// The one registry view the battle logic's walk searches use.
walk_units_t& battle_walk_units();

class unit_t : public virtual virtual_t,
               private Info::intersectable_i,
               public suicider::node_t,
               public suicider::has_on_suicide {
public:
    ~unit_t() override;

    // --- the overridable operations, in their fixed order -------------
    // Tells the visitor the unit's cell.
    void accept(Info::intersect_visitor_i& visitor) override;
    bool is_inside(const Info::cell_rect_t& rect) const override;
    bool is_at(cell_t cell) const override { return cell == cell_; }
    void intersect_reserved() override {}
    // Forgets the race record and the static passives, then the caches.
    virtual void refresh_passives();
    // Drops every derived value into the holding lists (callers that still
    // hold one keep it alive until its list is emptied).
    virtual void invalidate_caches();
    // The unit's abilities (passive owner keys), filled once at
    // construction.
    virtual void collect_abilities(std::vector<Info::ABILITY_ID>& out);
    // Adds the unit's status modifiers: rates and flat amounts by status
    // index. Base form: the efficacy-3 passives (stat index 1 to 4 in the
    // low byte of the first value, the rate and the flat amount).
    virtual void collect_status_modifiers(std::array<float, 4>& rate, std::array<float, 4>& flat);
    virtual void collect_movement_sums(Data::walk_sums_t& sums);
    // 1 plus the efficacy-29 values: the limit of move actions a turn.
    virtual std::int32_t count_moves();
    // The efficacy-74 values on the flat part.
    virtual void collect_speed_bonus(speed_record_t& record);
    // 1 plus the efficacy-28 values: the limit of skill uses a turn.
    virtual std::int32_t count_actions();
    // The skill at rate 1.0 and level 1; empty for 0 or an unknown skill.
    virtual std::shared_ptr<const Data::mastered_active_t> mastered_skill(gameid::SKILL_ID skill);
    // The unit's passives, appended in table order: the race, each ability,
    // the element group.
    virtual void collect_static_passives(std::vector<Data::static_passive_t>& out);
    // The down state from the life: 0 up, 1 fallen (a human), 2 out.
    virtual void update_down_state();
    virtual void on_second_gauge_changed() {}
    virtual void on_down_state_changed(std::int32_t) {}
    // May the unit act at all: down and time-stop tests.
    [[nodiscard]] virtual std::int32_t can_act();
    // May the unit use a moving skill; `limited` applies the turn's tally.
    [[nodiscard]] virtual std::int32_t can_move(bool limited);
    virtual bool has_held_item() const { return !held_items_.empty(); }
    // The growth record (levels and experience) behind the unit.
    virtual const Data::level_state_t& level_record() const = 0;
    virtual const skill_list_t& skills() = 0;
    virtual const skill_list_t& usable_skills(bool flag) = 0;
    // May this unit finish the other (step onto a fallen human).
    virtual bool can_finish(const unit_t& other) const;
    // Draws one held item (see unit.cpp); the record tells where it came
    // from. The draw changes the unit at once; return_held_item undoes it.
    virtual held_item_draw_t draw_held_item();
    // Puts a drawn item back where the draw took it from.
    virtual void return_held_item(const held_item_draw_t& draw);
    // Counts one more of the item; false for item 0.
    virtual bool give_held_item(gameid::ITEM_ID item);
    // May the unit use the skill at that cost. `skill` is the first record
    // of the skill set; null when the set holds no record.
    [[nodiscard]] virtual std::int32_t can_use_skill(const Info::Active::activeinf_t* skill,
                                                     const skill_cost_t& cost, bool item_code);

    // Leaving the suicider container: the unit leaves the registries.
    void on_suicide(bool drained) override;

    // --- rule checks -------------------------------------------------
    // A move action now.
    [[nodiscard]] std::int32_t check_usable();
    // The part of can_use_skill for skills neither flagged nor moving.
    [[nodiscard]] std::int32_t check_common_skill(bool limited, std::uint8_t id_top_byte, bool item_code);
    // The part of can_use_skill for flagged skills.
    [[nodiscard]] std::int32_t check_flagged_skill(bool limited);
    bool can_use_any_skill();
    bool has_anything_to_do();
    bool is_last_action();
    // Time stands still and the unit is not exempt.
    bool is_time_stopped();
    // The second-gauge cost of the skill record for this unit.
    std::int32_t attack_amount(const Info::Active::activeinf_t& record);

    // draw_held_item's item; `taken` tells whether the unit held anything
    // to draw from.
    gameid::ITEM_ID take_held_item(bool& taken);

    // --- turn tallies and limits -------------------------------------
    turn_tallies_t& turn_tallies();
    void count_action() { ++turn_tallies().actions; }
    void count_move() { ++turn_tallies().moves; }
    void mark_moved() { turn_tallies().moved = 1; }
    // Dropped when the unit's team begins its turn.
    void drop_turn_tallies() { tallies_.reset(); }
    bool has_turn_tallies() const noexcept { return tallies_ != nullptr; }
    // The flight record, none until the unit first holds efficacy 66 in a
    // running battle (kept by invalidate_caches).
    const flight_record_t* flight() const noexcept { return flight_.get(); }
    // Counts a resolved and counted skill use in the tallies and the use
    // count of its id.
    void count_skill_use(const Info::Active::activeinf_t& record);
    // count_actions and count_moves, at least 1, kept until the caches go.
    std::int32_t actions_per_turn();
    std::int32_t moves_per_turn();

    // --- passives ----------------------------------------------------
    const Data::efficacy_map_t& efficacy_map();
    Data::passive_range_t efficacy_rows(EFFICACY_ID efficacy);
    bool has_efficacy(EFFICACY_ID efficacy);
    // The sum of the parameters a of one efficacy's passives.
    std::int32_t efficacy_sum(EFFICACY_ID efficacy);
    // The sum of the amounts (`value`) of one efficacy's passives, truncated
    // toward zero and kept inside 32 bits: the turn limits and the range
    // extension.
    std::int32_t efficacy_amount(EFFICACY_ID efficacy);
    // Range extension: the efficacy-52 amounts.
    std::int32_t efficacy_52_total() { return efficacy_amount(EFFICACY_ID::range_extension); }
    const std::vector<Info::ABILITY_ID>& abilities() const noexcept { return abilities_; }
    bool has_ability(Info::ABILITY_ID ability) const;

    // --- race, status and gauges ------------------------------------
    // The race record, looked up again after refresh_passives.
    const Info::raceinf_t& race_info();
    // The walk profile (land move, water move, climb, water climb), built on
    // first use from the race and the movement passives and kept.
    const Data::walk_profile& movement();
    // The vertical reach at the current cell (water climb on water, the
    // larger on a bridge).
    std::int32_t jump_height();
    std::int32_t speed();
    // Four reals: life maximum, second-gauge maximum and two more.
    const std::array<float, 4>& status();
    float life();
    float second_gauge();
    std::pair<float, float> gauges();
    bool is_life_low();
    bool is_second_low();
    // Current over maximum: 0 for a unit below 1 or without a maximum, at
    // least 1 at or above the maximum, strictly between 0 and 1 otherwise.
    double life_ratio();
    double second_ratio();
    std::pair<double, double> gauge_ratios();
    // Writes a gauge and runs its hook.
    void set_life(float value);
    void set_second_gauge(float value);
    // The level of the unit's growth record.
    std::int32_t level() const;

    // --- conditions (unit_conditions.h) -------------------------------
    // Whether the unit carries the condition; any_condition_bit_4 and
    // any_condition_bit_5 ask for any condition whose record has that bit.
    bool has_condition(Info::CONDITION_ID key) const;
    // Gives the condition for `turns` ticks of the phase that counts it, one
    // more when given during the unit's own turn to a condition counted in
    // the unmarked phase. First removes every condition named by the
    // record's cancel keys. Refused (false, nothing changed) for a null
    // record, a key without passive rows, or a non-stacking condition the
    // unit already carries. When `holder` is given it is emptied first and,
    // on success, receives a new empty holder kept by the first entry. The
    // unit's caches are dropped.
    bool add_condition(const Info::conditioninf_t* record, std::int32_t turns, bool own_turn = false,
                       std::shared_ptr<condition_holder_t>* holder = nullptr);
    // Removes every entry of the key (of every condition of the bit for the
    // two group keys); true when anything went. Drops the caches then.
    bool remove_condition(Info::CONDITION_ID key);
    // Removes one giving of the condition (an entry for each of its passive
    // rows): of several, the one with the fewest turns left, the first met
    // when equal. Answers how many givings the unit held before; 0 when
    // none, and then nothing changes. Drops the caches otherwise.
    std::size_t remove_condition_giving(Info::CONDITION_ID key);
    // Counts down the conditions of the phase (marked: records with the
    // marked-phase bit; unmarked: the others) and ends those at 0 turns or
    // fewer. When any ended: the caches are dropped, `keys` receives the
    // condition keys as they were before the first one ended, and the
    // answer is true. Otherwise false, and `keys` is left as it was.
    bool tick_conditions(bool marked_phase, std::vector<Info::CONDITION_ID>& keys);
    // The keys of all entries, ascending, each once.
    std::vector<Info::CONDITION_ID> condition_keys() const;
    // The units of list A of every holder of links_a_condition, and of list B
    // of links_b_condition, that are still alive, in entry then list order.
    std::vector<std::shared_ptr<unit_t>> condition_links_a() const;
    std::vector<std::shared_ptr<unit_t>> condition_links_b() const;
    const held_conditions_t& conditions() const noexcept { return conditions_; }
    // What a preview keeps of the conditions: moves the held entries out,
    // leaving entries equal to them (same rows, turns and holders) in their
    // place for the forecast to change; putting the originals back drops
    // the caches.
    held_conditions_t stand_in_conditions();
    void put_back_conditions(held_conditions_t kept);

    // --- skills and items ---------------------------------------------
    // Built on first use from the race's mastery record; empty without one.
    const default_attack_t& normal_attack();
    std::int32_t use_count(gameid::SKILL_ID skill) const;
    void count_use(gameid::SKILL_ID skill);
    const std::unordered_map<gameid::ITEM_ID, std::int32_t>& held_items() const noexcept { return held_items_; }

    // --- voices ---------------------------------------------------------
    bool may_speak(std::int32_t kind);
    // Says the voice of kind 2 now; true when one started.
    bool speak_now();
    bool queue_voice(voice_requests_t& list, std::int32_t kind);
    static void play_queued_voices(voice_requests_t& list);
    static void play_queued_voices_at(voice_requests_t& list, float position);

    // --- place ---------------------------------------------------------
    cell_t cell() const noexcept { return cell_; }
    std::int32_t facing() const noexcept { return facing_; }
    // Moves the unit and updates the cell index.
    void set_position(cell_t cell, std::int32_t facing);
    // The unit as the movement range search sees it; lives with the unit.
    Info::Range::walk_unit_i& walk_unit() noexcept { return walker_; }

    // --- identity --------------------------------------------------------
    gameid::UNIT_ID key() const noexcept { return key_; }
    gameid::RACE_ID race() const noexcept { return race_; }
    std::uint32_t flags() const noexcept { return flags_; }
    // Not 0 for player-side units: bit 0 human, bit 1 valet.
    std::uint8_t side_flags() const noexcept { return static_cast<std::uint8_t>(flags_ & 0xFF); }
    // Bit 0 regular enemy, bit 1 boss-class, bit 3 extra enemy.
    std::uint8_t enemy_flags() const noexcept { return static_cast<std::uint8_t>((flags_ >> 8) & 0xFF); }
    // The enemy flag: 0 player side, 1 the others.
    std::int32_t team() const noexcept { return team_; }
    // 0 human, 3 boss-class, 2 extra enemy, 1 the rest.
    std::int32_t side() const noexcept { return side_; }
    // By side: 0, 1, 1, 2.
    std::int32_t side_class() const noexcept { return side_class_; }
    // By side: 0, 1, 2, 2; the index of per-side records.
    std::int32_t side_index() const noexcept { return side_index_; }
    std::int32_t down_state() const noexcept { return down_state_; }
    void set_down_state(std::int32_t state);
    std::int32_t creation_round() const noexcept { return round_; }
    // The unit as a shared pointer; empty once it is gone.
    std::shared_ptr<unit_t> shared_unit() { return shared_from_this_as<unit_t>(); }
    std::shared_ptr<unit_t> shared_from_this() { return shared_unit(); }
    std::weak_ptr<unit_t> weak_from_this() { return shared_unit(); }

    // Raised each time the unit's own turn begins.
    std::int32_t turn_count = 0;
    // Written by the battle logic: a fall whose down state waits for a
    // follow-up move; while set a valet or an enemy below life 1 stays up.
    bool keep_up = false;
    // --- charge gauge (turn_order.h) ---------------------------------
    // Fills with the unit's speed each round; the unit may act from 100.0.
    double charge = 0.0;
    // --- end of charge gauge -----------------------------------------
    std::shared_ptr<home_marker_t> home_marker;
    std::weak_ptr<Battle::View::unit_t> view;
    std::vector<std::weak_ptr<unit_t>> linked_units;
    // The battle's live unit count this unit saw at its last check for
    // units that left the field (auto_skill_queue.h); none before the first.
    std::optional<std::uint32_t> remembered_count;

protected:
    unit_t(const std::shared_ptr<unit_t>& owner, const init_t& init);
    // Fills the abilities and puts the unit in the registries under its key
    // and at its cell, then computes nothing yet.
    void register_unit();
    // The four bonus values added to the race's parameters.
    virtual std::array<float, 4> parameter_bonus() const { return {}; }
    std::unordered_map<gameid::ITEM_ID, std::int32_t>& held_items_mut() noexcept { return held_items_; }
    // Drops the skill lists of the kinds with the other caches.
    virtual void drop_skill_lists() {}
    // Sets both gauges and the maxima they were last seen against, running
    // no hook.
    void set_gauges_directly(float life, float second, float max_life, float max_second);

private:
    void refresh_gauge(std::size_t index);
    double gauge_ratio(std::size_t index);
    std::int32_t read_limit(std::int32_t& cached, bool actions);
    void leave_registries();

    gameid::UNIT_ID key_ = 0;
    gameid::RACE_ID race_ = 0;
    const Info::raceinf_t* given_race_ = nullptr;
    const Info::raceinf_t* race_record_ = nullptr;  // null: look up again
    std::uint32_t flags_ = 0;
    std::int32_t team_ = 0;
    std::int32_t side_ = 0;
    std::int32_t side_class_ = 0;
    std::int32_t side_index_ = 0;
    cell_t cell_ {};
    std::int32_t facing_ = 0;
    std::int32_t round_ = 0;
    std::vector<Info::ABILITY_ID> abilities_;
    float life_ = gauge_unset;
    float second_ = gauge_unset;
    std::array<float, 2> last_max_ {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    std::int32_t down_state_ = 0;
    std::unique_ptr<turn_tallies_t> tallies_;
    std::unique_ptr<flight_record_t> flight_;
    void refresh_flight();
    std::int32_t action_limit_ = limit_not_computed;
    std::int32_t move_limit_ = limit_not_computed;
    std::shared_ptr<std::vector<Data::static_passive_t>> static_passives_;
    std::shared_ptr<Data::passive_block_t> passives_;
    std::shared_ptr<const std::array<float, 4>> base_status_;
    std::shared_ptr<const std::array<float, 4>> status_;
    std::shared_ptr<const Data::walk_profile> walk_;
    std::shared_ptr<const std::int32_t> speed_;
    std::shared_ptr<const default_attack_t> default_attack_;
    held_conditions_t conditions_;
    std::unordered_map<gameid::SKILL_ID, std::int32_t> use_counts_;
    std::unordered_map<gameid::ITEM_ID, std::int32_t> held_items_;
    bool registered_ = false;
    unit_walker_t walker_{*this};
};

// A player-side unit: a human character or a valet.
class player_t : public unit_t {
public:
    void collect_abilities(std::vector<Info::ABILITY_ID>& out) override;
    void collect_static_passives(std::vector<Data::static_passive_t>& out) override;
    [[nodiscard]] std::int32_t can_move(bool limited) override;
    bool has_held_item() const override;
    const Data::level_state_t& level_record() const override;
    const skill_list_t& skills() override;
    const skill_list_t& usable_skills(bool) override { return skills(); }
    // Draws from the held items the stock can still supply, else uses up
    // one carried item that can be given.
    held_item_draw_t draw_held_item() override;
    void return_held_item(const held_item_draw_t& draw) override;
    // Counts the item, puts one copy back into the party stock when it has
    // room and restores a used-up carried entry of the item.
    bool give_held_item(gameid::ITEM_ID item) override;

    // Adds to the persistent unit's battle experience total (its battle
    // record's running value); nothing for 0 or less.
    void add_experience(double amount);
    // Each live player unit's share of the tuning's experience percent.
    static double experience_share();

    Data::unit_t& persistent() const noexcept { return *persistent_; }
    Data::carry_on_items_t& carried() const;

protected:
    player_t(const std::shared_ptr<unit_t>& owner, const init_t& init, std::shared_ptr<Data::unit_t> persistent);
    std::array<float, 4> parameter_bonus() const override;
    void drop_skill_lists() override;
    // Follows the persistent unit's race and drops the caches.
    void finish_construction();

private:
    std::shared_ptr<Data::unit_t> shared_persistent_;
    Data::unit_t* persistent_;
    std::shared_ptr<const skill_list_t> skills_;
    std::shared_ptr<int> race_follow_;
};

struct human_init_t : init_t {
    std::shared_ptr<Data::human_t> persistent;
};

class human_t : public player_t {
public:
    human_t(const std::shared_ptr<human_t>& owner, const human_init_t& init);
    [[nodiscard]] std::int32_t can_use_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost,
                                             bool item_code) override;
    Data::human_t& persistent_human() const noexcept { return *human_; }
    // Notes the turn count of a fall while a battle runs.
    void on_down_state_changed(std::int32_t state) override;

    // The unit's turn count when it last fell.
    std::int32_t fall_turn = 0;

private:
    Data::human_t* human_;
};

struct valet_init_t : init_t {
    std::shared_ptr<Data::valet_t> persistent;
    double life_ratio = 1.0;
    double second_ratio = 1.0;
    std::shared_ptr<unit_t> master;  // may be empty
    std::shared_ptr<void> creator;   // kept for the valet's lifetime
};

class valet_t : public player_t {
public:
    valet_t(const std::shared_ptr<valet_t>& owner, const valet_init_t& init);
    // Writes the life ratio into the persistent valet's battle view first.
    void update_down_state() override;
    void on_second_gauge_changed() override;
    [[nodiscard]] std::int32_t can_use_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost,
                                             bool item_code) override;
    Data::valet_t& persistent_valet() const noexcept { return *valet_; }

    std::weak_ptr<unit_t> master;
    gameid::RACE_ID master_race = 0;
    gameid::UNIT_ID master_key = 0;
    std::int32_t master_persistent_id = 0;

private:
    std::shared_ptr<void> creator_;
    Data::valet_t* valet_;
};

// The persistent-record face of an enemy, so that the screens that show
// persistent units can show an enemy too: its race and unit key, the race's
// name, no equipment, no carried items, no status bonus.
class data_enemy_t : public Data::base_unit_t {
public:
    data_enemy_t(const std::shared_ptr<data_enemy_t>& owner, const init_t& init);
    ~data_enemy_t() override;
    gameid::UNIT_ID id() const override { return unit_key; }
    bool can_equip(const Info::iteminf_t&) const override { return false; }
    bool has_carried_items() const override { return false; }

    gameid::UNIT_ID unit_key = 0;
};

// What the enemy AI keeps on an enemy: its behaviour list, the list handed
// out, the shuffle target and the link to its race's AI engines. Made by the
// AI on first use and owned by the enemy; the battle logic never looks in.
class enemy_ai_state_i {
public:
    virtual ~enemy_ai_state_i() = default;
};

struct enemy_init_t : init_t {
    std::int32_t level = 1;
    float life_rate = 0.0f;
    std::int32_t mode = 0;
};

class enemy_t : public unit_t {
public:
    enemy_t(const std::shared_ptr<enemy_t>& owner, const enemy_init_t& init);
    void collect_status_modifiers(std::array<float, 4>& rate, std::array<float, 4>& flat) override;
    void collect_static_passives(std::vector<Data::static_passive_t>& out) override;
    [[nodiscard]] std::int32_t can_act() override;
    bool has_held_item() const override { return drop_pending != 0 || unit_t::has_held_item(); }
    const Data::level_state_t& level_record() const override { return growth_; }
    const skill_list_t& skills() override { return usable_skills(false); }
    const skill_list_t& usable_skills(bool flag) override;
    bool can_finish(const unit_t& other) const override;
    // The base draw; when it gives nothing and the drop is still pending,
    // the drop roll decides.
    held_item_draw_t draw_held_item() override;
    // A returned drop is pending again.
    void return_held_item(const held_item_draw_t& draw) override;
    [[nodiscard]] std::int32_t can_use_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost,
                                             bool item_code) override;
    // Before the base removal: a leaving enemy (not drained) stores its
    // second-gauge ratio when its race asks for it and hands its held items
    // to the battle's loot.
    void on_suicide(bool drained) override;

    // The alert of an attack: stores the attacked flag; with `propagate`, a
    // boss-class enemy that is up passes it on, without propagation, to
    // every other enemy that is not boss-class. The tag names what raised
    // it and is not read.
    void alert(bool attacked_flag, bool propagate, const char* tag);
    // Stores the roused flag; a boss-class enemy that is up passes it on to
    // every other live enemy that is not boss-class when asked to.
    void rouse(std::uint8_t value, bool propagate, const char* reason);
    // The item drop of the running battle (0 without one): first stage by
    // element, else the weighted second stage of the group. `rate`, when
    // given, receives the chance of the stage that decided.
    gameid::ITEM_ID drop_roll(std::int32_t element, std::int32_t group, double* rate, bool plain);

    data_enemy_t& data() const noexcept { return *data_; }
    std::int32_t enemy_group() const noexcept { return group_; }
    std::int32_t enemy_class() const noexcept { return group_ == 2 ? 1 : 0; }
    std::int32_t enemy_band() const noexcept { return group_ == 0 ? 0 : 1; }
    // The group whose rewards a fallen enemy gives: its enemy group.
    std::int32_t reward_group() const noexcept { return group_; }
    // An enemy the battle logic has marked gives neither race drops nor
    // "Karuma" when it falls (a group leader still gives its drops).
    bool reward_exempt() const noexcept { return logic_mark != 0; }

    // Enemies made per class since the counters were last reset.
    static std::int32_t enemy_count(std::int32_t enemy_class);
    static void reset_enemy_counts();

    std::uint8_t roused = 1;
    std::uint8_t drop_pending = 1;
    std::uint8_t attacked = 0;
    std::uint8_t captured = 0;
    // Set and read by the battle logic.
    std::uint8_t logic_mark = 0;
    float life_rate = 0.0f;
    // The enemy AI's fields; null until the AI first asks.
    std::unique_ptr<enemy_ai_state_i> ai_state;

protected:
    void drop_skill_lists() override;

private:
    std::shared_ptr<data_enemy_t> data_;
    Data::level_state_t growth_ {};
    std::int32_t group_ = 0;
    std::shared_ptr<const skill_list_t> complete_skills_;
    std::shared_ptr<const skill_list_t> filtered_skills_;
    std::array<std::shared_ptr<int>, 2> level_follow_;
};

// The enemy record for a race at a level, with flags from its race record
// (boss-class races: bit 9, else bit 8, plus bit 11 in mode 1) and a new
// battle-only key when `key` is 0.
enemy_init_t make_enemy_init(gameid::RACE_ID race, std::int32_t level, cell_t cell, std::int32_t facing,
                             std::int32_t mode = 0, gameid::UNIT_ID key = 0);

// One battle unit seen under all its classes; keeps the unit alive.
class unit_pack_t : public virtual virtual_t {
public:
    unit_pack_t() = default;
    explicit unit_pack_t(const std::shared_ptr<unit_t>& unit);
    ~unit_pack_t() override;
    unit_pack_t(const unit_pack_t&) = default;
    unit_pack_t& operator=(const unit_pack_t&) = default;

    std::shared_ptr<unit_t> shared;
    gameid::UNIT_ID id = 0;
    gameid::RACE_ID race = 0;
    unit_t* unit = nullptr;
    player_t* player = nullptr;
    human_t* human = nullptr;
    valet_t* valet = nullptr;
    enemy_t* enemy = nullptr;
};


}  // namespace orvik::Logic
