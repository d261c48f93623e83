/*
 * Blurs what the back buffer already shows under a rectangle and draws it back in place, with a
 * darkened centre layer. Draw finds or creates the bokeh_t in the caller's holder; DrawRect copies
 * the area into a render target and then draws that copy nine times, slightly shifted and with
 * falling alpha. Living bokeh_t objects share one render target through shared_t, which drops it
 * on a device reset and gets a new one when a draw finds it missing or too small. Whatever should
 * appear blurred has to be drawn before DrawRect is called.
 */
#include "graphics/bokeh.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/d3d_application.h"
#include "files/hresult_name.h"
#include "graphics/d3d_texture.h"
#include "olib/device_guards.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"

namespace menu2 {
namespace gpu = platform::gpu;
using orvik::graphic::render_state_guard_t;
using orvik::graphic::sampler_state_guard_t;

namespace {

// Texture sides double upwards from the first value until they are large enough, and halve down to
// the second when creation fails.
constexpr std::int32_t first_side = 512, smallest_side = 32;

// The living shared object; a new bokeh_t takes it while one lives.
std::weak_ptr<bokeh_t::shared_t>& current_shared() {
    // Being weak, this does not keep the object alive: the texture and the reset hook go away with
    // the last bokeh_t.
    static std::weak_ptr<bokeh_t::shared_t> current;
    return current;
}

// Whether the device clips by scissor: read once, as it fixes the copy margin
// for the whole run.
bool device_has_scissor(const gpu::device_t& device) {
    static const bool has = (device.caps().raster_caps & gpu::rastercaps::scissortest) != 0;
    return has;
}

std::uint32_t scaled_alpha(std::uint32_t colour, float opacity) {
    // Alpha 0x3F at opacity 0.5 gives 31.5, cut to 31 (0x1F); the colour bits stay as they are.
    float a = float(colour >> 24) * opacity;
    // NaN and below 0 both give 0.
    if (!(a > 0.0f)) a = 0.0f;
    // The upper clamp keeps an opacity above 1 from pushing the value beyond the eight bits it is
    // shifted into.
    if (a > 255.0f) a = 255.0f;
    return std::uint32_t(a) << 24 | (colour & 0x00FFFFFFu);
}

// Takes over the caller's reference. The deleter gives the texture back through Release, so
// nothing else may release that reference.
std::shared_ptr<graphics::D3DTexture> share_texture(graphics::D3DTexture* texture) {
    return std::shared_ptr<graphics::D3DTexture>(texture, [](graphics::D3DTexture* t) { t->Release(); });
}

}  // namespace

// The hook holds this object's address, so it must be removed before the object goes, which the
// destructor does.
bokeh_t::shared_t::shared_t() { shell::AddDeviceResetHook(&shared_t::OnDeviceReset, this); }

bokeh_t::shared_t::~shared_t() { shell::RemoveDeviceResetHook(&shared_t::OnDeviceReset, this); }

void bokeh_t::shared_t::OnDeviceReset(std::int32_t, std::int32_t, void* data) {
    auto* self = static_cast<shared_t*>(data);
    // Direct3D cannot reset a device while default-pool textures are still held, and the shared
    // texture is one. The flag makes the next draw create it again at the size needed then.
    self->texture.reset();
    self->recreate = true;
    self->needed_width = self->needed_height = 0;
}

bokeh_t::bokeh_t() {
    // Locking yields a strong reference, so the object cannot vanish between the test and its use.
    shared_ = current_shared().lock();
    if (!shared_) {
        shared_ = std::make_shared<shared_t>();
        current_shared() = shared_;
    }
}

bokeh_t::~bokeh_t() = default;

std::shared_ptr<bokeh_t::shared_t> bokeh_t::CurrentShared() { return current_shared().lock(); }

// The centre comes first because the taps are drawn in this order and it is opaque at full
// opacity; drawn later, it would cover the shifted copies. The four diagonal taps follow, then the
// four weaker, more distant ones. The table is built once, from the display scale at the first
// call.
const std::array<bokeh_t::tap_t, bokeh_t::tap_count>& bokeh_t::Taps() {
    static const std::array<tap_t, tap_count> taps = [] {
        const float s = float(DisplayScale);
        const float n = 1.25f * s, f = 2.5f * s;
        constexpr std::uint32_t centre = 0xFFB2B2B2u, near = 0x3FFFFFFFu, far = 0x1FFFFFFFu;
        return std::array<tap_t, tap_count>{{{0, 0, centre},
                                             {-n, -n, near},
                                             {n, -n, near},
                                             {-n, n, near},
                                             {n, n, near},
                                             {0, -f, far},
                                             {0, f, far},
                                             {-f, 0, far},
                                             {f, 0, far}}};
    }();
    return taps;
}

bool bokeh_t::Draw(std::shared_ptr<CVirtual>& holder, const gpu::rect_t& rect, float opacity) {
    // An empty holder and one that contains another kind of object both give null here. In either
    // case a new bokeh_t replaces the content; otherwise the existing one is used again.
    auto* bokeh = dynamic_cast<bokeh_t*>(holder.get());
    if (!bokeh) {
        auto made = std::make_shared<bokeh_t>();
        bokeh = made.get();
        holder = std::move(made);
    }
    return bokeh->DrawRect(rect, opacity);
}

bool bokeh_t::DrawRect(const gpu::rect_t& rect, float opacity) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return false;
    shared_t& shared = *shared_;

