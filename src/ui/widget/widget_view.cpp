#include "ui/widget/widget_view.h"

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "graphics/development_view.h"
#include "olib/draw_state.h"
#include "olib/graphics_services.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "ui/widget/balloon_box.h"
#include "ui/widget/solid_box.h"

namespace ui {

namespace {

using orvik::widget::rect_t;

std::string describe(const rect_t& r) {
    const auto n = [](float v) { return std::to_string(static_cast<long>(v)); };
    return "(" + n(r.left) + ", " + n(r.top) + ", " + n(r.right) + ", " + n(r.bottom) + ")";
}

std::uint64_t device_draws() {
    platform::gpu::device_t* device = orvik::graphic::Device();
    return device ? device->stats().draw_calls : 0;
}

// One widget, prepared and drawn at the root of the 2D pass each frame. The
// first frame says in the log what the drawing did.
template <typename W>
class widget_item_t final : public graphics::view_item_t {
public:
    widget_item_t(std::shared_ptr<W> widget, std::string what, graphics::view_log_t log)
        : widget_(std::move(widget)), what_(std::move(what)), log_(std::move(log)) {
        container_->insert(*widget_);
    }

    void update(double) override {}
    // Drawn as a scene draws its 2D container.
    void draw() override {
        const std::uint64_t before = device_draws();
        orvik::core::draw_2d_container(*container_);
        if (logged_) return;
        logged_ = true;
        log_(what_ + " " + describe(widget_->get_rect()) + outcome(device_draws() - before));
    }

private:
    std::string outcome(std::uint64_t draws) const {
        if constexpr (std::is_same_v<W, orvik::widget::balloon_box_t>) {
            const CBalloon* b = widget_->balloon();
            if (!b) return ": no balloon";
            const balloon_rect_t& r = b->rect;
            return ": balloon (" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
                   std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")" +
                   ((b->flags & BALLOON_DRAWN) && draws > 0 ? " drawn by its owner" : " not drawn");
        } else {
            return draws > 0 ? " drawn" : " not drawn";
        }
    }

    std::shared_ptr<W> widget_;
    std::shared_ptr<orvik::draw::container_t> container_ = std::make_shared<orvik::draw::container_t>();
    std::string what_;
    graphics::view_log_t log_;
    bool logged_ = false;
};

bool read_rect(const nlohmann::json& entry, rect_t& out) {
    if (!entry.contains("rect") || !entry["rect"].is_array() || entry["rect"].size() != 4) return false;
    float v[4];
    for (int i = 0; i < 4; ++i) {
        const auto& n = entry["rect"][i];
        if (!n.is_number()) return false;
        const double d = n.get<double>();
        if (!(d >= -100000 && d <= 100000)) return false;  // the view's file is data
        v[i] = float(d);
    }
    out = {v[0], v[1], v[2], v[3]};
    return true;
}


std::unique_ptr<graphics::view_item_t> make_solid_box(const nlohmann::json& entry, const graphics::view_log_t& log) {
    rect_t rect;
    const auto argb = graphics::ViewEntryColor(entry, "color", 0);
    const auto alpha = graphics::ViewEntryNumber(entry, "alpha", 1.0, 0.0, 16.0);
    if (!read_rect(entry, rect) || !entry.contains("color") || !argb || !alpha) {
        log("a solid box needs a \"rect\" of four numbers, a \"color\" in hexadecimal AARRGGBB and an \"alpha\" from 0 to 16");
        return nullptr;
    }
    auto box = orvik::pre_shared::make_shared<orvik::widget::solid_box_t>(rect, *argb, *alpha);
    return std::make_unique<widget_item_t<orvik::widget::solid_box_t>>(std::move(box), "solid box", log);
}

std::unique_ptr<graphics::view_item_t> make_balloon_box(const nlohmann::json& entry,
                                                        const graphics::view_log_t& log) {
    rect_t rect;
    const auto alpha = graphics::ViewEntryNumber(entry, "alpha", 1.0, 0.0, 16.0);
    if (!read_rect(entry, rect) || !alpha) {
        log("a balloon box needs a \"rect\" of four numbers and an \"alpha\" from 0 to 16");
        return nullptr;
    }
    auto box = orvik::pre_shared::make_shared<orvik::widget::balloon_box_t>(rect, *alpha);
    return std::make_unique<widget_item_t<orvik::widget::balloon_box_t>>(std::move(box), "balloon box", log);
}

}  // namespace

void RegisterWidgetViewKinds() {
    graphics::RegisterViewKind("solid box", &make_solid_box);
    graphics::RegisterViewKind("balloon box", &make_balloon_box);
}

}  // namespace ui
