// The result of one active-skill use: what the presentation plays once the
// resolution has finished. The output holds, per unit taking part, a view
// (ActiveOutput::unit_t) and, beside it, the maps the effect computations
// fill: gauge records, hit numbers, condition changes, notes, marks, the
// ley lines taken, voices and rewards. The working record of a unit
// (ActiveWork::unit_t) is what the computations change while the skill
// resolves; it implements the view, and the view is all the presentation
// reads.
//
// The resolution's computer derives from the output, so the presentation
// keeps the computer alive through a pointer to the output base; every view
// lives as long as the output. Nothing here decides a rule: each field is
// filled by the computation that owns it.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "battle/logic/action_input.h"
#include "battle/logic/ley_claims.h"
#include "battle/logic/logic_types.h"
#include "battle/logic/skill_set.h"
#include "battle/logic/unit.h"
#include "data/game_ids.h"
#include "data/skill_records.h"
#include "olib/pre_shared.h"
#include "data/terrain_surface.h"
#include "olib/shared_string.h"

namespace orvik::Logic {

class active_computer_t;
class re_locate_data_t;

// Where a unit may be put back after a temporary move.
struct restore_locate_data_t {
    cell_t cell = Info::Terrain::invalid_cell;
    std::int32_t value = 0;
    // The put-back is not shown while wait_link refers to a live object;
    // release_token is dropped once it has been shown. Both empty when made.
    std::weak_ptr<void> wait_link;
    std::shared_ptr<void> release_token;
};

// A unit (or, for a scattered hit on an empty cell, kind 1) that a
// relocation sequence shows at a cell.
struct view_record_t {
    gameid::UNIT_ID unit_key = 0;
    std::int32_t scale = 0;  // the product of the view's three scale factors, truncated
    cell_t cell = Info::Terrain::invalid_cell;
    float height = 0.0f;
    Info::Terrain::vector3_t world{};
    std::uint8_t flag = 0;
    std::int64_t value = 0;
};
using view_records_t = std::vector<view_record_t>;

// The hit numbers of one unit: by number kind, the values in the order
// they were added.
class number_map_t {
public:
    // The kinds of hit numbers.
    static constexpr std::int32_t life_mark = 0;        // +1 raise, -1 lowering
    static constexpr std::int32_t second_mark = 1;      // likewise for the second gauge
    static constexpr std::int32_t life_restored = 2;    // one per shown hit
    static constexpr std::int32_t life_lost = 3;        // one per shown hit
    static constexpr std::int32_t second_restored = 4;
    static constexpr std::int32_t second_lost = 5;
    static constexpr std::int32_t no_effect = 6;        // value 0