    std::shared_ptr<gpu::surface_t> back_buffer;
    if (gpu::failed(device->get_back_buffer(0, back_buffer)) || !back_buffer) return false;
    const gpu::surface_desc_t back = back_buffer->desc();
    const std::int32_t W = std::int32_t(back.width), H = std::int32_t(back.height);

    // Only the visible part counts for the texture size, so a window partly off the screen asks
    // for no more than it shows.
    const std::int32_t l = std::max(rect.left, 0), t = std::max(rect.top, 0);
    const std::int32_t r = std::min(rect.right, W), b = std::min(rect.bottom, H);
    // Half the size is enough for a blurred copy, as stretch_rect can shrink the picture on the
    // way. A visible width or height of 1 halves to 0 and draws nothing.
    const std::int32_t hw = (r - l) / 2, hh = (b - t) / 2;
    if (hw <= 0 || hh <= 0) return false;

    // No texture after a failed creation: try again at the next draw.
    if (!shared.texture) shared.recreate = true;
    // needed_width and needed_height record what was asked for, not what was obtained. If only a
    // smaller texture could be made, the same window size does not trigger another attempt at
    // every draw; a larger one does.
    if (!shared.recreate && (shared.needed_width < hw || shared.needed_height < hh)) {
        shared.needed_width = std::max(shared.needed_width, hw);
        shared.needed_height = std::max(shared.needed_height, hh);
        const auto* tex = shared.texture.get();
        if (!tex || std::int32_t(tex->level_width) < hw || std::int32_t(tex->level_height) < hh)
            shared.recreate = true;
    }
    if (shared.recreate) {
        shared.texture.reset();
        shared.recreate = false;
        shared.needed_width = hw;
        shared.needed_height = hh;
        // A visible area of 1300 by 400 needs 650 by 200, so the side becomes 1024. Should that
        // fail, 512, 256 and so on are tried down to 32.
        std::int32_t side = first_side;
        while (side < std::max(hw, hh)) side *= 2;
        for (; side >= smallest_side; side /= 2) {
            auto* made = new graphics::D3DTexture();
            // A render target of the back buffer's format, so the copy can
            // land in it.
            if (!gpu::failed(made->Create(std::uint32_t(side), std::uint32_t(side), gpu::usage::rendertarget,
                                          gpu::fmt::unknown, gpu::pool::default_))) {
                shared.texture = share_texture(made);
                break;
            }
            made->Release();
        }
        if (!shared.texture) return false;
    }

    // Holding the texture through its own pointer keeps it alive for the rest of this draw.
    const std::shared_ptr<gpu::texture_t> copy = shared.texture->texture;
    if (!copy) return false;
    std::shared_ptr<gpu::surface_t> target;
    gpu::surface_desc_t target_desc;
    if (gpu::failed(copy->surface_level(0, target)) || !target) return false;
    if (gpu::failed(copy->level_desc(0, target_desc))) return false;
    const std::int32_t tw = std::int32_t(target_desc.width), th = std::int32_t(target_desc.height);

    const bool scissor = device_has_scissor(*device);
    const float s = float(DisplayScale);
    // With a scissor the copy reaches past the window so the outer taps have
    // something to sample; without one it stays inside so nothing spills.
    const std::int32_t m = scissor ? std::int32_t(std::ceil(4.0f * s)) : std::int32_t(std::floor(-4.0f * s));
    const gpu::rect_t source{std::max(rect.left - m, 0), std::max(rect.top - m, 0), std::min(rect.right + m, W),
                             std::min(rect.bottom + m, H)};
    // An area larger than the texture is shrunk to fit, and a smaller one is copied at its own
    // size into the top left corner.
    const gpu::rect_t destination{0, 0, std::min(source.right - source.left, tw),
                                  std::min(source.bottom - source.top, th)};
    if (source.right <= source.left || source.bottom <= source.top) return false;
    if (gpu::failed(device->stretch_rect(*back_buffer, &source, *target, &destination, gpu::texf::linear)))
        return false;

