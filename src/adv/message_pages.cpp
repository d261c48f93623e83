#include "adv/message_pages.h"

namespace adv {

save_points_t& SavePoints() {
    static save_points_t state;
    return state;
}

}  // namespace adv