    void add(std::int32_t kind, std::int32_t value) { entries_[kind].push_back(value); }
    // Every value of the kind, in insertion order (empty when none).
    const std::vector<std::int32_t>& values(std::int32_t kind) const;
    std::size_t count(std::int32_t kind) const { return values(kind).size(); }
    bool contains(std::int32_t kind) const { return count(kind) != 0; }
    void remove(std::int32_t kind) { entries_.erase(kind); }
    bool empty() const { return entries_.empty(); }
    const std::unordered_map<std::int32_t, std::vector<std::int32_t>>& entries() const { return entries_; }

private:
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> entries_;
};

// A unit's hit record: its numbers and, per gauge, the count of changes
// made by rows that count every application as a hit.
struct hit_record_t {
    number_map_t numbers;
    std::array<std::int32_t, 2> hit_counts{};
};

// A gauge after the change, as whole numbers: value clamped to 0..maximum.
struct gauge_record_t {
    std::int32_t value = 0;
    std::int32_t maximum = 0;
};

// The "Karuma" an action cost.
struct karuma_cost_t {
    std::int32_t change = 0;
    std::int32_t before = 0;
    std::int32_t after = 0;
};

// The conditions a unit gained and lost during the action, each ascending.
struct condition_change_t {
    std::vector<Info::CONDITION_ID> gained;
    std::vector<Info::CONDITION_ID> lost;
};

// Items by id, then by the key of the unit they came from: a count.
using item_tally_t = std::unordered_map<gameid::ITEM_ID, std::unordered_map<gameid::UNIT_ID, std::int32_t>>;

// One unit's experience gain: the amount, what the gain answered, and the
// growth record's level state and status before and after.
struct level_up_t {
    std::int32_t experience = 0;
    std::array<std::int32_t, 5> gain{};
    std::array<std::int32_t, 8> before{};
    std::array<std::int32_t, 8> after{};
};

// What the action earned, made on first need.
struct active_rewards_t {
    std::vector<shared_wstring_t> items_list;  // capture messages
    std::unordered_map<gameid::UNIT_ID, std::int32_t> karuma_by_unit;
    std::int32_t karuma_before = 0;
    std::int32_t karuma_after = 0;
    std::int32_t money_gain = 0;
    std::int32_t money_change = 0;
    std::int32_t money_before = 0;
    std::int32_t money_after = 0;
    std::unordered_map<gameid::UNIT_ID, level_up_t> level_ups;
    item_tally_t drops;
    item_tally_t taken_flagged;  // from units without side flags, draw flag set
    item_tally_t taken_plain;    // from units without side flags, draw flag clear
    item_tally_t taken_players;  // from units with side flags
    std::unordered_map<gameid::RACE_ID, std::int32_t> completion;
};

namespace ActiveOutput {

// What the presentation reads of one unit taking part.
class unit_t : public virtual virtual_t, public std::enable_shared_from_this<unit_t> {
public:
    // Hit results.
    static constexpr std::int32_t undecided = 0;
    static constexpr std::int32_t hit = 1;
    static constexpr std::int32_t hostile_hit = 2;
    static constexpr std::int32_t critical = 3;
    static constexpr std::int32_t missed = -1;
    static constexpr std::int32_t evaded = -2;
    static constexpr std::int32_t nullified = -3;

    ~unit_t() override = default;

    virtual bool has_capture() const = 0;
    virtual std::uint8_t capture_flag() const = 0;
    virtual bool capture_gained() const = 0;
    virtual bool capture_lost() const = 0;
    virtual gameid::UNIT_ID capture_key() const = 0;

    // Set by the presentation; dropped by the output's reset_presentation.
    void attach_view(const std::shared_ptr<void>& view);
    void reset_view_link();

