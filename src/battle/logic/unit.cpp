/*
 * Carries the rules of a battle's units: whether they may act, what their passives add up to, how
 * their gauges move, and what they hold, say and leave behind. The rule checks answer with a
 * reason code, 0 meaning allowed. Limits, status, movement and speed are computed on demand from
 * one efficacy map, which merges static passives with held conditions; after a change the caches
 * are dropped and the next reader rebuilds them. Reading a gauge first fits it to the current
 * maximum, which may change the down state. The concrete kinds register themselves at the end of
 * their own constructors, because a virtual call from the base constructor would miss their
 * overrides.
 */
#include "battle/logic/unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "data/unit.h"
#include "app/sound_front.h"
#include "battle/logic/unit_engines.h"
#include "battle/logic/unit_ids.h"
#include "battle/logic/unit_registry.h"
#include "battle/logic/weighted_draw.h"
#include "battle/logic/world.h"
#include "data/stock_items.h"
#include "data/unit_passives.h"
#include "data/unit_registry.h"
#include "data/unit_status.h"
#include "data/valet_creation.h"
#include "files/bt_config.h"
#include "olib/log_stream.h"
#include "script/script_vars.h"

namespace orvik::Logic {

namespace {

constexpr std::uint32_t free_skill = Info::Active::flags::free_skill;
constexpr std::uint32_t flagged_skill = Info::Active::flags::target_filter_8;
// Skills with one of these flags use up the turn's moved mark instead of an action, unless they
// also carry the flagged-skill bit, which is tested first.
constexpr std::uint32_t moving_skills = Info::Active::flags::moving | Info::Active::flags::moving_2;
// The skill that spends the whole turn at once.
constexpr gameid::SKILL_ID whole_turn_skill = 0x20F00001;
// Passives every flying unit gains.
constexpr std::int32_t flying_owner = 0x28020000;
// Passive groups of the kinds.
constexpr std::int32_t group_human = 0x28000001;
constexpr std::int32_t group_valet = 0x28000002;
constexpr std::int32_t group_enemy = 0x28000003;
constexpr std::int32_t group_boss = 0x28000004;
// Each enemy gets this group. Those with the enemy flag also get the enemy group and the one
// shared with valets, while bosses get the boss group.
constexpr std::int32_t group_every_enemy = 0x28000006;
constexpr std::int32_t group_enemy_and_valet = 0x28000007;
// Tuning values of group 0.
constexpr std::int32_t config_experience_percent = 14;
constexpr std::int32_t config_finish_turns = 63;
// A skill of an enemy offered only from its complete list.
constexpr std::uint8_t cost_flag_complete_only = 0x08;
// Drop flags of an item record (its last byte).
constexpr std::uint8_t drop_first_stage = 0x01;
// First-stage items are picked with equal chances after the group's drop chance succeeds;
// second-stage items are picked by weight when the first stage gives nothing. The bits are tested
// separately, so one item can stand in both stages.
constexpr std::uint8_t drop_second_stage = 0x02;
// Race flag bits.
constexpr std::uint8_t race_abilities_from_master = 0x40;
constexpr std::uint8_t race_has_voices = 0x80;
constexpr std::uint8_t race2_keeps_ratio = 0x01;
// The voice kind a unit says on its own, and the kinds said while down.
constexpr std::int32_t voice_now = 2;
// The one kind that the silent efficacy does not hold back.
constexpr std::int32_t voice_unmuted = 19;

// The category of an id. The shift is done unsigned, so an id with its highest bit set brings no
// sign bits along: 0x12000005 gives 0x12, which is 18.
std::int32_t unit_top_byte(std::int32_t id) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(id) >> 24) & 0xFF);
}

// A dropped cache goes to the current holding list, so that a caller that
// still holds it keeps it until that list is emptied.
template <typename T>
void park(std::shared_ptr<T>& cache) {
    if (cache) Data::defer_release(std::shared_ptr<const void>(std::move(cache)));
    cache.reset();
}

// Enemies made per class since the battle system last reset the counters.
std::array<std::int32_t, 2>& enemy_counts() {
    static std::array<std::int32_t, 2> counts {};
    return counts;
}

// A chance that is zero, negative or not a number fails, and one of 1 or more succeeds, both
// without drawing. The engine therefore advances only for chances strictly between 0 and 1, which
// matters to whatever draws from it next.
bool bernoulli(double p, random_t& engine) {
    if (!(p > 0.0)) return false;
    if (p >= 1.0) return true;
    return engine.uniform() < p;
}

// The fields of an item record the drop roll reads.
std::uint8_t drop_flags(const Info::iteminf_t& record) { return record.drop_flags; }
std::int32_t item_element(const Info::iteminf_t& record) { return record.element; }
float item_weight(const Info::iteminf_t& record) { return record.weight; }
// The difficulty's bonus on drop chances, in percent.
float drop_bonus_percent(const Info::difficultyinf_t& record) { return record.drop_bonus_percent; }

}  // namespace

gameid::UNIT_ID next_battle_unit_key() { return Battle::next_battle_unit_id(); }

// An unknown race is logged and answered with one static record of zeros, so the caller gets a
// reference that stays valid and needs no null test.
const Info::raceinf_t& get_raceinf(gameid::RACE_ID race) {
    if (const auto* record = Info::find_raceinf(race)) return *record;
    LOG::write_line(unit_source_path, line_no_race_information, LOG::level_t::error,
                    std::string(no_race_information) + std::to_string(race));
    static const Info::raceinf_t zeros {};
    return zeros;
}

// --- construction ------------------------------------------------------

unit_t::unit_t(const std::shared_ptr<unit_t>& owner, const init_t& init)
    : suicider::node_t(owner),
      key_(init.key),
      race_(init.race),
      given_race_(init.race_record ? init.race_record : &get_raceinf(init.race)),
      race_record_(given_race_),
      flags_(init.flags),
      cell_(init.cell),
      facing_(init.facing),
      round_(init.round) {
    // Both tables are indexed by side: 0 human, 1 none of the three flags below, 2 extra enemy, 3
    // boss. The class joins sides 1 and 2, the index joins sides 2 and 3. An extra enemy thus has
    // class 1 and index 2, a boss class 2 and index 2.
    static constexpr std::array<std::int32_t, 4> class_of_side {0, 1, 1, 2};
    static constexpr std::array<std::int32_t, 4> index_of_side {0, 1, 2, 2};
    team_ = (flags_ & 0xFF) == 0 ? 1 : 0;
    // The first matching flag wins, so a boss that also carries the extra-enemy flag is still side
    // 3.
    if (flags_ & unit_flags::human)
        side_ = 0;
    else if (flags_ & unit_flags::boss)
        side_ = 3;
    else if (flags_ & unit_flags::extra_enemy)
        side_ = 2;
    else
        side_ = 1;
    side_class_ = class_of_side[static_cast<std::size_t>(side_)];
    side_index_ = index_of_side[static_cast<std::size_t>(side_)];
    // The node's self pointer, also for kinds made further down that leave
    // the common node to its default: the unit registers from its
    // constructor.
    UpdateV2::node_t::set_weak_this(std::shared_ptr<UpdateV2::node_t>(owner, this));
    UpdateV2::attach_to_suicider(*this);
}

// The registries hold weak entries: a unit that goes without leaving them
// is dropped by the next read that meets it.
unit_t::~unit_t() = default;

// Collects the abilities through the kind's override, then enters the registries under the
// efficacy rows of those abilities. Without a live owner the abilities are still collected, but
// the unit stays unregistered, and set_position and leave_registries then leave the registries
// alone.
void unit_t::register_unit() {
    abilities_.clear();
    collect_abilities(abilities_);
    const auto self = weak_from_this();
    if (self.expired()) return;
    registry::enter(this, self, ability_efficacy_rows(abilities_));
    registered_ = true;
}

