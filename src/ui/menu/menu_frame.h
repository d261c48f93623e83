// Menu frames: draw-tree nodes that each own one menu of the menu toolkit.
// The frame decides where the menu stands (its design rect run through the
// draw transform), whether it is shown (its opacity) and which draw-tree
// children are painted inside it; the toolkit draws the frame, the cells,
// the cursor and the scroll bars, and handles the mouse and the pads. The
// children are not drawn by the tree walk: the frame records them in its
// draw pass and the menu replays them from its after-draw callback, so
// they appear on top of the menu's frame in the toolkit's order. Also the
// round image button a frame can carry on its border, and the empty
// widget of the top-level stack. Main thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <variant>

#include "graphics/d3d_font.h"
#include "olib/has_children.h"
#include "olib/update_v2.h"
#include "ui/menu/menu2.h"
#include "ui/widget/image_box.h"
#include "ui/widget/widget_base.h"

namespace orvik::widget::Menu {

// Where a picture or button sits on a frame: an offset from the anchor
// point on the frame's outer top edge, the anchor and a scale.
namespace anchor {
inline constexpr std::int32_t left = -1, centre = 0, right = 1;
}

template <typename Image = void>
struct shoulder_image_t;

template <>
struct shoulder_image_t<void> {
    float x = 0.0f, y = 0.0f;
    std::int32_t anchor = anchor::centre;
    float scale = 1.0f;
};

// A placement with the picture it places (an image id of the image table).
template <typename Image>
struct shoulder_image_t : shoulder_image_t<void> {
    Image image{};
};
using shoulder_description_t = shoulder_image_t<std::int32_t>;

// The size of the frame border around a menu's cell area, in design pixels.
struct frame_margins_t {
    std::int32_t x = 32, y = 32;
    bool operator==(const frame_margins_t&) const = default;
};
inline constexpr frame_margins_t default_frame_margins{};
// The first two 32-bit values of "mainFrame.dat" (the file the toolkit's
// frames read); the defaults when the file is missing or shorter than 8
// bytes. Reads the file on every call.
frame_margins_t read_frame_margins();
// read_frame_margins, once per run.
const frame_margins_t& frame_margins();

// The attachment's position relative to the rect's top-left corner: on the
// outer edge of the border (margins beyond the rect), at the anchor's
// fraction of its width, the vertical margin above the rect, plus the
// placement's offset.
vector2_t anchor_offset(const shoulder_image_t<void>& placement, const rect_t& rect, const frame_margins_t& margins);

// Fills the empty pictures of four (centre, sides, top and bottom, corners):
// first from the cache while a cached picture lives, then the rest through
// the standard frame appearance's loader under the picture name ("frame",
// "pframe", "eframe"); the cache then holds what the pictures hold.
void load_frame_images(graphics::texture_ptr (&images)[4], std::weak_ptr<graphics::D3DTexture> (&cache)[4],
                       const char16_t* picture_name);

// The toolkit widget standing for "no widget" in the top-level stack: not
// visible, not active, never on top, group -1.
struct null_widget_t final : menu2::CBaseWidget {
    bool IsVisible() override { return false; }
    bool IsActive() override { return false; }
    bool IsTop() override { return false; }
    bool IsTopOfGroup() override { return false; }
    bool IsInTopGroup() override { return false; }
    std::uint32_t GetGroup() override { return static_cast<std::uint32_t>(-1); }
};
// The process-wide one, held for the whole run.
const std::shared_ptr<null_widget_t>& null_widget();

// --- buttons ---

// The button's visual states and the slots of its pictures.
namespace button_visual {
inline constexpr std::int32_t unset = 0, normal = 1, pressed = 2, hover = 3;
}
namespace button_press {
inline constexpr std::int32_t idle = 0, pressed = 1, released = 2;
}
namespace button_slot {
inline constexpr int normal = 0, pressed = 1, hover = 2, count = 3;
}

struct circle_shape_t {
    float radius = 0.0f;
};
struct rect_shape_t {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

struct button_description_t {
    shoulder_image_t<void> placement;
    std::int32_t images[button_slot::count] = {0, 0, 0};  // normal, pressed, hover
    // Around the centre, in design pixels before the placement's scale. A
    // valueless variant throws std::bad_variant_access.
    std::variant<circle_shape_t, rect_shape_t> shape;
};
// The cancel button of menus: right edge, (-10, 10), scale 1, pictures
// 523, 524, 525, a circle of radius 15.5.
button_description_t default_cancel_button();

template <typename Image>
struct button_states_t {
    std::shared_ptr<Image> images[button_slot::count];  // normal, pressed, hover
    std::int32_t image_states[button_slot::count] = {button_visual::normal, button_visual::pressed,
                                                     button_visual::hover};
};

// A picture button on a menu frame, hit by the mouse. Its pictures are
// children of the frame that carries it; it takes the input of the scene
// that was current when it was made.
struct button_t : shoulder_image_t<void>, inputter::node_t, button_states_t<image_box_t> {
    // Made by pre_shared::make_shared<button_t>(description, clicked) or
    // make_menu_button. Throws std::bad_variant_access for a valueless
    // shape.
    button_t(const std::shared_ptr<button_t>& self, const button_description_t& description,
             std::function<void()> clicked);
    ~button_t() override;

