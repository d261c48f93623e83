// A rectangle filled with one colour: panel backgrounds, dimming layers,
// bars. Drawn untextured as a fan of four pre-transformed vertices.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/update_v2.h"
#include "ui/widget/widget_base.h"

namespace orvik::widget {

class solid_box_t;

namespace detail {

template <typename W>
class solid_box_t;

// What does not depend on the final class: the corners and the draw code.
template <>
class solid_box_t<void> : public draw::node_t {
protected:
    template <typename T>
    explicit solid_box_t(const std::shared_ptr<T>& owner) : draw::node_t(owner, widget_order, widget_depth) {}

    // Recomputes the corners when the geometry stamp moved.
    void prepare_box(const rect_t& rect, std::int32_t geometry_stamp);
    void draw_box(const draw::state_t& context, std::uint32_t color, double alpha) const;

    std::int32_t cached_geometry_stamp_ = -1;
    // Top-left, top-right, bottom-right, bottom-left; z = 0.
    vector3_t corners_[4]{};
};

template <typename W>
class solid_box_t : public solid_box_t<void>, public writable_rect_t<W>, public writable_color_t<W> {
public:
    void draw_unsorted(const draw::state_t&) override { prepare_box(this->rect, this->geometry_stamp); }
    void draw_sorted(const draw::state_t& context) override { draw_box(context, this->color, this->alpha); }

protected:
    template <typename T>
    solid_box_t(const std::shared_ptr<T>& owner, const rect_t& rect, std::uint32_t color, double alpha)
        : solid_box_t<void>(owner) {
        this->rect = rect;
        this->color = color;
        this->alpha = alpha;
        // The first prepare always computes.
        cached_geometry_stamp_ = this->geometry_stamp - 1;
    }
};

}  // namespace detail

class solid_box_t final : public detail::solid_box_t<solid_box_t> {
public:
    // Made by pre_shared::make_shared<solid_box_t>(rect, color, alpha).
    solid_box_t(const std::shared_ptr<solid_box_t>& self, const rect_t& rect, std::uint32_t color, double alpha)
        : UpdateV2::node_t(self), detail::solid_box_t<solid_box_t>(self, rect, color, alpha) {}
};

}  // namespace orvik::widget
