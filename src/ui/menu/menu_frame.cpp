/*
 * Drives toolkit menus from the draw tree. The prepare pass turns a frame's design rect into
 * pixels, lays the menu out and places the button and shoulder image; the draw pass decides
 * visibility and records how the children are to be drawn; the menu's after-draw callback then
 * replays that record. Layout runs only when seen_geometry_stamp_ differs from the shared
 * geometry_stamp, so a change to the frame's geometry or attachments has to go through
 * invalidate_layout. Buttons take input on their own path but hit-test against the centre and
 * scale that the last layout stored in them.
 */
#include "ui/menu/menu_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "olib/cursor_owner.h"
#include "olib/input_info.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "ui/image_records.h"
#include "ui/menu/appearance.h"
#include "ui/menu/menu_registry.h"

namespace orvik::widget::Menu {

namespace gpu = platform::gpu;

namespace {

// Bit 7 of a mouse button byte: held.
constexpr std::uint8_t button_held = 0x80;
constexpr int left_button = 0;

// The default cancel button.
constexpr float cancel_offset_x = -10.0f, cancel_offset_y = 10.0f;
// In button_slot order, since default_cancel_button copies them by index: normal, pressed, hover.
constexpr std::int32_t cancel_images[button_slot::count] = {523, 524, 525};
constexpr float cancel_radius = 15.5f;

// The render states the after-draw replay keeps when asked: alpha test,
// depth, then the stencil states; written back in reverse order.
constexpr std::uint32_t kept_states[] = {
    gpu::rs::alphatestenable, gpu::rs::alphafunc,   gpu::rs::alpharef,     gpu::rs::zenable,
    gpu::rs::zwriteenable,    gpu::rs::zfunc,       gpu::rs::stencilenable, gpu::rs::stencilfail,
    gpu::rs::stencilzfail,    gpu::rs::stencilpass, gpu::rs::stencilfunc,  gpu::rs::stencilref,
    gpu::rs::stencilmask,     gpu::rs::stencilwritemask,
};

// Every part of a menu the frame lays out again after a geometry change.
constexpr std::int32_t all_layout_bits = menu2::menu_dirty::cells_changed | menu2::menu_dirty::placements |
                                         menu2::menu_dirty::cursor_size;

// What the toolkit derives from each display switch the frames write
// directly: the frame's measure and every placement, the bars (and the
// arrows beside them), the arrows, and whether the cursor is drawn.
constexpr std::int32_t frame_switch_bits = menu2::menu_dirty::frame | menu2::menu_dirty::placements;
constexpr std::int32_t menu_frame_scroll_bar_switch_bits = menu2::menu_dirty::placements;
constexpr std::int32_t arrow_switch_bits = menu2::menu_dirty::up_arrow | menu2::menu_dirty::left_arrow |
                                           menu2::menu_dirty::down_arrow | menu2::menu_dirty::right_arrow;
constexpr std::int32_t cursor_switch_bits = menu2::menu_dirty::cursor;

// Writes a switch as the toolkit's setters would: only a change marks the
// switch's bits.
void set_switch(menu2::CMenu2& menu, bool menu2::CMenu2::*field, bool value, std::int32_t bits) {
    if (menu.*field == value) return;
    menu.*field = value;
    menu.MarkDirty(bits);
}

}  // namespace

// --- margins and placements ---

frame_margins_t read_frame_margins() {
    const std::optional<std::vector<std::uint8_t>> data = menu2::ReadMainFrameFile();
    constexpr std::size_t needed = 2 * sizeof(std::int32_t);
    // The size is checked before the copy, so memcpy stays inside the data; bytes after the first
    // eight are ignored.
    if (!data || data->size() < needed) return default_frame_margins;
    std::int32_t values[2];
    std::memcpy(values, data->data(), needed);
    return frame_margins_t{values[0], values[1]};
}

// The file is read on the first call, so a later change to it has no effect until the next run.
const frame_margins_t& frame_margins() {
    static const frame_margins_t margins = read_frame_margins();
    return margins;
}

// With left 100, right 300 and margins of 32 the outer edge runs from 68 to 332. A right anchor
// with x = -10 gives 332 - 10 - 100 = 222, and y = 10 gives -32 + 10 = -22, whatever the rect's
// top is.
vector2_t anchor_offset(const shoulder_image_t<void>& placement, const rect_t& rect, const frame_margins_t& margins) {
    const float mx = static_cast<float>(margins.x), my = static_cast<float>(margins.y);
    const float a = rect.left - mx, b = rect.right + mx;
    // Left is fraction 0, right is 1, and any other anchor code falls back to the middle.
    const float f = placement.anchor == anchor::left ? 0.0f : placement.anchor == anchor::right ? 1.0f : 0.5f;
    const float x = a == b ? a : a + (b - a) * f;
    return vector2_t{x + placement.x - rect.left, (rect.top - my) + placement.y - rect.top};
}

void load_frame_images(graphics::texture_ptr (&images)[4], std::weak_ptr<graphics::D3DTexture> (&cache)[4],
                       const char16_t* picture_name) {
    // Pictures the caller already holds stay; only empty places are filled from the cache.
    for (int n = 0; n < 4; ++n)
        if (!images[n]) images[n] = cache[n].lock();
    menu2::CStandardFrameAppearance::LoadFrameImages(images[0], images[1], images[2], images[3], picture_name);
    // The cache is weak, so it does not keep a picture alive after its last user. A picture that
    // is still empty leaves its cache entry as it was.
    for (int n = 0; n < 4; ++n)
        if (images[n]) cache[n] = images[n];
}

const std::shared_ptr<null_widget_t>& null_widget() {
    static const std::shared_ptr<null_widget_t> instance = std::make_shared<null_widget_t>();
    return instance;
}

// --- buttons ---

button_description_t default_cancel_button() {
    button_description_t d;
    d.placement.x = cancel_offset_x;
    d.placement.y = cancel_offset_y;
    d.placement.anchor = anchor::right;
    d.placement.scale = 1.0f;
    std::copy(std::begin(cancel_images), std::end(cancel_images), d.images);
    d.shape = circle_shape_t{cancel_radius};
    return d;
}

button_t::button_t(const std::shared_ptr<button_t>& self, const button_description_t& description,
                   std::function<void()> on_click)
    : UpdateV2::node_t(self),
      shoulder_image_t<void>(description.placement),
      inputter::node_t(self),
      clicked(std::move(on_click)) {
    // The placement's scale goes into the shape once, here. The frame's scale is applied
    // separately in hit: radius 15.5 at placement scale 1 reaches 31 client pixels under a frame
    // scale of 2.
    const float s = description.placement.scale;
    // std::visit throws std::bad_variant_access for a valueless shape.
    std::visit(
        [&](const auto& shape) {
            using shape_t = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<shape_t, circle_shape_t>) {
                radius = shape.radius * s;
                is_rect = false;
            } else {
                rect = rect_shape_t{shape.left * s, shape.top * s, shape.right * s, shape.bottom * s};
                is_rect = true;
            }
        },
        description.shape);
    // The visual codes 1, 2, 3 follow the slots 0, 1, 2, so slot 2 (hover) gets state 3. The
    // visual is still unset, so the pictures start at alpha 0 until set_visual picks one, and they
    // have no parent until attach_to_frame.
    for (int slot = 0; slot < button_slot::count; ++slot)
        set_state_image(slot, description.images[slot], button_visual::normal + slot);
    (void)UpdateV2::attach_to_inputter(*this);
}

