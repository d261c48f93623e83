// The valet choice (event 121): opened by an action list for an action
// that names a valet. It lists the party's valets with what calling each
// would cost, refuses those that cannot be called, previews where the
// highlighted valet could be placed and, decided, writes the valet into
// the action input and opens the target choice (123). Its first row opens
// the valet order dialog (361), after which the list is built again in the
// new order. A finished action coming back is handed on down at once; a
// choice kept in the current reopener is played again. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/command/action_lists.h"
#include "battle/command/list_rows.h"
#include "data/game_ids.h"

namespace orvik::Data {
class valet_t;
}

namespace orvik::Battle {

// Battle texts of group 0 the valet choice shows, and the reasons it gives
// itself for a valet that cannot be called.
namespace valet_text {
inline constexpr std::int32_t level_title = 37;
inline constexpr std::int32_t order_row = 122;
inline constexpr std::int32_t cost_title = 153;
inline constexpr std::int32_t summon_title = list_text::summon_name;
inline constexpr std::int32_t in_battle = 217;
inline constexpr std::int32_t worn_out = 222;
inline constexpr std::int32_t called_this_round = 224;
}  // namespace valet_text

// Tuning keys of a valet's call cost: the weight of its race's value, and
// what each valet of the unit already in the battle adds.
inline constexpr std::int32_t config_valet_value_weight = 60;
inline constexpr std::int32_t config_cost_per_called_valet = 61;

// The battle text group 13 names the order keys; with no key chosen the
// order row names key 6 (acquisition).
inline constexpr std::int32_t order_name_group = 13;

// What a valet row decides with: the valet, its cost block and the reason
// it cannot be called (0: it can).
struct valet_row_action_t {
    gameid::UNIT_ID valet = 0;
    Logic::skill_cost_t cost;
    std::int32_t code = 0;
};

class choice_valet_state_t : public base_list_active_state_t {
public:
    using nodes_t = base_list_active_state_t::nodes_t;

    choice_valet_state_t(const std::shared_ptr<choice_valet_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                         const Any::any_t& argument);

    // The base entry (hand a finished action down, replay the reopener);
    // then, when the list opens: the handles kept until exit go when the
    // order dialog has answered, the unit's valets in the battle are
    // counted, the bridge's activity token and the help record of id 2 are
    // held while the list shows, the acting unit is the highlighted entry
    // and the camera turns to the action's origin cell.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;
    // Exit: the preview goes and the action input forgets the valet (after
    // a hand-back the context holds no input any more, and the handed-back
    // one keeps its valet).
    void on_leave_hook(bool paused) override;

    // The cost of calling the valet: 0 with free actions, else tuning key
    // 61 (default 0) for each valet already called plus tuning key 60
    // (default 1) times its race's value (0 without a race record).
    std::int32_t valet_cost(const Data::valet_t& valet) const;
    // Why the valet cannot be called with the cost: the unit's own check of
    // the selected action first; then 217 when it stands in the battle, 222
    // when it is worn out (its first battle factor not above 0), and, while
    // a battle runs, 224 when it came in during the acting unit's round or
    // later; 0 when it can.
    std::int32_t valet_code(const Data::valet_t& valet, const Logic::skill_cost_t& cost) const;

    // A row's decide: a refused valet shows its reason; otherwise the valet
    // and its cost go into the action input and the target choice opens.
    void decide_valet(const valet_row_action_t& action, input_info::device device);
    // A row's preview: where the valet could be placed (with the effect
    // cells marked), the valet published as the highlighted entry; a valet
    // that is gone shows the acting unit instead.
    void preview_valet(nodes_t& nodes, const std::weak_ptr<Data::valet_t>& valet);

    std::int32_t calls_so_far() const noexcept { return calls_so_far_; }
    bool free_actions() const noexcept { return free_actions_; }
    const nodes_t& preview_nodes() const noexcept { return preview_nodes_; }
    // Held while the screen lives: its rows act only then.
    std::weak_ptr<const void> row_alive() const { return alive_; }

protected:
    // Replays the current reopener's choice: the captured skill (and its
    // valet) into the target choice after the move, or the kept selection
    // (and valet) into the target choice.
    bool reopen(const Any::any_t& param, std::int32_t& result) override;
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) override;
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;

private:
    nodes_t preview_nodes_;
    std::int32_t calls_so_far_ = 0;
    bool free_actions_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The order row: the current order's name in the pattern of text 122; it
// opens the order dialog and, highlighted, shows the text's help.
std::shared_ptr<widget::Menu::list_item_t> make_valet_order_row(choice_valet_state_t& state);
// A valet's row in the colour: the element icon, the name, the level and
// the cost; it decides and previews on the state while the state lives.
std::shared_ptr<widget::Menu::list_item_t> make_valet_row(choice_valet_state_t& state,
                                                          const std::shared_ptr<Data::valet_t>& valet,
                                                          const valet_row_action_t& action, std::uint32_t color);

}  // namespace orvik::Battle
