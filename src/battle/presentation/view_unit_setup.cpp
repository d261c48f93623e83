/*
 * Holds one process-wide builder and passes each request for a view unit on to it, so a builder
 * has to be installed before a request can succeed.
 */
#include "battle/presentation/view_unit_setup.h"

#include <utility>

#include "battle/logic/grid_walks.h"
#include "battle/system/later_units.h"

namespace orvik::Battle::View {
namespace {

view_unit_builder_t& builder() {
    // Built on the first call, so the slot exists whichever function is called first.
    static view_unit_builder_t installed;
    return installed;
}

}  // namespace

void install_view_unit_builder(view_unit_builder_t b) { builder() = std::move(b); }

}  // namespace orvik::Battle::View

namespace orvik::Logic {

std::shared_ptr<Battle::View::unit_t> make_view_unit(const Battle::View::view_unit_setup_t& setup) {
    const Battle::View::view_unit_builder_t& build = Battle::View::builder();
    // Also reached after an empty builder has been installed.
    if (!build) {
        Battle::report_later_unit("view units of the battle presentation");
        return nullptr;
    }
    return build(setup);
}

}  // namespace orvik::Logic