// The flag is cleared first, so a second call does nothing. The rows are worked out again from
// abilities_, which therefore must not change while the unit is registered, or entries would be
// looked for under the wrong efficacies.
void unit_t::leave_registries() {
    if (!registered_) return;
    registered_ = false;
    registry::leave(this, ability_efficacy_rows(abilities_));
}

void unit_t::on_suicide(bool) { leave_registries(); }

void unit_t::accept(Info::intersect_visitor_i& visitor) { visitor.visit_cell(cell_); }

// The lower bounds are included and the upper ones are not: x0 = 2 and x1 = 4 cover columns 2 and
// 3. The cell's z is compared with the rectangle's y.
bool unit_t::is_inside(const Info::cell_rect_t& rect) const {
    return rect.x0 <= cell_.x && cell_.x < rect.x1 && rect.y0 <= cell_.z && cell_.z < rect.y1;
}

// --- rule checks ----------------------------------------------------------

std::int32_t unit_t::can_act() {
    if (down_state_ == 1) return reason::fallen;
    if (down_state_ == 2) return reason::out;
    // A down state other than 1 or 2 blocks the unit as well and is reported as fallen.
    if (down_state_ != 0) return reason::fallen;
    if (is_time_stopped()) return reason::time_stopped;
    return reason::allowed;
}

// The base answer refuses moving skills altogether; player_t replaces it with a real test.
std::int32_t unit_t::can_move(bool) { return reason::no_moving_skill; }

// Picks one of three checks by the skill's flags, then tests the gauge cost. The kinds' overrides
// call this first and add their own costs. The order of the flag tests matches count_skill_use, so
// a skill is judged by the same tally it later spends; keep the two in step.
std::int32_t unit_t::can_use_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost, bool item_code) {
    if (!skill) return reason::no_skill;
    // A free skill is not limited: used-up actions or moves do not stop it, though the other
    // checks still apply.
    const bool limited = (skill->flags & free_skill) == 0;
    std::int32_t code = 0;
    if (skill->flags & flagged_skill) {
        code = check_flagged_skill(limited);
    } else if (skill->flags & moving_skills) {
        code = can_act();
        if (code == 0) code = can_move(limited);
    } else {
        code = can_act();
        if (code == 0) code = check_common_skill(limited, static_cast<std::uint8_t>(unit_top_byte(skill->id)), item_code);
    }
    if (code != 0) return code;
    // The gauge is cut to whole points before the comparison, so 9.9 does not pay a cost of 10.
    if (cost.gauge > 0 && std::trunc(second_gauge()) < static_cast<float>(cost.gauge)) return reason::gauge_short;
    return reason::allowed;
}

// Counts the moves tally against its limit. That tally is separate from the moved mark, which
// moving skills set and player_t::can_move reads.
std::int32_t unit_t::check_usable() {
    if (const auto code = can_act()) return code;
    if (has_efficacy(EFFICACY_ID::cannot_move)) return reason::cannot_move;
    if (turn_tallies().moves >= moves_per_turn()) return reason::moves_used;
    return reason::allowed;
}

// The efficacy is tested before the limit, so it stops free skills too. With item_code set, a
// skill of category 18 reports that category instead of the used-up actions; other categories are
// not affected.
std::int32_t unit_t::check_common_skill(bool limited, std::uint8_t id_top_byte, bool item_code) {
    if (has_efficacy(EFFICACY_ID::no_common_skills)) return reason::no_skill;
    if (!limited) return reason::allowed;
    if (turn_tallies().actions >= actions_per_turn())
        return item_code && id_top_byte == 18 ? reason::item_category_18 : reason::actions_used;
    return reason::allowed;
}

// Calls can_act itself, which is why can_use_skill does not call it on this path.
std::int32_t unit_t::check_flagged_skill(bool limited) {
    if (const auto code = can_act()) return code;
    if (has_efficacy(EFFICACY_ID::no_flagged_skills)) return reason::no_flagged_skills;
    if (limited && turn_tallies().actions >= actions_per_turn()) return reason::actions_used;
    return reason::allowed;
}

// Asks for a limited skill in general, without a record: costs are not looked at, and free skills
// that might still be open do not count. The flagged path is tried first because it has its own
// blocking efficacy.
bool unit_t::can_use_any_skill() {
    if (check_flagged_skill(true) == 0) return true;
    if (can_act() != 0 || has_efficacy(EFFICACY_ID::no_common_skills)) return false;
    return turn_tallies().actions < actions_per_turn();
}

// Adds walking and moving skills to what can_use_any_skill covers. Each way of acting is tested
// separately, because a unit with no actions left may still have a move.
bool unit_t::has_anything_to_do() {
    if (check_usable() == 0 || check_flagged_skill(true) == 0) return true;
    const bool acts = can_act() == 0;
    if (acts && !has_efficacy(EFFICACY_ID::no_common_skills) && turn_tallies().actions < actions_per_turn())
        return true;
    return acts && can_move(true) == 0;
}

// With a limit of 3 this is true once 2 actions are spent and a skill is still possible.
// enemy_t::usable_skills uses it to open the complete list.
bool unit_t::is_last_action() { return can_use_any_skill() && turn_tallies().actions == actions_per_turn() - 1; }

// A time stop holds while the battle has live locks. Units with the exempt condition go on, and
// without a running battle nothing is stopped.
bool unit_t::is_time_stopped() {
    const auto* system = current_world();
    return system && system->has_live_locks() && !has_condition(time_stop_exempt);
}

std::int32_t unit_t::attack_amount(const Info::Active::activeinf_t& record) {
    const float current = second_gauge();
    std::int32_t fixed = 0;
    return Info::Active::resolve_amount(record, fixed, current, status()[1]);
}

bool unit_t::can_finish(const unit_t&) const { return false; }

// --- the walk rules' view -----------------------------------------------------

Info::Terrain::grid_cell_t unit_walker_t::cell() const { return unit_.cell(); }
// The walk rules' side is the unit's team, 0 or 1, and not its side number from 0 to 3.
std::int32_t unit_walker_t::side() const { return unit_.team(); }
std::uint8_t unit_walker_t::hostility_flags() const { return unit_.enemy_flags(); }
bool unit_walker_t::is_down() const { return unit_.down_state() != 0; }
bool unit_walker_t::is_at(const Info::Terrain::grid_cell_t& cell) const { return unit_.cell() == cell; }
// Two units may share a cell when this one can finish the other, as an enemy can a fallen human. A
// walker of another class fails the cast and shares nothing.
bool unit_walker_t::shares_cell_with(const walk_unit_i& other) const {
    const auto* walker = dynamic_cast<const unit_walker_t*>(&other);
    return walker != nullptr && unit_.can_finish(walker->unit());
}
const Data::walk_profile& unit_walker_t::walk_profile() { return unit_.movement(); }
bool unit_walker_t::has_efficacy(Info::Passive::EFFICACY_ID efficacy) { return unit_.has_efficacy(efficacy); }

std::vector<Info::Range::walk_unit_i*> walk_units_t::all_units() {
    std::vector<Info::Range::walk_unit_i*> out;
    // The result holds plain pointers to the units' walkers, so it must not be kept beyond the
    // units. The Logic:: prefix is needed, since the bare name would mean this member function.
    for (unit_t* unit : Logic::all_units()) out.push_back(&unit->walk_unit());
    return out;
}
std::vector<Info::Range::walk_unit_i*> walk_units_t::units_with_efficacy(Info::Passive::EFFICACY_ID efficacy) {
    std::vector<Info::Range::walk_unit_i*> out;
    for (unit_t* unit : Logic::units_with_efficacy(efficacy)) {
        // Down units are left out, and the search below keeps a unit that is listed more than once
        // to a single entry at its first place.
        if (unit == nullptr || unit->down_state() != 0) continue;
        Info::Range::walk_unit_i* walker = &unit->walk_unit();
        if (std::find(out.begin(), out.end(), walker) == out.end()) out.push_back(walker);
    }
    return out;
}
bool walk_units_t::any_unit_at(const Info::Terrain::grid_cell_t& cell) { return cell_occupied(cell); }
bool walk_units_t::player_unit_at(const Info::Terrain::grid_cell_t& cell) { return has_player_at(cell); }
bool walk_units_t::enemy_unit_at(const Info::Terrain::grid_cell_t& cell) { return has_enemy_at(cell); }

