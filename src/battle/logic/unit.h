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
#include <unordered_map>
#include <utility>
#include <vector>

#include "battle/logic/logic_types.h"
#include "battle/logic/unit_conditions.h"
#include "battle/logic/unit_registry.h"
#include "data/game_ids.h"
#include "data/grid_cell.h"
#include "data/skill_records.h"
#include "data/unit_model_types.h"
#include "data/unit_records.h"
#include "olib/pre_shared.h"

namespace orvik::Data {
class unit_t;
class human_t;
class valet_t;
class carry_on_items_t;
}  // namespace orvik::Data

namespace orvik::Battle::View {
class unit_t;
}  // namespace orvik::Battle::View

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

class unit_t : public virtual virtual_t, noncopyable, public pre_shared::enable_pre_shared_from_this<unit_t> {
public:
    ~unit_t() override;

    // --- rule checks -------------------------------------------------
    // May the unit act at all: down and time-stop tests.
    [[nodiscard]] virtual std::int32_t check_act();
    // May the unit use a moving skill; `limited` applies the turn's tally.
    [[nodiscard]] virtual std::int32_t check_move_skill(bool limited);
    // May the unit use the skill at that cost. `skill` is the first record
    // of the skill set; null when the set holds no record.
    [[nodiscard]] virtual std::int32_t check_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost,
                                                   bool item_code);

    // A move action now.
    [[nodiscard]] std::int32_t check_usable();
    // The part of check_skill for skills neither flagged nor moving.
    [[nodiscard]] std::int32_t check_common_skill(bool limited, std::uint8_t id_top_byte, bool item_code);
    // The part of check_skill for flagged skills.
    [[nodiscard]] std::int32_t check_flagged_skill(bool limited);
    bool can_use_any_skill();
    bool has_anything_to_do();
    bool is_last_action();
    // Time stands still and the unit is not exempt.
    bool is_time_stopped();
    // The second-gauge cost of the skill record for this unit.
    std::int32_t attack_amount(const Info::Active::activeinf_t& record);

    // --- turn tallies and limits -------------------------------------
    turn_tallies_t& turn_tallies();
    void count_action() { ++turn_tallies().actions; }
    void count_move() { ++turn_tallies().moves; }
    void mark_moved() { turn_tallies().moved = 1; }
    // Dropped when the unit's team begins its turn.
    void drop_turn_tallies() { tallies_.reset(); }
    bool has_turn_tallies() const noexcept { return tallies_ != nullptr; }
    // Counts a resolved and counted skill use in the tallies and the use
    // count of its id.
    void count_skill_use(const Info::Active::activeinf_t& record);
    // 1 plus the efficacy-28 values; 1 plus the efficacy-29 values.
    virtual std::int32_t base_action_limit();
    virtual std::int32_t base_move_limit();
    // The cached limits, at least 1.
    std::int32_t action_limit();
    std::int32_t move_limit();

    // --- passives ----------------------------------------------------
    const Data::efficacy_map_t& efficacy_map();
    Data::passive_range_t passives_of_efficacy(EFFICACY_ID efficacy);
    bool has_efficacy(EFFICACY_ID efficacy);
    // The sum of the values (first integer value) of one efficacy's passives.
    std::int32_t efficacy_sum(EFFICACY_ID efficacy);
    // Range extension: the efficacy-52 sum.
    std::int32_t range_extension() { return efficacy_sum(EFFICACY_ID::range_extension); }
    // Drops every derived value (limits, passives, status, default attack).
    virtual void invalidate_caches();

    // --- race, status and gauges ------------------------------------
    const Info::raceinf_t& race_info() const noexcept { return *race_record_; }
    // The walk profile (land move, water move, climb, water climb), built on
    // first use from the race and the movement passives and kept.
    const Data::walk_profile& race_record();
    // Four reals: life maximum, second-gauge maximum and two more.
    const std::array<float, 4>& status();
    float life();
    float second_gauge();
    std::pair<float, float> gauges();
    bool is_low_life();
    // Writes a gauge and runs its hook.
    void set_life(float value);
    void set_second_gauge(float value);
    // The down state from the life: 0 up, 1 fallen (a human), 2 out.
    virtual void update_down_state();
    virtual void on_second_gauge_changed() {}
    virtual void on_down_state_changed(std::int32_t) {}
    // The level of the unit's persistent record.
    virtual std::int32_t level() const = 0;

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

    // --- skills -------------------------------------------------------
    // Built on first use from the race's mastery record; empty without one.
    const default_attack_t& default_attack();
    std::int32_t use_count(gameid::SKILL_ID skill) const;
    void count_use(gameid::SKILL_ID skill);

    // --- place ---------------------------------------------------------
    virtual bool is_at(cell_t cell) const { return cell == cell_; }
    cell_t cell() const noexcept { return cell_; }
    std::int32_t facing() const noexcept { return facing_; }
    // Moves the unit and updates the cell index.
    void set_position(cell_t cell, std::int32_t facing);
    // Cell sharing with another unit: player units never share.
    virtual bool can_share_cell(const unit_t& other) const;

    // --- identity --------------------------------------------------------
    gameid::UNIT_ID key() const noexcept { return key_; }
    gameid::RACE_ID race() const noexcept { return race_; }
    std::uint32_t flags() const noexcept { return flags_; }
    // Not 0 for player-side units: bit 0 human, bit 1 valet.
    std::uint8_t side_flags() const noexcept { return static_cast<std::uint8_t>(flags_ & 0xFF); }
    // Bit 0 regular enemy, bit 1 boss-class, bit 3 extra enemy.
    std::uint8_t enemy_flags() const noexcept { return static_cast<std::uint8_t>((flags_ >> 8) & 0xFF); }
    // 0 player side, 1 the others.
    std::int32_t team() const noexcept { return side_flags() != 0 ? 0 : 1; }
    // 0 human, 3 boss-class, 2 extra enemy, 1 the rest.
    std::int32_t side() const noexcept;
    // 0 human, 2 boss-class or extra enemy, 1 the rest.
    std::int32_t rate_class() const noexcept;
    std::int32_t down_state() const noexcept { return down_state_; }
    void set_down_state(std::int32_t state);
    std::int32_t creation_round() const noexcept { return round_; }

    // Written by the battle.
    bool deferred_down = false;
    // Raised each time the unit's own turn begins.
    std::int32_t turn_count = 0;
    bool keep_up = false;
    // --- charge gauge (turn_order.h) ---------------------------------
    // Fills with the unit's speed each round; the unit may act from 100.0.
    double charge = 0.0;
    // --- end of charge gauge -----------------------------------------
    std::shared_ptr<home_marker_t> home_marker;
    std::weak_ptr<Battle::View::unit_t> view;
    std::vector<std::weak_ptr<unit_t>> linked_units;

