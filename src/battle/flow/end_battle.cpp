/*
 * Runs the end of a battle as a series of one-time steps. on_start enters run_steps, which does
 * the next pending step; a step that needs time or another state pushes it and returns, and the
 * resumed on_start picks up after the steps already taken. Rewards are settled first and kept in
 * members, then the outcome is written to the script variable, and later those members are turned
 * into message pages. Pages, new valets and the closing viewers follow, and the state leaves last.
 * Small helpers above the state supply texts, sort keys, rounding and the replaceable voice
 * output.
 */
#include "battle/flow/end_battle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "app/sound_front.h"
#include "battle/flow/auto_skills.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/state_factory.h"
#include "battle/hud/drop_item_viewer.h"
#include "battle/hud/karma_viewers.h"
#include "battle/hud/result_viewers.h"
#include "battle/hud/viewer_base.h"
#include "battle/logic/active_output.h"
#include "battle/logic/karuma.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/effect_playback.h"
#include "data/battle_texts.h"
#include "data/enum_texts.h"
#include "data/money_and_difficulty.h"
#include "data/party.h"
#include "data/skill_records.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/log_stream.h"
#include "olib/rounding.h"
#include "platform/format.h"
#include "script/script_vars.h"
#include "ui/help_records.h"
#include "ui/observables.h"