walk_units_t& battle_walk_units() {
    static walk_units_t units;
    return units;
}

// --- tallies and limits ---------------------------------------------------

turn_tallies_t& unit_t::turn_tallies() {
    if (!tallies_) tallies_ = std::make_unique<turn_tallies_t>();
    return *tallies_;
}

void unit_t::count_skill_use(const Info::Active::activeinf_t& record) {
    auto& t = turn_tallies();
    // Adds a full turn on top of what is already spent. With both limits at 1 and nothing used,
    // moves becomes 1 and actions 2, so walking and limited skills are both closed. It is tested
    // before the flags, so the skill's own flags do not matter here.
    if (record.id == whole_turn_skill) {
        t.moves += moves_per_turn();
        t.actions += actions_per_turn() + 1;
        t.moved = 1;
    } else if (!(record.flags & free_skill)) {
        if (record.flags & flagged_skill)
            ++t.actions;
        else if (record.flags & moving_skills)
            t.moved = 1;
        else
            ++t.actions;
    }
    // Free skills get here too: the turn's tallies skip them, but the use count per skill does
    // not.
    count_use(record.id);
}

// 1 plus the sum, kept inside 32 bits: a sum at the largest value does not
// wrap to a negative limit.
std::int32_t unit_t::count_actions() {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(1 + std::int64_t {efficacy_amount(EFFICACY_ID::action_limit)}, INT32_MAX));
}
std::int32_t unit_t::count_moves() {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(1 + std::int64_t {efficacy_amount(EFFICACY_ID::move_limit)}, INT32_MAX));
}

std::int32_t unit_t::read_limit(std::int32_t& cached, bool actions) {
    // The floor keeps at least one action and one move: a sum of -3 gives 1 - 3 = -2, which
    // becomes 1. The value is kept until invalidate_caches marks it as not computed again.
    if (cached == limit_not_computed) cached = std::max(1, actions ? count_actions() : count_moves());
    return cached;
}

std::int32_t unit_t::actions_per_turn() { return read_limit(action_limit_, true); }
std::int32_t unit_t::moves_per_turn() { return read_limit(move_limit_, false); }

// --- passives ---------------------------------------------------------------

void unit_t::collect_abilities(std::vector<Info::ABILITY_ID>& out) {
    const auto* master = Info::find_masterinf(race_);
    if (!master) return;
    // Races with this bit take both of the master's passives, leaving out zeros. The others draw
    // at most one from the ability engine, so collecting a second time may give another ability
    // and also moves that engine on.
    if (given_race_->flags & race_abilities_from_master) {
        for (const auto value : {master->own_passive, master->rare_passive}) {
            if (value != 0) out.push_back(static_cast<Info::ABILITY_ID>(value));
        }
        return;
    }
    if (const auto drawn = Data::draw_master_ability(*master, unit_engine(unit_engine_t::master_ability)))
        out.push_back(drawn);
}

bool unit_t::has_ability(Info::ABILITY_ID ability) const {
    return std::find(abilities_.begin(), abilities_.end(), ability) != abilities_.end();
}

void unit_t::collect_static_passives(std::vector<Data::static_passive_t>& out) {
    if (out.capacity() < 128) out.reserve(128);
    Data::append_passives_of(out, race_);
    for (const auto ability : abilities_) Data::append_passives_of(out, ability);
    const std::int32_t element = race_info().element;
    // Element 3 reads the passives of owner element_base + 3. Elements outside 1 to 5 add nothing.
    if (element >= 1 && element <= 5) Data::append_passives_of(out, Info::Passive::owners::element_base + element);
}

const Data::efficacy_map_t& unit_t::efficacy_map() {
    // Two caches work together. The static list outlives invalidate_caches and is gathered again
    // only after refresh_passives; the block with the map is rebuilt after either. A changed
    // condition therefore does not cost a new collection of the race's and abilities' passives.
    if (!passives_) {
        if (!static_passives_) {
            auto list = std::make_shared<std::vector<Data::static_passive_t>>();
            collect_static_passives(*list);
            static_passives_ = std::move(list);
        }
        auto block = std::make_shared<Data::passive_block_t>();
        block->second = *static_passives_;
        Data::build_efficacy_map(*block);
        add_condition_rows(conditions_, block->first);
        // Tested once the condition rows are in, so that flight given by a condition brings the
        // flying passives as well.
        if (block->first.count(EFFICACY_ID::flies) != 0) {
            for (const auto& row : Info::Passive::find_by_owner(flying_owner)) block->first.emplace(row.efficacy, &row);
        }
        passives_ = std::move(block);
    }
    return passives_->first;
}

// The range belongs to the map as it is now. After an invalidation it still shows the old
// passives, and it dies when the holding list is emptied, so do not keep it across changes.
Data::passive_range_t unit_t::efficacy_rows(EFFICACY_ID efficacy) { return efficacy_map().equal_range(efficacy); }

bool unit_t::has_efficacy(EFFICACY_ID efficacy) { return efficacy_map().count(efficacy) != 0; }

