#include "battle/logic/unit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "battle/system/system.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_passives.h"
#include "data/unit_status.h"
#include "files/bt_config.h"
#include "script/script_vars.h"

namespace orvik::Logic {

namespace {

constexpr std::uint32_t free_skill = Info::Active::flags::free_skill;
constexpr std::uint32_t flagged_skill = Info::Active::flags::target_filter_8;
constexpr std::uint32_t moving_skills = Info::Active::flags::moving | Info::Active::flags::moving_2;
// The skill that spends the whole turn at once.
constexpr gameid::SKILL_ID whole_turn_skill = 0x20F00001;
// Passives every flying unit gains.
constexpr std::int32_t flying_owner = 0x28020000;
// Tuning value of group 0: turns a fallen human lies before an enemy may
// step onto it.
constexpr std::int32_t config_finish_turns = 63;
constexpr auto status_modifier = static_cast<EFFICACY_ID>(3);

std::int32_t top_byte(std::int32_t id) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(id) >> 24) & 0xFF);
}

}  // namespace

gameid::UNIT_ID next_battle_unit_key() { return Battle::next_battle_unit_id(); }

// --- construction ------------------------------------------------------

unit_t::unit_t(const std::shared_ptr<unit_t>& owner, const init_t& init)
    : key_(init.key),
      race_(init.race),
      race_record_(init.race_record ? init.race_record : Info::get_raceinf(init.race)),
      flags_(init.flags),
      cell_(init.cell),
      facing_(init.facing),
      round_(init.round) {
    set_weak_this(owner);
}

namespace {
// TEMP until the units' ability lists land: the race stands for the one
// ability, as the race's passive rows are what the units hold so far.
std::vector<std::int32_t> registered_abilities(const unit_t& unit) { return {unit.race()}; }
}  // namespace

// The registries hold weak entries: a unit that goes without leaving them
// is dropped by the next read that meets it.
unit_t::~unit_t() = default;

void unit_t::register_unit() {
    const auto self = weak_from_this();
    if (self.expired()) return;
    registry::enter(this, self, ability_efficacy_rows(registered_abilities(*this)));
    registered_ = true;
}

// --- rule checks ----------------------------------------------------------

std::int32_t unit_t::check_act() {
    if (down_state_ == 2) return reason::out;
    if (down_state_ != 0) return reason::fallen;
    if (is_time_stopped()) return reason::time_stopped;
    return reason::allowed;
}

std::int32_t unit_t::check_move_skill(bool) { return reason::no_moving_skill; }

std::int32_t unit_t::check_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost, bool item_code) {
    if (!skill) return reason::no_skill;
    const bool limited = (skill->flags & free_skill) == 0;
    std::int32_t code = 0;
    if (skill->flags & flagged_skill) {
        code = check_flagged_skill(limited);
    } else if (skill->flags & moving_skills) {
        code = check_act();
        if (code == 0) code = check_move_skill(limited);
    } else {
        code = check_act();
        if (code == 0) code = check_common_skill(limited, static_cast<std::uint8_t>(top_byte(skill->id)), item_code);
    }
    if (code != 0) return code;
    if (cost.gauge > 0 && std::trunc(second_gauge()) < static_cast<float>(cost.gauge)) return reason::gauge_short;
    return reason::allowed;
}

std::int32_t unit_t::check_usable() {
    if (const auto code = check_act()) return code;
    if (has_efficacy(EFFICACY_ID::cannot_move)) return reason::cannot_move;
    if (turn_tallies().moves >= move_limit()) return reason::moves_used;
    return reason::allowed;
}

std::int32_t unit_t::check_common_skill(bool limited, std::uint8_t id_top_byte, bool item_code) {
    if (has_efficacy(EFFICACY_ID::no_common_skills)) return reason::no_skill;
    if (!limited) return reason::allowed;
    if (turn_tallies().actions >= action_limit())
        return item_code && id_top_byte == 18 ? reason::item_category_18 : reason::actions_used;
    return reason::allowed;
}

std::int32_t unit_t::check_flagged_skill(bool limited) {
    if (const auto code = check_act()) return code;
    if (has_efficacy(EFFICACY_ID::no_flagged_skills)) return reason::no_flagged_skills;
    if (limited && turn_tallies().actions >= action_limit()) return reason::actions_used;
    return reason::allowed;
}

