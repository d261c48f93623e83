// The command menu of the acting player unit (event 114): move, attack,
// skills, supplies or the valet command, the debug active list, status and
// end of turn. It opens the chosen command screen, and unwinds to the root
// as soon as a command screen has completed the unit's action input. Its
// cancel opens the map (or undoes the unit's move when it cannot move any
// more), its header takes the last move back, and a floating button below
// and left of its frame opens the system menu. Tab and Shift+Tab (pad
// buttons 7 and 6) walk the pointer between the menu and the button. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "battle/command/command_bases.h"
#include "battle/command/floating_button.h"
#include "battle/command/player_phase.h"
#include "olib/update_v2.h"
#include "ui/screens/choice_state.h"

namespace orvik::Battle {

// The commands by their label (the group-0 battle text of their caption).
namespace user_command {
inline constexpr std::int32_t move = 76;
inline constexpr std::int32_t attack = 87;
inline constexpr std::int32_t skill = 77;
inline constexpr std::int32_t supply = 79;
inline constexpr std::int32_t valet = 88;
inline constexpr std::int32_t active_list = 80;
inline constexpr std::int32_t status = 95;
inline constexpr std::int32_t end_turn = 94;
}  // namespace user_command

// What the menu's screens and dialogs answer it with.
namespace user_menu_response {
// The valet command's yes; and the same order with the other valet action.
inline constexpr UI::RESPONSE_ID valet_yes = static_cast<UI::RESPONSE_ID>(37);
inline constexpr UI::RESPONSE_ID valet_other = static_cast<UI::RESPONSE_ID>(42);
}  // namespace user_menu_response

// The actions the valet answers set, aimed at the unit's own cell.
inline constexpr gameid::SKILL_ID valet_yes_action = static_cast<gameid::SKILL_ID>(0x2000101D);
inline constexpr gameid::SKILL_ID valet_other_action = static_cast<gameid::SKILL_ID>(0x2000101C);

// The unit's basic attack as a skill use at no cost; empty without one.
std::optional<Logic::skill_use_t> basic_attack(Logic::unit_t& unit);

// The colours of the labels, made once from hue (radians), saturation and
// lightness: an unavailable command in light rose, an available one in
// grey, the end of turn always in yellow green.
std::uint32_t unavailable_command_color();
std::uint32_t available_command_color();
std::uint32_t end_turn_command_color();

// Where the menu stands: 200 to the right of and 32 above the centre.
inline constexpr float user_menu_offset_x = 200.0f;
inline constexpr float user_menu_offset_y = -32.0f;

class user_menu_state_t : public base_choice_state_t, public has_context_t {
public:
    using button_t = floating_button_t;

    // The pictures of the floating button: normal, pressed, hover.
    static constexpr std::array<std::int32_t, 3> button_pictures = {526, 527, 528};
    // The pointer-walking inputs of the menu toolkit (Shift+Tab, Tab).
    static constexpr std::int32_t walk_backward_input = 17;
    static constexpr std::int32_t walk_forward_input = 18;

    // A place the pointer can be walked to: the widget (a key only), its
    // rectangle and the point the pointer goes to, in window pixels.
    struct hit_record_t {
        const void* widget = nullptr;
        float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        float x = 0.0f, y = 0.0f;
        bool contains(float px, float py) const { return left <= px && px < right && top <= py && py < bottom; }
    };

    // The places of the menu frame and the button, and the one the pointer
    // was last walked to (-1 none).
    struct walker_t {
        std::vector<hit_record_t> records;
        std::int32_t index = -1;

        // Replaces the record of the same widget, or appends it.
        void put(const hit_record_t& record);
        // One walk step with the pointer at (px, py), window pixels; the
        // pointer moves to the new record's point. Nothing without records.
        void step(bool forward, float px, float py);
    };

    // The item of a command as the builder makes it.
    struct command_t {
        std::int32_t label = 0;
        std::int32_t icon = 0;
        // 0 when available, else the reason (a group-0 battle text).
        std::int32_t refusal = 0;
    };