namespace orvik::Battle {

namespace {

constexpr const char* source_path = "battle\\btBattle";
// The checks of this state have no line of the source of their own.
constexpr int line_own_check = 0;

constexpr char result_variable[] = "Result";
constexpr char assailant_variable[] = "BtlAssailant";
constexpr char victim_variable[] = "BtlVictim";

constexpr std::int32_t defeat_voice_kind = 9;
constexpr std::int32_t victory_voice_kind = 3;
// An outcome of -5 plays no defeat voice, and the valets' closing action needs an outcome above
// it.
constexpr std::int32_t outcome_excluded = -5;

constexpr std::int32_t message_group = 0;
constexpr std::int32_t name_group = 2;
// The experience lines' sounds: with the level-up effect, and without.
constexpr std::int32_t sound_level_up = 9;
constexpr std::int32_t sound_plain = 1;
constexpr std::int32_t sound_special = 0;
// The races' flag that asks for the actor's model before a human may take
// rewards.
constexpr std::uint8_t race_actor_flag = 0x02;
// A hot-info value's last field: nothing, and a new valet.
constexpr UI::HOT_KIND hot_kind_grant_start = static_cast<UI::HOT_KIND>(0);
constexpr UI::HOT_KIND hot_kind_new_valet = static_cast<UI::HOT_KIND>(6);
constexpr Info::Passive::EFFICACY_ID efficacy_karuma = static_cast<Info::Passive::EFFICACY_ID>(69);
constexpr std::uint32_t karuma_passive_announced = 0x01;
// The special page's pop-up pictures.
constexpr std::int32_t special_picture_a = 207;
constexpr std::int32_t special_picture_b = 208;

void warn(std::string_view text) { LOG::write_line(source_path, line_own_check, LOG::level_t::warning, text); }

// The sound front's voices.
class sound_closing_voices_t final : public closing_voices_i {
public:
    void play_defeat_voice(std::uint32_t victim) override {
        (void)sound::play_voice_file(victim, 0u, static_cast<std::uint32_t>(defeat_voice_kind), 1.0f, 0.0f);
    }
    void play_victory_voice(Logic::voice_requests_t& candidates) override {
        Logic::unit_t::play_queued_voices(candidates);
    }
};

// Handing out a reference to the static pointer lets install_closing_voices replace the object in
// place. The default is built on the first call, so a use before any install still finds voices.
std::shared_ptr<closing_voices_i>& installed_voices() {
    static std::shared_ptr<closing_voices_i> voices = std::make_shared<sound_closing_voices_t>();
    return voices;
}

// --- texts

shared_wstring_t end_battle_text_of(std::int32_t group, std::int32_t id) {
    const text_holder_t* text = Info::find_bt_text(group, id);
    return text ? text->wide() : shared_wstring_t{};
}

// Battle text id of group 0 formatted with the values; a missing entry is
// the empty text. A pattern that does not fit its values shows what it
// formatted up to the fault.
template <typename... A>
UI::message_line_t message_line(std::int32_t id, std::uint8_t flag, const A&... values) {
    const shared_wstring_t pattern = end_battle_text_of(message_group, id);
    if (pattern.empty()) return {shared_wstring_t{}, flag};
    // The array has one spare element, so it is never empty even for a text without values. The
    // span passed on leaves the spare out: with three values the array holds four and the
    // formatter sees three.
    const std::array<platform::fmt_arg_t, sizeof...(A) + 1> args{platform::fmt_arg_t(values)..., platform::fmt_arg_t(0)};
    std::u16string out;
    (void)platform::vformat_append(out, pattern.view(), std::span<const platform::fmt_arg_t>(args.data(), sizeof...(A)));
    return {shared_wstring_t(std::u16string_view(out)), flag};
}

UI::message_line_t empty_line() { return {shared_wstring_t{}, 0}; }

// The name of a persistent unit: its own record's, else the race's battle
// text, else empty.
shared_wstring_t end_battle_unit_name(gameid::UNIT_ID key, gameid::RACE_ID race) {
    if (const std::shared_ptr<Data::unit_t> unit = Data::find_unit(key)) {
        shared_wstring_t name = unit->name();
        if (!name.empty()) return name;
    }
    return end_battle_text_of(name_group, race);
}

// The record's display order; records without one sort after every other.
std::int64_t race_order(gameid::RACE_ID race) {
    // The result is wider than the record's 32-bit order, so the value for a missing record stays
    // above even the largest order a record can hold.
    const Info::raceinf_t* record = Info::find_raceinf(race);
    if (!record) return std::numeric_limits<std::int64_t>::max();
    const std::int32_t order = record->order;
    return order;
}
std::int64_t item_order(gameid::ITEM_ID item) {
    const Info::iteminf_t* record = Info::find_iteminf(item);
    if (!record) return std::numeric_limits<std::int64_t>::max();
    const std::int16_t number = record->number;
    return number;
}

// The tuning table's step factor for a level difference: its group-1 step
// in percent, 100 without one.
double level_factor(std::int32_t difference) {
    // The difference is the stage's level minus the unit's, so it is negative for a unit above the
    // stage. An entry of 120 gives 1.2; an entry of any type other than the three numeric ones
    // leaves 100, which gives 1.0.
    const btConfig::entry_t& entry = btConfig::find_floor(difference);
    double percent = 100.0;
    switch (entry.type) {
    case btConfig::entry_t::signed_int: percent = static_cast<double>(entry.i); break;
    case btConfig::entry_t::unsigned_int: percent = static_cast<double>(entry.u); break;
    case btConfig::entry_t::real: percent = entry.d; break;
    default: break;
    }
    return 0.01 * percent;
}

// Turns a computed reward into a count. The negated test sends NaN to 0 along with zero and
// negative values. A positive value never vanishes by rounding: 0.2 rounds to 0 and is raised to
// 1. The upper limit is checked before the cast because converting a double outside the range of
// int32 is undefined.
std::int32_t whole_amount(double value) {
    if (!(value > 0.0)) return 0;
    const double rounded = round_half_even_double(value);
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(rounded));
}

// A human takes rewards once its mark says so; a human not tested yet is
// tested now: one whose race asks for its actor's model and whose model is
// missing is marked unavailable and leaves the party.
bool human_takes_rewards(Data::human_t& human) {
    // availability caches the answer: 0 is untested, 1 may take rewards, -1 may not. The mark is
    // set to 1 first and only turned to -1 when the model is missing, so the lookup and the party
    // removal happen at most once per human while the mark stands.
    if (human.availability == 0) {
        human.availability = 1;
        const Info::raceinf_t* record = Info::find_raceinf(human.race);
        const std::uint8_t flags = record ? record->flags : 0;
        if ((flags & race_actor_flag) != 0) {
            const Info::actorinf_t* actor = Info::find_actorinf(human.race);
            if (!actor || !Info::actor_model_exists(*actor)) {
                human.availability = -1;
                (void)Data::del_party(human.id());
            }
        }
    }
    return human.availability > 0;
}

}  // namespace

