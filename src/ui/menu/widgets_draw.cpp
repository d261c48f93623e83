// Drawing the top-level registry: the 2D state, the stencil layers that keep
// a lower group from showing through a translucent higher one, the plain
// path, the balloon, the frame advance and the menus' clip guard.
#include <algorithm>
#include <mutex>
#include <optional>

#include "olib/graphics_services.h"
#include "olib/shell_services.h"
#include "ui/menu/draw_guards.h"
#include "ui/menu/widgets.h"

namespace menu2 {

namespace gpu = platform::gpu;
namespace rs = gpu::rs;
using orvik::graphic::keep;

namespace {

constexpr std::uint32_t all_bits = 0xFFFFFFFFu;

// Groups layered by the latest Draw, or 0 when it took the plain path.
std::uint32_t last_layer_count = 0;

void SetState(std::uint32_t state, std::uint32_t value) {
    if (gpu::device_t* d = orvik::graphic::Device()) d->set_render_state(state, value);
}

void ClearStencil() {
    if (gpu::device_t* d = orvik::graphic::Device()) d->clear(0, nullptr, gpu::clear::stencil, 0, 1.0f, 0);
}

// The stencil bits of the depth-stencil surface's format; 0 for none or a
// format the layers do not use.
std::uint32_t StencilMaximum() {
    // Gives the largest value the stencil can hold, so 4 bits give 15. Without a device, a surface
    // or a listed format the result is 0, which sends Draw down the plain path.
    gpu::device_t* d = orvik::graphic::Device();
    std::shared_ptr<gpu::surface_t> surface;
    if (!d || gpu::failed(d->get_depth_stencil_surface(surface)) || !surface) return 0;
    switch (surface->desc().format) {
    case gpu::fmt::d15s1: return 1;
    case gpu::fmt::d24s8: return 255;
    case gpu::fmt::d24x4s4: return 15;
    default: return 0;
    }
}

}  // namespace

// With the depth function at always and depth writes off, the order of the draw calls alone
// decides what lies on top.
C2DDrawState::C2DDrawState()
    : states_{{rs::cullmode, gpu::cull::ccw},
              {rs::lighting, 0},
              {rs::zenable, 1},
              {rs::zwriteenable, 0},
              {rs::zfunc, gpu::cmp::always},
              {rs::srcblend, gpu::blend::srcalpha},
              {rs::destblend, gpu::blend::invsrcalpha},
              {rs::blendop, gpu::blendop::add},
              {rs::alphablendenable, 1},
              {rs::alphatestenable, 0},
              {rs::alphafunc, gpu::cmp::greaterequal},
              {rs::alpharef, 0},
              {rs::scissortestenable, 0},
              {rs::stencilenable, 0},
              {rs::stencilref, 0},
              {rs::stencilmask, all_bits},
              {rs::stencilwritemask, all_bits},
              {rs::stencilfunc, gpu::cmp::always},
              {rs::stencilfail, gpu::stencilop::keep},
              {rs::stencilzfail, gpu::stencilop::keep},
              {rs::stencilpass, gpu::stencilop::keep}},
      samplers_{{0, gpu::samp::addressu, gpu::taddress::wrap}, {0, gpu::samp::addressv, gpu::taddress::wrap}},
      filter_(gpu::texf::point),
      texture_(keep),
      fvf_(keep) {}

// Set up for the marking pass: the depth function never makes every pixel fail, so no colour is
// written and the depth-fail operation puts the reference value into the stencil. The alpha test
// runs first, so fully transparent pixels leave no mark. The reference has no value here because
// the pass sets it for each widget.
CStencilLayerState::CStencilLayerState()
    : states_{{rs::alphatestenable, 1},
              {rs::alphafunc, gpu::cmp::greater},
              {rs::alpharef, 0},
              {rs::zenable, 1},
              {rs::zwriteenable, 0},
              {rs::zfunc, gpu::cmp::never},
              {rs::stencilenable, 1},
              render_state_guard_t(rs::stencilref),
              {rs::stencilmask, all_bits},
              {rs::stencilwritemask, all_bits},
              {rs::stencilfunc, gpu::cmp::always},
              {rs::stencilfail, gpu::stencilop::keep},
              {rs::stencilzfail, gpu::stencilop::replace},
              {rs::stencilpass, gpu::stencilop::keep}} {}

// Depth testing is off, so the balloon covers whatever was drawn before it; pixels with zero alpha
// are dropped.
CBalloonDrawState::CBalloonDrawState()
    : states_{{rs::zenable, 0},
              {rs::zwriteenable, 0},
              {rs::zfunc, gpu::cmp::lessequal},
              {rs::alphatestenable, 1},
              {rs::alphafunc, gpu::cmp::greater},
              {rs::alpharef, 0}},
      filter_(gpu::texf::point) {}

// ---------------------------------------------------------------------------
// Clip guard

CClipGuard::CClipGuard(const gpu::rect_t& clip) : clip_(clip) {
    // The device's own state is read before the first Apply changes it. A way of clipping whose
    // state could not be read is not used later, since it could not be put back.
    if (gpu::device_t* d = orvik::graphic::Device()) {
        if (d->caps().raster_caps & gpu::rastercaps::scissortest)
            scissor_read_ = !gpu::failed(d->get_render_state(rs::scissortestenable, saved_enable_)) &&
                            !gpu::failed(d->get_scissor_rect(saved_scissor_));
        viewport_read_ = !gpu::failed(d->get_viewport(saved_viewport_));
    }
    Apply();
}

CClipGuard::~CClipGuard() { Restore(); }

// The saved state stays the one read at construction, so however often the clip changes, the
// destructor returns to what was there before the guard.
void CClipGuard::Set(const gpu::rect_t& clip) {
    Restore();
    clip_ = clip;
    Apply();
}

// Prefers the scissor and falls back to the viewport; when neither can be used, drawing goes on
// unclipped.
void CClipGuard::Apply() {
    gpu::device_t* d = orvik::graphic::Device();
    if (!d) return;
    if (scissor_read_ && !gpu::failed(d->set_scissor_rect(clip_)) &&
        !gpu::failed(d->set_render_state(rs::scissortestenable, 1))) {
        by_scissor_ = true;
        if (by_viewport_) {
            d->set_viewport(saved_viewport_);
            by_viewport_ = false;
        }
        return;
    }
    if (viewport_read_) {
        // A viewport cannot start off the target: cut the clip there.
        const std::int32_t left = std::max(clip_.left, 0), top = std::max(clip_.top, 0);
        // Width and height count from the cut edge, so the right and bottom edges stay put: a clip
        // from -20 to 100 across gives x 0 and width 100, not 120.
        const gpu::viewport_t v{std::uint32_t(left), std::uint32_t(top), std::uint32_t(std::max(clip_.right - left, 0)),
                                std::uint32_t(std::max(clip_.bottom - top, 0)), 0.0f, 1000.0f};
        // A viewport the device refuses (empty, or beyond the target) clips
        // nothing: the saved one stays.
        if (gpu::failed(d->set_viewport(v))) return;
        by_viewport_ = true;
        if (by_scissor_) {
            d->set_scissor_rect(saved_scissor_);
            d->set_render_state(rs::scissortestenable, saved_enable_);
            by_scissor_ = false;
        }
    }
}

// Undoes only what Apply marked as in use, then clears the marks, so a second call changes
// nothing. The scissor switch gets its saved value rather than 0, which keeps an outer guard's
// clip working after an inner one ends.
void CClipGuard::Restore() {
    gpu::device_t* d = orvik::graphic::Device();
    if (!d) return;
    if (by_scissor_ && scissor_read_) {
        d->set_scissor_rect(saved_scissor_);
        d->set_render_state(rs::scissortestenable, saved_enable_);
    }
    if (by_viewport_ && viewport_read_) d->set_viewport(saved_viewport_);
    by_scissor_ = by_viewport_ = false;
}

// The size is taken at the first call and kept from then on, so the back buffer's size must be
// known by that time.
gpu::rect_t DefaultClipRect() {
    static const gpu::rect_t rect{0, 0, ::GameViewportRect.back_buffer_width,
                                  ::GameViewportRect.back_buffer_height};
    return rect;
}

// ---------------------------------------------------------------------------
// Draw

void CWidgets::Draw() {
    std::lock_guard lock(GetMenuLock());
    last_layer_count = 0;
    bool balloon_drawn = false;
    if (!empty()) {
        C2DDrawState state_2d;
        if (stencil_state == 0) {
            // Once per run: the format does not change under a running game.
            stencil_state = -1;
            if (const std::uint32_t maximum = StencilMaximum(); maximum != 0) {
                stencil_maximum = maximum;
                stencil_state = 1;
            }
        }
        // The frame check keeps a widget from being drawn twice when a walk restarts or a widget
        // is registered again.
        auto drawable = [this](CWidget* w) {
            return w->drawn_frame != frame_number && w->IsVisible() && w->GetGroup() >= lowest_drawn_group;
        };
        // The stamp goes on before the call because Draw may drop the widget's last owner; nothing
        // here touches the widget afterwards.
        auto draw = [this](CWidget* w, bool stencil_pass) {
            w->drawn_frame = frame_number;
            w->Draw(stencil_pass);
        };

        // Counts the groups with something to draw. The order keeps a group's widgets adjacent, so
        // each change of group is one run: groups 1, 1, 3, 4 make 3. A single group has nothing
        // beneath it to hide and needs no layers.
        std::uint32_t runs = 0;
        if (stencil_state == 1) {
            std::optional<std::uint32_t> last;
            Walk(false, [&](CWidget* w) {
                if (!drawable(w)) return false;
                if (last != w->GetGroup()) ++runs, last = w->GetGroup();
                return false;
            });
        }
        last_layer_count = runs >= 2 ? runs : 0;
        if (runs >= 2) {
            ClearStencil();
            CStencilLayerState layers;
            const std::uint32_t top_group = Front() ? Front()->GetGroup() : 0;
            // The maximum is reserved for the top group, so lower levels stop one short of it.
            const std::uint32_t cap = stencil_maximum >= 1 ? stencil_maximum - 1 : 0;
            // The level is raised before its first use. With maximum 255 and 3 groups it starts at
            // 252, and the groups mark 253, 254 and 255. With maximum 15 and 20 groups it starts
            // at 1 and stops at 14, so the groups sharing 14 no longer mask each other. With
            // maximum 1 the lower groups use 0 and the top one 1.
            const std::uint32_t first_level =
                stencil_maximum > runs ? std::max<std::uint32_t>(stencil_maximum - runs, 1) : 1;
            // Levels rise group by group from the bottom; the top group writes
            // the maximum, so nothing beneath it passes where it lies.
            auto pass = [&](bool stencil_pass) {
                std::uint32_t level = first_level;
                std::optional<std::uint32_t> last;
                Walk(false, [&](CWidget* w) {
                    if (!drawable(w)) return false;
                    if (last != w->GetGroup()) level = std::min(level + 1, cap), last = w->GetGroup();
                    const bool top = w->GetGroup() == top_group;
                    if (stencil_pass) {
                        // Walking upwards, a higher group overwrites the marks of those below, so
                        // each pixel ends with the level of the highest group covering it.
                        SetState(rs::stencilref, top ? stencil_maximum : level);
                        // Held for the call: a widget whose draw drops its
                        // last owner is still there to be marked.
                        const std::shared_ptr<CWidget> hold = w->weak_from_this().lock();
                        draw(w, true);
                        w->drawn_frame -= 1;  // stays drawable for the colour pass
                    } else {
                        // A lower group's pixel passes when its level is at least the stored mark:
                        // level 253 is rejected where 254 was written. Widgets of one group share
                        // a level and still blend over each other.
                        SetState(rs::stencilfunc, top ? gpu::cmp::always : gpu::cmp::greaterequal);
                        if (!top) SetState(rs::stencilref, level);
                        draw(w, false);
                    }
                    return false;
                });
            };
            pass(true);
            // From here pixels must reach the colour target, and the finished marks must no longer
            // change while they are compared against.
            SetState(rs::zfunc, gpu::cmp::always);
            SetState(rs::stencilfail, gpu::stencilop::keep);
            SetState(rs::stencilzfail, gpu::stencilop::keep);
            SetState(rs::stencilpass, gpu::stencilop::keep);
            pass(false);
            // The stencil test is still on for the balloon. Over a buffer of zeros either
            // comparison left by the colour pass lets it through.
            ClearStencil();
            // Under the 2D state, before the layers' states are given back.
            if (balloon) {
                CBalloonDrawState state;
                balloon->Draw();
                balloon_drawn = true;
            }
        } else {
            // Bottom to top, so higher groups simply paint over lower ones.
            Walk(false, [&](CWidget* w) {
                if (drawable(w)) draw(w, false);
                return false;
            });
        }
    }
    // Reached with an empty registry or after the plain path, when the 2D state has already gone
    // out of scope.
    if (balloon && !balloon_drawn) {
        CBalloonDrawState state;
        balloon->Draw();
    }
}

std::uint32_t LastStencilLayerCount() { return last_layer_count; }

// Widgets become drawable again only once the number moves; a second Draw before that would repeat
// just the balloon.
void CWidgets::AdvanceFrame() {
    std::lock_guard lock(GetMenuLock());
    previous_frame_number = frame_number;
    // After 0xFFFFFFFF comes 1: 0 is the stamp of a widget not drawn yet, which would otherwise
    // count as already drawn.
    frame_number = next_nonzero(frame_number);
}

}  // namespace menu2
