/*
 * Builds humans and valets on their common base and answers their names, parameters, slot counts
 * and battle views. Construction runs from the base outward: the base sets the weak self pointer,
 * the common part follows its own levels, and the concrete type then follows its carried items.
 * Those subscriptions all lead to refresh, which drops the cached passives and then tells the
 * race's followers.
 */
#include "data/unit.h"

#include "data/battle_texts.h"
#include "data/stock_items.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"

namespace orvik::Data {

namespace {

constexpr double percent = 0.01;

// The carried-item maximum of a kind; a stored 0 still lets a unit carry one.
std::uint32_t carried_maximum(std::int32_t kind) {
    // The default 1 covers a missing value only, so a stored 0 needs the check below.
    const std::uint32_t stored =
        btConfig::get_uint(kind == human_kind ? config_human_carried_max : config_valet_carried_max, 1);
    return stored == 0 ? 1 : stored;
}

}  // namespace

// The tuning value is a percentage: 150 gives a scale of 1.5, and a missing value gives 0.
unit_for_battle_t::unit_for_battle_t() : battle_scale(btConfig::get_double(config_battle_scale, 0.0) * percent) {}

base_unit_t::base_unit_t(const std::shared_ptr<base_unit_t>& owner, gameid::RACE_ID race_id) : race(race_id) {
    // The factory sets the weak self pointer only for the type it makes, so
    // the unit takes it from the control block itself.
    set_weak_this(owner);
}

shared_wstring_t base_unit_t::name() const {
    const text_holder_t* text = Info::find_bt_text(race_name_text_group, race);
    return text ? text->wide() : shared_wstring_t {};
}

std::array<float, 4> base_unit_t::parameters() const { return {}; }

unit_t::unit_t(const std::shared_ptr<base_unit_t>& owner, gameid::RACE_ID race_id, std::int32_t unit_kind)
    : base_unit_t(owner, race_id), kind(unit_kind), carried_(std::make_unique<carry_on_items_t>(carried_maximum(unit_kind))) {
    // Owned by the control block: the unit stops following when it goes.
    const auto on_level = [this](const std::int32_t&) { refresh(); };
    (void)level_state.skill_level.subject.subscribe_for(owner, on_level, {});
    (void)level_state.level.subject.subscribe_for(owner, on_level, {});
}

// Defined here because destroying carried_ needs the complete carry_on_items_t, which the header
// only declares.
unit_t::~unit_t() = default;

// Relies on the weak self pointer set by the base constructor, so derived constructors may already
// call it.
void unit_t::follow_carried_items() {
    (void)carried_->subscribe_for(shared_from_this(), [this](const int&) { refresh(); }, {});
}

bool unit_t::has_carried_items() const { return !carried_->empty(); }

std::int64_t unit_t::order_value() const { return Info::get_raceinf(race)->order; }

bool unit_t::subscribe_for(std::shared_ptr<const void> owner, value_callback_t on_value,
                           completion_callback_t on_completed) {
    return race_subject.subscribe_for(std::move(owner), std::move(on_value), std::move(on_completed));
}

OBSERVABLE::token_t unit_t::subscribe(value_callback_t on_value, completion_callback_t on_completed) {
    return race_subject.subscribe(std::move(on_value), std::move(on_completed));
}

void unit_t::refresh() {
    if (passive_cache) {
        // Whoever still points into the old block keeps it until the bin is
        // emptied.
        defer_release(std::move(passive_cache));
        // Leaves the member empty whatever state the move left it in.
        passive_cache.reset();
    }
    // Comes last so that a follower asking for passives during the callback has them collected
    // anew.
    if (!race_subject.completed()) race_subject.notify(race);
}

// The qualifier is needed because the member's own name hides the free function.
std::int32_t unit_t::remain_exp() const { return Data::remain_exp(level_state); }

human_t::human_t(const std::shared_ptr<human_t>& owner, gameid::RACE_ID race_id)
    : unit_t(owner, race_id, human_kind) {
    follow_carried_items();
}

human_t::~human_t() = default;

human_for_battle_t& human_t::for_battle() {
    // The view reads the battle scale when made, so a later tuning change shows only after
    // release_battle_view.
    if (!battle_view) battle_view = std::make_unique<human_for_battle_t>();
    return *battle_view;
}

std::int32_t human_t::skill_slots() const { return btConfig::get_int(config_human_skill_slots, 0); }

std::int32_t human_t::own_passive() const {
    const Info::Master::masterinf_t* mastery = Info::find_masterinf(race);
    return mastery ? static_cast<std::int32_t>(mastery->own_passive) : 0;
}

void human_t::release_battle_view() { battle_view.reset(); }

valet_t::valet_t(const std::shared_ptr<valet_t>& owner, gameid::RACE_ID race_id)
    : unit_t(owner, race_id, valet_kind) {
    follow_carried_items();
}

valet_t::~valet_t() = default;

shared_wstring_t valet_t::name() const { return custom_name.empty() ? unit_t::name() : custom_name; }

std::array<float, 4> valet_t::parameters() const {
    std::array<float, 4> out {};
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Keys start at 1, so parameter 0 reads key 1; a missing weight makes its parameter 0.
        const float weight =
            btConfig::get_float(config_group_parameter_weights, static_cast<std::int32_t>(i) + 1, 0.0F);
        // The sum is widened to 64 bits because two large values could overflow 32. With 10
        // individual, 5 heredity and weight 2, the result is 30.
        out[i] = static_cast<float>(std::int64_t {individual_params[i]} + heredity_params[i]) * weight;
    }
    return out;
}

valet_for_battle_t& valet_t::for_battle() {
    if (!battle_view) battle_view = std::make_unique<valet_for_battle_t>();
    return *battle_view;
}

std::int32_t valet_t::skill_slots() const { return btConfig::get_int(config_valet_skill_slots, 0); }

// Ends references handed out by for_battle; the next call makes a view whose factors are 1 again.
void valet_t::release_battle_view() { battle_view.reset(); }

}  // namespace orvik::Data
