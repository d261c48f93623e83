#include "ui/menu2_services.h"

namespace ui {

std::recursive_mutex& null_menu2_service_t::menu_lock() {
    said("menu_lock");
    // Without the toolkit nothing else takes it; a lock of its own keeps
    // callers' sequences well formed.
    static std::recursive_mutex lock;
    return lock;
}

namespace {
null_menu2_service_t null_menu2;
}
orvik::service::slot_t<menu2_service_t> Menu2Service("menu toolkit", null_menu2);

}  // namespace ui