bool unit_t::can_use_any_skill() {
    if (check_flagged_skill(true) == 0) return true;
    if (check_act() != 0 || has_efficacy(EFFICACY_ID::no_common_skills)) return false;
    return turn_tallies().actions < action_limit();
}

bool unit_t::has_anything_to_do() {
    if (check_usable() == 0 || check_flagged_skill(true) == 0) return true;
    const bool can_act = check_act() == 0;
    if (can_act && !has_efficacy(EFFICACY_ID::no_common_skills) && turn_tallies().actions < action_limit()) return true;
    return can_act && check_move_skill(true) == 0;
}

bool unit_t::is_last_action() { return can_use_any_skill() && turn_tallies().actions == action_limit() - 1; }

bool unit_t::is_time_stopped() {
    const auto* system = Battle::current_system();
    return system && system->has_live_locks() && !has_condition(time_stop_exempt);
}

std::int32_t unit_t::attack_amount(const Info::Active::activeinf_t& record) {
    const float current = second_gauge();
    std::int32_t fixed = 0;
    return Info::Active::resolve_amount(record, fixed, current, status()[1]);
}

// --- tallies and limits ---------------------------------------------------

turn_tallies_t& unit_t::turn_tallies() {
    if (!tallies_) tallies_ = std::make_unique<turn_tallies_t>();
    return *tallies_;
}

void unit_t::count_skill_use(const Info::Active::activeinf_t& record) {
    auto& t = turn_tallies();
    if (record.id == whole_turn_skill) {
        t.moves += move_limit();
        t.actions += action_limit() + 1;
        t.moved = 1;
    } else if (!(record.flags & free_skill)) {
        if (record.flags & flagged_skill)
            ++t.actions;
        else if (record.flags & moving_skills)
            t.moved = 1;
        else
            ++t.actions;
    }
    count_use(record.id);
}

// 1 plus the sum, kept inside 32 bits: a sum at the largest value does not
// wrap to a negative limit.
std::int32_t unit_t::base_action_limit() {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(1 + std::int64_t {efficacy_sum(EFFICACY_ID::action_limit)}, INT32_MAX));
}
std::int32_t unit_t::base_move_limit() {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(1 + std::int64_t {efficacy_sum(EFFICACY_ID::move_limit)}, INT32_MAX));
}

std::int32_t unit_t::read_limit(std::int32_t& cached, bool actions) {
    if (cached == limit_not_computed) cached = std::max(1, actions ? base_action_limit() : base_move_limit());
    return cached;
}

std::int32_t unit_t::action_limit() { return read_limit(action_limit_, true); }
std::int32_t unit_t::move_limit() { return read_limit(move_limit_, false); }

// --- passives ---------------------------------------------------------------

void unit_t::collect_static_passives(std::vector<Data::static_passive_t>& out) {
    Data::append_passives_of(out, race_);
    const std::int32_t element = race_record_->element;
    if (element >= 1 && element <= 5) Data::append_passives_of(out, Info::Passive::owners::element_base + element);
}

const Data::efficacy_map_t& unit_t::efficacy_map() {
    if (!passives_) {
        auto block = std::make_shared<Data::passive_block_t>();
        collect_static_passives(block->second);
        Data::build_efficacy_map(*block);
        add_condition_rows(conditions_, block->first);
        if (block->first.count(EFFICACY_ID::flies) != 0) {
            for (const auto& row : Info::Passive::find_by_owner(flying_owner)) block->first.emplace(row.efficacy, &row);
        }
        passives_ = std::move(block);
    }
    return passives_->first;
}

Data::passive_range_t unit_t::passives_of_efficacy(EFFICACY_ID efficacy) {
    return efficacy_map().equal_range(efficacy);
}

bool unit_t::has_efficacy(EFFICACY_ID efficacy) { return efficacy_map().count(efficacy) != 0; }