    // The mouse over the button: press, release, hover and the click.
    void input(const inputter::state_t& state) override;

    // The slot's picture becomes the image id's, shown only in the visual
    // state; an id the image table does not know removes the slot's picture.
    void set_state_image(int slot, std::int32_t image_id, std::int32_t visual_state);
    // Stores the state (nothing when unchanged unless forced), shows the
    // pictures of that state only, and holds a cursor request while pressed
    // or hovered.
    void set_visual(std::int32_t state, bool force);
    // Whether a point in client pixels hits the button; never before the
    // frame placed it.
    bool hit(float x, float y) const;

    // Done by the frame that takes the button: its pictures become the
    // frame's children.
    void attach_to_frame(const std::shared_ptr<draw::has_children_t>& frame);

    float radius = 0.0f;
    rect_shape_t rect;
    bool is_rect = false;
    // Client pixels: the frame's transform applied to the rect's top-left
    // corner plus the anchor offset; the pictures sit at that corner plus
    // the offset in the frame's coordinates. Kept in this form on purpose:
    // under the root transform it equals corner x display scale + screen
    // origin + offset x scale, and it also follows a parent that moves or
    // scales the frame.
    float centre_x = std::numeric_limits<float>::quiet_NaN();
    float centre_y = std::numeric_limits<float>::quiet_NaN();
    float scale = 1.0f;
    vector2_t image_position{0.0f, 0.0f};
    std::shared_ptr<std::int32_t> cursor;
    std::int32_t visual = button_visual::unset;
    std::int32_t press = button_press::idle;
    std::function<void()> clicked;
    std::weak_ptr<draw::has_children_t> frame;
};

// A cancel button (default_cancel_button) that calls clicked.
std::shared_ptr<button_t> make_menu_button(std::function<void()> clicked);

// --- frames ---

template <typename T>
class base_frame_t;

// What does not depend on the final class.
template <>
class base_frame_t<void> : public draw::has_children_t, public virtual base_t {
public:
    // Called in every prepare pass with the menu, the state, the design rect
    // and whether the pass laid the menu out again.
    using prepare_hook_t =
        std::function<void(menu2::CMenu2& menu, const draw::state_t& context, const rect_t& rect, bool laid_out)>;

    ~base_frame_t() override;

    // Geometry, the button and shoulder image, the hooks, then the children.
    void prepare_bone(const draw::state_t& context) override;
    // Shown or not, and the children's draw recorded for the menu.
    void draw_bone(const draw::state_t& context) override;
    // The pixel rect from the rect and the stored translation and scale.
    virtual void layout(const draw::state_t& context, const rect_t& rect);
    // Nothing here; menus put their scroll position back.
    virtual void restore_view();
    // The pixel rect into the menu's position and size.
    virtual void apply_layout(menu2::CMenu2& menu);
    // opacity > 0 here.
    virtual bool is_shown(double opacity);

