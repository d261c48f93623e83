// The pictures that pop out of a unit when an action yields drops: a viewer
// per unit emits them one per interval (after its hold token is released),
// each pop rises, grows and fades on its own and follows its locator (the
// unit's anchor, or a fixed screen point for the centred pop). Beside them
// the grid input's rate number, an image text fed by an observable.
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "battle/hud/alive_holder.h"
#include "battle/hud/viewer_base.h"
#include "olib/observable.h"
#include "olib/update_v2.h"
#include "ui/image_records.h"

namespace orvik::widget {
class image_box_t;
class image_text_t;
}  // namespace orvik::widget

namespace orvik::UI {

namespace DROP_ITEM_VIEWER {

inline constexpr std::int32_t popup_order = 0x7FFE0009;
// A pop-up starts at nine tenths of the unit's figure.
inline constexpr float popup_start_height = 0.9f;
// The pop sound of each emitted picture and its volume factor.
inline constexpr char16_t popup_sound[] = u"sc702";
inline constexpr float popup_sound_factor = 0.75f;
// The centred pop: its sound, scale, depth key (the float two steps below
// 1) and point; rising moves it up from that point.
inline constexpr char16_t centered_sound[] = u"se071";
inline constexpr float centered_scale = 0.33f;
inline constexpr float centered_depth = 0.99999988f;
inline constexpr float centered_x = 640.0f;
inline constexpr float centered_y = 252.0f;

// Where a pop stands and how it rises.
class locate_t {
public:
    virtual ~locate_t() = default;
    virtual bool is_visible() = 0;
    // The screen scale of one unit at the place, and its depth key.
    virtual float scale() = 0;
    virtual float depth() = 0;
    virtual platform::math::vector2_t position() = 0;
    // Moves the place up by progress × speed.
    virtual void rise(double progress, double speed) = 0;
};

// Follows a unit through its drop viewer's anchor: the pops of one viewer
// share it. When the viewer ends it leaves the locator a copy of its anchor
// (release_anchor), so that pops still rising keep their place.
class view_unit_locate_t final : public locate_t {
public:
    view_unit_locate_t(std::shared_ptr<Battle::Unit::unit_world_i> unit, transform::world_to_pixel_h& anchor);

    bool is_visible() override { return visible; }
    float scale() override { return anchor_->x_scale(); }
    float depth() override;
    platform::math::vector2_t position() override;
    // Horizontal head offset 0, vertical base_height × 0.9 + t × speed;
    // a change invalidates the anchor.
    void rise(double progress, double speed) override;
    // Takes a copy of the viewer's anchor, which is going away.
    void release_anchor();

    std::shared_ptr<Battle::Unit::unit_world_i> unit;
    float base_height = 0.0f;
    bool visible = false;

private:
    transform::world_to_pixel_h* anchor_;
    std::optional<transform::world_to_pixel_h> own_anchor_;
};

// A fixed screen point; always visible; rising moves y = 252 - t × speed.
class center_locate_t final : public locate_t {
public:
    center_locate_t(float scale, float depth, float x, float y) : scale_(scale), depth_(depth), x_(x), y_(y) {}

    bool is_visible() override { return true; }
    float scale() override { return scale_; }
    float depth() override { return depth_; }
    platform::math::vector2_t position() override { return {x_, y_}; }
    void rise(double progress, double speed) override;

private:
    float scale_, depth_, x_, y_;
};

// How a picture pops, chosen by its image id.
struct popup_style_t {
    double rise_speed;
    double scale;
    double duration;
};
popup_style_t popup_style(std::int32_t image_id) noexcept;

// One pop: it lives duration seconds (in running steps), owned by the
// current suicider container. Once its locator is missing or reports not
// visible it drops the locator and stays invisible for the rest of its life.
class popup_image_t final : public suicider::has_on_suicide, public advancer::node_t, public suicider::node_t {
public:
    popup_image_t(const std::shared_ptr<popup_image_t>& self, std::shared_ptr<locate_t> locator,
                  const Info::imageinf_t* record);

    void advance(const inputter::state_t& state) override;
    void on_suicide(bool drained) override;

    std::shared_ptr<locate_t> locator;
    std::shared_ptr<widget::image_box_t> image;
    double progress = 0.0;
    double rise_eased = 0.0;
    double grow = 0.0;
    double alpha = 0.0;
    double rise_speed;
    double scale;
    double duration;
};
std::shared_ptr<popup_image_t> make_popup_image(std::shared_ptr<locate_t> locator, const Info::imageinf_t* record);

// Emits the queued pictures over its unit, one per interval while nobody
// holds its hold token, then ends one interval after the last.
class drop_item_viewer_t final : public unit_with_any_viewer_t,
                                 public suicider::has_on_suicide,
                                 public suicider::node_t {
public:
    drop_item_viewer_t(const std::shared_ptr<drop_item_viewer_t>& self,
                       const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                       std::deque<const Info::imageinf_t*> pictures, const std::shared_ptr<void>& hold_token,
                       bool fast);
    ~drop_item_viewer_t() override;

    void advance(const inputter::state_t& state) override;
    void show(const platform::math::vector2_t& head, float scale, float depth) override;
    void hide() override;
    void on_suicide(bool drained) override;

    std::shared_ptr<Battle::Unit::unit_world_i> unit;
    std::deque<const Info::imageinf_t*> pending;
    std::weak_ptr<void> hold;
    double timer = 100.0;
    std::shared_ptr<view_unit_locate_t> locator;
    double interval;

private:
    void let_go();
};

// Seconds between pops: 0.07 fast, else 0.175; 2.249999999999999 times that
// unless plain. Whoever waits for count pops waits interval × (count + 1).
double drop_popup_interval(bool fast, bool plain) noexcept;

// A viewer popping count copies of the picture over the unit; empty for no
// unit, image id 0, a count below 1 or an image the table lacks.
std::shared_ptr<drop_item_viewer_t> show_drop_items(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                                    std::int32_t image_id, std::int32_t count,
                                                    const std::shared_ptr<void>& hold_token, bool fast);

// The centred pop of the picture at the screen's fixed point, after its
// sound; no pop (the sound all the same) for an image the table lacks.
std::shared_ptr<popup_image_t> show_popup_image(std::int32_t image_id);

}  // namespace DROP_ITEM_VIEWER

// --- the rate number ---------------------------------------------------------

inline constexpr std::int32_t rate_numbers = 3;
inline constexpr std::int32_t rate_order = 0x7FFE806F;
inline constexpr float rate_x = 128.0f;
inline constexpr float rate_y = 712.0f;
// The glyphs of the rate number: the decimal point before the last digit,
// the percent mark after it.
inline constexpr std::uint32_t rate_point_glyph = 11;
inline constexpr std::uint32_t rate_percent_glyph = 10;
// The observable of the grid input that carries the rate.
inline constexpr std::int32_t rate_observable = 12;

// The glyphs the rate number shows for the value: the digits of max(v, 0)
// × 5 padded to two, the point before the last, the percent mark after.
std::vector<std::uint32_t> rate_glyphs(std::int32_t value);

// The process-wide rate number (made again once it has expired), fed by
// the source while the answer is held.
std::shared_ptr<alive_t> show_rate_counter(OBSERVABLE::observable_i<std::int32_t>& source);

}  // namespace orvik::UI
