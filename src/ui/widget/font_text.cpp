/*
 * Draws a text with a shared device font whose pixel height follows the draw state's transform,
 * optionally over an edge made of faint offset copies. A setter that changes the text advances a
 * stamp; prepare picks the font, measures when a stamp or the font changed, and keeps the
 * alignment offset that draw adds to the transformed position. Fonts are shared between texts, so
 * icons, flags and colours are lent to a font for one call and then put back. Edge stamp sets are
 * built on first use and live on, caching their offsets per size key. The icon strip holds its
 * provider weakly, so the provider lives only as long as something else owns it.
 */
#include "ui/widget/font_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "files/file_names.h"
#include "graphics/shared_font.h"
#include "olib/device_guards.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "ui/image_records.h"

namespace orvik::widget {

using Battle::round_half_even;
using graphics::D3DFont;
using graphics::offset_t;
namespace pm = platform::math;

// ---- edge stamp sets

edge_set_t::edge_set_t(std::vector<vector2_t> points, float strength) : points_(std::move(points)) {
    // The point count drives both factors: the 5-point shadow at strength 1 gets a = 1 / sqrt(5) =
    // 0.447 and b = 5^(1/4) = 1.495. An empty set would divide by zero here.
    const float n = static_cast<float>(points_.size());
    a_ = strength / std::sqrt(n);
    b_ = std::pow(n, 0.25f);
}

// With the shadow set, an opaque text gives int(255 × 0.447) = 114. At A = 128 the power shrinks
// the result further, to 20, so the edge of a fading text fades faster than the text itself.
std::int32_t edge_set_t::alpha_for(std::uint32_t color) const {
    const std::int32_t A = static_cast<std::int32_t>(color >> 24);
    const float m = A < 255 ? std::pow(static_cast<float>(A) / 255.0f, b_) : 1.0f;
    return std::clamp(static_cast<std::int32_t>(static_cast<float>(A) * m * a_), 0, 255);
}

// Height 24 is the reference and gives key 20; 48 gives 40. Neighbouring heights can share a key,
// as 2 and 3 both give 2.
std::int32_t edge_scale_key(std::int32_t pixel_height) {
    const float h = static_cast<float>(pixel_height == 0 ? 1 : pixel_height);
    return static_cast<std::int32_t>(round_half_even(h / 24.0f * 20.0f));
}

// Small fonts get a relatively wider edge: the factor is 2 up to height 20, falls to 1.5 at 22 and
// reaches 1 at 24. Above that the key takes over, so 36 gives 30 / 20 = 1.5 and 48 gives 2.
float edge_scale(std::int32_t pixel_height) {
    const float h = static_cast<float>(pixel_height == 0 ? 1 : pixel_height);
    const float by_size = std::clamp(2.0f - (h - 20.0f) * 0.25f, 1.0f, 2.0f);
    return std::max(static_cast<float>(edge_scale_key(pixel_height)) / 20.0f, by_size);
}

// The returned reference and the pointers in recent_ stay valid while the set lives, because a
// std::map does not move its elements when others are inserted. Nothing may erase from by_key_
// without clearing recent_ as well.
const std::vector<offset_t>& edge_set_t::scaled(std::int32_t pixel_height) {
    const std::int32_t key = edge_scale_key(pixel_height);
    for (int i = 0; i < 2; ++i)
        if (recent_key_[i] == key) return *recent_[i];
    auto [it, made] = by_key_.try_emplace(key);
    if (made) {
        const float s = edge_scale(pixel_height);
        it->second.reserve(points_.size());
        for (const vector2_t& p : points_) it->second.push_back({p.x * s, p.y * s});
    }
    // Reached only when the key is in neither slot, so the older entry drops out and the two slots
    // hold different keys.
    recent_key_[1] = recent_key_[0], recent_[1] = recent_[0];
    recent_key_[0] = key, recent_[0] = &it->second;
    return it->second;
}

namespace {

const std::vector<vector2_t> outline_small = {{0, -1},       {0, 1},       {-1, 0},       {1, 0},
                                              {-0.71f, -0.71f}, {0.71f, -0.71f}, {-0.71f, 0.71f}, {0.71f, 0.71f}};

// Adds eight points at a radius of about 1.74 to the eight at radius 1, making 16, for which the
// alpha exponent b is exactly 2.
std::vector<vector2_t> thick_small_points() {
    std::vector<vector2_t> p = outline_small;
    const std::vector<vector2_t> outer = {{-1.61f, -0.665f}, {1.61f, -0.665f}, {-1.61f, 0.665f}, {1.61f, 0.665f},
                                          {-0.665f, -1.61f}, {0.665f, -1.61f}, {-0.665f, 1.61f}, {0.665f, 1.61f}};
    p.insert(p.end(), outer.begin(), outer.end());
    return p;
}

// Rings of growing radius, each with points about d apart, d widening by a
// tenth per ring.
std::vector<vector2_t> thick_ring_points() {
    // Four rings come out, at radii of about 1.67, 2.33, 3 and 3.67, with 8, 10, 12 and 13 points:
    // 43 in all. The next radius, 4.33, ends the loop.
    std::vector<vector2_t> p;
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    float r = 1.6666667f, d = 1.3089970f;
    while (r <= 4.0f) {
        const auto n = static_cast<std::int32_t>(round_half_even(r * two_pi / d));
        // The step is derived again from the rounded count, so the points close the circle evenly
        // instead of leaving a gap at the end.
        const float step = two_pi / static_cast<float>(n);
        for (std::int32_t i = 0; i < n; ++i) {
            // Starting half a step below zero puts the first two points on either side of the x
            // axis; in the ring of 8 they lie at -22.5 and 22.5 degrees.
            const float angle = -step / 2.0f + static_cast<float>(i) * step;
            p.push_back({r * std::cos(angle), r * std::sin(angle)});
        }
        r += 0.6666667f;
        d *= 1.1f;
    }
    return p;
}

}  // namespace

// The sets are function statics shared by all callers, which must not delete them. Heights up to
// 24 use the small variants; the shadow has a single set for every height.
edge_set_t* edge_set(std::int32_t kind, std::int32_t pixel_height) {
    const bool small = pixel_height < 25;
    switch (kind) {
    case 1: {
        static edge_set_t shadow({{-0.75f, -0.75f}, {0.9f, 0.45f}, {0.45f, 0.9f}, {0.9f, 0.9f}, {1.5f, 1.5f}}, 1.0f);
        return &shadow;
    }
    case 2: {
        static edge_set_t outline_s(outline_small, 1.5f);
        static edge_set_t outline_l({{-0.92f, -0.38f}, {0.92f, -0.38f}, {-0.92f, 0.38f}, {0.92f, 0.38f},
                                     {-0.38f, -0.92f}, {0.38f, -0.92f}, {-0.38f, 0.92f}, {0.38f, 0.92f}},
                                    1.0f);
        return small ? &outline_s : &outline_l;
    }
    case 3: {
        static edge_set_t thick_s(thick_small_points(), 1.5f);
        static edge_set_t thick_l(thick_ring_points(), 1.0f);
        return small ? &thick_s : &thick_l;
    }
    default: return nullptr;
    }
}

// ---- sizes and layout

std::int32_t font_pixel_height(std::uint32_t size, float k) {
    // The scale can be negative after a turn, hence the absolute value. Size 24 at k = 1.5 gives
    // 36. The test below is written negated so that a NaN also takes the early return instead of
    // reaching the integer cast.
    const float h = std::fabs(round_half_even(static_cast<float>(size) * k));
    // Beyond any font: kept within the integer range rather than overflowing.
    if (!(h < 65536.0f)) return 65536;
    return std::max(static_cast<std::int32_t>(h), 1);
}

// -1 leaves the position at the left or top edge of the text. Horizontally 0 shifts by half the
// width and other values by all of it; vertically 0 shifts by 0.45 of the height, 1 by 0.8, and
// others by all. For w = 101, t = 20 and both aligns 0 the result is (-50, -9), since -50.5 rounds
// to the even -50.
offset_t align_offset(std::int32_t align_x, std::int32_t align_y, float w, float t) {
    offset_t o;
    if (align_x == 0) o.x -= w * 0.5f;
    else if (align_x != -1) o.x -= w;
    if (align_y == 0) o.y -= t * 0.45f;
    else if (align_y == 1) o.y -= t * 0.8f;
    else if (align_y != -1) o.y -= t;
    return {round_half_even(o.x), round_half_even(o.y)};
}

// ---- icon strip

namespace {
struct icon_strip_t {
    std::int32_t image_id = 0;
    std::weak_ptr<graphics::D3DFont_UserIcon> provider;
};
icon_strip_t& IconStrip() {
    static icon_strip_t strip;
    return strip;
}
}  // namespace

std::int32_t icon_strip_image_id() { return IconStrip().image_id; }

void set_icon_strip_image_id(std::int32_t id) {
    icon_strip_t& strip = IconStrip();
    // Only the weak reference is dropped: texts already holding the old provider keep it, as the
    // constructor fetches icons just once. Without the reset user_icons would go on returning the
    // old provider while it lives.
    if (strip.image_id != id) strip.provider.reset();
    strip.image_id = id;
}

std::shared_ptr<graphics::D3DFont_UserIcon> user_icons() {
    icon_strip_t& strip = IconStrip();
    if (auto live = strip.provider.lock()) return live;
    if (strip.image_id == 0) return {};
    const Info::imageinf_t* record = Info::find_image_view(strip.image_id);
    if (!record) return {};
    const std::u16string path = CreateFileName(DataFileNames, 17, record->file_name.c_str());
    auto icons = std::make_shared<graphics::D3DFont_UserIcon>();
    // The width of the record's rectangle serves as the cell size. The range test below is negated
    // so that a NaN is refused too.
    const float cell = record->right - record->left;
    if (!(cell >= 1.0f && cell <= 4096.0f)) return {};  // no sensible cell size: no icons
    icons->Load(path, static_cast<std::int32_t>(cell));
    strip.provider = icons;
    return icons;
}

// ---- the widget

const std::shared_ptr<font_text_t::data_t>& font_text_t::shared_data() {
    static const auto data = std::make_shared<data_t>();
    return data;
}

font_text_t::font_text_t(const std::shared_ptr<font_text_t>& owner, std::uint32_t size, vector2_t position,
                         std::uint32_t color, double alpha)
    : UpdateV2::node_t(owner), draw::node_t(owner, widget_order, widget_depth), size(size), icons(user_icons()) {
    this->position = position;
    this->color = color;
    this->alpha = alpha;
}

font_text_t& font_text_t::set_text(std::shared_ptr<const std::u16string> text) {
    // Equal contents count as unchanged even in another string object, which spares a new
    // measurement. Null and empty differ here, so passing null drops an empty text.
    const bool same = text_ == text || (text_ && text && *text_ == *text);
    if (!same) {
        text_ = std::move(text);
        detail::advance_stamp(content_stamp);
    }
    return *this;
}

font_text_t& font_text_t::set_text(std::u16string_view text) {
    // Compared before the copy is made, so setting the same text each frame allocates nothing.
    if (text_ && *text_ == text) return *this;
    return set_text(std::make_shared<const std::u16string>(text));
}

font_text_t& font_text_t::set_formatted(std::u16string_view pattern, std::span<const platform::fmt_arg_t> args) {
    // Room for 4096 units and the terminator, which the view made below relies on to find the end.
    char16_t buffer[4097];
    platform::vformat_to(buffer, std::size(buffer), pattern, args);
    return set_text(std::u16string_view(buffer));
}

font_text_t& font_text_t::set_font_kind_2() {
    if (font_kind != 2) {
        font_kind = 2;
        // The next prepare finds no font, acquires one of the new kind and makes the cached
        // geometry stale, so no stamp is needed. Until then draw has no font to draw with.
        font_.reset();
    }
    return *this;
}

void font_text_t::choose_font(const draw::state_t& state) {
    // The decomposition is kept in data, so texts drawn one after another under the same transform
    // share it. Holding the matrix by shared pointer also keeps its address from being reused,
    // which makes the pointer comparison sound.
    data_t& d = *data;
    const bool same_transform =
        d.transform && (d.transform == state.transform || (state.transform && *d.transform == *state.transform));
    if (!same_transform || dirty_) {
        d.transform = state.transform;
        d.k = 1.0f;
        dirty_ = false;
        if (transform::decompose(state.transform, d.scale, d.rotation, d.translation)) {
            d.rotation = pm::normalize(d.rotation);
            if (d.rotation == pm::quaternion_t{}) {
                d.k = d.scale.y;
            } else {
                // The conjugate is the inverse only for a unit quaternion, hence the normalising
                // above. Turning the scale back by it selects the factor along the text's own
                // vertical: a quarter turn about z with scale (2, 3, 1) gives a k of magnitude 2,
                // not 3.
                const pm::quaternion_t inverse{-d.rotation.x, -d.rotation.y, -d.rotation.z, d.rotation.w};
                d.k = pm::transform_coord(d.scale, pm::rotation_quaternion(inverse)).y;
            }
        }
    }
    const std::int32_t h = font_pixel_height(size, d.k);
    // Only a changed height drops the font here. A direct write to font_kind or weight has no
    // effect on a font already held.
    if (font_ && h != pixel_height_) font_.reset();
    pixel_height_ = h;
    if (font_) return;
    // The slots are weak, so a font is freed once no text holds it, and the next text asking for
    // that height, kind and weight acquires it again.
    auto& slot = d.fonts[h][font_kind][weight ? 1 : 0];
    font_ = slot.lock();
    if (!font_) {
        const std::int32_t face = font_kind == 1 ? 1 : font_kind == 2 ? 3 : 2;
        font_ = graphics::AcquireSharedFont(h, face, weight ? 1 : 0, graphics::InterfaceGlyphTextureSize(DisplayScale));
        slot = font_;
    }
    // Reached only when the font was just obtained; the stale stamp makes prepare measure again
    // with it.
    cached_geometry_ = geometry_stamp - 1;
}

void font_text_t::prepare(const draw::state_t& state) {
    // Must come before the stamp test, because a new font invalidates the cached geometry.
    choose_font(state);
    if (cached_geometry_ == geometry_stamp && cached_content_ == content_stamp) return;
    cached_geometry_ = geometry_stamp;
    cached_content_ = content_stamp;
    offset_ = {};
    if (!font_) return;
    // The font may serve other texts with other icons, so it is measured with this text's icons
    // and flags and then restored. The flag mask matches the one in draw_text, so layout and
    // drawing agree.
    auto previous_icons = std::exchange(font_->icons, icons);
    const std::uint32_t previous_flags = std::exchange(font_->draw_flags, draw_flags & ~7u);
    const graphics::size32_t measured = text_ ? font_->MeasureText(*text_) : graphics::size32_t{};
    font_->draw_flags = previous_flags;
    font_->icons = std::move(previous_icons);
    offset_ = align_offset(align_x, align_y, static_cast<float>(measured.cx), static_cast<float>(measured.cy));
}

void font_text_t::draw(const draw::state_t& state) {
    // Catches a text or position changed after the last prepare. A changed transform alone is not
    // noticed here; that takes a call to prepare.
    if (dirty_ || cached_geometry_ != geometry_stamp || cached_content_ != content_stamp) prepare(state);
    const std::uint32_t c = apply_opacity(state, color, alpha);
    // A colour of at most 0xFFFFFF has a zero alpha byte, so there is nothing to draw.
    if (c <= 0xFFFFFFu || !font_) return;
    graphic::texture_guard_t texture(graphic::keep);
    graphic::fvf_guard_t format(graphic::keep);
    auto previous_icons = std::exchange(font_->icons, icons);
    // Only the position goes through the transform. The offset was measured with the already
    // scaled font, so transforming it as well would scale it twice.
    vector2_t p = position;
    if (state.transform && state.transform != transform::identity()) p = pm::transform_coord(p, *state.transform);
    const auto x = static_cast<std::int32_t>(round_half_even(p.x + offset_.x));
    const auto y = static_cast<std::int32_t>(round_half_even(p.y + offset_.y));
    draw_text(*font_, x, y, c, edge_kind, edge_color, draw_flags, text_.get(), pixel_height_);
    font_->icons = std::move(previous_icons);
}

// Leaves font.icons alone; the caller must have set them. The edge goes first so that the text
// covers its middle.
void font_text_t::draw_text(D3DFont& font, std::int32_t x, std::int32_t y, std::uint32_t c, std::int32_t edge_kind,
                            std::uint32_t edge_color, std::uint32_t draw_flags, const std::u16string* text,
                            std::int32_t pixel_height) {
    if (!text || (c >> 24) == 0) return;
    const std::uint32_t previous_flags = font.draw_flags, previous_pending = font.pending_color,
                        previous_current = font.current_color, previous_default = font.default_color;
    const std::uint32_t flags = draw_flags & ~7u;
    // The alpha of edge_color only switches the edge on or off; its strength follows the text's
    // alpha. An edge_color of 0x80FF0000 with the shadow set and an opaque text is drawn as
    // 0x72FF0000.
    if ((edge_color >> 24) != 0)
        if (edge_set_t* set = edge_set(edge_kind, pixel_height)) {
            const std::int32_t alpha = set->alpha_for(c);
            if (alpha > 0) {
                const std::vector<offset_t>& offsets = set->scaled(pixel_height);
                font.draw_flags = flags | 0x300u;
                font.pending_color = (edge_color & 0xFFFFFFu) | (static_cast<std::uint32_t>(alpha) << 24);
                // In the edge mode a colour tag gives the font's default
                // colour: the edge's, so that a tagged part keeps its edge.
                font.default_color = font.pending_color;
                font.Draw(x, y, *text, offsets.data(), static_cast<std::int32_t>(offsets.size()));
                // Restored before the main pass, so that colour tags in the text itself do not
                // fall back to the edge's colour.
                font.default_color = previous_default;
            }
        }
    font.draw_flags = flags;
    font.pending_color = c;
    font.Draw(x, y, *text);
    font.draw_flags = previous_flags;
    font.pending_color = previous_pending;
    font.current_color = previous_current;
}

}  // namespace orvik::widget
