// One picture of the image table drawn as a textured quad: the image box
// (at a position and scale, optionally with a coloured halo around the
// picture's opaque texels) and the image gauge (the same picture cut from
// one side by a value within a range: health bars, charge bars).
//
// The picture is chosen once, when the widget is made, from the image
// record of its id: the record names the file, the part of it to show and
// where the picture's top-left corner lies relative to the widget position.
// A missing record or a record whose size cannot be worked out gives a
// widget without picture: its rect is empty and it draws nothing. A name
// that leaves its folder gives no picture either, but keeps the rect the
// record describes (so the widget still takes its place) and draws nothing.
// A file that cannot be loaded leaves the quad untextured (texture
// coordinates 0). Every device state a draw changes is
// put back, also when a device call fails. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/graphic_state.h"
#include "olib/update_v2.h"
#include "ui/image_records.h"
#include "ui/widget/widget_base.h"

namespace orvik::widget {

// The direction in which a gauge's shown part grows as its value rises.
enum class directional_t : std::int32_t {
    up = 0,     // fixed bottom edge, moving top edge
    right = 1,  // fixed left edge, moving right edge
    down = 2,   // fixed top edge, moving bottom edge
    left = 3,   // fixed right edge, moving left edge
};

// Folders of the image file names: pictures live in the image folder,
// except names that start with the sprite prefix, which are looked up in
// the sprite folder without it.
inline constexpr std::int32_t image_file_table = 17;
inline constexpr std::int32_t sprite_file_table = 5;
inline constexpr std::u16string_view sprite_prefix = u"..\\sprite\\";

// How many times an outline of that pixel size stamps the picture:
// max(8, int(√size × 8)); 8 for a size that is not positive and finite.
std::int32_t outline_stamp_count(float pixel_size);

class image_box_t;
class image_gauge_t;

namespace detail {

template <typename W>
class image_box_t;

// What does not depend on the final class: the picture, its quad and the
// draw of the quad.
template <>
class image_box_t<void> : public draw::node_t, public virtual base_t {
public:
    // The picture's rectangle after scale and position, in widget coordinates.
    const rect_t& drawn_rect() const noexcept { return drawn_.get_rect(); }
    // The picture's rectangle relative to the widget position.
    const rect_t& local_rect() const noexcept { return local_rect_; }
    // Top-left, top-right, bottom-right, bottom-left; z = 0.
    const vector3_t* corners() const noexcept { return corners_; }
    // The quad as last built: the texture coordinates of each corner in the
    // same order (positions and colours as of the last draw).
    const textured_vertex_t* vertices() const noexcept { return vertices_; }
    // The picture file's texture; null without picture.
    const std::shared_ptr<graphic::file_texture_t>& picture() const noexcept { return picture_; }

protected:
    template <typename T>
    image_box_t(const std::shared_ptr<T>& owner, const Info::imageinf_t* record)
        : draw::node_t(owner, widget_order, widget_depth) {
        set_picture(record);
    }
    template <typename T>
    image_box_t(const std::shared_ptr<T>& owner, std::int32_t image_id)
        : image_box_t(owner, Info::find_image_view(image_id)) {}

    // Drawn rect and corners from the local rect, scale and position.
    void place(vector2_t scale, vector2_t position);
    // The quad in colour × alpha × the context's opacity; nothing when that
    // is transparent. A scale other than (1, 1) samples linearly.
    void draw_picture(const draw::state_t& context, std::uint32_t color, vector2_t scale, bool round,
                      double alpha);
    // The corners through the context's transform into vertices (snapped
    // when round and the context snaps, then shifted half a pixel).
    void build_vertices(const draw::state_t& context, bool round, textured_vertex_t (&out)[4]) const;
    // The picture's device texture, loading the file first when it is not
    // loaded yet; null without picture or when the load failed.
    std::shared_ptr<platform::gpu::texture_t> picture_texture();

    std::int32_t cached_geometry_stamp_ = -1;
    rect_t local_rect_{};
    vector3_t corners_[4]{};
    textured_vertex_t vertices_[4]{};
    std::shared_ptr<graphic::file_texture_t> picture_;

private:
    void set_picture(const Info::imageinf_t* record);

