/*
 * Forwards the battle's requests for viewers over a unit to the HUD functions that build them.
 * Results go back as shared_ptr<void>, so the battle side can hold a viewer without knowing its
 * type. The service has no state of its own.
 */
#include "battle/hud/unit_viewers.h"

#include "battle/hud/ability_viewer.h"
#include "battle/hud/affinity_views.h"
#include "battle/hud/condition_viewers.h"

namespace orvik::UI {

namespace {

class hud_unit_viewers_t final : public Battle::View::unit_viewers_i {
public:
    // A null previous stays null through the cast. The cast is unchecked, so passing back an
    // object of another type would be undefined behaviour.
    std::shared_ptr<void> make_conditions_viewer(const std::shared_ptr<Battle::View::unit_t>& unit,
                                                 const std::vector<Info::CONDITION_ID>& conditions,
                                                 std::shared_ptr<void> previous) override {
        // The previous answer is always a holder of this service's own.
        return update_conditions_viewer(unit, conditions, std::static_pointer_cast<conditions_viewer_t>(previous));
    }
    std::shared_ptr<void> make_ability_viewer(const std::shared_ptr<Battle::View::unit_t>& unit,
                                              std::int32_t value) override {
        return ABILITY_VIEWER::show_ability(unit, value);
    }
    std::shared_ptr<void> make_affinity_view(const std::shared_ptr<Battle::View::unit_t>& unit,
                                             std::int32_t percentage) override {
        // The UI:: prefix is needed: the member of the same name hides the namespace's function.
        // The arguments also change places.
        return UI::make_affinity_view(percentage, unit);
    }
    std::shared_ptr<void> make_resist_conditions_view(
        const std::shared_ptr<Battle::View::unit_t>& unit,
        const std::vector<std::pair<Info::CONDITION_ID, std::int32_t>>& levels) override {
        return UI::make_resist_conditions_view(levels, unit);
    }
};

}  // namespace

std::shared_ptr<Battle::View::unit_viewers_i> make_hud_unit_viewers() {
    // Each call makes a separate service object, owned by the caller.
    return std::make_shared<hud_unit_viewers_t>();
}

}  // namespace orvik::UI
