/*
 * Builds a scene in which a unit list and a status panel are joined only through the bridge's
 * observables. The constructor makes the scene core and the bridge, shows the panel, then fills
 * the list from the bridge's unit keys. A cursor listener publishes the unit under the cursor as a
 * highlight record, and nothing here hands that unit to the panel directly. Once built, the item
 * only forwards updates and draws to its scene item.
 */
#include "camp/status_view.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "camp/camp_bridge.h"
#include "graphics/development_view.h"
#include "menus/view_scene.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "ui/menu/list_menu.h"
#include "ui/screens/detail_status_viewer.h"

namespace orvik::Camp {

namespace {

namespace wm = widget::Menu;

constexpr std::uint32_t list_font_size = 20;
// The unit list, in design pixels, left of the status panel.
constexpr widget::rect_t list_rect{100, 168, 360, 408};
constexpr UI::HOT_KIND hot_kind_unit_entry = static_cast<UI::HOT_KIND>(3);

// The view's scene, its bridge, the list and the viewer, gone in the
// reverse order of their making.
class status_view_item_t final : public graphics::view_item_t {
public:
    explicit status_view_item_t(const graphics::view_log_t& log) : core_(menus::MakeViewScene()) {
        bridge_ = bridge_t::make(0, 0);
        bridge_->attach(*core_, nullptr, "View");
        // The handler captures the log by copy, since the constructor's reference may not outlive
        // the call. The returned token is kept in a member and reset before the bridge goes.
        highlighted_ = bridge_->observables()->highlighted().subscribe(
            [log](const UI::hot_inf_t& record) {
                log("highlighted kind " + std::to_string(static_cast<std::int32_t>(record.kind)));
            },
            nullptr);

        // The panel first: the list, made after it, stacks above its frame
        // and takes the keys.
        viewer_ = pre_shared::make_shared<UI::detail_status_viewer_for_camp_from_status_t>();
        viewer_->show();
        wm::list_columns_t columns = wm::construct_list_columns(1);
        list_ = pre_shared::make_shared<wm::list_t>(list_rect, std::move(columns), wm::list_header_t{}, list_font_size);
        std::vector<std::shared_ptr<wm::list_item_t>> rows;
        for (const gameid::UNIT_ID key : bridge_->unit_keys()) {
            const shared_wstring_t name = bridge_->unit_name(key);
            auto row = std::make_shared<wm::list_item_t>(std::vector<std::u16string>{std::u16string(name.view())});
            // Each row carries its unit id, so a unit can be told from the row without relying on
            // the row's position.
            row->user_value_2 = key;
            rows.push_back(std::move(row));
        }
        log("the party lists " + std::to_string(rows.size()) + " units");
        list_->assign_rows(rows);
        // The list publishes the unit under its cursor, once per unit.
        list_->add_cursor_listener(token_, [this](const wm::base_menu_t<void, void>&, std::int32_t, std::int32_t unit) {
            // Zero means no unit. A repeat of the last published unit is dropped, but a return to
            // an earlier one is not: cursor units 5, 5, 7, 5 publish 5, 7, 5.
            if (unit != 0 && unit != published_) {
                published_ = unit;
                UI::hot_inf_t record(hot_kind_unit_entry);
                record.fields[UI::hot_char] = UI::CHAR_ID{unit};
                bridge_->observables()->publish(record);
            }
            return true;
        });
        UI::add_help_target(list_, nullptr, nullptr);

        list_->rebuild_lines();
        if (!rows.empty()) list_->highlight({0, 0});
        const widget::vector2_t at = viewer_->origin();
        log("the detail page shows unit " + std::to_string(viewer_->shown_unit()) + " at " +
            std::to_string(static_cast<std::int32_t>(at.x)) + ", " + std::to_string(static_cast<std::int32_t>(at.y)));
        scene_ = std::make_unique<menus::view_scene_item_t>(core_, std::vector<std::shared_ptr<draw::node_t>>{list_},
                                                            true);
    }
    ~status_view_item_t() override {
        // The help target is removed by the list's address, so this has to run while the list
        // still exists.
        UI::remove_help_targets(list_.get());
        viewer_.reset();
        scene_.reset();
        list_.reset();
        highlighted_.reset();
        bridge_.reset();
    }

    void update(double seconds) override { scene_->update(seconds); }
    void draw() override { scene_->draw(); }

private:
    std::shared_ptr<core::core_t> core_;
    std::shared_ptr<bridge_t> bridge_;
    OBSERVABLE::token_t highlighted_;
    std::shared_ptr<wm::list_t> list_;
    std::shared_ptr<UI::detail_status_viewer_for_camp_from_status_t> viewer_;
    std::unique_ptr<menus::view_scene_item_t> scene_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
    std::int32_t published_ = 0;
};

// The settings object is ignored, so the page looks the same whatever is passed.
std::unique_ptr<graphics::view_item_t> make_status_view(const nlohmann::json&, const graphics::view_log_t& log) {
    return std::make_unique<status_view_item_t>(log);
}

}  // namespace

void RegisterStatusViewKind() { graphics::RegisterViewKind("status_page", &make_status_view); }

}  // namespace orvik::Camp
