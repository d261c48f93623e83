/*
 * Bundles an entry's widgets with their scene core as one view item, which fills the core's draw
 * container once and draws from it on each pass.
 */
#include "menus/view_scene.h"

#include <utility>

#include "olib/process.h"

namespace menus {

// A missing key gives 0 and fractions are cut toward zero, 12.9 to 12; the range keeps the cast
// from overflowing.
std::optional<std::int32_t> Coordinate(const nlohmann::json& entry, const char* key) {
    const auto v = graphics::ViewEntryNumber(entry, key, 0, -100000, 100000);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

namespace {
class view_core_t final : public orvik::core::core_t {
public:
    explicit view_core_t(const std::shared_ptr<view_core_t>& owner) : core_t(owner, 0) {}
};
}  // namespace

std::shared_ptr<orvik::core::core_t> MakeViewScene() {
    std::shared_ptr<orvik::core::core_t> core = orvik::pre_shared::make_shared<view_core_t>();
    core->activate();
    return core;
}

view_scene_item_t::view_scene_item_t(std::shared_ptr<orvik::core::core_t> core,
                                     std::vector<std::shared_ptr<orvik::draw::node_t>> widgets, bool stepped)
    : core_(std::move(core)), widgets_(std::move(widgets)), stepped_(stepped) {
    // Goes through the member, as the parameter has been moved from.
    for (const auto& widget : widgets_) core_->draws().insert(*widget);
}

void view_scene_item_t::update(double seconds) {
    if (stepped_) core_->frame(CProcess::Top(), false, seconds);
}

void view_scene_item_t::draw() { orvik::core::draw_2d_container(core_->draws()); }

}  // namespace menus
