/*
 * Wraps and unwraps the nested payload that screens hand each other: an outer Any holds a pair of
 * device and inner Any, and the inner one holds the real parameter. The functions that go back or
 * push request the decide sound before they change the state. The readers for unit keys and action
 * inputs peel both layers through one shared helper and then test the inner type. The publishing
 * functions at the end fill a highlight record and hand it to the observables.
 */
#include "battle/command/screen_helpers.h"

#include "battle/logic/action_input.h"
#include "data/battle_texts.h"
#include "ui/sound_effect.h"

namespace orvik::UI {

namespace {

constexpr std::int32_t help_text_group = 0;
constexpr std::uint32_t third_text_index = 2;
constexpr HOT_KIND hot_kind_unit = static_cast<HOT_KIND>(3);

// The inner value of a device pair, or null.
const Any::any_t* inner_of(const Any::any_t* payload) noexcept {
    // The result points into the payload, so it is valid only while the payload lives. A payload
    // that is not a pair, such as a bare device, gives null.
    if (!payload) return nullptr;
    const auto* pair = payload->get_if<result_pair_t>();
    return pair ? &pair->second : nullptr;
}

}  // namespace

std::shared_ptr<unit_action_t> make_unit_action(gameid::SKILL_ID action,
                                                std::vector<std::reference_wrapper<Logic::unit_t>>&& units) {
    // The record holds references, not owners, so the units must outlive it.
    return std::make_shared<unit_action_t>(action, std::move(units));
}

void back_with_char_id(base_ui_state_t& state, const CHAR_ID& key, input_info::device device) {
    state.request_sound(sound_request_decide);
    state.go_back(Any::any_t(result_pair_t(device, Any::any_t(key))));
}

void push_options_with_panel(base_ui_state_t& state, std::shared_ptr<const void> panel, input_info::device device) {
    state.request_sound(sound_request_decide);
    state.push_state(event_options, Any::any_t(result_pair_t(device, Any::any_t(std::move(panel)))));
}

void back_with_units(base_ui_state_t& state, std::shared_ptr<unit_action_t> record) {
    state.request_sound(sound_request_decide);
    state.go_back(Any::any_t(result_pair_t(input_info::device::key, Any::any_t(std::move(record)))));
}

void push_with_pair(base_ui_state_t& state, EVENT event, std::shared_ptr<Logic::action_input_t> input,
                    input_info::device device) {
    state.request_sound(sound_request_decide);
    state.push_state(event, Any::any_t(result_pair_t(device, Any::any_t(std::move(input)))));
}

std::int32_t any_to_device(const Any::any_t* payload) noexcept {
    // param_device takes a reference, so a null payload has to be answered before the dereference.
    return payload ? param_device(*payload) : static_cast<std::int32_t>(input_info::device::none);
}

RESPONSE_ID pair_to_response(const Any::any_t* payload) noexcept {
    return payload ? param_response(*payload) : response_none;
}

CHAR_ID pair_to_char_id(const Any::any_t* payload) noexcept {
    const Any::any_t* inner = inner_of(payload);
    const CHAR_ID* key = inner ? inner->get_if<CHAR_ID>() : nullptr;
    // A stored key of 0 cannot be told apart from a missing one.
    return key ? *key : CHAR_ID{0};
}

std::shared_ptr<Logic::action_input_t> any_to_shared_action_input(const Any::any_t* payload) {
    const Any::any_t* inner = inner_of(payload);
    if (!inner) return nullptr;
    // Only the shared-pointer form matches here; a weak or plain pointer in the pair gives null,
    // unlike in any_to_action_input.
    const auto* shared = inner->get_if<std::shared_ptr<Logic::action_input_t>>();
    return shared ? *shared : nullptr;
}

std::shared_ptr<Logic::action_input_t> any_to_action_input(const Any::any_t* payload) {
    const Any::any_t* inner = inner_of(payload);
    if (!inner) return nullptr;
    if (const auto* shared = inner->get_if<std::shared_ptr<Logic::action_input_t>>()) return *shared;
    if (const auto* weak = inner->get_if<std::weak_ptr<Logic::action_input_t>>()) return weak->lock();
    // A plain pointer carries no ownership, so the input must still be alive at this point; the
    // null test covers only an empty pointer.
    if (const auto* raw = inner->get_if<Logic::action_input_t*>()) return *raw ? (*raw)->shared_from_this() : nullptr;
    return nullptr;
}

Any::any_t make_unit_param(input_info::device device, std::shared_ptr<Logic::unit_t>&& unit) {
    return Any::any_t(result_pair_t(device, Any::any_t(std::move(unit))));
}

void publish_hot_help(observables_t& observables, std::int32_t text_id, std::uint32_t flags) {
    // A text that is not found still adds an empty line, so the number of lines depends on the
    // flags alone: 3 gives the main text and then the third, 2 gives the third as the first line,
    // and 0 publishes an empty list.
    text_lines_t lines;
    if (flags & hot_help_main_text) {
        const text_holder_t* entry = Info::find_bt_text(help_text_group, text_id);
        lines.push_back(entry ? entry->wide() : shared_wstring_t());
    }
    if (flags & hot_help_third_text) {
        const text_holder_t* third = Info::find_bt_text_entry(help_text_group, text_id, third_text_index);
        lines.push_back(third ? third->wide() : shared_wstring_t());
    }
    hot_inf_t record(hot_kind_text);
    record.set_texts(std::move(lines));
    observables.publish(record);
}

void publish_hot_char_id(observables_t& observables, CHAR_ID key) {
    hot_inf_t record(hot_kind_unit);
    record.fields[hot_char] = Any::any_t(key);
    observables.publish(record);
}

void publish_hot_item(observables_t& observables, gameid::ITEM_ID item) {
    hot_inf_t record(hot_kind_text);
    record.fields[hot_item] = Any::any_t(item);
    observables.publish(record);
}

}  // namespace orvik::UI