// ------------------------------------------------------------ services

closing_voices_i& closing_voices() { return *installed_voices(); }

// Passing null brings the default sound voices back, so the installed pointer is never empty and
// closing_voices can dereference it unchecked. The replaced object may be destroyed here, so a
// reference obtained earlier from closing_voices must not be used after this call.
void install_closing_voices(std::shared_ptr<closing_voices_i> voices) {
    installed_voices() = voices ? std::move(voices) : std::make_shared<sound_closing_voices_t>();
}

// Gathers the summaries of outputs that will be shown together into the first one. Outputs without
// a summary are passed over. With spans 2 to 5 and 1 to 8, the first becomes 1 to 8 and the second
// is left without entries at 8 to 8. When two summaries hold the same key, the later one's entry
// replaces the earlier one.
void merge_effect_summaries(const std::vector<std::shared_ptr<Logic::active_output_t>>& outputs) {
    std::vector<Logic::effect_summary_t*> summaries;
    for (const auto& output : outputs)
        if (output && output->effect_summary) summaries.push_back(output->effect_summary.get());
    if (summaries.empty()) return;
    Logic::effect_summary_t& first = *summaries.front();
    for (const Logic::effect_summary_t* s : summaries) {
        first.start = std::min(first.start, s->start);
        first.end = std::max(first.end, s->end);
    }
    // This runs after the loop above has finished, because the emptied summaries are placed at the
    // final common end, which is known only once every span has been seen.
    for (std::size_t i = 1; i < summaries.size(); ++i) {
        Logic::effect_summary_t& other = *summaries[i];
        for (auto& [key, entry] : other.entries) first.entries[key] = std::move(entry);
        other.entries.clear();
        other.start = first.end;
        other.end = first.end;
    }
}

std::int32_t experience_of_gain(double gain) { return whole_amount(gain); }

// ------------------------------------------------------------ the state

