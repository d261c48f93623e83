#include "battle/hud/results_hud.h"

#include "battle/hud/battle_messages.h"
#include "battle/hud/karma_viewers.h"
#include "olib/unbuilt.h"

namespace orvik::UI {

namespace {

const unbuilt::piece_t result_popups_piece("the HUD's result pop-ups over a unit");

class results_hud_t final : public Battle::results_hud_t {
public:
    // Each line shows its fixed time on the message bar; an empty one shows nothing.
    void post_message(const shared_wstring_t& text) override { post_message_timed(text); }
    void popup_over_unit(const std::shared_ptr<Battle::View::unit_t>&, std::int32_t, std::int32_t,
                         const std::shared_ptr<void>&, bool) override {
        result_popups_piece.reach();
    }
    // Nobody keeps the token: the panel counts, lingers and fades.
    void show_karuma(std::int32_t value) override { (void)KARMA_VIEWER::update_karma(value); }
};

}  // namespace

std::shared_ptr<Battle::results_hud_t> make_results_hud() { return std::make_shared<results_hud_t>(); }

}  // namespace orvik::UI