    // Direct3D's pretransformed vertices have pixel centres at whole coordinates, so the
    // half-pixel shift lines texels up with pixels. Without it even the unshifted tap would be
    // smeared by the linear filter.
    const float x0 = float(source.left) - 0.5f, y0 = float(source.top) - 0.5f;
    const float x1 = float(source.right) - 0.5f, y1 = float(source.bottom) - 0.5f;
    // Only the filled part of the texture may be sampled: a copy 256 wide in a 512 texture gives
    // u1 = 0.5.
    const float u1 = float(destination.right) / float(tw), v1 = float(destination.bottom) / float(th);
    std::array<vertex_t, vertex_count> vertices;
    const auto& taps = Taps();
    for (std::size_t k = 0; k < tap_count; ++k) {
        const tap_t& tap = taps[k];
        const std::uint32_t colour = scaled_alpha(tap.colour, opacity);
        const vertex_t tl{x0 + tap.x, y0 + tap.y, 1, 1, colour, 0, 0};
        const vertex_t tr{x1 + tap.x, y0 + tap.y, 1, 1, colour, u1, 0};
        const vertex_t br{x1 + tap.x, y1 + tap.y, 1, 1, colour, u1, v1};
        const vertex_t bl{x0 + tap.x, y1 + tap.y, 1, 1, colour, 0, v1};
        // Each tap fills six vertices, two triangles that share the diagonal from top right to
        // bottom left.
        vertex_t* q = &vertices[k * 6];
        q[0] = tl, q[1] = tr, q[2] = bl, q[3] = tr, q[4] = br, q[5] = bl;
    }

    // The guards are named locals because they have to last until the draw call; unnamed
    // temporaries would be gone before it.
    const sampler_state_guard_t samplers[] = {{0, gpu::samp::minfilter, gpu::texf::linear},
                                              {0, gpu::samp::magfilter, gpu::texf::linear},
                                              {0, gpu::samp::addressu, 3},
                                              {0, gpu::samp::addressv, 3}};
    const render_state_guard_t states[] = {{gpu::rs::cullmode, 1},
                                           {gpu::rs::lighting, 0},
                                           {gpu::rs::zenable, 0},
                                           {gpu::rs::zwriteenable, 0},
                                           {gpu::rs::zfunc, 8},
                                           {gpu::rs::srcblend, 5},
                                           {gpu::rs::destblend, 6},
                                           {gpu::rs::blendop, 1},
                                           {gpu::rs::alphablendenable, 1},
                                           {gpu::rs::alphatestenable, 0},
                                           {gpu::rs::scissortestenable, scissor ? 1u : 0u}};
    // Texture times vertex colour, alpha included: the taps' alphas are what
    // blends them, whatever stage 0 was left with.
    using stage_guard_t = orvik::graphic::texture_stage_state_guard_t;
    const stage_guard_t stage[] = {{0, gpu::tss::colorop, gpu::top::modulate},
                                   {0, gpu::tss::colorarg1, gpu::ta::texture},
                                   {0, gpu::tss::colorarg2, gpu::ta::diffuse},
                                   {0, gpu::tss::alphaop, gpu::top::modulate},
                                   {0, gpu::tss::alphaarg1, gpu::ta::texture},
                                   {0, gpu::tss::alphaarg2, gpu::ta::diffuse}};
    const orvik::graphic::fvf_guard_t fvf(vertex_format);
    const orvik::graphic::texture_guard_t texture(orvik::graphic::keep);
    const gpu::result_t set = device->set_texture(0, copy);
    if (gpu::failed(set)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(set));

    // Nine taps of two triangles make the 18 primitives, 54 vertices in all.
    if (!scissor)
        return !gpu::failed(device->draw_primitive_up(gpu::pt::trianglelist, 18, vertices.data(), sizeof(vertex_t)));
    gpu::rect_t saved_scissor;
    const bool scissor_read = !gpu::failed(device->get_scissor_rect(saved_scissor));
    // The clip is the window itself, not the widened source area, so the margin feeds the blur but
    // does not show outside the window.
    device->set_scissor_rect(rect);
    const gpu::result_t drawn =
        device->draw_primitive_up(gpu::pt::trianglelist, 18, vertices.data(), sizeof(vertex_t));
    // The old rectangle is put back only if it could be read; otherwise saved_scissor holds
    // nothing worth setting.
    if (scissor_read) device->set_scissor_rect(saved_scissor);
    return !gpu::failed(drawn);
}

}  // namespace menu2