// The pictures are children of the frame, not of the button, so the button has to take them out
// itself while the frame still lives.
button_t::~button_t() {
    if (auto f = frame.lock())
        for (const auto& image : images)
            if (image) f->remove_child(image);
}

// Moves the pictures from the old frame to the new one; a null owner only detaches them.
void button_t::attach_to_frame(const std::shared_ptr<draw::has_children_t>& owner) {
    if (auto old = frame.lock(); old && old != owner)
        for (const auto& image : images)
            if (image) old->remove_child(image);
    frame = owner;
    if (!owner) return;
    for (const auto& image : images)
        if (image) (void)owner->add_child(image);
}

void button_t::set_state_image(int slot, std::int32_t image_id, std::int32_t visual_state) {
    if (slot < 0 || slot >= button_slot::count) throw std::out_of_range("button_t::set_state_image: slot");
    const std::shared_ptr<draw::has_children_t> owner = frame.lock();
    // The old picture leaves the frame before the slot is reset, because remove_child needs the
    // pointer.
    if (images[slot] && owner) owner->remove_child(images[slot]);
    images[slot].reset();
    image_states[slot] = visual_state;
    // A picture the table does not know leaves the slot empty; the button
    // still works as a hit area.
    if (Info::find_image_view(image_id) == nullptr) return;
    std::shared_ptr<image_box_t> image = make_image_box(image_id);
    image->set_position(image_position);
    // The qualified name is the placement's scale; the button's own scale member hides it and
    // holds the frame's scale in client pixels.
    image->set_scale(vector2_t{shoulder_image_t<void>::scale, shoulder_image_t<void>::scale});
    // The new picture takes the current visual into account, so one swapped in while its state is
    // showing appears at once.
    image->set_alpha(visual == visual_state ? 1.0 : 0.0);
    images[slot] = image;
    if (owner) (void)owner->add_child(image);
}

