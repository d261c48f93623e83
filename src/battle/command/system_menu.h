// The battle's system menu (event 115), opened from the player's phase in
// place of a unit's command: the party's status, the dropped items, the
// battle-ending choices behind a yes/no question (restart always, escape
// when the battle allows it, immediate victory when the difficulty does),
// the instructions and the options. While it lives it shows the stage's
// name as a message, the turn number, the grid lines and the difficulty
// panel, and keeps the head cockpit collapsed. A battle-ending answer, and
// any of 32 to 35 or a unit key a pushed screen returns, goes back to the
// root at once. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/command/command_bases.h"
#include "ui/screens/choice_state.h"

namespace orvik::Battle {

// The captions (battle texts of group 0) of the entries, in their order.
namespace system_menu_entry {
inline constexpr std::int32_t status = 64;
inline constexpr std::int32_t dropped_items = 105;
inline constexpr std::int32_t restart = 106;
inline constexpr std::int32_t escape = 75;
inline constexpr std::int32_t victory = 91;
inline constexpr std::int32_t instructions = 123;
inline constexpr std::int32_t options = 68;
}  // namespace system_menu_entry

// The questions of the battle-ending entries.
namespace system_menu_question {
inline constexpr std::int32_t restart = 184;
inline constexpr std::int32_t escape = 185;
inline constexpr std::int32_t victory = 183;
}  // namespace system_menu_question

// The share of the head cockpit token: the live one, or a new one (holding
// 0) that the HUD's hider then refers to. While any share lives the head
// cockpit stays collapsed.
std::shared_ptr<int> head_cockpit_token();

class right_menu_state_t : public base_choice_state_t {
public:
    using handles_t = std::vector<std::shared_ptr<const void>>;

    right_menu_state_t(const std::shared_ptr<right_menu_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                       const Any::any_t& argument);
    ~right_menu_state_t() override;

    // A response of 32 to 35 or 43, or a unit key, goes back to the root at
    // once. Otherwise, on the first entry: the stage message, the turn
    // number and the grid lines (while a battle runs) and the head cockpit
    // token; on every entry the difficulty panel and an empty highlight;
    // then the menu opens.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;
    // The entry has gone back already.
    void on_accept(const Any::any_t& param) override;
    // Exit: the display aids and the panels go with the menu.
    void on_leave_hook(bool paused) override;

    // The captions of the entries shown now, in order.
    static std::vector<std::int32_t> shown_entries();

    const handles_t& display_aids() const noexcept { return display_aids_; }
    const handles_t& panels() const noexcept { return panels_; }

protected:
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;

private:
    void choose(std::int32_t entry, input_info::device device);
    // The yes/no question of the text, answering yes with the response.
    void ask(std::int32_t question, UI::RESPONSE_ID yes, input_info::device device);

    std::weak_ptr<right_menu_state_t> self_;
    handles_t display_aids_;
    handles_t panels_;
};

}  // namespace orvik::Battle
