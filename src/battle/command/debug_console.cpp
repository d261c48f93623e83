#include "battle/command/debug_console.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "battle/command/command_hooks.h"
#include "battle/command/player_phase.h"
#include "battle/command/screen_helpers.h"
#include "battle/logic/karuma.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "data/unit_levels.h"
#include "files/bt_config.h"
#include "olib/debug_overlay.h"
#include "olib/input_info.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "ui/observables.h"
#include "ui/screens/ui_states.h"
#include "ui/sound_effect.h"

namespace orvik::Battle {

namespace {

using units_t = std::vector<std::reference_wrapper<Logic::unit_t>>;

// Every answer of the console reports the keyboard, where its words come from.
constexpr input_info::device console_device = input_info::device::key;

bool key_held() { return (DIApplication.keys[debug_console_key] & 0x80) != 0; }

// Each recognised word is written to the log on a line of its own.
void echo(const char* word) {
    LOG::logstream& log = LOG::log();
    log << u"\r\n[secret command] '" << word << u"'";
    log.flush();
}

// Matches the word and echoes it.
bool heard(const char* word) {
    if (!match_typed_word(word)) return false;
    echo(word);
    return true;
}

// Back to the root with a unit action; from the map the root opens the map
// again afterwards, from the menu the menu.
void back_with_action(UI::base_ui_state_t& state, gameid::SKILL_ID action, units_t&& units, std::int32_t mode) {
    reopen_map_flag() = mode == 1 ? 1 : 0;
    UI::back_with_units(state, UI::make_unit_action(action, std::move(units)));
}

units_t units_on(Info::Terrain::grid_cell_t cell) {
    units_t out;
    for (Logic::unit_t* unit : Logic::units_at(cell))
        if (unit) out.emplace_back(*unit);
    return out;
}

// The player units on the cell, or every player unit when none stands there.
std::vector<Logic::player_t*> player_targets(const std::vector<Logic::player_t*>& on_cell) {
    std::vector<Logic::player_t*> out = on_cell.empty() ? Logic::list_player_units() : on_cell;
    std::erase(out, nullptr);
    return out;
}

bool slay(UI::base_ui_state_t& state, Info::Terrain::grid_cell_t cell, std::int32_t mode) {
    units_t humans;
    for (Logic::human_t* unit : Logic::humans_at(cell))
        if (unit) humans.emplace_back(*unit);
    if (!humans.empty()) {
        back_with_action(state, secret_action::slay_humans, std::move(humans), mode);
        return true;
    }
    // Units that faint rather than leave the field (the human flag) are
    // left alone here.
    units_t others = units_on(cell);
    std::erase_if(others, [](const Logic::unit_t& unit) { return (unit.flags() & Logic::unit_flags::human) != 0; });
    if (others.empty()) {
        state.request_sound(UI::sound_request_refused);
        return true;
    }
    back_with_action(state, secret_action::slay, std::move(others), mode);
    return true;
}

bool act_on_all(UI::base_ui_state_t& state, Info::Terrain::grid_cell_t cell, std::int32_t mode,
                gameid::SKILL_ID action) {
    units_t units = units_on(cell);
    if (units.empty()) {
        state.request_sound(UI::sound_request_refused);
        return true;
    }
    back_with_action(state, action, std::move(units), mode);
    return true;
}

void back_with_units_changed(UI::base_ui_state_t& state, std::int32_t mode) {
    reopen_map_flag() = mode == 1 ? 1 : 0;
    state.back_with_response(player_response::units_changed, console_device);
}

bool reset_turns(UI::base_ui_state_t& state, Info::Terrain::grid_cell_t cell, std::int32_t mode) {
    const std::vector<Logic::player_t*> targets = player_targets(Logic::players_at(cell));
    if (targets.empty()) {
        state.request_sound(UI::sound_request_refused);
        return true;
    }
    state.request_sound(UI::sound_request_decide);
    for (Logic::player_t* unit : targets) {
        if (!unit->has_turn_tallies()) continue;
        Logic::turn_tallies_t& tallies = unit->turn_tallies();
        tallies.actions = 0;
        tallies.moves = 0;
        tallies.moved = 0;
    }
    back_with_units_changed(state, mode);
    return true;
}

enum class level_request_t { none, up, down, maximum };

bool change_levels(UI::base_ui_state_t& state, Info::Terrain::grid_cell_t cell, std::int32_t mode,
                   level_request_t request) {
    const std::vector<Logic::player_t*> on_cell = Logic::players_at(cell);
    const std::vector<Logic::player_t*> targets = player_targets(on_cell);
    const std::int32_t max_level = btConfig::get_int(config_console_max_level, 1);
    std::int32_t sound = sound_request_unchanged;
    bool changed = false;
    const auto raised = [&](Logic::player_t& unit, std::int32_t level, std::int32_t sound_if_changed) {
        if (Data::set_level(unit.persistent(), level) == Data::level_change_t{}) return;
        changed = true;
        sound = sound_if_changed;
    };

    switch (request) {
    case level_request_t::up:
        echo(secret_word::level_up);
        for (Logic::player_t* unit : targets) {
            const std::int32_t level = unit->level_record().raw_level.value;
            // Never above the maximum, and never lowered by a raise.
            if (level < max_level) raised(*unit, level + 1, UI::sound_request_decide);
        }
        break;
    case level_request_t::down:
        echo(secret_word::level_down);
        for (Logic::player_t* unit : targets) {
            const Data::level_state_t& levels = unit->level_record();
            if (levels.raw_level.value > 1) {
                raised(*unit, levels.raw_level.value - 1, UI::sound_request_decide);
            } else if (levels.experience > 0) {
                // Back to the start of level 1: a change the panels do not show.
                (void)Data::set_experience(unit->persistent(), 0);
                sound = UI::sound_request_decide;
            }
        }
        break;
    case level_request_t::maximum:
        echo(secret_word::level_to_max);
        for (Logic::player_t* unit : targets) {
            if (unit->level_record().raw_level.value < max_level) raised(*unit, max_level, sound_request_maximum);
        }
        break;
    case level_request_t::none:
        return false;
    }

    // The status panels follow the highlighted unit: an empty record first,
    // so that publishing the same unit again reaches them.
    if (changed && !on_cell.empty() && on_cell.front()) {
        if (UI::observables_t* observables = state.observables()) {
            observables->publish(UI::hot_inf_t());
            UI::publish_hot_char_id(*observables, static_cast<UI::CHAR_ID>(on_cell.front()->key()));
        }
    }
    state.request_sound(sound);
    if (mode == 0) {
        reopen_map_flag() = 0;
        state.back_with_response(player_response::units_changed, console_device);
    }
    return true;
}

}  // namespace

bool match_typed_word(const char* word) {
    std::string* buffer = ShellService->typed_characters();
    if (!buffer) return false;
    if (!word) {
        buffer->clear();
        return false;
    }
    return debug_overlay::match_typed(*buffer, word);
}

std::uint8_t& level_repeat_flag() {
    static std::uint8_t flag = 0;
    return flag;
}

bool run_secret_command(UI::base_ui_state_t& state, Info::Terrain::grid_cell_t cell, std::int32_t mode) {
    if (!key_held()) return false;

    // The battle's end, decided at once; the root's outcome check ends it.
    static constexpr std::pair<const char*, UI::RESPONSE_ID> outcomes[] = {
        {secret_word::victory, player_response::victory},
        {secret_word::defeat, player_response::defeat},
        {secret_word::escape, player_response::escape},
        {secret_word::restart, player_response::restart}};
    for (const auto& [word, response] : outcomes) {
        if (!heard(word)) continue;
        state.back_with_response(response, console_device);
        return true;
    }

    if (heard(secret_word::debug_mode)) {
        std::uint8_t& flag = debug_mode();
        flag = flag != 0 ? 0 : 1;
        state.request_sound(flag != 0 ? UI::sound_request_decide : UI::sound_request_cancel);
        LOG::logstream& log = LOG::log();
        log << (flag != 0 ? u"on" : u"off");
        log.flush();
        // The menu is built anew so that it lists the active list or not.
        if (mode == 0) {
            reopen_map_flag() = 0;
            state.back_with_response(player_response::units_changed, console_device);
        }
        return true;
    }

    if (heard(secret_word::slay)) return slay(state, cell, mode);
    static constexpr std::pair<const char*, gameid::SKILL_ID> unit_actions[] = {
        {secret_word::near_death, secret_action::near_death},
        {secret_word::refill_life, secret_action::refill_life},
        {secret_word::refill_second, secret_action::refill_second}};
    for (const auto& [word, action] : unit_actions)
        if (heard(word)) return act_on_all(state, cell, mode, action);

    if (heard(secret_word::karuma_to_cap)) {
        const std::int32_t cap = btConfig::get_int(config_karuma_limit, default_karuma_limit);
        (void)set_karuma(cap, cap);
        back_with_units_changed(state, mode);
        return true;
    }

    if (heard(secret_word::reset_turns)) return reset_turns(state, cell, mode);

    // The level commands echo when they act, with the long word also for a
    // repeat form. A match empties the buffer, so one step sets one request.
    level_request_t request = level_request_t::none;
    const bool repeat = level_repeat_flag() != 0;
    if (match_typed_word(secret_word::level_to_max)) {
        request = level_request_t::maximum;
    } else if (match_typed_word(secret_word::level_up) ||
               (repeat && match_typed_word(secret_word::level_up_repeat))) {
        request = level_request_t::up;
    } else if (match_typed_word(secret_word::level_down) ||
               (repeat && match_typed_word(secret_word::level_down_repeat))) {
        request = level_request_t::down;
    }
    if (request == level_request_t::none) return false;
    if (request != level_request_t::maximum) level_repeat_flag() = 1;
    return change_levels(state, cell, mode, request);
}

}  // namespace orvik::Battle