void button_t::set_visual(std::int32_t state, bool force) {
    if (state == visual && !force) return;
    visual = state;
    for (int slot = 0; slot < button_slot::count; ++slot)
        if (images[slot]) images[slot]->set_alpha(image_states[slot] == state ? 1.0 : 0.0);
    if (state == button_visual::pressed || state == button_visual::hover) {
        // Going between pressed and hover keeps the one request already held; any other state lets
        // it go.
        if (!cursor) cursor = input_info::cursor_owner_stack().request();
    } else {
        cursor.reset();
    }
}

bool button_t::hit(float x, float y) const {
    // The centre is NaN until place_attachments has run.
    if (std::isnan(centre_x) || std::isnan(centre_y)) return false;
    const float dx = x - centre_x, dy = y - centre_y;
    if (!is_rect) return std::hypot(dx, dy) < scale * radius;
    // The left and top edges count as inside, the right and bottom edges do not, so two rects that
    // touch never both claim a point.
    return scale * rect.left <= dx && dx < scale * rect.right && scale * rect.top <= dy && dy < scale * rect.bottom;
}

// A click needs a press that starts on the button and a release over it. The press field carries
// this between passes: idle at first, released once the mouse button has been seen up, pressed
// while the button holds the capture.
void button_t::input(const inputter::state_t& state) {
    // When the input is already taken, the press state and the pictures stay as they are.
    if (!state.input_accepted) return;
    // The click may drop the button's last owner.
    const std::shared_ptr<UpdateV2::node_t> keep = shared_from_this();

    // Without an input source the point stays NaN, which hits nothing, so the button is treated as
    // not hovered.
    float mx = std::nanf(""), my = std::nanf("");
    if (state.input) {
        input_info::input_inf_t::cursor_t& c = state.input->cursor;
        // The position is updated only when stale_stamp has moved since the last read; storing the
        // stamp lets the next reader that checks it skip the update.
        if (c.read_stamp != c.stale_stamp) {
            c.update();
            c.read_stamp = c.stale_stamp;
        }
        mx = c.x, my = c.y;
    }
    const bool over = hit(mx, my);
    const bool held = (DIApplication.mouse.buttons[left_button] & button_held) != 0;
    const bool was_held = (DIApplication.previous_mouse.buttons[left_button] & button_held) != 0;
    const std::weak_ptr<inputter::node_t> self = link().self;
    auto holds_capture = [&] {
        return state.inputters && state.inputters->focused.lock().get() == static_cast<inputter::node_t*>(this);
    };

    // Idle also enters here, so a button made while the mouse button is down cannot be pressed
    // until that has been let go once.
    if (press != button_press::released) {
        // While pressed the button takes the input even with the mouse outside it, up to and
        // including the pass that sees the release.
        if (press == button_press::pressed) state.input_accepted = false;
        if (!held) {
            const bool was_pressed = press == button_press::pressed;
            press = button_press::released;
            // Cleared only if this button still has it, as another node may have taken the capture
            // meanwhile.
            if (holds_capture()) state.inputters->focused.reset();
            if (over && was_pressed) {
                set_visual(button_visual::hover, true);
                if (clicked) {
                    // The copy stays valid if the handler replaces clicked while it runs. The
                    // press state and the visual are already final here, so the handler finds the
                    // button released.
                    const std::function<void()> call = clicked;
                    call();
                }
                return;
            }
            if (!over) {
                set_visual(button_visual::normal, false);
                return;
            }
        }
    }
    // Dragging off a pressed button shows it as normal but keeps the press, so coming back shows
    // it pressed again and a release there still clicks.
    if (!over) {
        set_visual(button_visual::normal, false);
        return;
    }
    // Only a fresh press counts: one begun elsewhere and dragged onto the button has was_held set
    // and is ignored.
    if (press == button_press::released && held && !was_held) {
        press = button_press::pressed;
        set_visual(button_visual::pressed, true);
        // Capture: this node gets the input first until it lets go.
        if (state.inputters) state.inputters->focused = self;
        state.input_accepted = false;
    } else if (press == button_press::pressed) {
        set_visual(button_visual::pressed, false);
    } else {
        // A mouse button held from elsewhere suppresses the hover picture.
        set_visual(held ? button_visual::normal : button_visual::hover, false);
    }
}

