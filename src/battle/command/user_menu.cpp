/*
 * Runs the command menu of one unit and hands its choices to the following screens. On entry,
 * on_menu_enter settles any answer that came back, may jump straight to an earlier command through
 * reopen, and otherwise resets the action input and lets the base build the menu. The rows come
 * from commands and build_commands, and choose acts on the row picked, with the shared action
 * input carrying the skill and target on to the pushed screen. Once the menu exists, set_up_menu
 * adds the floating button and the walker that moves the pointer between button and frame. Those
 * parts belong to one menu and are released by on_stop, while the state itself survives a pause.
 */
#include "battle/command/user_menu.h"

#include <cmath>
#include <numbers>
#include <span>
#include <utility>

#include "battle/command/battle_texts_access.h"
#include "battle/command/command_hooks.h"
#include "battle/command/screen_helpers.h"
#include "battle/command/screen_widgets.h"
#include "battle/command/step_input_node.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/state_factory.h"
#include "battle/logic/action_input.h"
#include "battle/logic/skill_set.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/unit.h"
#include "battle/system/battle_events.h"
#include "battle/system/system.h"
#include "data/enum_texts.h"
#include "data/media_records.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "files/string_cast.h"
#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "olib/text_format.h"
#include "ui/menu/menu2.h"
#include "ui/menu/widgets.h"
#include "ui/observables.h"
#include "ui/screens/dialog_params.h"

