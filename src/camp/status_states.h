// The camp's party list (camp event 302): every human and available valet
// with the party mark, element icon, name, heredity total and level, after
// a first row that shows the sort order and opens the order choice. The
// highlighted unit feeds the detail status panel beside the list; choosing
// a unit, or a carried item on the panel, opens the unit's carried items
// (camp event 310). The "Karuma" value stands on screen while the list is
// up. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "camp/valet_list.h"
#include "data/game_ids.h"
#include "olib/input_info.h"
#include "ui/observables.h"
#include "ui/screens/help_entries.h"

namespace orvik::UI {
class detail_status_viewer_for_camp_from_status_t;
}

namespace orvik::Camp {

// The help slot the list holds, and the high half of a panel help id that
// names a carried-item slot.
inline constexpr std::int32_t status_help_slot = 1;
inline constexpr std::int32_t carried_slot_help_kind = 4;
// first_hot_key before any row was highlighted.
inline constexpr std::int32_t no_hot_key = static_cast<std::int32_t>(0x80000000u);

class show_status_state_t final : public valet_list_state_t {
public:
    // An open request of the panel: the slot list of a unit on a slot.
    struct open_request_t {
        input_info::device device = input_info::device::none;
        std::int32_t slot = -1;
        gameid::UNIT_ID key = 0;
    };

    show_status_state_t(const std::shared_ptr<show_status_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                        const Any::any_t& param);
    ~show_status_state_t() override;

    // Fresh: holds the corner image, the help slot, the camp help panel and
    // the "Karuma" value. A return forgets the first highlighted key; every
    // entry rebuilds.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;
    // Left for good: the detail panel, the "Karuma" value and the panel's
    // providers go.
    void on_leave_hook(bool paused) override;

    // The panel's unit provider: a help id of kind 4 for a unit key other
    // than 0 asks for that unit's slot list on the id's slot at the next
    // step.
    UI::help_layout_t::rule_result_t unit_provider(UI::CHAR_ID unit, UI::HELP_ID id, input_info::device device);
    // Once per step: carries out the pending open request.
    void run_pending_open();

    std::int32_t first_hot_key() const noexcept { return first_hot_key_; }
    const std::optional<open_request_t>& pending_open() const noexcept { return pending_open_; }
    const std::shared_ptr<std::int32_t>& karuma_viewer_token() const noexcept { return karuma_viewer_token_; }

    // The list frame at a display scale with the name width: left 33, top
    // 168, (n + 2) + 2.5 + 1.0 + 1.6 - 0.5 cells of 20 and a pixel wide.
    static widget::rect_t frame_at(double display_scale, std::int32_t name_width);

protected:
    void menu_rectangle(widget::rect_t& rect) override;
    // Text 62 over the names, the level and heredity headings.
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
    void menu_built(widget::Menu::list_t& menu) override;

private:
    class step_node_t;

    void highlight(gameid::UNIT_ID key);
    // Marks the unit's row chosen and opens its carried items.
    void open_unit(gameid::UNIT_ID key, input_info::device device, std::optional<std::int32_t> slot);

    std::shared_ptr<std::int32_t> karuma_viewer_token_;
    std::shared_ptr<std::int32_t> karuma_jump_;
    std::shared_ptr<UI::detail_status_viewer_for_camp_from_status_t> detail_viewer_;
    std::optional<open_request_t> pending_open_;
    std::int32_t first_hot_key_ = no_hot_key;
    bool fresh_ = true;
    std::shared_ptr<step_node_t> step_node_;
    // The list registered with the status panels, by its address.
    const void* help_list_ = nullptr;
};

}  // namespace orvik::Camp