end_battle_state_t::end_battle_state_t(const std::shared_ptr<end_battle_state_t>& self,
                                       std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UI::base_ui_state_t(self, context, argument), context_(std::move(context)) {
    advance_holding_lists();
    flow_shared.reset();
}

end_battle_state_t::~end_battle_state_t() = default;

void end_battle_state_t::on_start(bool resumed, const Any::any_t& argument) {
    system_t* const system = current_system();
    // Without a battle system none of the steps can run, so the state only leaves. Taking
    // step_close keeps a second call from requesting the change again.
    if (!system) {
        if (steps_.take(step_close)) change_state(UI::event_leave, Any::any_t());
        return;
    }
    // A resumed call comes back from a pushed wait, message or action. The viewer and the corner
    // image are set up on the first entry only and stay held by the state through the later ones.
    if (!resumed) {
        hud_viewer_ = UI::hud_viewer();
        system->set_turn_order_viewer(false);
        // The corner image fades while the battle ends.
        keep_until_exit(UI::hide_corner_image());
    }
    (void)run_steps(*system, UI::param_input_device(argument));
}

// Called twice in a pass of run_steps: before the waits for a defeat, and after them for a
// victory. The two share step_voice, so at most one voice is played. The step is dropped only when
// the outcome fits the call; otherwise it stays pending, which is how a victory passes the first
// call untouched.
void end_battle_state_t::run_voices(system_t& system, bool victory_step) {
    if (!steps_.pending(step_voice)) return;
    const std::int32_t outcome = system.outcome();
    if (!victory_step && outcome <= -2 && outcome != outcome_excluded) {
        steps_.drop(step_voice);
        const std::int32_t assailant = GetScriptVar(assailant_variable);
        const std::int32_t victim = GetScriptVar(victim_variable);
        // The victim's voice needs both script variables to be set. If either is 0 nothing is
        // played, and the step is used up all the same.
        if (assailant != 0 && victim != 0) closing_voices().play_defeat_voice(static_cast<std::uint32_t>(victim));
    } else if (victory_step && outcome >= 1) {
        steps_.drop(step_voice);
        Logic::voice_requests_t candidates;
        for (Logic::player_t* player : Logic::list_player_units())
            (void)player->queue_voice(candidates, victory_voice_kind);
        closing_voices().play_victory_voice(candidates);
    }
}

// Returns true when it has handed control on, by a push or by the change of state, and false when
// nothing was left to do. The order of the blocks is the order of the ending. A step is taken
// before its other conditions are tested, so one whose conditions fail is skipped for good instead
// of being tried again on the next resume.
bool end_battle_state_t::run_steps(system_t& system, input_info::device device) {
    run_voices(system, false);
    // The first pass must not start with a wait. Both wait steps are armed again further down,
    // after a closing action; since they are tested up here, the wait then comes before any later
    // step.
    if (steps_.take(step_first_call)) {
        steps_.drop(step_wait_long);
        steps_.drop(step_wait_short);
    }
    if (steps_.take(step_wait_long)) {
        steps_.drop(step_wait_short);
        push_wait(*this, device, long_wait_seconds, false);
        return true;
    }
    if (steps_.take(step_wait_short)) {
        push_wait(*this, device, short_wait_seconds, false);
        return true;
    }
    run_voices(system, true);
    // Rewards are put into the party's data before the outcome is written and the scenario call is
    // pushed, so a script run by that call already finds the new experience and money. The pages
    // only report them afterwards.
    if (steps_.take(step_rewards)) settle_rewards(system);
    if (steps_.take(step_enemy_action) && system.outcome() >= 1 &&
        play_closing_action(closing_skill::enemies, false, device)) {
        steps_.arm(step_wait_short);
        return true;
    }
    // Only tested here, not taken: while live holds remain, the step must stay pending so that
    // each resume comes back to this check. write_result drops it. Outcomes below -1 do not enter
    // this block and have their result written near the end, at step_defeat_result.
    if (steps_.pending(step_result) && system.outcome() >= -1) {
        if (holds_keep_waiting(system)) {
            push_wait(*this, device, hold_check_seconds, false);
            return true;
        }
        if (steps_.take(step_result_wait)) {
            push_wait(*this, device, short_wait_seconds, false);
            return true;
        }
        write_result(system, device);
        return true;
    }
    // On outcomes of -1 and above this is reached only after write_result has dropped step_result,
    // so the valets act after the scenario call and the enemies before it.
    if (steps_.take(step_valet_action) && system.outcome() > outcome_excluded &&
        play_closing_action(closing_skill::valets, true, device)) {
        steps_.arm(step_wait_long);
        return true;
    }
    if (steps_.take(step_pages)) build_pages(system);
    // Comes after build_pages, which puts the karma variable back to its old value. The viewer
    // therefore opens with the amount from before the gain, and the page's callback can raise it
    // later.
    if (steps_.take(step_viewers)) {
        turn_no_token_ = UI::TURN_NO_VIEWER::show_turn_number(system.round_count());
        karma_token_ = UI::KARMA_VIEWER::update_karma(GetScriptVar(karuma_variable));
        if (!result_written_ && batches_.empty()) {
            push_wait(*this, device, short_wait_seconds);
            return true;
        }
    }
    if (steps_.take(step_grants) && system.outcome() >= 1 && system.special_mode() == 0 && system.repeat_play() == 0)
        grant_valets(system);
    // Pages of rewards and of new valets leave through the same queue, valets last. Showing any
    // page drops the closing wait.
    if (!batches_.empty()) {
        steps_.drop(step_last_wait);
        return push_messages(*this, device, batches_);
    }
    // Past this point no page is queued. Together with the drop above, the last wait survives only
    // for an outcome of -1 that had no pages. Releasing help_ here keeps the help of the valet
    // grants alive for as long as their pages are shown.
    if (steps_.take(step_queue_empty)) {
        if (system.outcome() != -1) steps_.drop(step_last_wait);
        help_.reset();
    }
    // Writes the result for outcomes below -1, which the earlier block passes over.
    // result_written_ keeps the scenario call from being pushed a second time for the others.
    if (steps_.take(step_defeat_result) && !result_written_) {
        write_result(system, device);
        return true;
    }
    if (steps_.take(step_last_wait)) {
        push_wait(*this, device, last_wait_seconds);
        return true;
    }
    if (steps_.take(step_close)) {
        karma_token_.reset();
        turn_no_token_.reset();
        change_state(UI::event_leave, Any::any_t());
        return true;
    }
    return false;
}

// Limits how long live holds can delay the result. The counter is not reset, so the limit covers
// the whole life of the state. The check that reaches the limit still asks for one more wait: with
// a limit of 6, the sixth call warns and waits, and the seventh lets the battle end go on.
bool end_battle_state_t::holds_keep_waiting(system_t& system) {
    if (!system.has_live_holds() || hold_checks_ >= hold_limit_checks) return false;
    ++hold_checks_;
    if (hold_checks_ == hold_warning_checks) {
        warn("Live holds have kept the battle's end from writing \"Result\" for 10 seconds.");
    } else if (hold_checks_ == hold_limit_checks) {
        warn("Live holds kept the battle's end waiting for 60 seconds; it goes on without them.");
    }
    return true;
}

void end_battle_state_t::write_result(system_t& system, input_info::device device) {
    steps_.drop(step_result);
    steps_.drop(step_result_wait);
    result_written_ = true;
    SetScriptVar(result_variable, system.outcome());
    push_scenario_call(*this, device);
}

// Returns false when there is nothing to play, and run_steps then goes on without arming a wait.
// Enemies go through run_skill_for_units. Valets' actions are computed one by one, but pushed
// together, and two or more have their effect summaries merged first so that they share one time
// span.
bool end_battle_state_t::play_closing_action(gameid::SKILL_ID skill, bool valets, input_info::device device) {
    if (!valets) {
        std::vector<Logic::unit_t*> enemies;
        for (Logic::enemy_t* enemy : Logic::list_enemy_units()) enemies.push_back(enemy);
        return run_skill_for_units(*this, skill, enemies, nullptr, device);
    }
    std::vector<std::shared_ptr<Logic::active_output_t>> outputs;
    for (Logic::valet_t* valet : Logic::list_valet_units()) {
        if (auto output = auto_action_logic().compute_auto_action(*valet, skill)) outputs.push_back(std::move(output));
    }
    if (outputs.empty()) return false;
    if (outputs.size() >= 2) merge_effect_summaries(outputs);
    push_active_outputs(*this, device, std::move(outputs));
    return true;
}

// ------------------------------------------------------------ rewards

void end_battle_state_t::settle_rewards(system_t& system) {
    const std::int32_t outcome = system.outcome();
    if (outcome >= 1) {
        give_experience(system);
        give_money(system);
        count_karuma();
    }
    // Dropped items are taken for outcomes of 0 and -1 too, which earn no experience, money or
    // karma. They are kept in dropped_ because the pages are built only after the scenario call.
    if (outcome >= -1) dropped_ = system.take_dropped_items();
}

void end_battle_state_t::give_experience(system_t& system) {
    if (Data::humans_dirty()) Data::refresh_humans();
    std::vector<Data::unit_t*> units;
    // Every human of the table that may take rewards is included, in the party or not, while
    // valets count only as party members.
    for (const auto& [key, human] : Data::human_table())
        if (human && human_takes_rewards(*human)) units.push_back(human.get());
    for (const auto& [key, valet] : Data::valet_table())
        if (valet && Data::is_in_party(valet->id())) units.push_back(valet.get());

    const std::int32_t stage_level = system.stage_level();
    const rates_3_t& rates = system.reward_rates();
    const double factor = rates[0];
    const double cap = rates[1];
    for (Data::unit_t* unit : units) {
        const double rate = unit->for_battle().battle_scale;
        const std::int32_t level = unit->level_state.level.value;
        const double step = level == stage_level ? 1.0 : level_factor(stage_level - level);
        // The unit's rate is cut to the cap before the factors are applied, so the gain itself can
        // exceed the cap. With rate 40, cap 30, factor 2 and step 1.2 the gain is 30 * 2 * 1.2 =
        // 72. With 0.0 as the first argument, std::max also turns a NaN into 0.
        const double gain = std::max(0.0, std::min(rate, cap) * factor * step);
        const std::int32_t experience = experience_of_gain(gain);
        if (experience <= 0) continue;
        // The level is recorded around add_experience, which may change it; level was read before
        // the call and must not be replaced by a fresh read here. Units that gain nothing get no
        // entry and so no line on the pages.
        unit_result_t& result = unit_results_[unit->id()];
        result.race = unit->race;
        result.experience = experience;
        result.level_before = level;
        result.change = Data::add_experience(*unit, experience);
        result.level_after = unit->level_state.level.value;
    }
}

void end_battle_state_t::give_money(system_t& system) {
    const std::int16_t value = system.level_record().reward;
    const std::int32_t amount = whole_amount(static_cast<double>(value) * system.reward_rates()[2]);
    if (amount <= 0) return;
    // The page shows what the party's money really grew by: at the cap that
    // is less than the amount, or nothing.
    money_gained_ = Data::add_money(amount);
}

// Each matching row adds to the gain, but only rows with the announced flag add their owner to the
// display. Two rows worth 5 and 3, with only the first flagged, give a gain of 8 and one displayed
// value. Humans without a flagged row get no display entry.
void end_battle_state_t::count_karuma() {
    for (Logic::human_t* human : Logic::list_human_units()) {
        karuma_display_t display;
        display.view = human->view;
        for (auto [it, end] = human->efficacy_rows(efficacy_karuma); it != end; ++it) {
            const Info::Passive::passiveinf_t* row = it->second;
            if (!row) continue;
            const std::int32_t value = row->a;
            karuma_gain_ += value;
            const std::uint32_t flags = row->flags;
            if ((flags & karuma_passive_announced) != 0) display.values.push_back(row->owner);
        }
        if (!display.values.empty()) karuma_displays_.push_back(std::move(display));
    }
}

// ------------------------------------------------------------ pages

void end_battle_state_t::build_pages(system_t& system) {
    std::vector<message_request_t> requests;
    // Called at the end of each section, so the pages appear in the order of the code: experience,
    // money, karma, loot, drops, special drop.
    const auto queue = [&] { queue_message_batches(requests, batches_, context_); };

    // Experience, by the race's display order.
    std::vector<std::pair<gameid::UNIT_ID, const unit_result_t*>> gained;
    for (const auto& [key, result] : unit_results_)
        if (result.experience > 0) gained.emplace_back(key, &result);
    // Units of equal display order are sorted by their id. Ids are unique here, so the order is
    // fixed although std::sort does not keep equal elements in place.
    std::sort(gained.begin(), gained.end(), [](const auto& a, const auto& b) {
        const std::int64_t oa = race_order(a.second->race), ob = race_order(b.second->race);
        return oa != ob ? oa < ob : a.first < b.first;
    });
    for (const auto& [key, result] : gained) {
        const shared_wstring_t icon = Info::element_icon_tag(result->race);
        const shared_wstring_t name = end_battle_unit_name(key, result->race);
        std::vector<UI::message_line_t> lines{
            message_line(result_text::experience, 0, icon.view(), name.view(), result->experience)};
        std::function<void()> callback;
        if (result->change.level > 0) {
            lines.push_back(message_line(result_text::levels, 1, result->level_before, result->level_after));
            const Logic::unit_t* unit = Logic::find_unit_by_any_key(static_cast<std::int32_t>(key));
            // The callback runs later, when the page is shown, so it holds the view weakly and
            // does nothing if the view is gone. A unit that levelled up but has no view in the
            // battle keeps its level line, without the effect and with the plain sound.
            if (const std::shared_ptr<View::unit_t> view = unit ? unit->view.lock() : nullptr) {
                callback = [weak = std::weak_ptr<View::unit_t>(view)] {
                    if (const std::shared_ptr<View::unit_t> shown = weak.lock())
                        (void)play_effect(static_cast<Info::Motion::EFFECT_ID>(level_up_effect),
                                          View::make_effect_target(*shown), std::nan(""));
                };
            }
        }
        // Chosen before the callback is moved into the request, since a moved-from function can no
        // longer be tested reliably.
        const std::int32_t sound = callback ? sound_level_up : sound_plain;
        requests.emplace_back(std::move(lines), sound, std::move(callback));
    }
    queue();

    if (money_gained_ > 0) {
        requests.emplace_back(message_line(result_text::money, 0, money_gained_), sound_plain, nullptr);
        queue();
    }

    if (karuma_gain_ > 0) {
        // The change is measured without keeping it; the page's callback
        // adds it when the page has been shown.
        const std::int32_t cap = btConfig::get_int(config_karuma_limit, default_karuma_limit);
        const std::int32_t before = GetScriptVar(karuma_variable);
        const std::int32_t change = add_karuma(karuma_gain_, cap);
        // Written back as it was: set_karuma would cut a value above the cap.
        SetScriptVar(karuma_variable, before);
        // The text shows the full karuma_gain_, while the callback gets the measured change, which
        // can differ from it at the cap.
        requests.push_back(make_karuma_message(message_line(result_text::karuma, 0, karuma_gain_), sound_plain,
                                               change, karuma_displays_));
        queue();
    }

    if (system.outcome() >= 1) {
        item_tally_t loot = system.take_loot_items();
        // The map puts the loot in order of item id. Unlike karma, the items enter the stock now,
        // while the pages are being built, and not when they are shown.
        std::map<gameid::ITEM_ID, std::int32_t> ordered(loot.begin(), loot.end());
        Data::stock_items_t& stock = Data::stock();
        for (const auto& [item, count] : ordered) {
            std::int32_t pushed = 0;
            // Items are pushed one at a time so that the line reports what the stock really took:
            // of 5 items with room for 3, the page says 3. If none fit, the item gets no line.
            for (std::int32_t i = 0; i < count; ++i)
                if (stock.can_push(item) && stock.push(item)) ++pushed;
            if (pushed == 0) continue;
            const shared_wstring_t icon = Info::item_icon_tag(item);
            const shared_wstring_t name = end_battle_text_of(name_group, item);
            requests.emplace_back(message_line(pushed == 1 ? result_text::loot_one : result_text::loot_more, 0,
                                               icon.view(), name.view(), pushed),
                                  sound_plain, nullptr);
        }
        queue();
    }

    bool special_a = false;
    bool special_b = false;
    std::vector<std::pair<gameid::ITEM_ID, std::int32_t>> drops;
    // The two special items only set a flag and get no line among the drops, whatever their count.
    // Other items need a count and a name. This method reports drops without pushing them into the
    // stock.
    for (const auto& [item, count] : dropped_) {
        if (item == special_drop_a) {
            special_a = true;
        } else if (item == special_drop_b) {
            special_b = true;
        } else if (count != 0 && !end_battle_text_of(name_group, item).empty()) {
            drops.emplace_back(item, count);
        }
    }
    std::sort(drops.begin(), drops.end(), [](const auto& a, const auto& b) {
        const std::int64_t oa = item_order(a.first), ob = item_order(b.first);
        return oa != ob ? oa < ob : a.first < b.first;
    });
    for (const auto& [item, count] : drops) {
        const shared_wstring_t icon = Info::item_icon_tag(item);
        const shared_wstring_t name = end_battle_text_of(name_group, item);
        requests.emplace_back(message_line(count == 1 ? result_text::drop_one : result_text::drop_more, 0,
                                           icon.view(), name.view(), count),
                              sound_plain, nullptr);
    }
    queue();

    if (special_a || special_b) {
        // Both special drops share one page, and the first one's picture wins if both fell. A
        // stage without this text entry gets no special page.
        if (const text_holder_t* entry = Info::find_bt_text_entry(name_group, system.stage_id(), 1)) {
            const shared_wstring_t stage_text = entry->wide();
            std::vector<UI::message_line_t> lines{message_line(result_text::special, 0, stage_text.view()),
                                                  message_line(result_text::special_after, 0)};
            const std::int32_t picture = special_a ? special_picture_a : special_picture_b;
            requests.emplace_back(std::move(lines), sound_special,
                                  [picture] { (void)UI::DROP_ITEM_VIEWER::show_popup_image(picture); });
            queue();
        }
    }
}

// ------------------------------------------------------------ new valets

void end_battle_state_t::grant_valets(system_t& system) {
    // A race for which add_valet returns nothing is passed over. A valet that could not join the
    // party is still announced, with a blank line and two more lines saying it was left out.
    for (const gameid::RACE_ID race : system.stage_grant_list()) {
        const std::shared_ptr<Data::valet_t> valet = Data::add_valet(race, system.stage_level());
        if (!valet) continue;
        const bool joined = Data::add_party(valet->id());
        const shared_wstring_t icon = Info::element_icon_tag(valet->race);
        shared_wstring_t name = valet->name();
        if (name.empty()) name = end_battle_text_of(name_group, valet->race);
        std::vector<UI::message_line_t> lines{message_line(result_text::new_valet, 0, icon.view(), name.view())};
        if (!joined) {
            lines.push_back(empty_line());
            lines.push_back(message_line(result_text::valet_left_out, 0));
            lines.push_back(message_line(result_text::valet_left_out_2, 0));
        }
        // Done once, for the first valet actually added, so a list that yields none neither opens
        // the help nor publishes the start.
        if (!help_) {
            help_ = UI::make_help_for_id(grant_help_id);
            UI::observables_t* const values = observables();
            if (values && values->is_enabled()) values->publish(UI::hot_inf_t(hot_kind_grant_start));
        }
        const Data::VALET_ID id = valet->valet_id;
        // The callback captures the id by value and the bridge weakly, so it needs neither this
        // state nor the valet object when it runs. A skipped page publishes nothing.
        batches_.emplace_back(std::move(lines), [bridge = context_, id](bool skipped) {
            if (skipped) return;
            const std::shared_ptr<UI::bridge_i> owner = bridge.lock();
            const std::shared_ptr<UI::observables_t> values = owner ? owner->observables() : nullptr;
            if (!values || !values->is_enabled()) return;
            UI::hot_inf_t record(hot_kind_new_valet);
            record.fields[UI::hot_valet] = Any::any_t(id);
            values->publish(record);
        });
    }
}

}  // namespace orvik::Battle
