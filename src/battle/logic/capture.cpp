// The capture of enemies: by the capture efficacy (13) and by chance when a
// player-side unit defeats one. Either makes a persistent valet of the
// enemy's race with the enemy's gauges.
#include <cfloat>
#include <cstdint>

#include "battle/logic/active_computer.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/hit_tests.h"
#include "battle/logic/unit.h"
#include "data/battle_texts.h"
#include "data/enum_texts.h"
#include "data/party.h"
#include "data/skill_records.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"

namespace orvik::Logic {

namespace {

using view_t = ActiveOutput::unit_t;

// Tuning keys.
constexpr std::int32_t key_defeat_percent = 47;
constexpr std::int32_t key_defeat_actor_level = 48;
constexpr std::int32_t key_defeat_target_level = 49;
constexpr std::int32_t key_flat_percent = 50;
constexpr std::int32_t key_lost_life_percent = 51;
constexpr std::int32_t key_actor_level = 52;
constexpr std::int32_t key_target_level = 53;
constexpr std::int32_t key_valet_limit = 58;
// Key 58 is unsigned; its default sets no limit.
constexpr std::uint32_t no_valet_limit = 0xFFFFFFFFu;

// Battle texts of group 0, each a pattern of the element's icon tag and a
// name.
constexpr std::int32_t text_captured = 264;
constexpr std::int32_t text_escaped = 265;
constexpr std::int32_t text_not_capturable = 266;
constexpr std::int32_t text_no_room = 270;
constexpr std::int32_t group_names = 2;

// Capturable races: the bits above the low 20 are 0x008.
constexpr std::uint32_t capturable_race_group = 0x008;

// A valet captured on defeat keeps the smallest positive normal double of
// life, so that the valet choice sees it alive (above 0). Deliberate.
constexpr double captured_on_defeat_life = DBL_MIN;

bool gauges_changed(const active_computer_t& computer, const ActiveWork::unit_t& work) {
    const ActiveOutput::unit_t* view = &work.view();
    return computer.life_records.contains(view) || computer.second_records.contains(view);
}

bool capturable(const active_computer_t& computer, const ActiveWork::unit_t& work) {
    const Logic::unit_t& unit = *work.unit;
    if ((unit.enemy_flags() & 0x01) == 0 || unit.side_flags() != 0) return false;
    if ((static_cast<std::uint32_t>(unit.race()) >> 20) != capturable_race_group) return false;
    if (Info::find_raceinf(unit.race()) == nullptr) return false;
    return !gauges_changed(computer, work);
}

std::int32_t level_term(std::int32_t tuning_key, const Logic::unit_t& unit) {
    return std::max(1, btConfig::get_int(tuning_key, 0) + unit.level());
}

bool below_valet_limit() {
    const std::uint32_t limit = btConfig::get_uint(key_valet_limit, no_valet_limit);
    return static_cast<std::uint64_t>(Data::count_available_valets()) < static_cast<std::uint64_t>(limit);
}

// The name of a valet: its own, else its race's battle name.
shared_wstring_t valet_name(const Data::valet_t& valet) {
    if (!valet.custom_name.empty()) return valet.custom_name;
    const text_holder_t* text = Info::find_bt_text(group_names, static_cast<std::int32_t>(valet.race));
    return text ? text->wide() : shared_wstring_t();
}

// A message of the pattern with the race's element tag and the name; the
// name is an argument, never part of the pattern.
shared_wstring_t capture_message(std::int32_t text, gameid::RACE_ID race, const shared_wstring_t& name) {
    return Info::format_bt_text(text, Info::element_icon_tag(race).c_str(), name.c_str());
}

}  // namespace

std::int32_t active_computer_t::capture_chance(const activeinf_t& row, ActiveWork::unit_t& acting_record,
                                               ActiveWork::unit_t& target) {
    if (!capturable(*this, target)) return view_t::missed;
    Logic::unit_t& t = *target.unit;
    const double a = btConfig::get_double(key_flat_percent, 0.0) * 0.01;
    const double b = btConfig::get_double(key_lost_life_percent, 100.0) * 0.01;
    const double r = t.life_ratio();
    double c = 0.0;
    for (const Info::CONDITION_ID id : t.condition_keys())
        if (const Info::conditioninf_t* record = Info::find_conditioninf(id)) c += record->capture_percent * 0.01;
    const double n = level_term(key_actor_level, *acting_record.unit);
    const double d = level_term(key_target_level, t);
    const double p = ((1.0 - r) * b + a + c) * (n / d);
    if (!chance_test(chance_kind_t::capture, p)) return view_t::missed;
    return hit_of(row);
}

void active_computer_t::compute_capture(const activeinf_t& row, const work_list_t& targets, std::int32_t step_now) {
    // A forecast captures nobody: it settles no hit either, so that the
    // chance stays untouched.
    if (forecast_active()) return;
    ActiveWork::unit_t& a = row_user();
    for (ActiveWork::unit_t* target : targets) {
        if (target == nullptr) continue;
        ActiveWork::unit_t& t = *target;
        const std::int32_t hit = table_hit(*this, row, a, t, false);
        if (t.result == view_t::undecided) t.result = hit;
        const auto failure = [&] {
            const std::int32_t text = capturable(*this, t) ? text_escaped : text_not_capturable;
            make_rewards().items_list.push_back(capture_message(text, t.unit->race(), t.name));
        };
        if (hit <= 0) {
            failure();
            continue;
        }
        if (below_valet_limit()) {
            const std::shared_ptr<Data::valet_t> valet = make_captured_valet(t, true);
            if (!valet) {
                failure();
                continue;
            }
            if (t.capture_result == 0) {
                t.capture_result = -1;
                t.capture_key_value = valet->id();
                t.capture_flag_value = 0;
            }
            t.step = step_now;
            make_rewards().items_list.push_back(capture_message(text_captured, t.unit->race(), valet_name(*valet)));
            continue;
        }
        t.capture_result = -1;
        t.capture_key_value = 0;
        t.capture_flag_value = 1;
        t.step = step_now;
        active_rewards_t& rewards = make_rewards();
        rewards.items_list.push_back(capture_message(text_captured, t.unit->race(), t.name));
        rewards.items_list.push_back(Info::format_bt_text(text_no_room));
    }
}

void active_computer_t::capture_on_defeat(ActiveWork::unit_t& acting_record, ActiveWork::unit_t& target) {
    if (forecast_active() || !capturable(*this, target)) return;
    const double n = level_term(key_defeat_actor_level, *acting_record.unit);
    const double d = level_term(key_defeat_target_level, *target.unit);
    const double p = (n / d) * btConfig::get_double(key_defeat_percent, 100.0) * 0.01;
    if (!chance_test(chance_kind_t::capture_on_defeat, p)) return;
    if (below_valet_limit()) {
        const std::shared_ptr<Data::valet_t> valet = make_captured_valet(target, false);
        if (valet && valet->id() != 0 && target.capture_result == 0) {
            target.capture_result = 1;
            target.capture_key_value = valet->id();
            target.capture_flag_value = 0;
        }
    } else if (target.capture_result == 0) {
        target.capture_result = 1;
        target.capture_key_value = 0;
        target.capture_flag_value = 1;
    }
}

std::shared_ptr<Data::valet_t> active_computer_t::make_captured_valet(ActiveWork::unit_t& target, bool by_efficacy) {
    Logic::unit_t& t = *target.unit;
    // The valet's battle record keeps ratios of its maxima.
    double life = t.life_ratio();
    const double second = t.second_ratio();
    if (by_efficacy) {
        if (target.enemy != nullptr) target.enemy->captured = 1;
    } else if (!(life >= captured_on_defeat_life)) {
        life = captured_on_defeat_life;
    }
    std::shared_ptr<Data::valet_t> valet = Data::add_valet(t.race(), t.level());
    if (!valet) return nullptr;
    Data::valet_for_battle_t& record = valet->for_battle();
    record.factor_1 = life;
    record.factor_2 = second;
    if (Data::can_add_party(valet->id())) (void)Data::add_party(valet->id());
    return valet;
}

}  // namespace orvik::Logic