    std::shared_ptr<void> view_link;
    std::weak_ptr<void> view_link_weak;
    gameid::UNIT_ID unit_key = 0;
    gameid::UNIT_ID origin_key = 0;
    std::uint32_t appearance = 0;
    shared_wstring_t name;
    gameid::RACE_ID race_key = 0;
    std::uint32_t side_flags = 0;
    std::uint32_t variant = 0;
    std::int32_t down_before = 0;
    std::int32_t down_after = 0;
    cell_t cell_before = Info::Terrain::invalid_cell;
    cell_t cell_after = Info::Terrain::invalid_cell;
    std::int32_t flying_flag = 0;
    std::int32_t facing_before = 0;
    std::int32_t facing_after = 0;
    std::shared_ptr<restore_locate_data_t> restore;
    std::shared_ptr<re_locate_data_t> relocation;
    std::int32_t result = undecided;
    std::int32_t aftermath = 1;
    gameid::UNIT_ID covered_by = 0;
    std::uint8_t affected = 0;
    std::uint8_t appeared = 0;
    std::uint8_t acting_voice = 0;
    // Set on the user's record: the ley lines taken show without their
    // 0.35 s wait after the motion.
    std::uint8_t no_wait = 0;

protected:
    unit_t() = default;
};

}  // namespace ActiveOutput

// A map by unit, keyed by the identity of the unit's view.
template <typename V>
using by_unit_t = std::unordered_map<const ActiveOutput::unit_t*, V>;

// Voices to say at a timing of the skill's motion: after the delay in
// seconds (at once for 0 or less).
struct timed_voice_t {
    double delay = 0.0;
    voice_requests_t voices;
};

// The links a unit had through one linking condition before its first
// change.
struct links_before_t {
    std::uint8_t held = 0;
    std::vector<std::weak_ptr<unit_t>> units;
};

// The span of time in which an output's effects play, with its effect
// entries by key; what an entry holds is the presentation's. Outputs that
// are played together as one share one span (the battle's end does that).
struct effect_summary_t {
    double start = 0.0;
    double end = 0.0;
    std::map<std::int32_t, std::shared_ptr<void>> entries;
};

class active_output_t : public virtual virtual_t,
                        noncopyable,
                        public pre_shared::enable_pre_shared_from_this<active_output_t> {
public:
    // Note kinds.
    static constexpr std::int32_t note_failure_passives = 3;

    ~active_output_t() override;

    // The records of units a relocation shows at a cell: null when none.
    virtual const view_records_t* pending_view_records() const = 0;
    // Hands the records over and keeps none.
    virtual std::unique_ptr<view_records_t> take_view_records() = 0;

    // Drops the presentation's links: the output's own and every view's.
    void reset_presentation();

    // Takes, for side 0 or 1, every ley line lying on the cell, in the
    // field's order, into the side's claim list (made on first use).
    void claim_ley_lines(std::int32_t side, cell_t cell);

    // The hit record of the view, made when `make` is set; null otherwise
    // when there is none.
    hit_record_t* hit_record(const ActiveOutput::unit_t& view, bool make);

    std::shared_ptr<void> presentation_link;
    gameid::UNIT_ID user_key = 0;
    const skill_set_t& skills;
    cell_t target;
    const std::vector<unit_t*>& target_units;
    // The action input's rate; the playback slows the scene to 1 / power
    // (at most 1) while the skill plays when it is not 1.
    double power = 1.0;
    // The acting unit held the rate flag: it leaves after-images while the
    // skill plays.
    std::uint8_t user_efficacy48 = 0;
    // The enemy turn's mark: its unit had neither moved nor acted before
    // this action in the turn. 0 from any other user.
    std::uint8_t first_action = 0;
    ActiveOutput::unit_t* user = nullptr;
    std::vector<ActiveOutput::unit_t*> units;
    by_unit_t<gauge_record_t> life_records;
    by_unit_t<gauge_record_t> second_records;
    std::unique_ptr<karuma_cost_t> karuma_cost;
    by_unit_t<condition_change_t> condition_changes;
    by_unit_t<std::vector<std::uint32_t>> marks;
    by_unit_t<std::uint8_t> flying_changes;
    by_unit_t<hit_record_t> hit_records;
    by_unit_t<number_map_t> relocation_numbers;
    std::unordered_map<std::int32_t, by_unit_t<std::vector<std::uint32_t>>> notes;
    std::unique_ptr<active_rewards_t> rewards;
    std::array<std::unique_ptr<ley_claims_t>, 2> claimed;
    std::vector<std::shared_ptr<unit_t>> linked_units;
    std::unordered_map<shared_wstring_t, std::shared_ptr<void>, named_object_hash_t> named_objects;
    // None until the presentation's effects are summed up.
    std::unique_ptr<effect_summary_t> effect_summary;

    // --- what the playback of the skill reads and sets ---------------------
    // The posted skill name while it shows; released at the motion's end.
    std::shared_ptr<void> message_handle;
    // Set once the numbers over the units have started popping.
    std::uint8_t pops_shown = 0;
    // Alive while the numbers pop; made and dropped by the playback.
    std::shared_ptr<void> pops_token;
    // By timing value of the motion: the voices said then.
    std::unordered_map<std::int32_t, std::vector<timed_voice_t>> timed_voices;

    // The logic's last step of the action, taken when its motion ends. The
    // compute step has already written every result into the battle units
    // (gauges, conditions, cells, defeats, rewards), so nothing is left to
    // apply: the commit marks the results final, once. True the first time.
    bool commit();
    // Set by commit.
    std::uint8_t committed = 0;

protected:
    // Takes the input's rows, target, power and efficacy-48 flag; the owner
    // then sets `user` to the acting unit's view.
    active_output_t(const std::shared_ptr<active_output_t>& self, action_input_t& input);
};

namespace ActiveWork {

// One unit's working record while a skill resolves.
class unit_t : public unit_pack_t, public virtual ActiveOutput::unit_t, public virtual virtual_t {
public:
    // Makes the record and brings the unit's stored maxima, gauges and
    // facing in line with it. With a target block and `turn`, a standing
    // unit faces the target.
    unit_t(active_computer_t& output, const std::shared_ptr<Logic::unit_t>& unit, const cell_t* target, bool turn);
    ~unit_t() override;

