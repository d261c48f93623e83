// The figure shown beside a list by its slot: every holder of a slot shares
// the slot's unit preview (ui/screens/unit_preview.h), which follows the
// highlighted entry while it is held. Defined with the previews, so that
// the screens' shared part names them without including them. Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>

namespace orvik::UI {

namespace UNIT_PREVIEW {
class preview_t;
}

// The slots that name no preview: 0 and the value that stands for every
// mode.
inline constexpr std::int32_t help_id_none = 0;
inline constexpr std::int32_t help_id_unset = 0x0FFFFFFF;

// The slot's shared preview (UNIT_PREVIEW::get_preview), made on first use
// and made again once every holder has let it go; null for help_id_none
// and help_id_unset.
std::shared_ptr<UNIT_PREVIEW::preview_t> make_help_for_id(std::int32_t id);

}  // namespace orvik::UI