std::int32_t unit_t::efficacy_sum(EFFICACY_ID efficacy) {
    std::int64_t sum = 0;
    for (auto [it, end] = passives_of_efficacy(efficacy); it != end; ++it) {
        if (it->second) sum += it->second->a;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

void unit_t::invalidate_caches() {
    action_limit_ = limit_not_computed;
    move_limit_ = limit_not_computed;
    passives_.reset();
    status_.reset();
    walk_.reset();
    default_attack_.reset();
}

// --- status and gauges
// --------------------------------------------------------

const std::array<float, 4>& unit_t::status() {
    if (!status_) {
        const auto base = Data::parameters_at_level(*race_record_, parameter_bonus(), level(), Data::level_divisor());
        std::array<float, 4> rate {};
        std::array<float, 4> flat {};
        collect_status_modifiers(rate, flat);
        auto s = std::make_unique<std::array<float, 4>>();
        for (std::size_t i = 0; i < 4; ++i) (*s)[i] = base[i] * rate[i] + base[i] + flat[i];
        (*s)[0] = std::max((*s)[0], 1.0f);
        (*s)[1] = std::max((*s)[1], 0.0f);
        status_ = std::move(s);
    }
    return *status_;
}

const Data::walk_profile& unit_t::race_record() {
    if (!walk_) {
        const auto& passives = efficacy_map();
        Data::walk_sums_t sums;
        Data::sum_status_passives(passives, *race_record_, sums);
        walk_ = std::make_unique<Data::walk_profile>(Data::apply_status_passives(passives, *race_record_, sums));
    }
    return *walk_;
}

void unit_t::collect_status_modifiers(std::array<float, 4>& rate, std::array<float, 4>& flat) {
    for (auto [it, end] = passives_of_efficacy(status_modifier); it != end; ++it) {
        const auto* row = it->second;
        if (!row) continue;
        const int index = (row->a & 0xFF) - 1;
        if (index < 0 || index > 3) continue;
        rate[index] += static_cast<float>(row->value);
        flat[index] += static_cast<float>(row->value2);
    }
}

void unit_t::refresh_gauge(std::size_t index) {
    float& cur = index == 0 ? life_ : second_;
    const float max = status()[index];
    const float before = cur;
    if (cur == gauge_unset) {
        cur = max;
    } else if (cur >= 1.0f && last_max_[index] > 0.0f && max > last_max_[index]) {
        cur = std::max(cur / last_max_[index] * max, 1.0f);
    }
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

bool unit_t::is_low_life() {
    refresh_gauge(0);
    const float max = status()[0];
    return max != 0.0f && life_ / max <= 0.2f;
}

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
    if (state == down_state_) return;
    down_state_ = state;
    on_down_state_changed(state);
}

std::int32_t unit_t::side() const noexcept {
    if (flags_ & unit_flags::human) return 0;
    if (flags_ & unit_flags::boss) return 3;
    if (flags_ & unit_flags::extra_enemy) return 2;
    return 1;
}

std::int32_t unit_t::rate_class() const noexcept {
    if (flags_ & unit_flags::human) return 0;
    if (flags_ & (unit_flags::boss | unit_flags::extra_enemy)) return 2;
    return 1;
}

// --- skills
// -------------------------------------------------------------------------

const default_attack_t& unit_t::default_attack() {
    if (!default_attack_) {
        auto attack = std::make_unique<default_attack_t>();
        if (const auto* master = Info::find_masterinf(race_);
            master && master->default_rate > 0.0f && master->default_skill != 0) {
            const auto rows = Info::Active::find_activeinf(master->default_skill);
            if (!rows.empty()) {
                attack->skill.first = rows.data();
                attack->skill.last = rows.data() + rows.size();
                attack->skill.rate = 1.0;
                attack->skill.source = 1;
            }
        }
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

// --- place
// -------------------------------------------------------------------------

void unit_t::set_position(cell_t cell, std::int32_t facing) {
    facing_ = facing;
    if (cell == cell_) return;
    const cell_t from = cell_;
    cell_ = cell;
    if (registered_) registry::move(this, from, cell_, weak_from_this());
}

bool unit_t::can_share_cell(const unit_t&) const { return false; }

// --- player kinds
// ------------------------------------------------------------------

player_t::player_t(const std::shared_ptr<unit_t>& owner, const init_t& init, std::shared_ptr<Data::unit_t> persistent)
    : unit_t(owner, init), persistent_(std::move(persistent)) {}

std::int32_t player_t::check_move_skill(bool limited) {
    if (has_efficacy(EFFICACY_ID::no_moving_skills)) return reason::no_moving_skill;
    if (limited && turn_tallies().moved) return reason::already_moved;
    return reason::allowed;
}

std::int32_t player_t::level() const { return persistent_->level_state.level.value; }

Data::carry_on_items_t& player_t::carried() const { return persistent_->carried(); }

void player_t::collect_static_passives(std::vector<Data::static_passive_t>& out) {
    persistent_->collect_passives(out, race_info());
}

std::array<float, 4> player_t::parameter_bonus() const { return persistent_->parameters(); }

namespace {
// The persistent unit is required: a unit without one cannot be built.
template <typename P>
std::shared_ptr<Data::unit_t> required(const std::shared_ptr<P>& persistent) {
    if (!persistent) throw std::invalid_argument("battle unit without a persistent unit");
    return persistent;
}

init_t with_flags(const init_t& init, std::uint32_t flags) {
    init_t copy = init;
    copy.flags |= flags;
    return copy;
}
}  // namespace

human_t::human_t(const std::shared_ptr<human_t>& owner, const human_init_t& init)
    : player_t(owner, with_flags(init, unit_flags::human), required(init.persistent)), human_(init.persistent.get()) {
    register_unit();
}

std::int32_t human_t::check_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost, bool item_code) {
    if (const auto code = unit_t::check_skill(skill, cost, item_code)) return code;
    if (cost.karuma > 0 && GetScriptVar("Karuma") < cost.karuma) return reason::karuma_short;
    if (cost.item == 0) return reason::allowed;
    switch (top_byte(cost.item)) {
        case 0x12:
            return reason::item_category_18;
        case 0x13:
            return reason::item_category_19;
        case 0x11:
        case 0x14: {
            const auto& items = carried();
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
    if (state != 0 && Battle::current_system()) fall_turn = turn_count;
}

valet_t::valet_t(const std::shared_ptr<valet_t>& owner, const valet_init_t& init)
    : player_t(owner, with_flags(init, unit_flags::valet), required(init.persistent)),
      master(init.master),
      valet_(init.persistent.get()) {
    register_unit();
}

std::int32_t valet_t::check_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost, bool item_code) {
    if (const auto code = unit_t::check_skill(skill, cost, item_code)) return code;
    return cost.karuma > 0 ? reason::no_skill : reason::allowed;
}

// --- enemies
// -------------------------------------------------------------------------

enemy_init_t make_enemy_init(gameid::RACE_ID race, std::int32_t level, cell_t cell, std::int32_t facing,
                             std::int32_t mode, gameid::UNIT_ID key) {
    enemy_init_t init;
    init.race = race;
    init.race_record = Info::get_raceinf(race);
    init.key = key != 0 ? key : next_battle_unit_key();
    init.level = level;
    init.cell = cell;
    init.facing = facing;
    init.mode = mode;
    if (init.race_record->flags & Info::race_boss)
        init.flags = unit_flags::boss;
    else
        init.flags = unit_flags::enemy | (mode == 1 ? unit_flags::extra_enemy : 0u);
    return init;
}

enemy_t::enemy_t(const std::shared_ptr<enemy_t>& owner, const enemy_init_t& init)
    : unit_t(owner, init), life_rate(init.life_rate), data_(std::make_shared<data_enemy_t>(init.race, init.level)) {
    register_unit();
}

std::int32_t enemy_t::check_act() {
    if (!roused) return reason::not_roused;
    return unit_t::check_act();
}

void enemy_t::collect_status_modifiers(std::array<float, 4>& rate, std::array<float, 4>& flat) {
    unit_t::collect_status_modifiers(rate, flat);
    rate[0] += life_rate;
}

std::int32_t enemy_t::check_move_skill(bool) { return reason::no_moving_skill; }

std::int32_t enemy_t::check_skill(const Info::Active::activeinf_t* skill, const skill_cost_t& cost, bool item_code) {
    if (const auto code = unit_t::check_skill(skill, cost, item_code)) return code;
    return cost.karuma > 0 || cost.item != 0 ? reason::no_skill : reason::allowed;
}

bool enemy_t::can_share_cell(const unit_t& other) const {
    const auto* human = dynamic_cast<const human_t*>(&other);
    if (!human || human->down_state() != 1) return false;
    return human->turn_count - human->fall_turn >= btConfig::get_int(config_finish_turns, 1);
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

}  // namespace orvik::Logic
