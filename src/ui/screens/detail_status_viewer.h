// The detail status viewers: the whole status page of one unit, in the
// battle's and the camp's status screens and beside the fusion lists.
// Each is a helped status viewer (it follows the highlighted entry, can be
// browsed with the help cursor and is blanked by refresh_all); the leaves
// differ in where their panel stands, how they show a unit and, for the
// fusion lists, how they show a fusion candidate, a valet that does not
// exist yet.
//
// Every panel is 531 wide and status_panel_height() high; its left edge is
// the leaf's panel_left and its top panel_top (168 unless a leaf moves
// it), in design pixels of the 1280 by 720 screen, rounded half to even:
//
//   leaf                         shows                 left                  top
//   for_battle_from_user_menu    battle page           (1280 - w) / 2        168
//   for_battle_from_right_menu   battle page           1280 - w - 200        168
//   for_camp_from_status         camp page, empty      385                   168
//   for_camp_from_items          camp page, empty      1280 - w - 100        168
//   for_synthesize               camp page; candidates 1280 - w - 160        168
//   for_synthesized              camp page             (1280 - w) / 2        720 - h - 80
//
// ("empty": the equipment list offers an empty slot). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "data/synthesize_candidates.h"
#include "ui/screens/status_viewer.h"

namespace orvik::UI {

// Marks the status viewers that show a whole page; nothing else.
class info_detail_status_viewer_t {};

// The size of a status page's panel, in design pixels.
struct panel_size_t {
    float width = 0, height = 0;
};

// The panel's width; its height is status_panel_height().
inline constexpr float status_panel_width = 531.0f;

class detail_status_viewer_t : public helped_status_viewer_t, public info_detail_status_viewer_t {
public:
    // The panel's left edge for a panel of the size.
    virtual float panel_left(panel_size_t size) const = 0;
    // Its top edge: the screen panels' common top, 168.
    virtual float panel_top(panel_size_t size) const;

protected:
    explicit detail_status_viewer_t(const std::shared_ptr<detail_status_viewer_t>& self)
        : helped_status_viewer_t(self) {}

    // The text viewer's panel at panel_left and panel_top.
    draw::has_children_t* make_panel(std::weak_ptr<const void>& frame) override;
};

// The battle's page: always browsable, with the gauges beside the first
// two status values; an enemy (a race without party or valet flags) shows
// the skills it can use, no experience and no equipment.
class detail_status_viewer_for_battle_t : public detail_status_viewer_t {
public:
    void set_unit(gameid::UNIT_ID key) override;

protected:
    explicit detail_status_viewer_for_battle_t(const std::shared_ptr<detail_status_viewer_for_battle_t>& self)
        : detail_status_viewer_t(self) {}
};

// The camp's page (build_status_page), browsable unless the area
// suppression token lives; no empty equipment slot is offered.
class detail_status_viewer_for_camp_t : public detail_status_viewer_t {
public:
    void set_unit(gameid::UNIT_ID key) override;

protected:
    explicit detail_status_viewer_for_camp_t(const std::shared_ptr<detail_status_viewer_for_camp_t>& self)
        : detail_status_viewer_t(self) {}
};

// The unit menu's status screen.
class detail_status_viewer_for_battle_from_user_menu_t final : public detail_status_viewer_for_battle_t {
public:
    explicit detail_status_viewer_for_battle_from_user_menu_t(
        const std::shared_ptr<detail_status_viewer_for_battle_from_user_menu_t>& self)
        : detail_status_viewer_for_battle_t(self) {}
    float panel_left(panel_size_t size) const override;
};

// The status screen of the battle's right-hand menu.
class detail_status_viewer_for_battle_from_right_menu_t final : public detail_status_viewer_for_battle_t {
public:
    explicit detail_status_viewer_for_battle_from_right_menu_t(
        const std::shared_ptr<detail_status_viewer_for_battle_from_right_menu_t>& self)
        : detail_status_viewer_for_battle_t(self) {}
    float panel_left(panel_size_t size) const override;
};

// The camp status screen.
class detail_status_viewer_for_camp_from_status_t final : public detail_status_viewer_for_camp_t {
public:
    explicit detail_status_viewer_for_camp_from_status_t(
        const std::shared_ptr<detail_status_viewer_for_camp_from_status_t>& self)
        : detail_status_viewer_for_camp_t(self) {}
    void set_unit(gameid::UNIT_ID key) override;
    float panel_left(panel_size_t size) const override;
};

// The camp screen that picks the unit to equip: left and right in its unit
// list do not enter the page.
class detail_status_viewer_for_camp_from_items_t final : public detail_status_viewer_for_camp_t {
public:
    explicit detail_status_viewer_for_camp_from_items_t(
        const std::shared_ptr<detail_status_viewer_for_camp_from_items_t>& self)
        : detail_status_viewer_for_camp_t(self) {}
    void set_unit(gameid::UNIT_ID key) override;
    bool allows_area_entry() const override { return false; }
    float panel_left(panel_size_t size) const override;
};

// The valet lists of the fusion screens: a highlighted fusion candidate
// shows the valet the fusion would make.
class detail_status_viewer_for_synthesize_t final : public detail_status_viewer_for_camp_t {
public:
    explicit detail_status_viewer_for_synthesize_t(const std::shared_ptr<detail_status_viewer_for_synthesize_t>& self)
        : detail_status_viewer_for_camp_t(self) {}
    float panel_left(panel_size_t size) const override;

    // An empty candidate only clears. Otherwise the candidate's page,
    // browsable unless the area suppression token lives.
    void on_candidate2(const std::shared_ptr<const Data::synthesize_candidate2_t>& candidate) override;
    // An empty candidate only clears. Otherwise the candidate's page, never
    // browsable, with the highlighted skill appended in the rise colour
    // when it is not 0 and the candidate does not have it yet.
    void on_candidate1(const std::shared_ptr<const Data::synthesize_candidate1_t>& candidate,
                       gameid::SKILL_ID skill) override;
};

// The fusion result screen: centred, its bottom 80 pixels above the
// screen's. While one lives no page is browsable: it holds the area
// suppression token.
class detail_status_viewer_for_synthesized_t final : public detail_status_viewer_for_camp_t {
public:
    explicit detail_status_viewer_for_synthesized_t(
        const std::shared_ptr<detail_status_viewer_for_synthesized_t>& self)
        : detail_status_viewer_for_camp_t(self), suppression_(suppress_status_areas()) {}
    float panel_left(panel_size_t size) const override;
    float panel_top(panel_size_t size) const override;

    const std::shared_ptr<std::int32_t>& suppression() const noexcept { return suppression_; }

private:
    std::shared_ptr<std::int32_t> suppression_;
};

// The battle's page of the unit into the viewer; with a build context its
// skill, passive and equipment rows are selectable.
void build_battle_status_page(base_status_viewer_t& viewer, gameid::UNIT_ID key, help_layout_t* context);

// The page of a fusion candidate: its race's status at its level, the
// race's movement and passives, its skills that have an active-skill
// record and, when extra is not 0 and has one, extra as a last row in the
// rise colour, then the equipment of the unit it is built from and its
// points against the race's capacity.
void build_candidate_page(base_status_viewer_t& viewer, const Data::synthesize_candidate1_t& candidate,
                          gameid::SKILL_ID extra, help_layout_t* context);

}  // namespace orvik::UI