// Sums the parameter a of the rows in 64 bits and clamps at the end: two rows of 2000000000 give
// INT32_MAX instead of wrapping to a negative number.
std::int32_t unit_t::efficacy_sum(EFFICACY_ID efficacy) {
    std::int64_t sum = 0;
    for (auto [it, end] = efficacy_rows(efficacy); it != end; ++it) {
        if (it->second) sum += it->second->a;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

std::int32_t unit_t::efficacy_amount(EFFICACY_ID efficacy) {
    double sum = 0.0;
    for (auto [it, end] = efficacy_rows(efficacy); it != end; ++it) {
        if (it->second) sum += it->second->value;
    }
    // Clamping would let a NaN through, and converting it to an integer is undefined.
    if (std::isnan(sum)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(sum), double {INT32_MIN}, double {INT32_MAX}));
}

// The stronger of the two resets, for changes that touch the race, the level or the carried items.
// The race record and static list must go before invalidate_caches, because that call already
// rebuilds the efficacy map at its end and would build it from the old list.
void unit_t::refresh_passives() {
    race_record_ = nullptr;
    park(static_passives_);
    invalidate_caches();
}

void unit_t::invalidate_caches() {
    action_limit_ = limit_not_computed;
    move_limit_ = limit_not_computed;
    park(base_status_);
    park(status_);
    park(walk_);
    park(default_attack_);
    // The hook of the kinds that keep skill lists, which they build anew on the next request.
    drop_skill_lists();
    park(passives_);
    park(speed_);
    // Must stay last. It asks for an efficacy, which rebuilds the map at once; run before
    // passives_ is dropped, it would decide by the old passives. For the same reason callers
    // change conditions_ before they invalidate.
    refresh_flight();
}

// A cell without terrain or with the fly-only kind cannot be landed on, and neither can any cell
// while the record has no terrain.
bool can_land(const flight_record_t& flight, cell_t cell) {
    if (flight.terrain == nullptr) return false;
    const Info::Terrain::TERRAIN_ID kind = flight.terrain->cell_at(cell);
    return kind != Info::Terrain::terrain_none && kind != Info::Terrain::terrain_fly;
}

// Kept across the invalidation: the record remembers the last landing cell.
void unit_t::refresh_flight() {
    if (!has_efficacy(EFFICACY_ID::movement_best)) {
        if (flight_) flight_->active = false;
        return;
    }
    if (!flight_) {
        const world_t* system = current_world();
        // Without a battle there is no terrain to refer to. No record is made, and the next
        // invalidation tries again.
        if (system == nullptr) return;
        auto made = std::make_unique<flight_record_t>();
        made->terrain = &system->terrain();
        made->move_land = given_race_->move_land;
        made->move_water = given_race_->move_water;
        made->jump = given_race_->jump;
        // A new record starts from the cell the unit stands on.
        made->landing = cell_;
        made->active = true;
        flight_ = std::move(made);
        return;
    }
    if (!flight_->active) {
        flight_->active = true;
        // A unit that regains the efficacy above a cell it cannot land on keeps its earlier
        // landing cell.
        if (can_land(*flight_, cell_)) flight_->landing = cell_;
    }
}

// --- race, status and gauges -------------------------------------------------

const Info::raceinf_t& unit_t::race_info() {
    if (!race_record_) race_record_ = &get_raceinf(race_);
    return *race_record_;
}

std::int32_t unit_t::level() const { return level_record().level.value; }

const std::array<float, 4>& unit_t::status() {
    if (!status_) {
        std::array<float, 4> rate {};
        std::array<float, 4> flat {};
        collect_status_modifiers(rate, flat);
        // The base depends on race, level and bonus, the modifiers on the passives. Both floors
        // are applied to the base already, so a rate works on a life of at least 1.
        if (!base_status_) {
            auto base = Data::parameters_at_level(race_info(), parameter_bonus(), level(), Data::level_divisor());
            base[0] = std::max(base[0], 1.0f);
            base[1] = std::max(base[1], 0.0f);
            base_status_ = std::make_shared<const std::array<float, 4>>(base);
        }
        const auto& base = *base_status_;
        std::array<float, 4> s {};
        // The rate is a share on top of the base: base 100 with rate 0.2 and flat 5 gives 20 + 100
        // + 5 = 125.
        for (std::size_t i = 0; i < 4; ++i) s[i] = base[i] * rate[i] + base[i] + flat[i];
        // The first two values are the gauges' maxima. Life keeps at least 1 so that a unit can
        // stand at all; the second may fall to 0. The other two are not bounded here.
        s[0] = std::max(s[0], 1.0f);
        s[1] = std::max(s[1], 0.0f);
        status_ = std::make_shared<const std::array<float, 4>>(s);
    }
    return *status_;
}

void unit_t::collect_movement_sums(Data::walk_sums_t& sums) {
    const auto& record = race_info();
    Data::sum_status_passives(efficacy_map(), record, sums);
}

const Data::walk_profile& unit_t::movement() {
    if (!walk_) {
        // Two passes over the efficacy map: the first gathers the sums, the second applies them
        // together with the race's values.
        Data::walk_sums_t sums;
        collect_movement_sums(sums);
        walk_ = std::make_shared<const Data::walk_profile>(
            Data::apply_status_passives(efficacy_map(), race_info(), sums));
    }
    return *walk_;
}

std::int32_t unit_t::jump_height() {
    const auto& m = movement();
    const std::int32_t land = m[2];
    const std::int32_t water = m[3];
    // With equal heights the terrain makes no difference, and the battle need not be asked.
    if (land == water) return land;
    const auto* system = current_world();
    if (!system) return land;
    // Terrain kind 2 uses the water height and kind 3 the better of both: with land 2 and water 1,
    // a unit jumps 1 on kind 2 and 2 on kind 3 or elsewhere.
    switch (system->terrain().cell_at(cell_)) {
        case 2:
            return water;
        case 3:
            return std::max(land, water);
        default:
            return land;
    }
}

void unit_t::collect_speed_bonus(speed_record_t& record) {
    record.flat += static_cast<float>(efficacy_sum(EFFICACY_ID::base_value_74));
}

std::int32_t unit_t::speed() {
    if (!speed_) {
        speed_record_t record;
        collect_speed_bonus(record);
        const auto base = static_cast<float>(race_info().base_value_74);
        // Base 100 with rate 0.5 and flat 5 gives 50 + 100 + 5 = 155. The result is cut to a whole
        // number and not below 0; advance_charge fills the turn gauge with it.
        const float value = static_cast<float>(record.rate) * base + base + record.flat;
        speed_ = std::make_shared<const std::int32_t>(static_cast<std::int32_t>(std::max(value, 0.0f)));
    }
    return *speed_;
}

void unit_t::collect_status_modifiers(std::array<float, 4>& rate, std::array<float, 4>& flat) {
    for (auto [it, end] = efficacy_rows(EFFICACY_ID::parameter_modifier); it != end; ++it) {
        const auto* row = it->second;
        if (!row) continue;
        // The low byte of a names the parameter, counted from 1: 0x0203 has low byte 3 and changes
        // index 2. A low byte of 0 or above 4 names none, and the row is skipped.
        const int index = (row->a & 0xFF) - 1;
        if (index < 0 || index > 3) continue;
        rate[index] += static_cast<float>(row->value);
        flat[index] += static_cast<float>(row->value2);
    }
}

// Brings a gauge in line with the current maximum before it is used, and calls the gauge's hook
// when the value has moved.
void unit_t::refresh_gauge(std::size_t index) {
    float& cur = index == 0 ? life_ : second_;
    const float max = status()[index];
    const float before = cur;
    // A gauge that was not set yet starts full.
    if (cur == gauge_unset) {
        cur = max;
    } else if (cur >= 1.0f && last_max_[index] > 0.0f && max > last_max_[index]) {
        // When the maximum grows, the gauge grows with it: 50 of 100 becomes 100 of 200. When it
        // shrinks, the gauge keeps its value and may stand above the maximum. A gauge below 1 is
        // left alone, so a higher maximum does not raise a fallen unit.
        cur = std::max(cur / last_max_[index] * max, 1.0f);
    }
    // Stored before the hooks run, because the valet's hooks read the ratio and come back into
    // this function. With the old maximum still in place, they would scale the gauge a second
    // time.
    last_max_[index] = max;
    if (cur != before) {
        if (index == 0)
            update_down_state();
        else
            on_second_gauge_changed();
    }
}

float unit_t::life() {
    refresh_gauge(0);
    return life_;
}

float unit_t::second_gauge() {
    refresh_gauge(1);
    return second_;
}

std::pair<float, float> unit_t::gauges() {
    refresh_gauge(0);
    refresh_gauge(1);
    return {life_, second_};
}

bool unit_t::is_life_low() {
    refresh_gauge(0);
    const float max = status()[0];
    // Exactly a fifth still counts as low: 20 of 100 is low, 21 is not. A maximum of 0 is not low.
    return max != 0.0f && life_ / max <= 0.2f;
}

bool unit_t::is_second_low() {
    refresh_gauge(1);
    const float max = status()[1];
    return max != 0.0f && second_ / max <= 0.2f;
}

// The ratio tells full, partly filled and empty apart whatever the rounding. At or above the
// maximum it is at least 1, so 150 of 100 gives 1.5. From 1 point up to the maximum it stays
// strictly between 0 and 1. Below 1 point it is 0, and a negative gauge gives a negative ratio.
double unit_t::gauge_ratio(std::size_t index) {
    refresh_gauge(index);
    const double max = status()[index];
    const double cur = index == 0 ? life_ : second_;
    if (max <= 0.0) return 0.0;
    if (cur >= max) return std::max(cur / max, 1.0);
    if (cur >= 1.0) return std::clamp(cur / max, 2.2250738585072014e-308, 0.9999999999999998);
    return cur < 0.0 ? cur / max : 0.0;
}

double unit_t::life_ratio() { return gauge_ratio(0); }
double unit_t::second_ratio() { return gauge_ratio(1); }
std::pair<double, double> unit_t::gauge_ratios() { return {gauge_ratio(0), gauge_ratio(1)}; }

// The refresh comes first so that the stored maximum is current. If the maximum had risen from 100
// to 200 unseen, a life set to 50 would otherwise be scaled to 100 by the next read. The value is
// not clamped to the maximum.
void unit_t::set_life(float value) {
    refresh_gauge(0);
    life_ = value;
    update_down_state();
}

void unit_t::set_second_gauge(float value) {
    refresh_gauge(1);
    second_ = value;
    on_second_gauge_changed();
}

// Sets both gauges with the maxima they belong to, without refreshing and without calling the
// hooks. The caller runs the hooks itself, as the valet's constructor does.
void unit_t::set_gauges_directly(float life, float second, float max_life, float max_second) {
    life_ = life;
    second_ = second;
    last_max_ = {max_life, max_second};
}

// Takes away one giving of the condition and returns how many there were before, 0 when it is not
// held. For a condition with two rows given twice, with 3 and 1 turns left, four entries exist:
// the two with 1 turn go and the answer is 2.
std::size_t unit_t::remove_condition_giving(Info::CONDITION_ID key) {
    // A giving puts one entry per passive row of the condition, all with
    // the same turns; for each row the entry with the fewest turns left goes.
    auto [first, last] = conditions_.equal_range(key);
    if (first == last) return 0;
    struct pick_t {
        const Info::Passive::passiveinf_t* row;
        held_conditions_t::iterator entry;
        std::size_t count;
    };
    std::vector<pick_t> picks;
    for (auto it = first; it != last; ++it) {
        const auto* row = it->second.record();
        auto found = std::find_if(picks.begin(), picks.end(), [row](const pick_t& p) { return p.row == row; });
        if (found == picks.end()) {
            picks.push_back({row, it, 1});
            continue;
        }
        ++found->count;
        // Strictly less, so among entries with equal turns the first one found goes.
        if (it->second.remaining < found->entry->second.remaining) found->entry = it;
    }
    std::size_t givings = 0;
    // Holders go once the entries are out, as when conditions end.
    std::vector<std::shared_ptr<condition_holder_t>> released;
    for (pick_t& pick : picks) {
        givings = std::max(givings, pick.count);
        // Moved out of the entry, so that a last reference is let go on return, when the entries
        // are erased and the caches already invalidated.
        if (pick.entry->second.holder) released.push_back(std::move(pick.entry->second.holder));
        conditions_.erase(pick.entry);
    }
    invalidate_caches();
    return givings;
}

// A unit stands from 1 point of life on; 0.9 is already down. Humans fall and stay in the battle
// as state 1, others are out as state 2. The keep_up mark holds up units that are not human.
void unit_t::update_down_state() {
    std::int32_t state = 0;
    if (life_ >= 1.0f)
        state = 0;
    else if (flags_ & unit_flags::human)
        state = 1;
    else
        state = keep_up ? 0 : 2;
    set_down_state(state);
}

void unit_t::set_down_state(std::int32_t state) {
    // The hook runs on real changes only, which keeps a human's fall_turn from being overwritten
    // while it stays down. The new state is stored before the hook, so the hook can read it.
    if (state == down_state_) return;
    down_state_ = state;
    on_down_state_changed(state);
}

// --- skills and held items ----------------------------------------------------

std::shared_ptr<const Data::mastered_active_t> unit_t::mastered_skill(gameid::SKILL_ID skill) {
    if (skill == 0) return nullptr;
    const auto rows = Info::Active::find_activeinf(skill);
    if (rows.empty()) return nullptr;
    // The entry spans all rows of the skill by pointer into the skill table and owns none of them.
    // Id 0 and ids without rows give no entry.
    auto entry = std::make_shared<Data::mastered_active_t>();
    entry->first = rows.data();
    entry->last = rows.data() + rows.size();
    entry->rate = 1.0;
    entry->source = 1;
    return entry;
}

// The result is cached even when the race has no usable default skill. The skill inside then stays
// empty, so callers get a valid reference either way and must look at the entry.
const default_attack_t& unit_t::normal_attack() {
    if (!default_attack_) {
        auto attack = std::make_shared<default_attack_t>();
        gameid::SKILL_ID skill = 0;
        if (const auto* master = Info::find_masterinf(race_); master && master->default_rate > 0.0f)
            skill = master->default_skill;
        if (const auto entry = mastered_skill(skill)) attack->skill = *entry;
        default_attack_ = std::move(attack);
    }
    return *default_attack_;
}

std::int32_t unit_t::use_count(gameid::SKILL_ID skill) const {
    const auto it = use_counts_.find(skill);
    return it == use_counts_.end() ? 0 : it->second;
}

void unit_t::count_use(gameid::SKILL_ID skill) {
    if (skill != 0) ++use_counts_[skill];
}

// Takes one copy out of the held items. The pick goes over the kinds of item, not the copies: with
// five of one and one of another, each has an even chance. Pass the result to return_held_item to
// undo it.
held_item_draw_t unit_t::draw_held_item() {
    held_item_draw_t draw;
    if (held_items_.empty()) return draw;
    draw.taken = true;
    auto& engine = unit_engine(unit_engine_t::held_items);
    // One number is drawn and thrown away. Without it the picks that follow would change for the
    // same engine state.
    engine.next();
    while (!held_items_.empty()) {
        auto it = held_items_.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(engine.next() % held_items_.size()));
        const gameid::ITEM_ID item = it->first;
        if (it->second > 1) {
            --it->second;
            draw.item = item;
            draw.source = held_item_draw_t::source_t::held;
            return draw;
        }
        // An entry with a count of 0 or less is erased without giving anything, and the loop draws
        // again from what is left.
        const bool counted = it->second == 1;
        held_items_.erase(it);
        if (counted) {
            draw.item = item;
            draw.source = held_item_draw_t::source_t::held;
            return draw;
        }
    }
    // Reached when the map held nothing but such empty entries, so nothing was taken after all.
    draw.taken = false;
    return draw;
}