    // Its context is a fresh action input for the unit the argument carries.
    user_menu_state_t(const std::shared_ptr<user_menu_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                      const Any::any_t& argument);
    ~user_menu_state_t() override;

    // The base entry, then the per-step input node is attached.
    void on_start(bool resumed, const Any::any_t& argument) override;
    // The node leaves; the walker, the button and the layout token go; the
    // base leave follows.
    void on_stop(bool paused) override;

    // Decides what an entry does: hands a finished action down, reopens a
    // command screen, or shows the commands (-1). 0 when it has moved on.
    std::int32_t decide_entry(bool resumed, const Any::any_t& payload, std::int32_t& keep_mode) override;
    std::int32_t on_menu_enter(bool resumed, const Any::any_t& payload);

    // The commands shown for the unit now, in order.
    std::vector<command_t> commands();
    void build_commands(items_t& items, std::int32_t& cursor, cancel_callback_t& cancel);
    void build_header(widget::Menu::choice_header_t& header);
    void set_up_menu(widget::Menu::choice_t& menu);

    // The cancel: the map (48), or the undo of the unit's move (39) when it
    // cannot move any more and the newest move is its own.
    void cancel_menu(input_info::device device);
    // The header's click while the newest move is the unit's: the move is
    // taken back and the move choice reopens.
    void cancel_move(input_info::device device);
    // The floating button's click: back with response 47.
    void open_system_menu();

    // The pointer-walking filter of the menu's inputs; -1 when it took the
    // input.
    std::int32_t walk_filter(std::int32_t input, bool repeat, bool by_pointer, bool thumb);
    // The per-step input: the debug console on the acting unit's cell.
    void step_input(const inputter::state_t& state);

    const std::shared_ptr<walker_t>& walker() const noexcept { return walker_; }
    const std::shared_ptr<button_t>& button() const noexcept { return button_; }
    const std::shared_ptr<int>& layout_token() const noexcept { return layout_token_; }
    bool turning() const noexcept { return turning_; }
    std::int32_t remembered_command() const noexcept { return remembered_command_; }
    void set_remembered_command(std::int32_t label) noexcept { remembered_command_ = label; }
    const std::function<void(std::int32_t)>& header_click() const noexcept { return header_click_; }

protected:
    void fill_header(widget::Menu::choice_header_t& header, const Any::any_t& param) override;
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;
    void fill_choices_ex(items_t& items, const Any::any_t& param, std::int32_t& cursor,
                         cancel_callback_t& cancel) override;
    // The back action is the menu's cancel.
    void customize_back_item(widget::Menu::choice_item_t& back_item, const Any::any_t& param) override;
    void menu_built(widget::Menu::choice_t& menu) override;

private:
    class input_node_t;

    void choose(std::int32_t index, std::int32_t button);
    void push_command(UI::EVENT event, input_info::device device);
    // Step 6 of the entry; true when a screen was pushed.
    bool reopen(input_info::device device);
    void place_button(widget::Menu::choice_t& menu);
    void release_menu_parts(widget::Menu::choice_t* menu);

    std::weak_ptr<user_menu_state_t> self_;
    std::int32_t remembered_command_ = 0;
    std::shared_ptr<int> layout_token_;
    std::shared_ptr<walker_t> walker_;
    std::shared_ptr<button_t> button_;
    std::weak_ptr<widget::Menu::choice_t> button_menu_;
    std::shared_ptr<const void> highlight_subscription_;
    std::shared_ptr<const void> grid_lines_;
    bool turning_ = false;
    bool first_entry_ = true;
    std::vector<std::shared_ptr<const void>> shown_ranges_;
    std::int32_t cursor_mark_ = -1;
    bool cursor_flag_ = false;
    std::shared_ptr<input_node_t> input_node_;
    std::function<void(std::int32_t)> header_click_;
    std::vector<command_t> built_;
};

}  // namespace orvik::Battle
