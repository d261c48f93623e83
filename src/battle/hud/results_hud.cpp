#include "battle/hud/results_hud.h"

#include "battle/hud/drop_item_viewer.h"
#include "battle/hud/karma_viewers.h"
#include "battle/presentation/view_unit.h"
#include "olib/unbuilt.h"

namespace orvik::UI {

namespace {

const unbuilt::piece_t result_lines_piece("the HUD's result message lines");

class results_hud_t final : public Battle::results_hud_t {
public:
    void post_message(const shared_wstring_t&) override { result_lines_piece.reach(); }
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
