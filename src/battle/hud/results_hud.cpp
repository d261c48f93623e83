#include "battle/hud/results_hud.h"

#include "battle/hud/drop_item_viewer.h"
#include "battle/hud/battle_messages.h"
#include "battle/hud/karma_viewers.h"
#include "battle/presentation/view_unit.h"

namespace orvik::UI {

namespace {

class results_hud_t final : public Battle::results_hud_t {
public:
    // Each line shows its fixed time on the message bar; an empty one shows nothing.
    void post_message(const shared_wstring_t& text) override { post_message_timed(text); }
    // The viewer waits while the handle lives; its suicider container keeps it.
    void popup_over_unit(const std::shared_ptr<Battle::View::unit_t>& unit, std::int32_t image, std::int32_t count,
                         const std::shared_ptr<void>& handle, bool large) override {
        (void)DROP_ITEM_VIEWER::show_drop_items(unit, image, count, handle, large);
    }
    // Nobody keeps the token: the panel counts, lingers and fades.
    void show_karuma(std::int32_t value) override { (void)KARMA_VIEWER::update_karma(value); }
};

}  // namespace

std::shared_ptr<Battle::results_hud_t> make_results_hud() { return std::make_shared<results_hud_t>(); }

}  // namespace orvik::UI
