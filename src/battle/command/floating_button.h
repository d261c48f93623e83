// The floating button of the unit command menu: a square picture button
// below and left of the menu's frame that opens the system menu. It has
// three looks (normal, pressed, hover), each with its own picture; a press
// inside takes the mouse capture and the input until the release, and a
// release inside clicks. While pressed or hovered it holds a request for
// the pointer's shape. A key or pad decision that the menu's items get
// while the pointer rests on the button is handed to the button through
// its key mark and clicks it at its next step. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "olib/has_children.h"
#include "olib/update_v2.h"
#include "ui/widget/image_box.h"

class CDIApplication;

namespace orvik::Battle {

// The placement of the button, in the 1280 by 720 virtual screen.
struct floating_rect_t {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    // left <= x < right and top <= y < bottom; false for NaN.
    bool contains(float x, float y) const { return left <= x && x < right && top <= y && y < bottom; }
};

struct floating_placement_t {
    // The picture's translation from the frame's top-left corner, and its scale.
    float image_x = 0.0f, image_y = 0.0f;
    float image_scale = 0.0f;
    // The hit square and its centre.
    floating_rect_t rect;
    float centre_x = 0.0f, centre_y = 0.0f;
};

// Where the button goes for a menu frame whose left edge, top and bottom
// are given in the virtual screen: the picture at scale 0.5625 moved by
// (round(-25.6), round(bottom - top + 24.8)) from the frame, the square of
// half side ceil(24 / sqrt 2) = 17 centred on (round(left - 25.6),
// round(bottom + 24.8)). Halves round to even.
floating_placement_t place_floating_button(float left, float top, float bottom);

class floating_button_t : public draw::has_children_t, public inputter::node_t {
public:
    // Its place among the battle's input nodes, after the command states'.
    static constexpr std::int32_t input_priority = static_cast<std::int32_t>(0x80000006u);

    // The mouse state: idle after a release (and every step the button is
    // up), held from a press inside until the release; neither at first.
    static constexpr std::int32_t mouse_initial = 0, mouse_held = 1, mouse_idle = 2;
    // The key mark: who handed the button a decision.
    static constexpr std::int32_t mark_none = -1, mark_key = 1, mark_pad = 2;
    // The looks, and the order of the pictures.
    static constexpr std::int32_t look_normal = 1, look_pressed = 2, look_hover = 3;

    // Made by pre_shared::make_shared<floating_button_t>(pictures, click):
    // pictures are image ids for the normal, pressed and hover looks (an
    // id the image table does not know shows nothing in that look). The
    // button attaches itself to the current inputter container; its owner
    // hangs it under a draw node.
    floating_button_t(const std::shared_ptr<floating_button_t>& self, const std::array<std::int32_t, 3>& pictures,
                      std::function<void()> click);
    // Lets go of the capture and the pointer request when still held.
    ~floating_button_t() override;

    // One input step: press, hold, release and hover of the left button,
    // then a decision handed over by key mark.
    void input(const inputter::state_t& state) override;
    // One step with the pointer in the virtual screen; what input() runs.
    void step(float x, float y, const CDIApplication& devices, const inputter::state_t& state);

    // The menu item's question: when the mouse is not held, the pointer
    // (virtual screen) is on the button and Enter, the pad's A key or pad
    // button 0 or 3 was just pressed, the button takes the decision (key
    // mark 2 for a pad button, else 1) and the item must not act.
    bool takes_decision(float x, float y, const CDIApplication& devices);

    // Leaves the input container and lets go of the capture, the pointer
    // request and a held press, for an owner that keeps the button object
    // but ends the menu.
    void detach();

    // Takes the placement: the picture's transform and the hit square.
    void place(const floating_placement_t& placement);

    const floating_rect_t& rect() const noexcept { return rect_; }
    void set_rect(const floating_rect_t& rect) noexcept { rect_ = rect; }
    std::int32_t mouse_state() const noexcept { return mouse_; }
    std::int32_t key_mark() const noexcept { return mark_; }
    std::int32_t look() const noexcept { return look_; }
    bool holds_capture() const noexcept { return captured_; }
    bool holds_pointer_request() const noexcept { return static_cast<bool>(pointer_request_); }
    const std::shared_ptr<widget::image_box_t>& picture(std::int32_t look) const;

    std::function<void()> click;

private:
    void set_look(std::int32_t look);
    void capture(bool take);
    void run_click();

    floating_rect_t rect_;
    std::int32_t mouse_ = mouse_initial;
    std::int32_t mark_ = mark_none;
    std::int32_t look_ = look_normal;
    std::array<std::shared_ptr<widget::image_box_t>, 3> pictures_;
    std::shared_ptr<std::int32_t> pointer_request_;
    bool captured_ = false;
};

// The pointer of the running battle in the virtual screen (NaN when there
// is none), read as the button reads it.
void floating_pointer(const inputter::state_t* state, float& x, float& y);

// The command menu's question for the button it owns (none: false), with
// the running battle's pointer.
bool button_takes_decision(const std::shared_ptr<floating_button_t>& button, const CDIApplication& devices);

}  // namespace orvik::Battle