void unit_t::return_held_item(const held_item_draw_t& draw) {
    // The last copy's entry was erased by the draw; the increment creates it again, starting from
    // 0.
    if (draw.item != 0 && draw.source == held_item_draw_t::source_t::held) ++held_items_[draw.item];
}

// Passes on the item alone. The source is lost, so a draw made this way cannot be undone through
// return_held_item.
gameid::ITEM_ID unit_t::take_held_item(bool& taken) {
    const held_item_draw_t draw = draw_held_item();
    taken = draw.taken;
    return draw.item;
}

bool unit_t::give_held_item(gameid::ITEM_ID item) {
    if (item == 0) return false;
    ++held_items_[item];
    return true;
}

// --- voices
// -------------------------------------------------------------------------

bool unit_t::may_speak(std::int32_t kind) {
    if (kind == 0 || !(race_info().flags & race_has_voices)) return false;
    if (kind != voice_unmuted && has_efficacy(EFFICACY_ID::silent)) return false;
    if (down_state_ == 0) return true;
    // While down, a unit keeps just these four kinds. Kind 19 gets past the silent efficacy but is
    // refused here.
    return kind == 5 || kind == 6 || kind == 8 || kind == 9;
}

bool unit_t::speak_now() {
    if (!may_speak(voice_now)) return false;
    const std::vector<sound::voice_key_t> keys {
        {static_cast<std::uint32_t>(race_), 0u, static_cast<std::uint32_t>(voice_now)}};
    // Being allowed to speak is not enough: the answer is true when the sound layer gave back a
    // buffer.
    return sound::play_voice(keys, 1.0f, 0.0f).buffer != nullptr;
}

// The permission is tested when the voice is queued and not when it is played, so a unit that
// falls in between is still heard.
bool unit_t::queue_voice(voice_requests_t& list, std::int32_t kind) {
    if (!may_speak(kind)) return false;
    list.push_back({static_cast<std::uint32_t>(race_), 0u, static_cast<std::uint32_t>(kind)});
    return true;
}

namespace {
void play_requests(const voice_requests_t& list, float position) {
    if (list.empty()) return;
    std::vector<sound::voice_key_t> keys;
    keys.reserve(list.size());
    for (const auto& r : list) keys.push_back({r.race, r.variant, r.kind});
    static_cast<void>(sound::play_voice(keys, 1.0f, position));
}
}  // namespace