    bool has_capture() const override { return capture_result != 0; }
    std::uint8_t capture_flag() const override { return capture_flag_value; }
    bool capture_gained() const override { return capture_result > 0; }
    bool capture_lost() const override { return capture_result < 0; }
    gameid::UNIT_ID capture_key() const override { return capture_key_value; }

    // The down state that counts for the action: the override, else the
    // unit's own.
    std::int32_t down_state() const;
    ActiveOutput::unit_t& view() { return *this; }
    const ActiveOutput::unit_t& view() const { return *this; }

    // --- gauge changes, conditions and notes ----------------------------
    // Applies a change to gauge 0 (life) or 1 (second gauge); true when the
    // unit's alive state changed.
    bool change_gauge(std::int32_t gauge, std::int32_t direction, const activeinf_t* row, bool absolute, bool silent,
                      bool no_endure, bool defer_down, float amount);
    // By a two-byte gauge descriptor (kind 1 life, 2 second gauge; flag 0x20
    // sets instead of adding); other kinds change nothing.
    bool change_gauge_by(std::uint16_t descriptor, std::int32_t direction, const activeinf_t* row, bool defer_down,
                         float amount);
    // The unit's state before its first change, each part once.
    void snapshot();
    // Adds the condition for a duration drawn for the unit's rate class;
    // with `holder`, the unit hands back the condition's holder there.
    bool add_condition(const Info::conditioninf_t* condition,
                       std::shared_ptr<condition_holder_t>* holder = nullptr);
    bool add_condition_for(const Info::conditioninf_t* condition, std::int32_t turns,
                           std::shared_ptr<condition_holder_t>* holder = nullptr);
    // 1 one entry removed, -1 one of several removed, 0 none held.
    std::int32_t remove_condition(Info::CONDITION_ID id);
    void mark(std::uint32_t id);
    void note(std::uint32_t id, std::int32_t kind);
    void note_passives(Info::Passive::EFFICACY_ID efficacy, std::int32_t kind);
    void note_table_match(Info::Passive::EFFICACY_ID efficacy, const activeinf_t& row, std::int32_t kind);
    // The finishing phases, each run once per record; phase B runs phase A
    // first.
    void phase_a(active_computer_t& computer, action_input_t& input, const activeinf_t* target_row, bool is_acting);
    void phase_b(active_computer_t& computer, action_input_t& input, const activeinf_t* target_row, bool is_acting);

    active_computer_t* output = nullptr;
    std::uint8_t phase_a_pending = 1;
    std::uint8_t phase_b_pending = 1;
    std::int32_t down_kind = -1;
    std::uint8_t alive_after = 0;
    std::uint8_t alive_before = 0;
    std::uint8_t measured = 0;
    std::unique_ptr<cell_t> landing_cell;
    double timing = 0.0;
    std::uint8_t capture_flag_value = 0;
    gameid::UNIT_ID capture_key_value = 0;
    std::int32_t capture_result = 0;
    std::unique_ptr<std::weak_ptr<unit_t>> cover_link;
    std::weak_ptr<unit_t> covers;
    std::uint8_t is_current = 0;
    std::int32_t step = 0;
    std::array<float, 2> maximum_before{};
    std::array<float, 2> gauge_before{};
    std::unique_ptr<std::vector<Info::CONDITION_ID>> conditions_before;
    std::unique_ptr<std::uint8_t> flying_before;
    double timing_copy = 0.0;
    std::unique_ptr<links_before_t> first_links_before;
    std::unique_ptr<links_before_t> second_links_before;
};

}  // namespace ActiveWork

// The first base of the computer: the acting unit's record, the input and
// the working records by unit key.
class pre_active_computer_t : public virtual virtual_t {
public:
    // 32-bit FNV-1a over the key's four bytes, low byte first.
    struct key_hash_t {
        std::size_t operator()(std::uint32_t key) const noexcept;
    };
    using works_t = std::unordered_map<gameid::UNIT_ID, std::shared_ptr<ActiveWork::unit_t>, key_hash_t>;

    std::shared_ptr<ActiveWork::unit_t> acting_work;
    ActiveWork::unit_t* acting = nullptr;
    action_input_t* input = nullptr;
    works_t works;

protected:
    pre_active_computer_t();
};

}  // namespace orvik::Logic
