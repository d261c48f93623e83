// The player's command states of the battle machine: the turn's root state,
// the unit and battle menus, the choices of an action, the map and the
// status screens. Their behaviour comes with later work: the root state
// ends the turn at once, every other screen goes back to the state below at
// once; each says so once in the log. What their constructors set is
// already theirs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/flow/event_payloads.h"
#include "data/game_ids.h"
#include "data/terrain.h"
#include "ui/choice_state.h"
#include "ui/list_state.h"
#include "ui/ui_states.h"

namespace orvik::Battle {

// Entered, a screen not built yet says so once and goes back with the
// argument's device; resumed, nothing.
void leave_unbuilt_screen(UI::base_ui_state_t& state, bool resumed, const Any::any_t& argument);

// The three bases such screens stand on: a plain screen, a choice menu and
// a list menu (whose menus stay empty).
class unbuilt_screen_t : public UI::base_ui_state_t {
public:
    void on_start(bool resumed, const Any::any_t& argument) override;

protected:
    unbuilt_screen_t(const std::shared_ptr<unbuilt_screen_t>& self, std::weak_ptr<UI::bridge_i> context,
                     const Any::any_t& argument)
        : UI::base_ui_state_t(self, std::move(context), argument) {}
};

class unbuilt_choice_screen_t : public UI::choice_state_t {
public:
    void on_start(bool resumed, const Any::any_t& argument) override;

protected:
    unbuilt_choice_screen_t(const std::shared_ptr<unbuilt_choice_screen_t>& self, std::weak_ptr<UI::bridge_i> context,
                            const Any::any_t& argument, std::int32_t option,
                            std::unique_ptr<widget::Menu::position_offset_t> placement = nullptr)
        : UI::choice_state_t(self, std::move(context), argument, option, std::move(placement)) {}
    void fill_choices(items_t& items, const Any::any_t& argument, std::int32_t& cursor) override;
};

class unbuilt_list_screen_t : public UI::list_state_t {
public:
    void on_start(bool resumed, const Any::any_t& argument) override;

protected:
    unbuilt_list_screen_t(const std::shared_ptr<unbuilt_list_screen_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument)
        : UI::list_state_t(self, std::move(context), argument) {}
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& argument) override;
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& argument, std::int32_t& cursor) override;
    std::int32_t decide_entry(bool resumed, const Any::any_t& argument, std::int32_t& keep_mode) override;
};

// The root state of a player unit's turn (event 105, the argument carries
// flow_control_state_t::param_t<Logic::player_t>). Until the command input
// is built it ends the turn at once: change with event 107 and the turn's
// unit.
class input_players_state_t : public UI::base_ui_state_t {
public:
    input_players_state_t(const std::shared_ptr<input_players_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);
    void on_start(bool resumed, const Any::any_t& argument) override;
};

// The context a command screen acts for: the payload of the argument it was
// made with.
class command_context_t {
public:
    explicit command_context_t(const Any::any_t& argument);
    const Any::any_t& context() const noexcept { return context_; }

private:
    Any::any_t context_;
};

// The battle's choice menus. While the flag is on, the screen takes its
// context from the running battle's current turn.
class base_choice_state_t {
public:
    base_choice_state_t() = default;
    virtual ~base_choice_state_t() = default;
    bool follows_current_turn() const noexcept { return follows_current_turn_; }

protected:
    void set_follows_current_turn(bool on) noexcept { follows_current_turn_ = on; }

private:
    bool follows_current_turn_ = true;
};

// Where the unit menu stands: 200 to the right of and 32 above the centre.
inline constexpr float user_menu_offset_x = 200.0f;
inline constexpr float user_menu_offset_y = -32.0f;

// The unit menu (event 114): its context first, then its choice menu with
// the battle's cancel button, moved to the offset; it follows the turn.
class user_menu_state_t : public command_context_t, public unbuilt_choice_screen_t, public base_choice_state_t {
public:
    user_menu_state_t(const std::shared_ptr<user_menu_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                      const Any::any_t& argument);
};

