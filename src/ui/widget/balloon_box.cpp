#include "ui/widget/balloon_box.h"

#include <algorithm>
#include <cmath>

#include "olib/rounding.h"

namespace orvik::widget::detail {

using ::ui::CBalloon;

namespace {

constexpr std::uint32_t box_flags = ::ui::BALLOON_OWNER_ONLY | ::ui::BALLOON_NO_CLAMP | ::ui::BALLOON_CENTER_Y;

// Keeps the balloon out of the global pass again however its draw ends.
class owner_draw_t {
public:
    explicit owner_draw_t(CBalloon& b) : balloon_(b) { balloon_.flags &= ~::ui::BALLOON_OWNER_ONLY; }
    ~owner_draw_t() { balloon_.flags |= ::ui::BALLOON_OWNER_ONLY; }
    owner_draw_t(const owner_draw_t&) = delete;
    owner_draw_t& operator=(const owner_draw_t&) = delete;

private:
    CBalloon& balloon_;
};

}  // namespace

void balloon_box_t<void>::make_balloon() {
    ::ui::balloon_ptr made(new CBalloon());
    if (!made->LoadFrame()) return;  // no frame: the widget keeps no balloon and draws nothing
    made->anchor_x = made->anchor_y = 0;
    made->line_height = 1;
    made->flags = box_flags;
    made->rect = {0, 0, 2 * made->quarter_width(), 2 * made->quarter_height()};
    made->Place();
    balloon_ = std::move(made);
}

void balloon_box_t<void>::prepare_box(const draw::state_t& context, const rect_t& rect,
                                      std::int32_t geometry_stamp) {
    vector3_t scale, translation;
    platform::math::quaternion_t rotation;  // a balloon never turns
    if (transform::decompose(context.transform, scale, rotation, translation) &&
        (!(scale == cached_scale_) || !(translation == cached_translation_))) {
        // A parent that moved or scaled moves the box without touching it.
        cached_scale_ = scale;
        cached_translation_ = translation;
        cached_geometry_stamp_ = geometry_stamp - 1;
    }
    if (geometry_stamp == cached_geometry_stamp_) return;
    cached_geometry_stamp_ = geometry_stamp;

    const auto rhe = Battle::round_half_even;
    const float sx = cached_scale_.x, sy = cached_scale_.y;
    pixel_box_.width = rhe((rect.right - rect.left) * sx);
    pixel_box_.height = rhe((rect.bottom - rect.top) * sy);
    pixel_box_.x = rhe(sx * rect.left + cached_translation_.x);
    pixel_box_.y = rhe(sy * rect.top + cached_translation_.y);
    if (!balloon_) return;

    CBalloon& b = *balloon_;
    // Centred on the box's middle (BALLOON_CENTER_Y), the frame around it.
    b.anchor_x = static_cast<std::int32_t>(rhe(pixel_box_.width * 0.5f + pixel_box_.x));
    b.anchor_y = static_cast<std::int32_t>(rhe(pixel_box_.height * 0.5f + pixel_box_.y));
    b.rect = {0, 0, static_cast<std::int32_t>(pixel_box_.width) + 2 * b.quarter_width(),
              static_cast<std::int32_t>(pixel_box_.height) + 2 * b.quarter_height()};
    b.Place();
    b.tail_hidden = 1;
}

void balloon_box_t<void>::draw_box(const draw::state_t& context, double alpha) {
    // Already in screen pixels: the state's transform is not applied again.
    const double a = std::min(alpha * context.opacity, 1.0);
    if (!(a > 0.0) || !balloon_) return;
    const double byte = std::clamp(std::round(a * 255.0), 0.0, 255.0);
    balloon_->color = static_cast<std::uint32_t>(byte) << 24 | 0x00FFFFFFu;
    owner_draw_t owner(*balloon_);
    (void)balloon_->Draw();
}

}  // namespace orvik::widget::detail