    // The frame's design rect and own opacity (the final class's).
    virtual const rect_t& frame_rect() const = 0;
    virtual double frame_opacity() const = 0;

    // The hook runs while the owner lives; an expired owner's entry goes
    // when the walk meets it.
    void add_prepare_hook(std::weak_ptr<const void> owner, prepare_hook_t hook);
    // The button on the frame (replacing one held); null removes it.
    void set_button(std::shared_ptr<button_t> button);
    const std::shared_ptr<button_t>& button() const noexcept { return button_; }
    // A picture on the frame's top edge (replacing one held).
    void set_shoulder_image(const shoulder_description_t& description);
    const std::shared_ptr<image_box_t>& shoulder_image() const noexcept;

    menu2::CMenu2& menu() const noexcept { return *menu_raw_; }
    const std::shared_ptr<menu2::CMenu2>& menu_pointer() const noexcept { return menu_; }
    bool shown() const noexcept { return shown_; }
    bool has_draw_job() const noexcept { return job_.has_value(); }

    struct pixel_rect_t {
        float x = 0, y = 0, width = 0, height = 0;
    };
    const pixel_rect_t& pixel_rect() const noexcept { return pixel_; }

protected:
    // The node with its weak self; the menu is made, registered with the
    // widget-menu registry, hidden, given the after-draw callback, and its
    // standard frame marked as a widget frame.
    template <typename W>
    explicit base_frame_t(const std::shared_ptr<W>& owner) : draw::has_children_t(owner, 0, 1.0f) {
        make_menu();
    }

    // The shown flag changed in draw_bone: stored, copied into the menu's
    // visible flag, and the menu's shown_changed callback told. The toolkit
    // derives no layout from that flag (only its draw walk reads it), so no
    // dirty bit goes with it.
    virtual void shown_changed(bool shown);
    // Lays out again at the next prepare.
    void invalidate_layout() noexcept { seen_geometry_stamp_ = geometry_stamp - 1; }

    // What the draw pass recorded for the menu's after-draw callback.
    struct draw_job_t {
        std::shared_ptr<const graphic::matrix_t> transform;
        std::int32_t filter = 0;
        std::int32_t blend = -1;
        double opacity = 1.0;
    };

    std::shared_ptr<menu2::CMenu2> menu_;
    menu2::CMenu2* menu_raw_ = nullptr;
    std::int32_t seen_geometry_stamp_ = 0;
    pixel_rect_t pixel_;
    vector3_t translation_{0, 0, 0};
    vector3_t scale_{1, 1, 1};
    bool shown_ = false;
    std::optional<draw_job_t> job_;

private:
    struct hook_entry_t {
        std::weak_ptr<const void> owner;
        prepare_hook_t hook;
    };
    struct shoulder_t {
        shoulder_description_t description;
        std::shared_ptr<image_box_t> image;
    };

    void make_menu();
    void place_attachments(const rect_t& rect);
    void run_prepare_hooks(const draw::state_t& context, const rect_t& rect, bool laid_out);
    void replay_job(bool keep_state);

    std::list<hook_entry_t> hooks_;
    std::unique_ptr<shoulder_t> shoulder_;
    std::shared_ptr<button_t> button_;
};

// The level with the rect and opacity of the final class T.
template <typename T>
class base_frame_t : public base_frame_t<void>, public writable_rect_t<T>, public writable_alpha_t<T> {
public:
    const rect_t& frame_rect() const override { return this->rect; }
    double frame_opacity() const override { return this->alpha; }

protected:
    template <typename W>
    explicit base_frame_t(const std::shared_ptr<W>& owner) : base_frame_t<void>(owner) {}
};

// A frame with nothing in it: the menu shows only its frame.
class frame_box_t final : public base_frame_t<frame_box_t> {
public:
    // Made by pre_shared::make_shared<frame_box_t>(rect, opacity); the rect
    // in design pixels.
    frame_box_t(const std::shared_ptr<frame_box_t>& self, const rect_t& rect, double opacity);
};

}  // namespace orvik::widget::Menu
