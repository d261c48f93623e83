// One text drawn with a device font: a line or lines at a position, aligned
// around it, in a colour, optionally with an edge (a shadow or an outline
// drawn as offset copies) and with inline icons from the icon strip. The
// font is chosen by a size in design pixels and scaled with the draw
// context's vertical scale, so text stays sharp on scaled displays.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/d3d_font.h"
#include "olib/draw_state.h"
#include "olib/update_v2.h"
#include "platform/format.h"
#include "ui/widget/widget_base.h"

namespace orvik::widget {

// An edge's stamp offsets (before size scaling) with the alpha factors that
// keep the summed copies near the strength of one.
class edge_set_t {
public:
    edge_set_t(std::vector<vector2_t> points, float strength);

    const std::vector<vector2_t>& points() const noexcept { return points_; }
    std::size_t count() const noexcept { return points_.size(); }
    float a() const noexcept { return a_; }  // strength / sqrt(n)
    float b() const noexcept { return b_; }  // n^(1/4)
    // The edge alpha for a text colour: int(A × (A / 255)^b × a), 0..255.
    std::int32_t alpha_for(std::uint32_t color) const;
    // The points scaled for a font of that pixel height, cached per size key.
    const std::vector<graphics::offset_t>& scaled(std::int32_t pixel_height);

private:
    std::vector<vector2_t> points_;
    float a_ = 0.0f, b_ = 0.0f;
    std::map<std::int32_t, std::vector<graphics::offset_t>> by_key_;
    // The two most recent keys, looked at before the map.
    std::int32_t recent_key_[2] = {-1, -1};
    const std::vector<graphics::offset_t>* recent_[2] = {nullptr, nullptr};
};

// The stamp set of an edge kind (1 to 3) for a pixel height; null for no edge.
edge_set_t* edge_set(std::int32_t kind, std::int32_t pixel_height);
// The size key and the factor the edge points are scaled by (a height of 0
// counts as 1).
std::int32_t edge_scale_key(std::int32_t pixel_height);
float edge_scale(std::int32_t pixel_height);

// |round_half_even(size × k)|, at least 1.
std::int32_t font_pixel_height(std::uint32_t size, float k);
// The alignment offset of a w × t text, each part rounded half to even.
graphics::offset_t align_offset(std::int32_t align_x, std::int32_t align_y, float w, float t);

// The icon strip of the current icon-strip image id, made when none lives;
// none for id 0 or a missing record.
std::shared_ptr<graphics::D3DFont_UserIcon> user_icons();
std::int32_t icon_strip_image_id();
// A change of id drops the provider made for the old one.
void set_icon_strip_image_id(std::int32_t id);

class font_text_t : public draw::node_t,
                    public writable_position_t<font_text_t, vector2_t>,
                    public writable_align_t<font_text_t>,
                    public writable_color_t<font_text_t> {
public:
    // The transform the fonts were last chosen for and the fonts by pixel
    // height, kind and weight; shared by all font texts by default.
    struct data_t {
        std::shared_ptr<const platform::math::matrix_t> transform;
        vector3_t translation{}, scale{};
        platform::math::quaternion_t rotation{};
        float k = 1.0f;
        std::map<std::int32_t, std::map<std::int32_t, std::array<std::weak_ptr<graphics::D3DFont>, 2>>> fonts;
    };
    static const std::shared_ptr<data_t>& shared_data();

    font_text_t(const std::shared_ptr<font_text_t>& owner, std::uint32_t size, vector2_t position,
                std::uint32_t color, double alpha);

    // Stores a text that differs from the current one and advances the
    // content stamp. Texts from data take this form: they are drawn as
    // written, format codes included.
    font_text_t& set_text(std::shared_ptr<const std::u16string> text);
    font_text_t& set_text(std::u16string_view text);
    // Formats a pattern written in the code (a literal, never data) with the
    // checked formatter; the result is cut at 4096 units.
    template <std::size_t N, typename... A>
    font_text_t& set_text_format(const char16_t (&pattern)[N], const A&... args) {
        const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
        return set_formatted(std::u16string_view(pattern, N - 1),
                             std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
    }
    // Switches to font kind 2 and drops the font; no stamp.
    font_text_t& set_font_kind_2();

    void draw_unsorted(const draw::state_t& state) override { prepare(state); }
    void draw_sorted(const draw::state_t& state) override { draw(state); }
    // Chooses the font and lays the text out when its stamps moved.
    void prepare(const draw::state_t& state);
    void draw(const draw::state_t& state);

    // The text and its edge at (x, y) in colour c with the font's flags set
    // from draw_flags; the font's flags and colour are put back.
    static void draw_text(graphics::D3DFont& font, std::int32_t x, std::int32_t y, std::uint32_t c,
                          std::int32_t edge_kind, std::uint32_t edge_color, std::uint32_t draw_flags,
                          const std::u16string* text, std::int32_t pixel_height);

    std::int32_t pixel_height() const noexcept { return pixel_height_; }
    const graphics::offset_t& offset() const noexcept { return offset_; }
    const std::shared_ptr<graphics::D3DFont>& font() const noexcept { return font_; }
    const std::shared_ptr<const std::u16string>& text() const noexcept { return text_; }

    std::shared_ptr<data_t> data = shared_data();
    std::uint32_t size = 0;
    std::int32_t font_kind = 0;
    bool weight = false;
    // Plain fields owners write directly; read at the next draw.
    std::int32_t edge_kind = 0;  // 0 none, 1 shadow, 2 outline, 3 thick outline
    std::uint32_t edge_color = 0xFF000000u;
    std::uint32_t draw_flags = 0x2010400u;
    std::shared_ptr<graphics::D3DFont_UserIcon> icons;

private:
    font_text_t& set_formatted(std::u16string_view pattern, std::span<const platform::fmt_arg_t> args);
    void choose_font(const draw::state_t& state);

    bool dirty_ = true;
    std::int32_t cached_geometry_ = -1, cached_content_ = -1;
    std::int32_t pixel_height_ = 1;
    std::shared_ptr<const std::u16string> text_;
    graphics::offset_t offset_{};
    std::shared_ptr<graphics::D3DFont> font_;
};

}  // namespace orvik::widget