    readable_rect_t drawn_;
};

template <typename W>
class image_box_t : public image_box_t<void>,
                    public writable_position_t<W, vector2_t>,
                    public writable_scale_t<W, vector2_t>,
                    public writable_color_t<W>,
                    public writable_round_t<W> {
protected:
    // Colour opaque white.
    template <typename T>
    image_box_t(const std::shared_ptr<T>& owner, std::int32_t image_id, vector2_t position, float scale_x,
                float scale_y, bool round, double alpha)
        : image_box_t(owner, Info::find_image_view(image_id), position, scale_x, scale_y, round, alpha) {}
    // A record of the caller's own rather than one of the image table.
    template <typename T>
    image_box_t(const std::shared_ptr<T>& owner, const Info::imageinf_t* record, vector2_t position, float scale_x,
                float scale_y, bool round, double alpha)
        : image_box_t<void>(owner, record) {
        this->position = position;
        this->scale = {scale_x, scale_y};
        this->round = round;
        this->alpha = alpha;
        this->color = 0xFFFFFFFFu;
        // The first prepare always computes.
        cached_geometry_stamp_ = this->geometry_stamp - 1;
    }
};

}  // namespace detail

class image_box_t final : public detail::image_box_t<image_box_t> {
public:
    // The halo: its size in widget units and its colour.
    struct outline_t {
        float size = 0.0f;
        std::uint32_t color = 0;
    };

    // Made by pre_shared::make_shared<image_box_t>(...): one scale factor
    // for x and y; or separate factors, rounding on. No outline.
    image_box_t(const std::shared_ptr<image_box_t>& self, std::int32_t image_id, vector2_t position, float scale,
                bool round, double alpha);
    image_box_t(const std::shared_ptr<image_box_t>& self, std::int32_t image_id, vector2_t position, float scale_x,
                float scale_y, double alpha);
    // A picture described by the caller's record (read when made, not kept).
    image_box_t(const std::shared_ptr<image_box_t>& self, const Info::imageinf_t& record, vector2_t position,
                float scale, bool round, double alpha);

    // Replaces the outline (dropping its scale cache); a size of 0 or below
    // draws none.
    void set_outline(float size, std::uint32_t color);
    // Changes only the outline's colour; nothing without an outline.
    void set_outline(std::uint32_t color);
    const outline_t* outline() const noexcept { return outline_.get(); }
    // The vertical scale the outline's size was last multiplied by (signed:
    // negative under a turn past a quarter; the halo reaches by its
    // magnitude); 1 before the first outline draw.
    float outline_scale() const noexcept { return scale_cache_ ? scale_cache_->scale : 1.0f; }

    void draw_unsorted(const draw::state_t&) override { prepare(); }
    void draw_sorted(const draw::state_t& context) override { draw(context); }
    // Recomputes the drawn rect and corners when the geometry stamp moved.
    void prepare();
    // The outline (when it shows), then the picture over it.
    void draw(const draw::state_t& context);

private:
    struct outline_scale_t {
        float scale = 1.0f;
        std::shared_ptr<const platform::math::matrix_t> transform;
    };
    // s × the vertical scale of the context's transform, recomputed only
    // for another transform.
    float outline_pixel_size(const draw::state_t& context);
    void draw_outline(const draw::state_t& context, float pixel_size, double outline_alpha);
    // The stamps: the quad moved by pixel_size in n directions around its place.
    void draw_stamps(const textured_vertex_t (&quad)[4], float pixel_size) const;
    // With stencil bits: stamps mark the stencil, one quad over the box shows
    // the halo in one blend. Returns after restoring everything it changed.
    void draw_stencil_outline(const draw::state_t& context, float pixel_size, double outline_alpha);
    // Without: stamps in the halo colour from the texture factor.
    void draw_plain_outline(const draw::state_t& context, float pixel_size, double outline_alpha);

    std::unique_ptr<outline_t> outline_;
    std::unique_ptr<outline_scale_t> scale_cache_;
};

// An image box for the id at (0, 0), scale 1, no rounding, alpha 1; not
// attached.
std::shared_ptr<image_box_t> make_image_box(std::int32_t image_id);

class image_gauge_t final : public detail::image_box_t<image_gauge_t>,
                            public writable_value_t<image_gauge_t, double>,
                            public writable_range_t<image_gauge_t, double>,
                            public writable_dir_t<image_gauge_t, directional_t> {
public:
    // The texture coordinates of the whole picture.
    struct texture_rect_t {
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    };

    // Made by pre_shared::make_shared<image_gauge_t>(...): value 0, range 0 to 1.
    image_gauge_t(const std::shared_ptr<image_gauge_t>& self, std::int32_t image_id, directional_t dir,
                  vector2_t position, float scale, bool round, double alpha);

    const texture_rect_t& whole_texture_rect() const noexcept { return whole_; }

    void draw_unsorted(const draw::state_t&) override { prepare(); }
    void draw_sorted(const draw::state_t& context) override { draw(context); }
    // The drawn rect when the geometry stamp moved; the cut when it or the
    // content stamp moved. f = (value − minimum) / (maximum − minimum), 1
    // for an empty range: f ≤ 0 shows nothing, f ≥ 1 the whole picture,
    // between them the moving edge of dir is pulled in to f of the way.
    void prepare();
    void draw(const draw::state_t& context) { draw_picture(context, color, scale, round, alpha); }

private:
    std::int32_t cached_content_stamp_ = -1;
    texture_rect_t whole_;
};

}  // namespace orvik::widget