protected:
    unit_t(const std::shared_ptr<unit_t>& owner, const init_t& init);
    // Puts the unit in the registry under its key and at its cell.
    void register_unit();
    // The unit's passives, appended in table order: base form the race, the
    // element group and every unit's group.
    virtual void collect_static_passives(std::vector<Data::static_passive_t>& out);
    // The four bonus values added to the race's parameters.
    virtual std::array<float, 4> parameter_bonus() const { return {}; }
    // Adds the unit's status modifiers: rates and flat amounts by status
    // index. Base form: the efficacy-3 passives (stat index 1 to 4 in the
    // low byte of the first value, the rate and the flat amount).
    virtual void collect_status_modifiers(std::array<float, 4>& rate, std::array<float, 4>& flat);

private:
    void refresh_gauge(std::size_t index);
    std::int32_t read_limit(std::int32_t& cached, bool actions);

    gameid::UNIT_ID key_ = 0;
    gameid::RACE_ID race_ = 0;
    const Info::raceinf_t* race_record_ = nullptr;
    std::uint32_t flags_ = 0;
    cell_t cell_ {};
    std::int32_t facing_ = 0;
    std::int32_t round_ = 0;
    float life_ = gauge_unset;
    float second_ = gauge_unset;
    std::array<float, 2> last_max_ {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    std::int32_t down_state_ = 0;
    std::unique_ptr<turn_tallies_t> tallies_;
    std::int32_t action_limit_ = limit_not_computed;
    std::int32_t move_limit_ = limit_not_computed;
    std::shared_ptr<Data::passive_block_t> passives_;
    std::unique_ptr<std::array<float, 4>> status_;
    std::unique_ptr<Data::walk_profile> walk_;
    std::unique_ptr<default_attack_t> default_attack_;
    held_conditions_t conditions_;
    std::unordered_map<gameid::SKILL_ID, std::int32_t> use_counts_;
    bool registered_ = false;
};

// A player-side unit: a human character or a valet.
class player_t : public unit_t {
public:
    [[nodiscard]] std::int32_t check_move_skill(bool limited) override;
    std::int32_t level() const override;
    Data::unit_t& persistent() const noexcept { return *persistent_; }
    Data::carry_on_items_t& carried() const;

protected:
    player_t(const std::shared_ptr<unit_t>& owner, const init_t& init, std::shared_ptr<Data::unit_t> persistent);
    void collect_static_passives(std::vector<Data::static_passive_t>& out) override;
    std::array<float, 4> parameter_bonus() const override;

private:
    std::shared_ptr<Data::unit_t> persistent_;
};

struct human_init_t : init_t {
    std::shared_ptr<Data::human_t> persistent;
};

class human_t : public player_t {
public:
    human_t(const std::shared_ptr<human_t>& owner, const human_init_t& init);
    [[nodiscard]] std::int32_t check_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost,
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
    std::shared_ptr<unit_t> master;  // may be empty
};

class valet_t : public player_t {
public:
    valet_t(const std::shared_ptr<valet_t>& owner, const valet_init_t& init);
    [[nodiscard]] std::int32_t check_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost,
                                           bool item_code) override;
    Data::valet_t& persistent_valet() const noexcept { return *valet_; }
    std::weak_ptr<unit_t> master;

private:
    Data::valet_t* valet_;
};

// What an enemy keeps of its record beyond the unit.
class data_enemy_t : public virtual virtual_t {
public:
    data_enemy_t(gameid::RACE_ID race, std::int32_t level) : race(race), level(level) {}
    gameid::RACE_ID race = 0;
    std::int32_t level = 1;
};

struct enemy_init_t : init_t {
    std::int32_t level = 1;
    float life_rate = 0.0f;
    std::int32_t mode = 0;
};

class enemy_t : public unit_t {
public:
    enemy_t(const std::shared_ptr<enemy_t>& owner, const enemy_init_t& init);
    [[nodiscard]] std::int32_t check_act() override;
    [[nodiscard]] std::int32_t check_move_skill(bool limited) override;
    [[nodiscard]] std::int32_t check_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost,
                                           bool item_code) override;
    std::int32_t level() const override { return data_->level; }
    bool can_share_cell(const unit_t& other) const override;
    data_enemy_t& data() const noexcept { return *data_; }

    std::uint8_t roused = 1;
    std::uint8_t attacked = 0;
    std::uint8_t captured = 0;
    float life_rate = 0.0f;

protected:
    // The base form, then the life rate bonus on the rate of life.
    void collect_status_modifiers(std::array<float, 4>& rate, std::array<float, 4>& flat) override;

private:
    std::shared_ptr<data_enemy_t> data_;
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
