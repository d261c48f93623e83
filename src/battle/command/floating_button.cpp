/*
 * Places the floating button, draws its look and turns mouse, key and pad input into one click
 * callback. Each input step reads the pointer through floating_pointer and passes it to step,
 * which runs the press and release state machine. A key or pad decision takes another path:
 * takes_decision only leaves a mark, and a later step clears it and runs the click. The look, the
 * mouse capture and the pointer request follow the mouse state, and detach puts them all back.
 */
#include "battle/command/floating_button.h"

#include <cmath>
#include <limits>

#include "olib/cursor_owner.h"
#include "olib/input_info.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "platform/math.h"

namespace orvik::Battle {

namespace {

constexpr int left_button = 0;
constexpr std::uint32_t vk_return = 0x0D;
constexpr std::uint32_t vk_pad_a = 0xC3;
// Pad buttons counted from 0.
constexpr int pad_decide_buttons[] = {0, 3};

constexpr float image_scale = 0.5625f;
constexpr float offset_x = -25.6f;
constexpr float offset_y = 24.8f;

bool left_down(const CDIApplication& in) { return (in.mouse.buttons[left_button] & 0x80) != 0; }

}  // namespace

// The picture is placed relative to the frame, the hit square in screen coordinates. For left 100,
// top 200, bottom 500 the picture moves by (-26, 325), the centre is (74, 525) and the square runs
// from (57, 508) to (91, 542).
floating_placement_t place_floating_button(float left, float top, float bottom) {
    // ceil(24 / sqrt 2): the half side of the square inside the picture's circle.
    const float half = std::ceil(24.0f / std::sqrt(2.0f));
    floating_placement_t p;
    p.image_scale = image_scale;
    p.image_x = round_half_even(offset_x);
    p.image_y = round_half_even(bottom - top + offset_y);
    p.centre_x = round_half_even(left + offset_x);
    p.centre_y = round_half_even(bottom + offset_y);
    p.rect = {p.centre_x - half, p.centre_y - half, p.centre_x + half, p.centre_y + half};
    return p;
}

floating_button_t::floating_button_t(const std::shared_ptr<floating_button_t>& self,
                                     const std::array<std::int32_t, 3>& pictures, std::function<void()> on_click)
    : UpdateV2::node_t(self),
      draw::has_children_t(self, widget::widget_order),
      inputter::node_t(self, input_priority),
      click(std::move(on_click)) {
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // A picture the table does not know leaves the look empty; the
        // button still works as a hit area.
        if (Info::find_image_view(pictures[i]) == nullptr) continue;
        // All three pictures hang under the button from the start; set_look shows one of them by
        // alpha alone.
        pictures_[i] = pre_shared::make_shared<widget::image_box_t>(pictures[i], widget::vector2_t{0.0f, 0.0f}, 1.0f,
                                                                    true, 1.0);
        (void)add_child(pictures_[i]);
    }
    set_look(look_normal);
    (void)UpdateV2::attach_to_inputter(*this);
}

floating_button_t::~floating_button_t() {
    // The capture must not outlive the press it was taken for.
    capture(false);
}

// Looks count from 1 and the array from 0. The static empty pointer lets an unknown look return a
// valid reference.
const std::shared_ptr<widget::image_box_t>& floating_button_t::picture(std::int32_t look) const {
    static const std::shared_ptr<widget::image_box_t> none;
    if (look < look_normal || look > look_hover) return none;
    return pictures_[static_cast<std::size_t>(look - look_normal)];
}

void floating_button_t::set_look(std::int32_t look) {
    look_ = look;
    for (std::size_t i = 0; i < pictures_.size(); ++i)
        if (pictures_[i]) pictures_[i]->set_alpha(static_cast<std::int32_t>(i) + look_normal == look ? 1.0 : 0.0);
    // Going between pressed and hover keeps the request already held; only the normal look gives
    // it back.
    if (look == look_pressed || look == look_hover) {
        if (!pointer_request_) pointer_request_ = input_info::cursor_owner_stack().request();
    } else {
        pointer_request_.reset();
    }
}

// Acts only on a change, so callers may release without knowing whether the capture is held.
void floating_button_t::capture(bool take) {
    if (take == captured_) return;
    // A capture the window refused is not held: nothing to give back later.
    captured_ = SetMouseCapture(take) ? take : false;
}

void floating_button_t::run_click() {
    if (!click) return;
    // Calls a copy, because the callback may replace click or drop the button while it runs.
    const std::function<void()> call = click;
    call();
}