void unit_t::play_queued_voices(voice_requests_t& list) {
    play_requests(list, 0.0f);
    // Swapping with a fresh list also gives back the storage, while the positioned variant below
    // just empties the list.
    voice_requests_t().swap(list);
}

void unit_t::play_queued_voices_at(voice_requests_t& list, float position) {
    play_requests(list, position);
    list.clear();
}

// --- place
// -------------------------------------------------------------------------

void unit_t::set_position(cell_t cell, std::int32_t facing) {
    // The facing changes even when the cell does not; the registry is told only about a new cell,
    // and only for a registered unit.
    facing_ = facing;
    if (cell == cell_) return;
    const cell_t from = cell_;
    cell_ = cell;
    if (registered_) registry::move(this, from, cell_, weak_from_this());
}

// --- player kinds
// ------------------------------------------------------------------

namespace {
// The persistent unit is required: a unit without one cannot be built.
template <typename P>
std::shared_ptr<Data::unit_t> required(const std::shared_ptr<P>& persistent) {
    // Runs while the arguments of the player_t constructor are made, so the failure comes before
    // anything reads through the pointer.
    if (!persistent) throw std::invalid_argument("battle unit without a persistent unit");
    return persistent;
}

// The kind's flag has to be in the data before the base constructor runs, because unit_t derives
// team and side from the flags there.
init_t with_flags(const init_t& init, std::uint32_t flags) {
    init_t copy = init;
    copy.flags |= flags;
    return copy;
}

// A carried entry that can be given: not used up, and its stock entry has
// a copy and a lent copy.
bool can_give(const Data::carry_on_item_t& entry) {
    if (entry.consumed()) return false;
    const auto stock = entry.stock_entry();
    return stock && stock->total >= 1 && stock->lent >= 1;
}
}  // namespace

player_t::player_t(const std::shared_ptr<unit_t>& owner, const init_t& init, std::shared_ptr<Data::unit_t> persistent)
    : unit_t(owner, init), shared_persistent_(std::move(persistent)), persistent_(shared_persistent_.get()) {}

void player_t::finish_construction() {
    // The callback captures this, so the subscription is held in a member and must not outlive the
    // unit. A race change resets the static passives as well, since they depend on the race.
    race_follow_ = persistent_->race_subject.subscribe([this](const gameid::RACE_ID&) { refresh_passives(); }, {});
    invalidate_caches();
}

// Replaces the drawing of the base: a player unit has its persistent unit's own passive, or none.
void player_t::collect_abilities(std::vector<Info::ABILITY_ID>& out) {
    if (const auto own = persistent_->own_passive(); own != 0) out.push_back(own);
}

void player_t::collect_static_passives(std::vector<Data::static_passive_t>& out) {
    persistent_->collect_passives(out, race_info());
}

std::int32_t player_t::can_move(bool limited) {
    if (has_efficacy(EFFICACY_ID::no_moving_skills)) return reason::no_moving_skill;
    // A free moving skill passes even after the unit has moved.
    if (limited && turn_tallies().moved) return reason::already_moved;
    return reason::allowed;
}

bool player_t::has_held_item() const {
    if (unit_t::has_held_item()) return true;
    for (const auto& entry : carried().items()) {
        if (entry && can_give(*entry)) return true;
    }
    return false;
}

const Data::level_state_t& player_t::level_record() const { return persistent_->level_state; }

const skill_list_t& player_t::skills() {
    if (!skills_) skills_ = std::make_shared<const skill_list_t>(persistent_->get_skills());
    return *skills_;
}

void player_t::drop_skill_lists() { park(skills_); }

Data::carry_on_items_t& player_t::carried() const { return persistent_->carried(); }

std::array<float, 4> player_t::parameter_bonus() const { return persistent_->parameters(); }

held_item_draw_t player_t::draw_held_item() {
    // Held items first: only one the stock can still supply is given; one
    // it cannot stays held, so the held items and the stock keep agreeing.
    std::vector<gameid::ITEM_ID> kept;
    held_item_draw_t draw;
    // The base draw has already removed the copy. Items the stock cannot supply are set aside
    // until the loop ends; put back at once, the same item could be drawn again without end.
    while (draw.item == 0) {
        const held_item_draw_t held = unit_t::draw_held_item();
        if (!held.taken || held.item == 0) break;
        const auto entry = Data::stock().find(held.item);
        // An unlent copy must exist. With total 3 and lent 2 one is free, and giving it leaves
        // total 2 with both copies lent.
        if (entry && entry->lent < entry->total) {
            --entry->total;
            draw.item = held.item;
            draw.source = held_item_draw_t::source_t::stocked;
        } else {
            kept.push_back(held.item);
        }
    }
    for (const auto item : kept) ++held_items_mut()[item];
    if (draw.item != 0) {
        draw.taken = true;
        return draw;
    }
    std::vector<Data::carry_on_item_t*> givable;
    for (const auto& entry : carried().items()) {
        if (entry && can_give(*entry)) givable.push_back(entry.get());
    }
    if (!givable.empty()) {
        // Reached when no held item could be given. Each carried entry that can be given has the
        // same chance, and one that then refuses to be consumed leaves the draw empty.
        auto* entry = givable[unit_engine(unit_engine_t::carried_items).next() % givable.size()];
        const bool used_before = entry->used();
        if (entry->consume(false)) {
            entry->set_used(true);
            refresh_passives();
            draw.taken = true;
            draw.item = entry->item();
            draw.source = held_item_draw_t::source_t::carried;
            draw.carried = entry;
            draw.carried_used_before = used_before;
            return draw;
        }
    }
    return draw;
}

// Undoes draw_held_item by the recorded source, so it needs the very draw that was made. For a
// carried item it goes through a plain pointer to the entry, which must still exist.
void player_t::return_held_item(const held_item_draw_t& draw) {
    using source_t = held_item_draw_t::source_t;
    if (draw.item == 0) return;
    if (draw.source == source_t::stocked) {
        // Both counts the draw lowered go up again, the held one and the stock's total.
        ++held_items_mut()[draw.item];
        if (const auto entry = Data::stock().find(draw.item)) ++entry->total;
    } else if (draw.source == source_t::carried && draw.carried != nullptr) {
        // The copy that was used up comes back, lent to the same entry.
        if (const auto entry = draw.carried->stock_entry()) {
            ++entry->total;
            if (draw.carried->take()) carried().notify_changed();
        }
        // The mark goes back to what it was before the draw and is not simply cleared, so an entry
        // used earlier stays marked.
        draw.carried->set_used(draw.carried_used_before);
        refresh_passives();
    } else {
        unit_t::return_held_item(draw);
    }
}

bool player_t::give_held_item(gameid::ITEM_ID item) {
    if (item == 0) return false;
    // The item counts as held even when the stock has no room for it.
    ++held_items_mut()[item];
    // The copy goes back into the stock only when the stock has room for it.
    auto& stock = Data::stock();
    if (stock.can_push(item)) static_cast<void>(stock.push(item));
    auto& list = carried();
    for (const auto& entry : list.items()) {
        // Looks for a used-up carried entry of this item to refill. It needs an unlent copy in the
        // stock, and one entry at most is refilled per item given.
        if (!entry || entry->item() != item || !entry->consumed()) continue;
        const auto stock_entry = entry->stock_entry();
        if (!stock_entry || stock_entry->lent >= stock_entry->total) continue;
        if (entry->take()) list.notify_changed();
        // The mark is cleared only if the entry really got its copy back.
        if (!entry->consumed()) entry->set_used(false);
        break;
    }
    refresh_passives();
    return true;
}

void player_t::add_experience(double amount) {
    // The battle's running total, which the end of the battle turns into
    // experience; shares are fractions, so nothing is rounded here.
    if (amount > 0.0) persistent_->for_battle().battle_scale += amount;
}

