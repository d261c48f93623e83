// The replace status viewers: the status page the camp shows beside an
// item list while the player chooses what a unit equips or carries. The
// page follows the highlighted unit, equipment slot and item; when the
// item can go into the slot of the unit, each value that would change
// shows, beside the current one, the value with that item in that slot as
// a rise or a fall. Otherwise the current values stand alone. Unlike a
// detail viewer the page has no help cursor areas and no equipment list.
// The panel stands where a detail viewer's would (531 by
// status_panel_height() at panel_left, panel_top). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/screens/detail_status_viewer.h"

namespace orvik::UI {

class base_replace_status_viewer_t : public base_status_viewer_t, public info_detail_status_viewer_t {
public:
    // The unit, slot (-1 none) and item (0 none) last told, and whether a
    // refresh found no panel or no unit, so that the next highlighted entry
    // refreshes even when it carries nothing new.
    gameid::UNIT_ID unit = 0;
    std::int32_t slot = -1;
    gameid::ITEM_ID item = 0;
    bool pending = false;

    // Follows the panel's observables (once per observables), then shows
    // the panel as every panel does. The page stays empty until the first
    // highlighted entry arrives.
    void show() override;

    // Rebuilds the page from unit, slot and item.
    void refresh();

    virtual float panel_left(panel_size_t size) const = 0;
    // The screen panels' common top, 168.
    virtual float panel_top(panel_size_t size) const;

protected:
    explicit base_replace_status_viewer_t(const std::shared_ptr<base_replace_status_viewer_t>& self)
        : base_status_viewer_t(self) {}

    draw::has_children_t* make_panel(std::weak_ptr<const void>& frame) override;

private:
    // What the observer does with a highlighted entry: a record of kind 15
    // forgets the slot and the item; otherwise a unit, slot or item that
    // is new is kept. The page is refreshed when something changed or a
    // refresh is pending.
    void on_highlighted(const hot_inf_t& record);

    std::weak_ptr<observables_t> followed_;
};

// The camp screen that picks an equipment slot and the item to put in it.
class replace_status_viewer_from_items_t final : public base_replace_status_viewer_t {
public:
    explicit replace_status_viewer_from_items_t(const std::shared_ptr<replace_status_viewer_from_items_t>& self)
        : base_replace_status_viewer_t(self) {}
    // round_half_even((1280 - w) - 100).
    float panel_left(panel_size_t size) const override;
};

// The camp screen that lists the items a unit can carry.
class replace_status_viewer_from_status_t final : public base_replace_status_viewer_t {
public:
    explicit replace_status_viewer_from_status_t(const std::shared_ptr<replace_status_viewer_from_status_t>& self)
        : base_replace_status_viewer_t(self) {}
    // 385.
    float panel_left(panel_size_t size) const override;
};

}  // namespace orvik::UI