void floating_pointer(const inputter::state_t* state, float& x, float& y) {
    // Both coordinates start as NaN, so each early return below reports no pointer.
    x = y = std::numeric_limits<float>::quiet_NaN();
    input_info::input_inf_t::cursor_t* c = nullptr;
    // Keeps the registry's cursor alive while the raw pointer c is in use.
    std::shared_ptr<input_info::input_inf_t::cursor_t> current;
    if (state && state->input) {
        c = &state->input->cursor;
    } else {
        current = input_info::cursor_registry().current();
        c = current.get();
    }
    if (!c) return;
    // Differing stamps mean the position is out of date. Making them equal after the update lets
    // later reads use the same position until the stamps differ again.
    if (c->read_stamp != c->stale_stamp) {
        c->update();
        c->read_stamp = c->stale_stamp;
    }
    if (std::isnan(c->x) || std::isnan(c->y)) return;
    const graphic::vector3_t design = transform::window_to_design({c->x, c->y, 0.0f});
    x = design.x;
    y = design.y;
}

void floating_button_t::input(const inputter::state_t& state) {
    if (!state.input_accepted) return;
    float x = 0.0f, y = 0.0f;
    floating_pointer(&state, x, y);
    step(x, y, DIApplication, state);
}

void floating_button_t::step(float x, float y, const CDIApplication& devices, const inputter::state_t& state) {
    if (!state.input_accepted) return;
    // The click may drop the button's last owner.
    const std::shared_ptr<UpdateV2::node_t> keep = shared_from_this();
    const bool inside = rect_.contains(x, y);
    const bool down = left_down(devices);
    const std::int32_t idle_look = inside && !down ? look_hover : look_normal;
    if (mouse_ == mouse_idle) {
        // Only a new press inside starts a hold; dragging a held button onto the square does
        // nothing.
        if (inside && MouseButtonPressed(devices, left_button)) {
            mouse_ = mouse_held;
            set_look(look_pressed);
            capture(true);
            state.input_accepted = false;
            return;
        }
        set_look(idle_look);
    } else if (mouse_ == mouse_held) {
        // The whole hold takes the input, including the step of the release, wherever the pointer
        // is.
        state.input_accepted = false;
        if (down) {
            // Dragging off the square shows the normal look but keeps the hold, so coming back and
            // releasing inside still clicks.
            set_look(inside ? look_pressed : look_normal);
        } else {
            // State, capture and look are settled before the click, since the callback may call
            // detach or change the button.
            mouse_ = mouse_idle;
            capture(false);
            if (inside) {
                set_look(look_hover);
                run_click();
                return;
            }
            set_look(look_normal);
        }
    } else {
        // In the initial state a mouse button that is already down must come up first, so a press
        // begun before the button existed cannot click it.
        if (!down) mouse_ = mouse_idle;
        set_look(idle_look);
    }
    if (mark_ != mark_none) {
        // Cleared before the click so that one decision runs it once.
        mark_ = mark_none;
        state.input_accepted = false;
        run_click();
    }
}

bool floating_button_t::takes_decision(float x, float y, const CDIApplication& devices) {
    if (mouse_ == mouse_held || !rect_.contains(x, y)) return false;
    bool pad = false;
    // PadButtonPressed is given the number counted from 1, hence the added one.
    for (const int button : pad_decide_buttons) pad = pad || PadButtonPressed(devices, button + 1);
    if (!pad && !KeyPressed(devices, vk_return) && !KeyPressed(devices, vk_pad_a)) return false;
    mark_ = pad ? mark_pad : mark_key;
    return true;
}

void floating_button_t::detach() {
    if (auto container = inputter::node_t::link().container.lock()) container->remove(this);
    inputter::node_t::link().container.reset();
    capture(false);
    pointer_request_.reset();
    // Without this, a button used again after a detach in mid-press would take the next release as
    // its click.
    if (mouse_ == mouse_held) mouse_ = mouse_idle;
    mark_ = mark_none;
    set_look(look_normal);
}

void floating_button_t::place(const floating_placement_t& placement) {
    rect_ = placement.rect;
    set_transform(std::make_shared<const graphic::matrix_t>(
        platform::math::scaling(placement.image_scale, placement.image_scale, 1.0f) *
        platform::math::translation(placement.image_x, placement.image_y, 0.0f)));
}

bool button_takes_decision(const std::shared_ptr<floating_button_t>& button, const CDIApplication& devices) {
    if (!button) return false;
    float x = 0.0f, y = 0.0f;
    floating_pointer(nullptr, x, y);
    return button->takes_decision(x, y, devices);
}

}  // namespace orvik::Battle