// The share of each player unit: 100 percent among four units gives 0.25. Without player units, or
// with a tuning value that is missing or not positive, it is 0.
double player_t::experience_share() {
    const auto n = count_players();
    if (n == 0) return 0.0;
    const double product = btConfig::get_int(config_experience_percent, 0) * 0.01;
    return product > 0.0 ? product / n : 0.0;
}

human_t::human_t(const std::shared_ptr<human_t>& owner, const human_init_t& init)
    : UpdateV2::node_t(owner),
      player_t(owner, with_flags(init, unit_flags::human), required(init.persistent)),
      human_(init.persistent.get()) {
    // Registering comes first because it collects the abilities; finish_construction then follows
    // the race and builds the passives of the complete unit.
    register_unit();
    finish_construction();
}

std::int32_t human_t::can_use_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost,
                                    bool item_code) {
    // The general rules answer first, so a cost is reported only for a skill the unit could
    // otherwise use.
    if (const auto code = unit_t::can_use_skill(skill, cost, item_code)) return code;
    if (cost.karuma > 0 && GetScriptVar("Karuma") < cost.karuma) return reason::karuma_short;
    if (cost.item == 0) return reason::allowed;
    // The item's category decides. Categories 0x12 and 0x13 answer with their own codes, for which
    // the caller has to check the item itself; 0x11 and 0x14 are looked up among the carried
    // items.
    switch (unit_top_byte(cost.item)) {
        case 0x12:
            return reason::item_category_18;
        case 0x13:
            return reason::item_category_19;
        case 0x11:
        case 0x14: {
            const auto& items = carried();
            // The sign is tested before the conversion, as a negative index would turn into a huge
            // one. The slot must also hold the very item the cost names, since the list may have
            // changed.
            if (cost.item_index < 0 || static_cast<std::size_t>(cost.item_index) >= items.size())
                return reason::no_moving_skill;
            const auto* slot = items.at(static_cast<std::size_t>(cost.item_index));
            if (!slot || slot->item() != cost.item) return reason::no_moving_skill;
            return slot->consumed() ? reason::item_used : reason::allowed;
        }
        default:
            return reason::item_other_category;
    }
}

void human_t::on_down_state_changed(std::int32_t state) {
    // Remembers the human's own turn count at the fall, from which enemy_t::can_finish counts the
    // turns since.
    if (state != 0 && current_world()) fall_turn = turn_count;
}

valet_t::valet_t(const std::shared_ptr<valet_t>& owner, const valet_init_t& init)
    : UpdateV2::node_t(owner),
      player_t(owner, with_flags(init, unit_flags::valet), required(init.persistent)),
      master(init.master),
      creator_(init.creator),
      valet_(init.persistent.get()) {
    if (init.master) {
        master_race = init.master->race();
        master_key = init.master->key();
        if (const auto* p = dynamic_cast<const player_t*>(init.master.get())) master_persistent_id = p->persistent().id();
    }
    register_unit();
    finish_construction();
    // The gauges start from the ratios the valet left its last battle with.
    const auto s = status();
    const float second = Data::scale_value(init.second_ratio, s[1]);
    // The floor of 1 lets a valet that left with no life start standing.
    const float life = std::max(1.0f, Data::scale_value(init.life_ratio, s[0]));
    // Set directly, because the gauges are still unset and set_life would first fill them. The two
    // hook calls below make up for the ones skipped here and write the ratios to the persistent
    // valet.
    set_gauges_directly(life, second, s[0], s[1]);
    update_down_state();
    on_second_gauge_changed();
    if (auto* system = current_world())
        system->valet_rounds()[valet_->valet_id] = system->round_count();
}

void valet_t::update_down_state() {
    // Keeps the persistent valet's life ratio up to date with each change, which is what a later
    // battle can start from. The base version then settles the down state.
    valet_->for_battle().factor_1 = life_ratio();
    unit_t::update_down_state();
}

void valet_t::on_second_gauge_changed() { valet_->for_battle().factor_2 = second_ratio(); }

std::int32_t valet_t::can_use_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost,
                                    bool item_code) {
    if (const auto code = unit_t::can_use_skill(skill, cost, item_code)) return code;
    // A valet has no way to pay karuma, so a skill that asks for it counts as missing.
    return cost.karuma > 0 ? reason::no_skill : reason::allowed;
}

// --- enemies
// -------------------------------------------------------------------------

enemy_init_t make_enemy_init(gameid::RACE_ID race, std::int32_t level, cell_t cell, std::int32_t facing,
                             std::int32_t mode, gameid::UNIT_ID key) {
    enemy_init_t init;
    init.race = race;
    init.race_record = Info::get_raceinf(race);
    // Key 0 asks for a fresh key from the battle's counter.
    init.key = key != 0 ? key : next_battle_unit_key();
    init.level = level;
    init.cell = cell;
    init.facing = facing;
    init.mode = mode;
    // The race decides about bosses, and the mode has no effect on them. A boss does not get the
    // enemy flag, so it misses the passive groups tied to that flag.
    if (init.race_record->flags & Info::race_boss)
        init.flags = unit_flags::boss;
    else
        init.flags = unit_flags::enemy | (mode == 1 ? unit_flags::extra_enemy : 0u);
    return init;
}

std::int32_t enemy_t::enemy_count(std::int32_t enemy_class) {
    return enemy_class == 0 || enemy_class == 1 ? enemy_counts()[static_cast<std::size_t>(enemy_class)] : 0;
}

void enemy_t::reset_enemy_counts() { enemy_counts() = {}; }

enemy_t::enemy_t(const std::shared_ptr<enemy_t>& owner, const enemy_init_t& init)
    : UpdateV2::node_t(owner),
      unit_t(owner, init),
      life_rate(init.life_rate),
      data_(pre_shared::make_shared<data_enemy_t>(init)) {
    register_unit();
    // The level is set before the two subscriptions below exist, so it does not set off their
    // resets.
    static_cast<void>(Data::set_level(growth_, init.level));
    if (init.flags & unit_flags::boss)
        group_ = 2;
    else if (init.flags & unit_flags::extra_enemy)
        group_ = 1;
    // The counter array has two places, so the class has to be 0 or 1 here.
    ++enemy_counts()[static_cast<std::size_t>(enemy_class())];
    // A new level resets the static passives too, while a new skill level just invalidates what is
    // computed.
    level_follow_[0] = growth_.level.subject.subscribe([this](const std::int32_t&) { refresh_passives(); }, {});
    level_follow_[1] = growth_.skill_level.subject.subscribe([this](const std::int32_t&) { invalidate_caches(); }, {});
    invalidate_caches();
    forget_ratio(race());
}

std::int32_t enemy_t::can_act() {
    // Tested before everything else, so an enemy that is not roused reports this even when it is
    // down or stopped.
    if (!roused) return reason::not_roused;
    return unit_t::can_act();
}

void enemy_t::collect_status_modifiers(std::array<float, 4>& rate, std::array<float, 4>& flat) {
    unit_t::collect_status_modifiers(rate, flat);
    // Added as a rate on the maximum life: 0.5 means half of the base on top.
    rate[0] += life_rate;
}

void enemy_t::collect_static_passives(std::vector<Data::static_passive_t>& out) {
    unit_t::collect_static_passives(out);
    Data::append_passives_of(out, group_every_enemy);
    if (flags() & unit_flags::enemy) {
        Data::append_passives_of(out, group_enemy);
        Data::append_passives_of(out, group_enemy_and_valet);
    }
    if (flags() & unit_flags::boss) Data::append_passives_of(out, group_boss);
}

std::int32_t enemy_t::can_use_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost,
                                    bool item_code) {
    if (const auto code = unit_t::can_use_skill(skill, cost, item_code)) return code;
    return cost.karuma > 0 || cost.item != 0 ? reason::no_skill : reason::allowed;
}

