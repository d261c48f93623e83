// A picture of the image table drawn at a position, scale and opacity.
// Placeholder until the image widget lands: it keeps its properties and
// draws nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/update_v2.h"
#include "ui/widget_base.h"

namespace orvik::widget {

class image_box_t : public draw::node_t {
public:
    image_box_t(const std::shared_ptr<image_box_t>& self, std::int32_t image_id)
        : UpdateV2::node_t(self), draw::node_t(self, widget_order, widget_depth), image_id_(image_id) {}

    void draw_unsorted(const draw::state_t&) override {}
    void draw_sorted(const draw::state_t&) override {}

    image_box_t& set_position(vector2_t position) {
        position_ = position;
        return *this;
    }
    image_box_t& set_alpha(double alpha) {
        alpha_ = alpha;
        return *this;
    }
    image_box_t& set_scale(vector2_t scale) {
        scale_ = scale;
        return *this;
    }
    double get_alpha() const noexcept { return alpha_; }
    const vector2_t& get_position() const noexcept { return position_; }
    const vector2_t& get_scale() const noexcept { return scale_; }
    std::int32_t image_id() const noexcept { return image_id_; }

private:
    std::int32_t image_id_;
    vector2_t position_{0, 0};
    vector2_t scale_{1, 1};
    double alpha_ = 1.0;
};

inline std::shared_ptr<image_box_t> make_image_box(std::int32_t image_id) {
    return pre_shared::make_shared<image_box_t>(image_id);
}

}  // namespace orvik::widget
