#include "battle/hud/result_viewers.h"

#include "olib/unbuilt.h"

namespace orvik::UI {

namespace {

// A process-wide object shared by its holders: made on first use, made
// again once every holder has let it go.
template <typename T>
std::shared_ptr<T> shared_on_demand(std::weak_ptr<T>& slot) {
    if (std::shared_ptr<T> live = slot.lock()) return live;
    auto made = std::make_shared<T>();
    slot = made;
    return made;
}

const unbuilt::piece_t hud_viewer_piece("orvik::UI::hud_viewer_t drawing");

}  // namespace

hud_viewer_t::hud_viewer_t() { hud_viewer_piece.reach(); }

std::shared_ptr<hud_viewer_t> hud_viewer() {
    static std::weak_ptr<hud_viewer_t> slot;
    return shared_on_demand(slot);
}

}  // namespace orvik::UI