bool enemy_t::can_finish(const unit_t& other) const {
    const auto* human = dynamic_cast<const human_t*>(&other);
    if (!human || human->down_state() != 1) return false;
    // Both numbers are the fallen human's own turn counts. With the default of 1, a human that
    // fell on its turn 3 can be finished once its count is 4.
    return human->turn_count - human->fall_turn >= btConfig::get_int(config_finish_turns, 1);
}

const skill_list_t& enemy_t::usable_skills(bool flag) {
    // Both lists are built together from the same skills, and both go when the caches are dropped.
    if (!complete_skills_ || !filtered_skills_) {
        skill_list_t complete =
            Data::usable_skills(Data::mastery_skills(race(), efficacy_map()), growth_.skill_level.value, efficacy_map());
        skill_list_t filtered;
        for (const auto& entry : complete) {
            // Only the first row of a skill is looked at; an entry without rows stays in the list.
            if (entry.first != entry.last && (entry.first->cost_flags & cost_flag_complete_only)) continue;
            filtered.push_back(entry);
        }
        complete_skills_ = std::make_shared<const skill_list_t>(std::move(complete));
        filtered_skills_ = std::make_shared<const skill_list_t>(std::move(filtered));
    }
    // The last move of an enemy's turn is its last skill use.
    return !flag && !is_last_action() ? *filtered_skills_ : *complete_skills_;
}

void enemy_t::drop_skill_lists() {
    park(complete_skills_);
    park(filtered_skills_);
}

held_item_draw_t enemy_t::draw_held_item() {
    held_item_draw_t draw = unit_t::draw_held_item();
    if (draw.item != 0 || !drop_pending) return draw;
    // Held items go first; this rolls for the pending drop. The plain roll leaves out the
    // difficulty's bonus, and a failed one keeps the drop pending, so a later draw may try again.
    const auto dropped = drop_roll(race_info().element, group_, nullptr, true);
    if (dropped == 0) return draw;
    drop_pending = 0;
    draw.taken = true;
    draw.item = dropped;
    draw.source = held_item_draw_t::source_t::drop;
    return draw;
}

void enemy_t::return_held_item(const held_item_draw_t& draw) {
    // Giving a drop back makes it pending again instead of turning it into a held item, so the
    // next draw rolls anew.
    if (draw.item != 0 && draw.source == held_item_draw_t::source_t::drop)
        drop_pending = 1;
    else
        unit_t::return_held_item(draw);
}

// Rolls in two stages: first the group's chance for an even pick among fitting items, then, if
// that gives nothing, a weighted pick. Returns 0 for no item. When rate is given, it ends up
// holding the chance of the last stage rolled.
gameid::ITEM_ID enemy_t::drop_roll(std::int32_t element, std::int32_t group, double* rate, bool plain) {
    auto* system = current_world();
    if (!system || group < 0 || group > 2) return 0;
    const auto g = static_cast<std::size_t>(group);
    // A bonus of 50 percent gives 1.5, which turns a chance of 0.1 into 0.15.
    const double b = plain ? 1.0 : 1.0 + drop_bonus_percent(system->difficulty_record()) * 0.01;
    auto& engine = unit_engine(unit_engine_t::drops);
    const double p = b * system->drop_chances()[g];
    if (rate) *rate = p;
    if (bernoulli(p, engine)) {
        std::vector<gameid::ITEM_ID> candidates;
        for (const auto& record : Info::item_table()) {
            if ((drop_flags(record) & drop_first_stage) && (item_element(record) == 0 || item_element(record) == element))
                candidates.push_back(record.id);
        }
        // If the roll succeeds but no item fits the element, the second stage still gets its turn.
        if (!candidates.empty()) return candidates[engine.next() % candidates.size()];
    }
    // The weighted list of the group, built once per battle and kept in its
    // drop pools: lists 0 to 2 for the groups, 3 to 5 the same when plain.
    auto& pools = system->drop_pools();
    const std::size_t slot = g + (plain ? 3 : 0);
    auto& list = pools.lists[slot];
    // The marks are negative, one for each list: group 2 plain uses slot 5 and mark -6. The mark,
    // not an empty list, tells that a list was built, so one without items is not built again.
    const std::int32_t built_mark = -1 - static_cast<std::int32_t>(slot);
    if (!pools.map.contains(built_mark)) {
        const double factor = plain ? system->drop_factors_b()[g] : system->drop_factors_a()[g];
        list.entries.clear();
        list.total = 0.0;
        for (const auto& record : Info::item_table()) {
            if (!(drop_flags(record) & drop_second_stage)) continue;
            const double weight = static_cast<double>(item_weight(record)) * factor;
            // Written as a negation so that a weight that is not a number is left out too.
            if (!(weight > 0.0)) continue;
            list.entries.emplace_back(weight, record.id);
        }
        list.total = total_weight(list.entries);
        pools.map[built_mark] = 1;
    }
    // The weights are chances themselves: 0.02 and 0.03 add up to 0.05, and a bonus factor of 1.5
    // makes that 0.075.
    const double q = b * list.total;
    if (rate) *rate = q;
    if (list.entries.empty() || !bernoulli(q, engine)) return 0;
    // Picks with the total without the bonus, since the bonus changes whether something drops and
    // not which item.
    return weighted_pick(engine, list.entries, list.total);
}

void enemy_t::alert(bool attacked_flag, bool propagate, const char* tag) {
    attacked = attacked_flag ? 1 : 0;
    // Only a standing boss passes the alert on. It goes to the enemies that are not bosses, with
    // propagate off, so it ends after one step.
    if (!propagate || !(flags() & unit_flags::boss) || down_state() != 0) return;
    for (auto* other : list_enemy_units()) {
        if (other == this || (other->flags() & unit_flags::boss)) continue;
        other->alert(attacked_flag, false, tag);
    }
}

void enemy_t::rouse(std::uint8_t value, bool propagate, const char* reason) {
    roused = value;
    if (!propagate || !(flags() & unit_flags::boss)) return;
    for (auto* other : list_enemy_units()) {
        // Tested before each enemy, so a boss that is down, or goes down on the way, rouses no one
        // further. Its own mark is set regardless.
        if (down_state() != 0) break;
        if (other == this || (other->flags() & unit_flags::boss)) continue;
        other->rouse(value, false, reason);
    }
}

void enemy_t::on_suicide(bool drained) {
    // An enemy that leaves on its own may have its ratio remembered and gives up its loot; when
    // the whole container is drained, neither happens.
    if (!drained) {
        if (race_info().flags2 & race2_keeps_ratio) remember_ratio(race(), static_cast<float>(second_ratio()));
        if (auto* system = current_world(); system && !held_items().empty()) {
            // Every held copy goes to the battle's loot, and the list is then cleared so that the
            // same items cannot be handed over twice.
            for (const auto& [item, count] : held_items()) system->add_loot_item(item, count);
            held_items_mut().clear();
        }
    }
    // The base part comes last and takes the unit out of the registries.
    unit_t::on_suicide(drained);
}

// --- packs and passives
// ------------------------------------------------------------

unit_pack_t::unit_pack_t(const std::shared_ptr<unit_t>& u)
    : shared(u),
      id(u ? u->key() : 0),
      race(u ? u->race() : 0),
      unit(u.get()),
      player(dynamic_cast<player_t*>(u.get())),
      human(dynamic_cast<human_t*>(u.get())),
      valet(dynamic_cast<valet_t*>(u.get())),
      enemy(dynamic_cast<enemy_t*>(u.get())) {}

unit_pack_t::~unit_pack_t() = default;

// The record refers to its battle unit by key and keeps no pointer to it.
data_enemy_t::data_enemy_t(const std::shared_ptr<data_enemy_t>& owner, const init_t& init)
    : Data::base_unit_t(owner, init.race), unit_key(init.key) {}

data_enemy_t::~data_enemy_t() = default;

}  // namespace orvik::Logic
