// The frame of a speech balloon or help panel around a rectangle: the
// nine-piece balloon frame, placed in screen pixels from the rectangle and
// the draw state's transform and drawn by the widget itself, never by the
// global balloon pass.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/update_v2.h"
#include "ui/widget/balloon.h"
#include "ui/widget/widget_base.h"

namespace orvik::widget {

class balloon_box_t;

namespace detail {

template <typename W>
class balloon_box_t;

// What does not depend on the final class: the balloon and its placement.
template <>
class balloon_box_t<void> : public draw::node_t {
public:
    struct pixel_box_t {
        float x = 0, y = 0, width = 0, height = 0;
    };
    const pixel_box_t& pixel_box() const noexcept { return pixel_box_; }
    // The frame; null when its picture could not be loaded.
    const ::ui::CBalloon* balloon() const noexcept { return balloon_.get(); }

protected:
    template <typename T>
    explicit balloon_box_t(const std::shared_ptr<T>& owner) : draw::node_t(owner, widget_order, widget_depth) {
        make_balloon();
    }

    // Re-places the balloon when the rect or the state's scale or
    // translation changed.
    void prepare_box(const draw::state_t& context, const rect_t& rect, std::int32_t geometry_stamp);
    void draw_box(const draw::state_t& context, double alpha);

    std::int32_t cached_geometry_stamp_ = -1;
    pixel_box_t pixel_box_;
    vector3_t cached_scale_{}, cached_translation_{};

private:
    void make_balloon();
    ::ui::balloon_ptr balloon_;
};

template <typename W>
class balloon_box_t : public balloon_box_t<void>, public writable_rect_t<W>, public writable_alpha_t<W> {
public:
    void draw_unsorted(const draw::state_t& context) override {
        prepare_box(context, this->rect, this->geometry_stamp);
    }
    void draw_sorted(const draw::state_t& context) override { draw_box(context, this->alpha); }

protected:
    template <typename T>
    balloon_box_t(const std::shared_ptr<T>& owner, const rect_t& rect, double alpha) : balloon_box_t<void>(owner) {
        this->rect = rect;
        this->alpha = alpha;
        cached_geometry_stamp_ = this->geometry_stamp - 1;
    }
};

}  // namespace detail

class balloon_box_t final : public detail::balloon_box_t<balloon_box_t> {
public:
    // Made by pre_shared::make_shared<balloon_box_t>(rect, alpha). The rect
    // is the inside of the frame.
    balloon_box_t(const std::shared_ptr<balloon_box_t>& self, const rect_t& rect, double alpha)
        : UpdateV2::node_t(self), detail::balloon_box_t<balloon_box_t>(self, rect, alpha) {}
};

}  // namespace orvik::widget