// The battle menu (event 115): a choice menu with the battle's cancel
// button and no offset; it does not follow the turn.
class right_menu_state_t : public unbuilt_choice_screen_t, public base_choice_state_t {
public:
    right_menu_state_t(const std::shared_ptr<right_menu_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                       const Any::any_t& argument);
};

// The common base of the action, skill and supply choices (events 118 to
// 120); the three add nothing.
class base_choice_active_state_t : public unbuilt_screen_t {
public:
    base_choice_active_state_t(const std::shared_ptr<base_choice_active_state_t>& self,
                               std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument);
};

class choice_active_state_t : public base_choice_active_state_t {
public:
    choice_active_state_t(const std::shared_ptr<choice_active_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);
};

class choice_skill_state_t : public base_choice_active_state_t {
public:
    choice_skill_state_t(const std::shared_ptr<choice_skill_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                         const Any::any_t& argument);
};

class choice_supply_state_t : public base_choice_active_state_t {
public:
    choice_supply_state_t(const std::shared_ptr<choice_supply_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);
};

// The list screens of an action's choices, by list kind.
class base_list_active_state_t : public unbuilt_list_screen_t {
public:
    std::int32_t list_kind() const noexcept { return list_kind_; }

protected:
    base_list_active_state_t(const std::shared_ptr<base_list_active_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                             const Any::any_t& argument, std::int32_t list_kind);

private:
    std::int32_t list_kind_;
};

// The valet choice (event 121), list kind 2.
class choice_valet_state_t : public base_list_active_state_t {
public:
    static constexpr std::int32_t valet_list_kind = 2;

    choice_valet_state_t(const std::shared_ptr<choice_valet_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                         const Any::any_t& argument);

    const std::vector<gameid::UNIT_ID>& ids() const noexcept { return ids_; }
    const Any::any_t& record() const noexcept { return record_; }
    std::int32_t value() const noexcept { return value_; }
    // The turn's unit has a passive of efficacy 56.
    bool has_efficacy_56() const noexcept { return has_efficacy_56_; }

private:
    std::vector<gameid::UNIT_ID> ids_;
    Any::any_t record_;
    std::int32_t value_ = 0;
    bool has_efficacy_56_ = false;
};

class choice_move_state_t : public unbuilt_screen_t {
public:
    choice_move_state_t(const std::shared_ptr<choice_move_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                        const Any::any_t& argument);
};

class choice_move2impact_state_t : public unbuilt_screen_t {
public:
    choice_move2impact_state_t(const std::shared_ptr<choice_move2impact_state_t>& self,
                               std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument);
};

class choice_moved2action_state_t : public unbuilt_screen_t {
public:
    choice_moved2action_state_t(const std::shared_ptr<choice_moved2action_state_t>& self,
                                std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument);
};

class show_map_state_t : public unbuilt_screen_t {
public:
    show_map_state_t(const std::shared_ptr<show_map_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                     const Any::any_t& argument);
};

// A unit's status from the unit menu (event 302 there).
class detail_status_state_t : public unbuilt_screen_t {
public:
    detail_status_state_t(const std::shared_ptr<detail_status_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);
};

// The dropped items (event 116).
class show_dropped_items_state_t : public unbuilt_list_screen_t {
public:
    show_dropped_items_state_t(const std::shared_ptr<show_dropped_items_state_t>& self,
                               std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument);
};

// The units' status list from the battle menu (event 302 there): keeps the
// running battle's terrain (the default terrain when no battle runs).
class show_status_state_t : public unbuilt_list_screen_t {
public:
    show_status_state_t(const std::shared_ptr<show_status_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                        const Any::any_t& argument);

    const Info::Terrain::terrain_ref_t& terrain() const noexcept { return terrain_; }
    const std::array<std::int32_t, 5>& fields() const noexcept { return fields_; }

private:
    Info::Terrain::terrain_ref_t terrain_;
    std::array<std::int32_t, 5> fields_{};
};

}  // namespace orvik::Battle