std::shared_ptr<button_t> make_menu_button(std::function<void()> clicked) {
    return pre_shared::make_shared<button_t>(default_cancel_button(), std::move(clicked));
}

// --- frames ---

void base_frame_t<void>::make_menu() {
    // The menu starts at zero position and size; the first prepare pass supplies the real ones.
    const float origin[2] = {0.0f, 0.0f};
    const float size[2] = {0.0f, 0.0f};
    menu_ = std::make_shared<menu2::CMenu2>(origin, size, nullptr);
    menu_raw_ = menu_.get();
    // Differs from the current stamp, which forces that first layout.
    seen_geometry_stamp_ = geometry_stamp - 1;
    // This pointer shares ownership with the frame but points at its draw::node_t part. It is
    // taken during construction, so the node bases must have received the self pointer before
    // make_menu runs.
    register_menu(menu_, std::shared_ptr<draw::node_t>(shared_from_this(), static_cast<draw::node_t*>(this)));
    set_switch(*menu_, &menu2::CMenu2::frame_shown, true, frame_switch_bits);
    menu_->visible = false;
    // Weak, because the frame owns the menu and the menu owns the callback; a strong pointer would
    // keep the frame alive for ever.
    const std::weak_ptr<UpdateV2::node_t> weak = weak_from_this();
    menu_->callbacks.after_draw = [weak](const menu2::CMenu2&, bool keep_state) {
        const std::shared_ptr<UpdateV2::node_t> self = weak.lock();
        if (!self) return;
        // A dynamic_cast is needed because node_t is a virtual base, from which static_cast cannot
        // go down.
        if (auto* frame = dynamic_cast<base_frame_t<void>*>(self.get())) frame->replay_job(keep_state);
    };
    if (auto* standard = dynamic_cast<menu2::CStandardFrameAppearance*>(menu_->frame.appearance.get()))
        standard->widget_frame = true;
}

base_frame_t<void>::~base_frame_t() {
    // Others may hold the menu through menu_pointer and outlive the frame, so it is left hidden,
    // inactive and without callbacks.
    if (menu_) {
        menu_->callbacks = menu2::CMenu2::SCallbacks{};
        menu_->visible = false;
        menu_->SetActive(false);
    }
    if (button_) button_->frame.reset();
}

void base_frame_t<void>::prepare_bone(const draw::state_t& context) {
    // A hook may drop the frame's last owner.
    const std::shared_ptr<UpdateV2::node_t> keep = shared_from_this();
    vector3_t s, t;
    platform::math::quaternion_t rotation;
    // A transform that cannot be decomposed keeps the last scale and translation. Rotation is not
    // used, so a change of rotation alone causes no layout.
    if (transform::decompose(context.transform, s, rotation, t) && (!(s == scale_) || !(t == translation_))) {
        scale_ = s;
        translation_ = t;
        invalidate_layout();
    }
    const rect_t& r = frame_rect();
    bool laid_out = false;
    if (seen_geometry_stamp_ != geometry_stamp) {
        // Stored before the work, so an invalidate_layout called from the layout or from a hook
        // survives and takes effect in the next pass.
        seen_geometry_stamp_ = geometry_stamp;
        layout(context, r);
        // Must follow layout, which computes the pixel rect that is copied into the menu here.
        apply_layout(*menu_raw_);
        // apply_layout marks only a changed position or size; these parts are marked on every
        // layout.
        menu_raw_->MarkDirty(all_layout_bits);
        restore_view();
        place_attachments(r);
        laid_out = true;
    }
    // Hooks run in each pass, laid out or not, and before the children are prepared, so what they
    // change on the children counts in the same pass.
    run_prepare_hooks(context, r, laid_out);
    has_children_t::prepare_bone(context);
}

