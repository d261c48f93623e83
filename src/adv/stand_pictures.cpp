#include "adv/stand_pictures.h"

namespace adv {

std::vector<stand_touch_entry_t>& StandTouchEntries() {
    static std::vector<stand_touch_entry_t> entries;
    return entries;
}

}  // namespace adv
