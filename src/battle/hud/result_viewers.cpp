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
const unbuilt::piece_t popup_image_piece("orvik::UI::DROP_ITEM_VIEWER::popup_image_t drawing");

}  // namespace

hud_viewer_t::hud_viewer_t() { hud_viewer_piece.reach(); }

std::shared_ptr<hud_viewer_t> hud_viewer() {
    static std::weak_ptr<hud_viewer_t> slot;
    return shared_on_demand(slot);
}

namespace DROP_ITEM_VIEWER {

namespace {
std::unique_ptr<popup_image_t>& kept_popup() {
    static std::unique_ptr<popup_image_t> kept;
    return kept;
}
}  // namespace

popup_image_t::popup_image_t(std::int32_t picture, const center_locate_t& locator)
    : picture_(picture), locator_(locator) {
    popup_image_piece.reach();
}

void show_popup_image(std::int32_t picture, const center_locate_t& locator) {
    kept_popup() = std::make_unique<popup_image_t>(picture, locator);
}

const popup_image_t* shown_popup_image() noexcept { return kept_popup().get(); }

void clear_popup_image() noexcept { kept_popup().reset(); }

}  // namespace DROP_ITEM_VIEWER

}  // namespace orvik::UI
