/*
 * Passes the slot id unchanged to the unit preview lookup.
 */
#include "ui/help_records.h"

namespace orvik::UI {

std::shared_ptr<UNIT_PREVIEW::preview_t> make_help_for_id(std::int32_t id) {
    return UNIT_PREVIEW::get_preview(id);
}

}  // namespace orvik::UI
