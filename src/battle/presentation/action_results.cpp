#include "battle/presentation/action_results.h"

#include "battle/hud/karma_state.h"
#include "battle/logic/active_output.h"
#include "battle/system/later_units.h"

namespace orvik::Battle {
namespace {

class null_results_hud_t final : public results_hud_t {
public:
    void post_message(const shared_wstring_t&) override { report_later_unit("orvik::UI::post_message"); }
    void popup_over_unit(const std::shared_ptr<View::unit_t>&, std::int32_t, std::int32_t,
                         const std::shared_ptr<void>&, bool) override {
        report_later_unit("orvik::UI::DROP_ITEM_VIEWER popup over a unit");
    }
    // The viewer's change animation is not built yet: it shows the new value
    // at once.
    void show_karuma(std::int32_t value) override {
        report_later_unit("orvik::UI::KARMA_VIEWER change animation");
        UI::KARMA_VIEWER::set_shown_karma(value);
    }
};
null_results_hud_t null_hud;

}  // namespace

service::slot_t<results_hud_t> ResultsHud("Battle::ResultsHud", null_hud);

double popup_step(bool large, bool short_step) noexcept {
    const double step = large ? 0.07 : 0.175;
    return short_step ? step : step * 2.25;
}

void show_action_results(Logic::active_output_t& output) {
    if (!output.rewards) return;
    report_later_unit("orvik::Battle::show_action_results");
    output.rewards.reset();
}

}  // namespace orvik::Battle