void base_frame_t<void>::place_attachments(const rect_t& r) {
    const frame_margins_t& margins = frame_margins();
    // Placed through the frame's own transform, so the button and its
    // pictures follow the menu wherever the draw tree moves it.
    if (button_) {
        const vector2_t offset = anchor_offset(*button_, r, margins);
        // The centre is in client pixels for the mouse, the picture position in the frame's
        // coordinates. With left 100, offset 222, scale 2 and translation 10 the centre is 2 * 322
        // + 10 = 654 and the picture stands at 322.
        button_->centre_x = scale_.x * (r.left + offset.x) + translation_.x;
        button_->centre_y = scale_.y * (r.top + offset.y) + translation_.y;
        // The geometric mean gives one scale for both axes, so a circle stays a circle: scales 4
        // and 1 give 2.
        button_->scale = std::sqrt(scale_.x * scale_.y);
        button_->image_position = vector2_t{r.left + offset.x, r.top + offset.y};
        for (const auto& image : button_->images)
            if (image) image->set_position(button_->image_position);
    }
    if (shoulder_ && shoulder_->image) {
        const vector2_t offset = anchor_offset(shoulder_->description, r, margins);
        shoulder_->image->set_position(vector2_t{r.left + offset.x, r.top + offset.y});
    }
}

void base_frame_t<void>::run_prepare_hooks(const draw::state_t& context, const rect_t& r, bool laid_out) {
    if (hooks_.empty()) return;
    // Hooks added during the walk wait for the next pass.
    const auto last = std::prev(hooks_.end());
    for (auto it = hooks_.begin();;) {
        // Decided before the entry is erased or stepped over, since afterwards the iterator has
        // moved and last may no longer exist.
        const bool at_last = it == last;
        // Holding the owner keeps it alive while its hook runs.
        const std::shared_ptr<const void> owner = it->owner.lock();
        if (!owner) {
            it = hooks_.erase(it);
        } else {
            // A copy: the hook may replace or add hooks while it runs.
            const prepare_hook_t hook = it->hook;
            // Stepping on first is fine with hooks added meanwhile, as a list keeps its iterators
            // valid on insertion.
            ++it;
            if (hook) hook(*menu_raw_, context, r, laid_out);
        }
        if (at_last) break;
    }
}

void base_frame_t<void>::layout(const draw::state_t&, const rect_t& r) {
    const auto rhe = Battle::round_half_even;
    pixel_.x = rhe(scale_.x * r.left + translation_.x);
    pixel_.y = rhe(scale_.y * r.top + translation_.y);
    // The width is rounded by itself rather than as a difference of rounded edges, so at a fixed
    // scale it does not depend on where the rect stands: 1.2 becomes 1 at any left edge.
    pixel_.width = rhe((r.right - r.left) * scale_.x);
    pixel_.height = rhe((r.bottom - r.top) * scale_.y);
}

void base_frame_t<void>::restore_view() {}

void base_frame_t<void>::apply_layout(menu2::CMenu2& menu) {
    // Compared first, so an unchanged position or size marks nothing dirty.
    if (menu.construction_value.x != pixel_.x || menu.construction_value.y != pixel_.y) {
        menu.construction_value.x = pixel_.x;
        menu.construction_value.y = pixel_.y;
        menu.MarkDirty(menu2::menu_dirty::position);
    }
    if (menu.size[0] != pixel_.width || menu.size[1] != pixel_.height) {
        const float size[2] = {pixel_.width, pixel_.height};
        menu.SetMenuSize(size);
        menu.MarkDirty(menu2::menu_dirty::frame_layout);
    }
}

bool base_frame_t<void>::is_shown(double opacity) { return opacity > 0.0; }

void base_frame_t<void>::draw_bone(const draw::state_t& context) {
    const double e = std::min(frame_opacity() * context.opacity, 1.0);
    const bool now = is_shown(e);
    if (now != shown_) shown_changed(now);
    if (!now) {
        // Drops the old record, so a hidden frame has no children left to replay.
        job_.reset();
        return;
    }
    synchronise();
    // The recorded opacity is the context's alone; the frame's own opacity is not multiplied in.
    // The record stays until the next draw pass replaces or drops it.
    if (children_.any_alive())
        job_ = draw_job_t{context.transform, context.filter, context.blend, context.opacity};
    else
        job_.reset();
}

