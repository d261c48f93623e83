/*
 * Runs the controls guide inside the development view, on a scene, bridge and screen machine that
 * belong to one view item. A JSON entry supplies the race; the constructor wires the machine up,
 * and its first screen pushes the guide as soon as it is entered. Each update publishes the
 * highlighted unit if that is still to be done, advances the scene, then polls for the guide's
 * viewer and the preview's sprite and logs each one once. Closing the guide resumes the first
 * screen, which logs the device.
 */
#include "camp/guide_view.h"

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "camp/camp_bridge.h"
#include "data/unit_records.h"
#include "graphics/development_view.h"
#include "menus/view_scene.h"
#include "olib/camp_entry.h"
#include "olib/pre_shared.h"
#include "olib/process.h"
#include "olib/scene_core.h"
#include "ui/observables.h"
#include "ui/screens/instruction_state.h"
#include "ui/screens/unit_preview.h"
#include "ui/screens/ui_states.h"
#include "ui/widget/line.h"

namespace orvik::Camp {

namespace {

// The highlighted unit the preview follows: a unit entry naming its race.
constexpr UI::HOT_KIND hot_kind_unit = static_cast<UI::HOT_KIND>(3);
// The preview above the table.
constexpr std::int32_t preview_mode = UI::UNIT_PREVIEW::mode_16;

// The screen below the guide: entered, it opens the guide as the keyboard
// would; resumed, it logs the device the guide handed back.
class guide_menu_state_t final : public UI::base_ui_state_t {
public:
    guide_menu_state_t(const std::shared_ptr<guide_menu_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                       const Any::any_t& param, graphics::view_log_t log)
        : base_ui_state_t(self, std::move(bridge), param), log_(std::move(log)) {}

    // The resumed case must return before the push, or closing the guide would open it again at
    // once.
    void on_start(bool resumed, const Any::any_t& param) override {
        if (resumed) {
            if (log_) log_("the guide closed by device " + std::to_string(UI::param_device(param)));
            return;
        }
        push_state(UI::event_instruction,
                   Any::any_t(UI::result_pair_t(input_info::device::key, Any::any_t(input_info::device::key))));
    }

private:
    graphics::view_log_t log_;
};

class guide_item_t final : public graphics::view_item_t {
public:
    // The callback is copied into log_, not moved, because the lambda given to initialize captures
    // the same parameter further down.
    guide_item_t(gameid::RACE_ID race, graphics::view_log_t log)
        : core_(menus::MakeViewScene()), bridge_(bridge_t::make(start_camp_menu, 0)), race_(race), log_(log) {
        // The machine and the lambdas below get the bridge as a weak pointer, so none of them
        // keeps it alive once the destructor has reset it.
        machine_ = pre_shared::make_shared<UI::screen_machine_t>(std::weak_ptr<UI::bridge_i>(bridge_));
        bridge_->attach(*core_, machine_, "Camp");
        const std::weak_ptr<UI::bridge_i> weak_bridge = bridge_;
        // Registered before initialize, since the first screen pushes this event on entry and the
        // machine must know by then how to build the guide.
        machine_->register_transition<void, UI::instruction_state_t>(
            UI::event_instruction, [this, weak_bridge](const Any::any_t& param) {
                auto state = pre_shared::make_shared<UI::instruction_state_t>(weak_bridge, param);
                // The machine gets the owning pointer; this weak copy lets update look at the
                // guide without prolonging its life.
                guide_ = state;
                return state;
            });
        machine_->initialize<guide_menu_state_t>([weak_bridge, log](const Any::any_t& param) {
            return pre_shared::make_shared<guide_menu_state_t>(weak_bridge, param, log);
        });
        preview_ = UI::UNIT_PREVIEW::get_preview(preview_mode);
        // Around the figure, and a rule under the table.
        box_ = pre_shared::make_shared<widget::line_box_t>(widget::rect_t{540.0f, 96.0f, 740.0f, 264.0f},
                                                           0xFFFFD060u, 1.0, 2.0f);
        segment_ = pre_shared::make_shared<widget::line_segment_t>(widget::vector2_t{160.0f, 600.0f},
                                                                   widget::vector2_t{1120.0f, 600.0f}, 1.0, 2.0f);
        (void)UpdateV2::attach_to_draw(*box_);
        (void)UpdateV2::attach_to_draw(*segment_);
    }
    // Tears down against the order of construction. The machine is shut down while the bridge and
    // the scene still exist, so screens that are left have both to work with; core_ is not reset
    // here and goes last as the first declared member.
    ~guide_item_t() override {
        segment_.reset();
        box_.reset();
        preview_.reset();
        machine_->shutdown(true);
        machine_.reset();
        bridge_.reset();
    }

    void update(double seconds) override {
        if (!published_) {
            // Once the scene runs, so that the observables take it.
            UI::hot_inf_t record(hot_kind_unit);
            record.fields[UI::hot_race] = Any::any_t(race_);
            bridge_->observables()->publish(record);
            published_ = true;
        }
        core_->frame(CProcess::Top(), false, seconds);
        if (!guide_logged_) {
            // The lock gives null while there is no guide, and the guide may not have its viewer
            // yet, so the check repeats each update until the rows can be counted.
            if (const std::shared_ptr<UI::instruction_state_t> guide = guide_.lock()) {
                if (const auto viewer = guide->viewer()) {
                    log_("controls guide of " + std::to_string(viewer->rows().size()) + " rows");
                    guide_logged_ = true;
                }
            }
        }
        // Waits for the sprite, but the name logged is looked up from the race's actor record and
        // not read from the sprite.
        if (!preview_logged_ && preview_ && preview_->sprite()) {
            const Info::actorinf_t& actor = *Info::find_actorinf_or_default(static_cast<std::int32_t>(race_));
            log_("preview " + std::to_string(preview_mode) + " shows " + actor.model_name());
            preview_logged_ = true;
        }
    }
    void draw() override { core::draw_2d_container(core_->draws()); }

private:
    std::shared_ptr<core::core_t> core_;  // first made, last gone
    std::shared_ptr<bridge_t> bridge_;
    std::shared_ptr<UI::screen_machine_t> machine_;
    std::weak_ptr<UI::instruction_state_t> guide_;
    std::shared_ptr<UI::UNIT_PREVIEW::preview_t> preview_;
    std::shared_ptr<widget::line_box_t> box_;
    std::shared_ptr<widget::line_segment_t> segment_;
    gameid::RACE_ID race_;
    graphics::view_log_t log_;
    // These three flags each end one step of update after its first success.
    bool published_ = false;
    bool guide_logged_ = false;
    bool preview_logged_ = false;
};

// An entry without a usable race number is logged and gives null, so no item is built for it.
std::unique_ptr<graphics::view_item_t> make_guide(const nlohmann::json& entry, const graphics::view_log_t& log) {
    const auto race = graphics::ViewEntryNumber(entry, "race", 1, 0, 4294967295.0);
    if (!race) {
        log("a guide's \"race\" is a race number");
        return nullptr;
    }
    // The number arrives as a floating-point value and goes through an unsigned 32-bit integer:
    // 3000000000 is within the bounds above but would not fit a signed one.
    return std::make_unique<guide_item_t>(static_cast<gameid::RACE_ID>(static_cast<std::uint32_t>(*race)), log);
}

}  // namespace

void RegisterGuideViewKind() { graphics::RegisterViewKind("guide", &make_guide); }

}  // namespace orvik::Camp
