// The figure shown beside a list by its slot: every holder of a slot shares
// the slot's unit preview, which follows the highlighted entry while it is
// held. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/screens/unit_preview.h"

namespace orvik::UI {

// The slots that name no preview.
inline constexpr std::int32_t help_id_none = 0;
inline constexpr std::int32_t help_id_unset = UNIT_PREVIEW::all_modes;

// The slot's shared preview (UNIT_PREVIEW::get_preview), made on first use
// and made again once every holder has let it go; null for help_id_none
// and help_id_unset.
std::shared_ptr<UNIT_PREVIEW::preview_t> make_help_for_id(std::int32_t id);

}  // namespace orvik::UI