void base_frame_t<void>::shown_changed(bool now) {
    shown_ = now;
    menu_raw_->visible = now;
    if (menu_raw_->callbacks.shown_changed) {
        // The flags are already set when the callback runs, and the copy lets it replace the
        // menu's callbacks from inside.
        const auto callback = menu_raw_->callbacks.shown_changed;
        callback(*menu_raw_, now);
    }
}

void base_frame_t<void>::replay_job(bool keep_state) {
    if (!job_) return;
    // A copy, so the replay does not depend on job_ staying unchanged while the children draw.
    const draw_job_t job = *job_;
    // An identity root with the recorded values as its bone rebuilds the context for the children
    // outside the tree walk.
    const draw::state_t root(transform::identity(), job.filter);
    const draw::bone_t bone{job.transform, job.filter, job.blend, job.opacity};
    const draw::state_t context(root, bone);
    // Without keep_state, or without a device, the children are drawn and no render state is
    // saved.
    gpu::device_t* device = keep_state ? graphic::Device() : nullptr;
    if (!device) {
        children_.draw(context);
        return;
    }
    constexpr std::size_t n = std::size(kept_states);
    std::uint32_t values[n] = {};
    bool read[n] = {};
    // Remembers which reads succeeded, so a state that could not be read is not overwritten with
    // the placeholder 0.
    for (std::size_t i = 0; i < n; ++i) read[i] = device->get_render_state(kept_states[i], values[i]) == gpu::ok;
    children_.draw(context);
    // The test comes before the decrement takes effect in the body, so the unsigned index runs
    // from n - 1 down to 0 and stops.
    for (std::size_t i = n; i-- > 0;)
        if (read[i]) (void)device->set_render_state(kept_states[i], values[i]);
}

void base_frame_t<void>::add_prepare_hook(std::weak_ptr<const void> owner, prepare_hook_t hook) {
    // Entries are appended, so hooks run in the order they were added, and one owner may have
    // several.
    hooks_.push_back(hook_entry_t{std::move(owner), std::move(hook)});
}

void base_frame_t<void>::set_button(std::shared_ptr<button_t> button) {
    // Setting the same button again changes nothing and causes no layout.
    if (button_ == button) return;
    if (button_) button_->attach_to_frame(nullptr), button_->frame.reset();
    button_ = std::move(button);
    if (button_) {
        button_->attach_to_frame(
            std::shared_ptr<draw::has_children_t>(shared_from_this(), static_cast<draw::has_children_t*>(this)));
    }
    // The next prepare pass places the button; until then a new one has no centre and cannot be
    // hit.
    invalidate_layout();
}

void base_frame_t<void>::set_shoulder_image(const shoulder_description_t& description) {
    if (shoulder_ && shoulder_->image) remove_child(shoulder_->image);
    shoulder_ = std::make_unique<shoulder_t>();
    shoulder_->description = description;
    shoulder_->image = make_image_box(description.image);
    shoulder_->image->set_scale(vector2_t{description.scale, description.scale});
    (void)add_child(shoulder_->image);
    // The picture gets its position in the next layout, not here.
    invalidate_layout();
}

// The reference points into the held shoulder entry, which set_shoulder_image replaces, so a
// caller that keeps the picture longer should copy the pointer.
const std::shared_ptr<image_box_t>& base_frame_t<void>::shoulder_image() const noexcept {
    static const std::shared_ptr<image_box_t> none;
    return shoulder_ ? shoulder_->image : none;
}

frame_box_t::frame_box_t(const std::shared_ptr<frame_box_t>& self, const rect_t& r, double opacity)
    : UpdateV2::node_t(self), base_frame_t<frame_box_t>(self) {
    // The base constructor has already made the menu; setting the rect now is in time, because it
    // is first read in the prepare pass.
    rect = r;
    alpha = opacity;
    // A frame box shows only the frame: no cursor, scroll bars or arrows.
    set_switch(*menu_raw_, &menu2::CMenu2::cursor_enabled, false, cursor_switch_bits);
    menu_raw_->SetActive(false);
    set_switch(*menu_raw_, &menu2::CMenu2::scroll_bars_enabled, false, menu_frame_scroll_bar_switch_bits);
    set_switch(*menu_raw_, &menu2::CMenu2::arrows_enabled, false, arrow_switch_bits);
}

}  // namespace orvik::widget::Menu