namespace orvik::Battle {

namespace {

namespace wm = widget::Menu;

// The per-step input node's place among the battle's input nodes.
constexpr std::int32_t menu_input_priority = static_cast<std::int32_t>(0x80000001u);
// The caption of the header, and the icons of the commands.
constexpr std::int32_t header_label = 59;
constexpr std::int32_t plain_icon = 50;
constexpr std::int32_t move_icon = 66;
constexpr std::int32_t action_icon = 67;
constexpr std::int32_t supply_icon = 68;
// The caption of a command is this text of its entry's list.
constexpr std::uint32_t caption_text_index = 4;
// The valet command's question and its answers.
constexpr std::int32_t valet_question = 178;
constexpr std::int32_t valet_yes_text = 180;
constexpr std::int32_t valet_no_text = 181;
// The grid lines' holder kind while commands are chosen (that of map
// browsing).
constexpr std::int32_t command_grid_lines = 2;
// The cost block of a skill the menu sets on its own (no cost, no item slot).
constexpr Logic::skill_cost_t no_cost{0, 0, 0, -1};

// A command's caption: the icon tag of the image record, then the caption
// text, joined by the checked formatter.
text_holder_t command_caption(std::int32_t icon, std::int32_t label) {
    // A missing image record leaves the tag empty and the caption is then the text alone. If the
    // formatter yields nothing, an empty holder is returned. The text is UTF-16 up to here and is
    // turned into UTF-8 for the holder.
    shared_wstring_t tag;
    if (const imageinf_t* record = Info::find_imageinf(static_cast<IMAGE_ID>(icon))) tag = Info::icon_tag(*record);
    const char16_t* text = battle_text_chars(label, caption_text_index);
    shared_wstring_t caption;
    (void)format_counted_string(caption, u"%s%s", tag.view(), std::u16string_view(text));
    if (caption.empty()) return text_holder_t();
    const std::u16string_view v = caption.view();
    return text_holder_t(shared_string_t(wide_to_utf8(v.data(), v.data() + v.size()).c_str()));
}

// Gives the zero id when the unit has no attack. Otherwise the first record of the attack's range
// supplies the id, which reopen compares with the recorded skill.
gameid::SKILL_ID basic_attack_id(Logic::unit_t& unit) {
    const Logic::default_attack_t& attack = unit.normal_attack();
    return attack.empty() ? gameid::SKILL_ID{} : attack.skill.first->id;
}

// Returns 0 when the attack may be used, or the code of the reason why not. The empty case is
// answered first because the skill pointer below it would not point at a record.
std::int32_t attack_refusal(Logic::unit_t& unit) {
    const Logic::default_attack_t& attack = unit.normal_attack();
    if (attack.empty()) return Logic::reason::no_skill;
    return unit.can_use_skill(attack.skill.first, Logic::skill_cost_t{}, false);
}

// The unit's own inability to act is reported ahead of any reason tied to its skills, so the first
// code that isn't 0 wins.
std::int32_t skill_refusal(Logic::unit_t& unit) {
    if (const std::int32_t code = unit.can_act()) return code;
    return unit.check_common_skill(true, 0, false);
}

std::int32_t supply_refusal(Logic::unit_t& unit) {
    if (const std::int32_t code = unit.can_act()) return code;
    return unit.check_usable();
}

// A human unit with at least one carried item.
bool carries_items(Logic::unit_t& unit) {
    auto* human = dynamic_cast<Logic::human_t*>(&unit);
    return human && human->persistent().has_carried_items();
}

// Compares the item id with the skill id as plain numbers, since a used item is recorded under the
// same number as its skill. Empty slots are skipped, and a unit that isn't human carries nothing.
bool carries_item_of(Logic::unit_t& unit, gameid::SKILL_ID skill) {
    auto* human = dynamic_cast<Logic::human_t*>(&unit);
    if (!human) return false;
    for (const auto& entry : human->carried().items())
        if (entry && static_cast<std::uint32_t>(entry->item()) == static_cast<std::uint32_t>(skill)) return true;
    return false;
}

// An empty range has no first record to read, so it is ruled out before the id is compared.
bool has_listed_skill(Logic::unit_t& unit, gameid::SKILL_ID skill) {
    for (const Data::mastered_active_t& entry : unit.skills())
        if (entry.first != entry.last && entry.first->id == skill) return true;
    return false;
}

// Design units to window pixels through the game viewport.
void design_to_window(float& x, float& y) {
    // Scales by the viewport's size and then shifts by its corner. With a viewport from 240 to
    // 1680 across, a design x of 640 is half of 1280 and becomes 240 + 0.5 x 1440 = 960.
    const game_viewport_t& v = GameViewportRect;
    x = static_cast<float>(v.left) + x / 1280.0f * static_cast<float>(v.right - v.left);
    y = static_cast<float>(v.top) + y / 720.0f * static_cast<float>(v.bottom - v.top);
}

// The hit record of the menu frame: its pixel rectangle, the point at the
// right end of its first row.
user_menu_state_t::hit_record_t frame_record(const wm::choice_t& menu) {
    // All values are window pixels. The walking point lies half a row's height in from the row's
    // right end and half a row down: a frame at x 100 with a pitch of 300 by 40 gives x = 100 +
    // 300 - 20 = 380 and y = top + 20.
    const auto& p = menu.pixel_rect();
    menu2::CMenu2& toolkit = menu.menu();
    const std::array<float, 2> pitch = toolkit.GetPitch();
    user_menu_state_t::hit_record_t record;
    record.widget = &menu;
    record.left = p.x;
    record.top = p.y;
    record.right = p.x + p.width;
    record.bottom = p.y + p.height;
    record.x = p.x + pitch[0] - pitch[1] * 0.5f;
    record.y = p.y + pitch[1] * 0.5f;
    return record;
}

}  // namespace

// Wraps the attack's records without copying them: the span refers to the unit's own range, from
// first up to but not including last. Callers have to handle nullopt, which stands for a unit
// without an attack.
std::optional<Logic::skill_use_t> basic_attack(Logic::unit_t& unit) {
    const Logic::default_attack_t& attack = unit.normal_attack();
    if (attack.empty()) return std::nullopt;
    const auto count = static_cast<std::size_t>(attack.skill.last - attack.skill.first);
    return Logic::skill_use_t{Logic::skill_set_t(std::span<const Info::Active::activeinf_t>(attack.skill.first, count)),
                              no_cost};
}

// Like the two colours below, computed on the first call and kept for later ones.
std::uint32_t unavailable_command_color() {
    static const std::uint32_t color = color_to_argb(6.0213861f, 1.0f, 0.8f, 1.0f);
    return color;
}

std::uint32_t available_command_color() {
    static const std::uint32_t color = color_to_argb(0.0f, 0.0f, 0.4f, 1.0f);
    return color;
}

std::uint32_t end_turn_command_color() {
    static const std::uint32_t color = color_to_argb(1.3089969f, 1.0f, 0.5f, 1.0f);
    return color;
}

// --- the walker ---------------------------------------------------------------------

void user_menu_state_t::walker_t::put(const hit_record_t& record) {
    // A widget has one record, found by its address. Replacing it in place keeps the order, so the
    // walker's index still refers to the same widget after its rectangle moves.
    for (hit_record_t& r : records) {
        if (r.widget != record.widget) continue;
        r = record;
        return;
    }
    records.push_back(record);
}

// The position is in window pixels, like the records. When the virtual pointer is off or has a
// negative x, the remembered index no longer tells where the pointer is and is dropped.
void user_menu_state_t::walker_t::step(bool forward, float px, float py) {
    const virtual_pointer_t& pointer = virtual_pointer();
    if (!pointer.mode || pointer.x < 0.0f) index = -1;
    if (records.empty()) return;
    const auto count = static_cast<std::int32_t>(records.size());
    std::int32_t current = -1;
    if (index >= 0 && index < count) {
        current = index;
    } else {
        // Without a usable index the walk starts from the first record that contains the pointer,
        // or from none, which leaves current at -1.
        for (std::int32_t i = 0; i < count; ++i) {
            if (!records[static_cast<std::size_t>(i)].contains(px, py)) continue;
            current = i;
            break;
        }
    }
    // Wraps at both ends. With two records, forward from 1 gives 0 and backward from 0 gives 1;
    // from none, forward takes the first and backward the last.
    std::int32_t next = 0;
    if (forward)
        next = current < 0 || current == count - 1 ? 0 : current + 1;
    else
        next = current <= 0 ? count - 1 : current - 1;
    index = next;
    const hit_record_t& target = records[static_cast<std::size_t>(next)];
    move_pointer_to(target.x, target.y);
}

// --- the per-step input -------------------------------------------------------------

class user_menu_state_t::input_node_t final
    : public step_input_node_t<user_menu_state_t, &user_menu_state_t::step_input> {
public:
    using step_input_node_t::step_input_node_t;
};

// Acts for the battle's acting unit, not the menu's context unit, and hands its cell to the debug
// console. A step with input not accepted, no battle or no acting unit is ignored.
void user_menu_state_t::step_input(const inputter::state_t& state) {
    if (!state.input_accepted) return;
    system_t* const battle = current_system();
    if (!battle) return;
    const std::shared_ptr<Logic::unit_t> acting = battle->acting_unit();
    if (!acting) return;
    (void)call_debug_console(*this, 0, acting->cell());
}

// --- the state ---------------------------------------------------------------------

user_menu_state_t::user_menu_state_t(const std::shared_ptr<user_menu_state_t>& self,
                                     std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : base_choice_state_t(self, std::move(context), argument, 1,
                          std::make_unique<wm::position_offset_t>(
                              wm::position_offset_t{true, user_menu_offset_x, user_menu_offset_y})),
      has_context_t(payload_unit(argument), make_context_action_input(1, argument)),
      self_(self) {
    set_shows_turn_marker(true);
}

// Covers a state destroyed without on_stop; after on_stop it finds nothing left to release. The
// locked menu stays alive until the call ends, so the raw pointer is valid throughout, and it is
// null if the menu is already gone.
user_menu_state_t::~user_menu_state_t() { release_menu_parts(button_menu_.lock().get()); }

// The base starts first. The node is made on the first start and joined again on later ones, which
// pairs with the detach in on_stop.
void user_menu_state_t::on_start(bool resumed, const Any::any_t& argument) {
    base_choice_state_t::on_start(resumed, argument);
    attach_step_input(input_node_, menu_input_priority, self_);
}

// Takes the input node out first, so no step reaches the state while its menu parts are taken
// down. The grid lines are kept through a pause because on_menu_enter asks for them on the first
// entry only.
void user_menu_state_t::on_stop(bool paused) {
    if (input_node_) input_node_->detach();
    release_menu_parts(button_menu_.lock().get());
    shown_ranges_.clear();
    cursor_mark_ = -1;
    cursor_flag_ = false;
    if (!paused) grid_lines_.reset();
    base_choice_state_t::on_stop(paused);
}

// Dropping the walker and the token also disarms the menu's hooks and filters, which hold them
// weakly. Calling this again is harmless, as the members are null by then. A null menu means the
// frame is gone and there is no child to remove.
void user_menu_state_t::release_menu_parts(widget::Menu::choice_t* menu) {
    walker_.reset();
    layout_token_.reset();
    if (button_) {
        // The button lets go of a held capture and the pointer request
        // before it leaves the frame.
        button_->detach();
        if (menu) menu->remove_child(std::weak_ptr<draw::node_t>(std::static_pointer_cast<draw::node_t>(button_)));
        button_.reset();
    }
    button_menu_.reset();
}

// Only decision_open_menu goes on to the base; any other decision means on_menu_enter has already
// sent the player elsewhere.
std::int32_t user_menu_state_t::decide_entry(bool resumed, const Any::any_t& payload, std::int32_t& keep_mode) {
    const std::int32_t decision = on_menu_enter(resumed, payload);
    if (decision != decision_open_menu) return decision;
    return base_choice_state_t::decide_entry(resumed, payload, keep_mode);
}

// Also runs on return from a pushed screen, with that screen's result in the payload. The
// first-entry flag is read and cleared at the top because several paths below return early.
std::int32_t user_menu_state_t::on_menu_enter(bool /*resumed*/, const Any::any_t& payload) {
    const bool first = first_entry_;
    first_entry_ = false;
    if (first) turning_ = true;
    const input_info::device device = UI::param_input_device(payload);
    Logic::unit_t* const unit = context_unit().get();

    // The valet command's answers complete the action on the unit's own cell.
    const UI::RESPONSE_ID response = UI::param_response(payload);
    // This has to come before forward_result, so that the action input is already filled in when
    // the answer is passed on.
    if (unit && (response == user_menu_response::valet_yes || response == user_menu_response::valet_other)) {
        const gameid::SKILL_ID action =
            response == user_menu_response::valet_yes ? valet_yes_action : valet_other_action;
        const std::shared_ptr<Logic::action_input_t> input = action_input();
        // A table without the action leaves the input open: the menu shows.
        if (input && input->set_skill(Logic::make_skill_use(action))) input->set_target(unit->cell());
    }
    if (forward_result(*this, payload)) return decision_accept;

    advance_holding_lists();
    if (unit && observables()) UI::publish_hot_char_id(*observables(), static_cast<UI::CHAR_ID>(unit->key()));
    // Empty on the first entry and after the status command, which drops it before its screen
    // opens; this line takes it again on return.
    if (!highlight_subscription_) highlight_subscription_ = CommandHooks->highlight_subscription();
    if (first) grid_lines_ = CommandHooks->grid_line_holder(command_grid_lines);

    // Tried before the reopener is cleared, since reopen reads it. When it succeeds, the reopener
    // is left in place and no menu is built.
    if (unit && reopen(device)) return decision_accept;

    clear_reopener();
    // The menu opens with a clean input, which also undoes a skill that a failed reopen had set.
    // The row is put back to 0 on the first entry only, because build_commands starts its cursor
    // from chosen_command.
    if (const std::shared_ptr<Logic::action_input_t> input = action_input()) {
        input->reset();
        if (first) input->chosen_command = 0;
    }
    return decision_open_menu;
}

// Returns true once a command has been pushed, and false to let the menu open. The caller must
// have checked the context unit, which is dereferenced here without a test.
bool user_menu_state_t::reopen(input_info::device device) {
    if (!has_current_reopener()) return false;
    const reopener_t& reopener = current_reopener();
    Logic::unit_t& unit = *context_unit();
    const std::shared_ptr<Logic::action_input_t> input = action_input();
    if (!input) return false;
    if (reopener.mode == reopener_t::mode_move_choice) {
        push_command(event_move_choice, device);
        return true;
    }
    // After a move the target choice opens by itself, but only if the unit can still act, has a
    // basic attack and the area has at least one cell, valid or other. Otherwise the player gets
    // the menu.
    if (reopener.mode == reopener_t::mode_after_move) {
        if (unit.can_act() != 0) return false;
        const std::optional<Logic::skill_use_t> attack = basic_attack(unit);
        if (!attack || !input->set_skill(*attack)) return false;
        const Logic::target_area_t area = input->target_area();
        if (area.valid_cells.empty() && area.other_cells.empty()) return false;
        push_command(event_target_choice, device);
        return true;
    }
    // The recorded skill decides which screen to return to. The basic attack is tested first, then
    // the unit's skills, then its carried items; whatever is left goes to the debug list in debug
    // mode, or to the menu.
    const Info::Active::activeinf_t* recorded = reopener.selection.first();
    if (!recorded) return false;
    const gameid::SKILL_ID skill = recorded->id;
    if (basic_attack_id(unit) == skill) {
        // Without a captured skill the recorded selection and cost are set directly and the target
        // choice opens. With one, the player picks a target after moving, so the captured skill is
        // restored instead.
        if (!reopener.captured) {
            if (!input->set_skill(Logic::skill_use_t{reopener.selection, reopener.cost})) return false;
            push_command(event_target_choice, device);
        } else {
            // The recorded attack is the input's again, so that the choice
            // after the move aims it.
            input->set_captured_skill(reopener.captured.get());
            const Logic::captured_active_skill_t& captured = *input->captured_skill();
            (void)input->set_selection({captured.skill, captured.cost}, captured.caption);
            push_command(event_target_after_move, device);
        }
        return true;
    }
    if (has_listed_skill(unit, skill)) {
        push_command(event_skill_list, device);
        return true;
    }
    if (carries_item_of(unit, skill)) {
        push_command(event_supply_list, device);
        return true;
    }
    if (debug_mode() != 0) {
        push_command(event_active_list, device);
        return true;
    }
    return false;
}

// Passes the shared action input itself, so the pushed screen works on the same object this menu
// reads.
void user_menu_state_t::push_command(UI::EVENT event, input_info::device device) {
    UI::push_with_pair(*this, event, action_input(), device);
}

// --- the commands ------------------------------------------------------------------

std::vector<user_menu_state_t::command_t> user_menu_state_t::commands() {
    // The refusal is 0 for a usable command and a reason code otherwise; refused commands are
    // listed all the same. Move, attack and skill take rows 0 to 2. Supply and valet exclude each
    // other, so row 3 is one of them or the next command. A unit with items and no debug mode gets
    // six rows, with the end of the turn at index 5.
    std::vector<command_t> out;
    Logic::unit_t* const unit = context_unit().get();
    if (!unit) return out;
    out.reserve(5);
    out.push_back({user_command::move, move_icon, unit->check_usable()});
    out.push_back({user_command::attack, action_icon, attack_refusal(*unit)});
    out.push_back({user_command::skill, action_icon, skill_refusal(*unit)});
    if (carries_items(*unit))
        out.push_back({user_command::supply, supply_icon, supply_refusal(*unit)});
    else if (dynamic_cast<Logic::valet_t*>(unit))
        out.push_back({user_command::valet, plain_icon, 0});
    if (debug_mode() != 0) out.push_back({user_command::active_list, plain_icon, 0});
    out.push_back({user_command::status, plain_icon, 0});
    out.push_back({user_command::end_turn, plain_icon, 0});
    return out;
}

// The index given to a callback is a position in items, while choose looks it up in built_. The
// two agree only if items comes in empty.
void user_menu_state_t::build_commands(items_t& items, std::int32_t& cursor, cancel_callback_t& cancel) {
    built_ = commands();
    const std::shared_ptr<Logic::action_input_t> input = action_input();
    cursor = input ? input->chosen_command : -1;
    items.reserve(items.size() + 5);
    const std::weak_ptr<user_menu_state_t> weak = self_;
    bool move_attack_skill_refused = true;
    std::int32_t end_turn_index = -1;
    for (std::size_t i = 0; i < built_.size(); ++i) {
        const command_t& command = built_[i];
        const auto index = static_cast<std::int32_t>(items.size());
        const bool available = command.refusal == 0;
        std::uint32_t color = available ? available_command_color() : unavailable_command_color();
        // The end of the turn has its own colour, and its row is noted as the fallback for the
        // cursor.
        if (command.label == user_command::end_turn) {
            color = end_turn_command_color();
            end_turn_index = index;
        }
        auto item = wm::make_choice_item(command_caption(command.icon, command.label), color,
                                         UI::while_menu_open(*this, [weak, index](std::int32_t button) {
                                             if (const auto menu = weak.lock()) menu->choose(index, button);
                                         }));
        item->user_value_1 = command.label;
        item->user_value_2 = command.refusal;
        if (input && (command.label == user_command::move || command.label == user_command::attack)) {
            const bool walk = command.label == user_command::move;
            // Runs when the row is highlighted. It captures a copied flag, as the command itself
            // is an element of built_, which the next build replaces. The handles it makes are
            // given to the caller's payloads.
            item->select_callback = [weak, walk](std::vector<std::shared_ptr<const void>>& payloads) {
                const auto menu = weak.lock();
                if (!menu) return;
                const std::shared_ptr<Logic::action_input_t> shown = menu->action_input();
                if (!shown) return;
                if (auto handle = walk ? CommandHooks->show_walk_areas(*shown) : CommandHooks->show_attack_reach(*shown))
                    payloads.push_back(std::move(handle));
                // The linked abilities show with the first highlight only.
                if (menu->turning_ && menu->context_unit()) {
                    menu->turning_ = false;
                    if (auto handle = CommandHooks->show_linked_abilities(*menu->context_unit()))
                        payloads.push_back(std::move(handle));
                }
            };
        }
        // Moves the cursor down past refused action commands, one row per turn of the loop. With
        // the cursor at 0 and both move and attack refused, row 0 sends it to 1 and row 1 sends it
        // to 2. Status and the end of the turn follow, so there is a row to land on.
        const bool first_four = i < 4 && command.label != user_command::active_list &&
                                command.label != user_command::status && command.label != user_command::end_turn;
        if (first_four && !available && cursor == index) cursor = index + 1;
        // A remembered command overrides the cursor if its row is available. It is matched by
        // label, because its position can change when other rows come or go.
        if (available && remembered_command_ != 0 && command.label == remembered_command_) {
            cursor = index;
            remembered_command_ = 0;
        }
        if ((command.label == user_command::move || command.label == user_command::attack ||
             command.label == user_command::skill) &&
            available)
            move_attack_skill_refused = false;
        items.push_back(std::move(item));
    }
    // With nothing left to do but end the turn, this wins over both the chosen and the remembered
    // row.
    if (move_attack_skill_refused && end_turn_index >= 0) cursor = end_turn_index;
    // A chosen index can outlast the list it came from when fewer rows are built; out of range it
    // becomes -1, no row.
    if (cursor < 0 || cursor >= static_cast<std::int32_t>(items.size())) cursor = -1;
    // Cleared even when no row matched, so a remembered command serves one build and can't
    // surprise a later one.
    remembered_command_ = 0;
    cancel = [weak](std::int32_t button) {
        if (const auto menu = weak.lock()) menu->cancel_menu(UI::device_of_button(button));
    };
}

// The floating button is asked first, so a press that belongs to it doesn't also pick the row. The
// index is then checked against built_, and the command is copied so that it doesn't depend on the
// list.
void user_menu_state_t::choose(std::int32_t index, std::int32_t button) {
    if (button_takes_decision(button_, DIApplication)) return;
    if (index < 0 || static_cast<std::size_t>(index) >= built_.size()) return;
    const command_t command = built_[static_cast<std::size_t>(index)];
    const input_info::device device = UI::device_of_button(button);
    const std::shared_ptr<Logic::action_input_t> input = action_input();
    Logic::unit_t* const unit = context_unit().get();
    if (!input || !unit) return;
    // Stored before the command runs, even for a refused one, so that the cursor can return to
    // this row.
    input->chosen_command = index;
    switch (command.label) {
    case user_command::move:
        push_command(event_move_choice, device);
        return;
    case user_command::attack: {
        // Attack is the one command whose refusal is tested here, as its skill must be set before
        // the target choice opens. The second notice covers an attack that is missing or that the
        // input won't take.
        if (command.refusal != 0) {
            open_notice(UI::notice_param_t(command.refusal), device);
            return;
        }
        const std::optional<Logic::skill_use_t> attack = basic_attack(*unit);
        if (!attack || !input->set_skill(*attack)) {
            open_notice(UI::notice_param_t(Logic::reason::no_skill), device);
            return;
        }
        push_command(event_target_choice, device);
        return;
    }
    case user_command::skill:
        push_command(event_skill_list, device);
        return;
    case user_command::supply:
        push_command(event_supply_list, device);
        return;
    // The action isn't carried out here: the answer comes back to on_menu_enter, which sets the
    // skill and targets the unit's own cell. The name stays empty if the unit isn't a valet.
    case user_command::valet: {
        shared_wstring_t name;
        if (auto* valet = dynamic_cast<Logic::valet_t*>(unit)) name = valet->persistent().name();
        UI::yes_no_param_t question(format_battle_text(valet_question, name.view()), user_menu_response::valet_yes);
        question.yes_text = battle_text_first(valet_yes_text);
        question.no_text = battle_text_first(valet_no_text);
        open_yes_no(question, device);
        return;
    }
    case user_command::active_list:
        push_command(event_active_list, device);
        return;
    // The subscription is given up while the status screen is open.
    case user_command::status:
        highlight_subscription_.reset();
        push_command(event_status, device);
        return;
    case user_command::end_turn:
        back_with_response(player_response::end_turn, device);
        return;
    default:
        return;
    }
}

// Takes back a move only if the unit's move command is now refused and it was the last to move; in
// other cases cancelling opens the map.
void user_menu_state_t::cancel_menu(input_info::device device) {
    Logic::unit_t* const unit = context_unit().get();
    const bool undo = unit && unit->check_usable() != 0 && is_last_mover(*unit);
    back_with_response(undo ? player_response::undo_move : player_response::open_map, device);
}

// For the last mover, the reopener left here makes reopen push the move choice at the next entry,
// so the player can choose another cell at once. For another unit an old reopener is cleared, as
// it would send the menu to the wrong screen.
void user_menu_state_t::cancel_move(input_info::device device) {
    const std::shared_ptr<Logic::unit_t> unit = context_unit();
    if (unit && is_last_mover(*unit))
        set_current_reopener(std::make_shared<reopener_t>(unit, reopener_t::mode_move_choice));
    else
        clear_reopener();
    back_with_response(player_response::undo_move, device);
}

// The button's callback carries no device, so the mouse is given.
void user_menu_state_t::open_system_menu() {
    back_with_response(player_response::open_system_menu, input_info::device::mouse);
}

// The header is present even if its caption could not be formed. The click is cleared before it is
// decided again, or a header built earlier would stay clickable for a unit that isn't the last
// mover.
void user_menu_state_t::build_header(widget::Menu::choice_header_t& header) {
    shared_wstring_t tag;
    if (const imageinf_t* record = Info::find_imageinf(static_cast<IMAGE_ID>(plain_icon)))
        tag = Info::icon_tag(*record);
    shared_wstring_t caption;
    (void)format_counted_string(caption, u"%s%s", tag.view(),
                                std::u16string_view(battle_text_chars(header_label, caption_text_index)));
    if (!caption.empty()) {
        const std::u16string_view v = caption.view();
        header.text = text_holder_t(shared_string_t(wide_to_utf8(v.data(), v.data() + v.size()).c_str()));
    }
    header.present = true;
    header_click_ = nullptr;
    const std::shared_ptr<Logic::unit_t>& unit = context_unit();
    if (unit && is_last_mover(*unit)) {
        const std::weak_ptr<user_menu_state_t> weak = self_;
        header_click_ = UI::while_menu_open(*this, [weak](std::int32_t button) {
            if (const auto menu = weak.lock()) menu->cancel_move(UI::device_of_button(button));
        });
    }
}

void user_menu_state_t::fill_header(widget::Menu::choice_header_t& header, const Any::any_t&) { build_header(header); }

// This form has no place for the cancel callback, so the one that was built is dropped;
// fill_choices_ex passes it on.
void user_menu_state_t::fill_choices(items_t& items, const Any::any_t&, std::int32_t& cursor) {
    cancel_callback_t cancel;
    build_commands(items, cursor, cancel);
}

void user_menu_state_t::fill_choices_ex(items_t& items, const Any::any_t&, std::int32_t& cursor,
                                        cancel_callback_t& cancel) {
    build_commands(items, cursor, cancel);
}

// Gives the back row the same effect as cancelling.
void user_menu_state_t::customize_back_item(widget::Menu::choice_item_t& back_item, const Any::any_t&) {
    const std::weak_ptr<user_menu_state_t> weak = self_;
    back_item.decide_callback = UI::while_menu_open(*this, [weak](std::int32_t button) {
        if (const auto menu = weak.lock()) menu->cancel_menu(UI::device_of_button(button));
    });
}

void user_menu_state_t::menu_built(widget::Menu::choice_t& menu) {
    base_choice_state_t::menu_built(menu);
    set_up_menu(menu);
}

// --- the menu's set-up ----------------------------------------------------------------

void user_menu_state_t::set_up_menu(widget::Menu::choice_t& menu) {
    // Brings the frame's rectangle up to date, since place_button reads it further down, before
    // the first frame is drawn.
    menu.update_layout();
    walker_ = std::make_shared<walker_t>();
    layout_token_ = std::make_shared<int>(0);
    const std::shared_ptr<wm::choice_t> shared_menu = menu.shared_from_this_as<wm::choice_t>();
    const std::weak_ptr<walker_t> weak_walker = walker_;
    const std::weak_ptr<user_menu_state_t> weak = self_;
    const std::weak_ptr<int> weak_token = layout_token_;

    // The first laid-out frame: the frame's place joins the walker, the
    // pointer-walking filter goes in front of the menu's first filter.
    menu.add_prepare_hook(weak_token, [weak, weak_walker, weak_token](menu2::CMenu2& toolkit, const draw::state_t&,
                                                                       const widget::rect_t&, bool laid_out) {
        // Frames without a layout are skipped because the rectangle isn't settled. The first
        // laid-out one drops the token, so the rest of this hook runs once; otherwise the filter
        // would be wrapped again on every frame.
        if (!laid_out) return;
        const auto self = weak.lock();
        if (!self || !weak_token.lock()) return;
        self->layout_token_.reset();
        const auto walker = weak_walker.lock();
        if (!walker) return;
        const auto owner = self->button_menu_.lock();
        if (!owner) return;
        // Later frames rewrite it as they place the button.
        walker->put(frame_record(*owner));
        // The earlier filter is copied into the new one, which asks walk_filter first. An answer
        // of -1 swallows the input; anything else goes on to the earlier filter, or gives
        // INPUT_NONE if there was none.
        auto previous = toolkit.callbacks.first_filter;
        toolkit.callbacks.first_filter = [weak, previous](menu2::CMenu2& m, menu2::Input_ID id, bool repeat,
                                                          bool by_pointer, bool thumb) -> menu2::Input_ID {
            if (const auto self = weak.lock()) {
                if (self->walk_filter(static_cast<std::int32_t>(id), repeat, by_pointer, thumb) == -1)
                    return static_cast<menu2::Input_ID>(-1);
            }
            return previous ? previous(m, id, repeat, by_pointer, thumb) : menu2::INPUT_NONE;
        };
    });

    // The header's click takes the move back.
    auto previous_decide = menu.menu().callbacks.decide;
    // A pointer decision without a grid position is taken as a click on the header. The callback
    // is copied before the call, because running it may leave the menu and replace the member. All
    // other decisions go to the earlier handler.
    menu.menu().callbacks.decide = [weak, previous_decide](menu2::CMenu2& m, bool decide, const menu2::Grid* position,
                                                           bool by_pointer) {
        if (const auto self = weak.lock(); self && decide && by_pointer && !position && self->header_click_) {
            const auto click = self->header_click_;
            click(0);
            return;
        }
        if (previous_decide) previous_decide(m, decide, position, by_pointer);
    };

    // The floating button, under the menu's frame.
    button_ = pre_shared::make_shared<floating_button_t>(button_pictures, [weak] {
        if (const auto self = weak.lock()) self->open_system_menu();
    });
    (void)menu.add_child(button_);
    // Held weakly: the button is a child of the menu, and the state must not keep a closed menu
    // alive through it.
    button_menu_ = shared_menu;
    // Placed at once so that it has a position before the first frame, and again by the hook below
    // as the frame moves.
    place_button(menu);
    menu.add_prepare_hook(button_, [weak](menu2::CMenu2&, const draw::state_t&, const widget::rect_t&, bool) {
        const auto self = weak.lock();
        if (!self) return;
        if (const auto owner = self->button_menu_.lock()) self->place_button(*owner);
    });
}

void user_menu_state_t::place_button(widget::Menu::choice_t& menu) {
    if (!button_) return;
    const auto& p = menu.pixel_rect();
    // The frame is measured in window pixels but the button is placed in design units, so the
    // frame's left corners are converted first.
    const graphic::vector3_t top_left = transform::window_to_design({p.x, p.y, 0.0f});
    const graphic::vector3_t bottom_left = transform::window_to_design({p.x, p.y + p.height, 0.0f});
    floating_placement_t placement = place_floating_button(top_left.x, top_left.y, bottom_left.y);
    // The button is drawn in the screen's own space, not the frame's: its
    // picture moves from the frame's corner.
    placement.image_x += top_left.x;
    placement.image_y += top_left.y;
    button_->place(placement);
    if (!walker_) return;
    hit_record_t record;
    record.widget = button_.get();
    record.left = placement.rect.left;
    record.top = placement.rect.top;
    record.right = placement.rect.right;
    record.bottom = placement.rect.bottom;
    record.x = placement.centre_x;
    record.y = placement.centre_y;
    // The walker compares and moves the pointer in window pixels, so the design rectangle and its
    // centre are converted back. Opposite corners are enough, as the mapping only scales and
    // shifts.
    design_to_window(record.left, record.top);
    design_to_window(record.right, record.bottom);
    design_to_window(record.x, record.y);
    walker_->put(record);
    // The frame's record follows the frame once it is known.
    if (!walker_->records.empty() && walker_->records.front().widget == &menu) walker_->put(frame_record(menu));
}

// Returns 0 to let an input through and -1 once it has been used. Only the two walking inputs
// count, and not when they come from the pointer or the thumb.
std::int32_t user_menu_state_t::walk_filter(std::int32_t input, bool, bool by_pointer, bool thumb) {
    if ((input != walk_backward_input && input != walk_forward_input) || by_pointer || thumb || !walker_) return 0;
    float x = 0.0f, y = 0.0f;
    floating_pointer(nullptr, x, y);
    // A position with a NaN in it is not converted and goes to the walker as it is.
    if (!std::isnan(x) && !std::isnan(y)) design_to_window(x, y);
    walker_->step(input == walk_forward_input, x, y);
    return -1;
}

}  // namespace orvik::Battle
