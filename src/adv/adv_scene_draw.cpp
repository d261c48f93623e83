/*
 * Draws one frame of the scene from back to front, each step painting over the last, so the order
 * of calls decides what covers what. DrawAdvScene clears the back buffer, lays down a backdrop,
 * sorts the scene objects and hands each to draw_entry, then adds the overlay and the curtain.
 * draw_entry sets up the mask on texture stage 1, draws the layer or sprite, and undoes what would
 * leak into the next entry, because all of them share one device's states. A mosaic reads the back
 * buffer as it stands at its turn, so it covers just what was drawn before it.
 */
#include "adv/adv_scene_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "adv/adv_runtime.h"
#include "adv/scene_objects.h"
#include "app/d3d_application.h"
#include "files/hresult_name.h"
#include "olib/effect_services.h"
#include "olib/log_stream.h"
#include "olib/process.h"
#include "olib/shell_services.h"

namespace adv {
namespace {

namespace gpu = platform::gpu;

// The effect overlay: effect layer 5, the scenario's draw group.
constexpr std::int32_t overlay_effect_layer = 5;
constexpr std::uint32_t overlay_effect_groups = 0x80000000u;
// The shape fit_mask_coordinates holds a transition mask to, about 1.778.
constexpr float wide_aspect = 16.0f / 9.0f;

// The field order has to match fvf_two_coords: position with rhw, diffuse colour, then two
// coordinate pairs, 36 bytes in all. fit_mask_coordinates copies raw vertex bytes into this
// layout, so a change to one needs the same change to the other. With xyzrhw the x and y are
// already screen pixels.
struct two_coord_vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v, u2, v2;
};
constexpr std::uint32_t fvf_two_coords = gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex2;

// The viewport gets its size from the back buffer itself; if that can't be had, it keeps the
// defaults of viewport_t.
gpu::viewport_t whole_back_buffer(gpu::device_t& device) {
    gpu::viewport_t v;
    std::shared_ptr<gpu::surface_t> back;
    if (!gpu::failed(device.get_back_buffer(0, back)) && back) {
        const gpu::surface_desc_t d = back->desc();
        v.width = d.width;
        v.height = d.height;
    }
    return v;
}

// The first drawable process from the bottom that is not the scenario's own
// (a battle or camp screen beneath the script) draws itself.
bool draw_process_beneath() {
    for (CProcess* p : ProcessStack()) {
        if (!p || !p->draws || p->IsNamed("Script") || p->IsNamed("SystemMenu")) continue;
        // Only one process draws. The true result also tells DrawAdvScene to leave out the
        // background colour, which would otherwise paint over this picture.
        p->Draw();
        return true;
    }
    return false;
}

// Depth testing and writing are off, so drawing order alone decides what covers what. Stage 0
// multiplies texture by vertex colour in both colour and alpha, which lets an object's colour tint
// and fade it. Blending is switched on here, but its factors are left to the later draws.
void set_scene_states(gpu::device_t& d) {
    d.set_sampler_state(0, gpu::samp::addressu, gpu::taddress::wrap);
    d.set_sampler_state(0, gpu::samp::addressv, gpu::taddress::wrap);
    d.set_render_state(gpu::rs::zenable, 0);
    d.set_render_state(gpu::rs::zwriteenable, 0);
    d.set_render_state(gpu::rs::cullmode, gpu::cull::none);
    d.set_render_state(gpu::rs::alphablendenable, 1);
    d.set_render_state(gpu::rs::fogenable, 0);
    d.set_texture_stage_state(0, gpu::tss::colorop, gpu::top::modulate);
    d.set_texture_stage_state(0, gpu::tss::colorarg1, gpu::ta::texture);
    d.set_texture_stage_state(0, gpu::tss::colorarg2, gpu::ta::diffuse);
    d.set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate);
    d.set_texture_stage_state(0, gpu::tss::alphaarg1, gpu::ta::texture);
    d.set_texture_stage_state(0, gpu::tss::alphaarg2, gpu::ta::diffuse);
}

// A mosaic layer's area clipped to the screen; a negative left or top
// moves the layer to 0 and shrinks the area.
void clip_mosaic_area(CLayer& layer, const gpu::viewport_t& screen) {
    // A layer at -30 with width 100 becomes one at 0 with width 70, so its right edge stays at 70.
    if (layer.position[0] < 0) {
        layer.size_x += layer.position[0];
        layer.position[0] = 0;
    }
    if (layer.position[1] < 0) {
        layer.size_y += layer.position[1];
        layer.position[1] = 0;
    }
    // A layer at 1900 with width 100 on a 1920 screen is cut to 20. The inner max covers a layer
    // that starts beyond the edge: std::clamp is undefined when its upper bound is below its lower
    // one, and here the size simply becomes 0.
    layer.size_x = std::clamp(layer.size_x, 0.0f, std::max(0.0f, float(screen.width) - layer.position[0]));
    layer.size_y = std::clamp(layer.size_y, 0.0f, std::max(0.0f, float(screen.height) - layer.position[1]));
    layer.flags |= graphics::D3DPlane::transform_due;
}

// The texture a mosaic is drawn from: one texel per block of the area.
void make_mosaic_texture(CLayer& layer, const gpu::viewport_t& screen) {
    clip_mosaic_area(layer, screen);
    // With blocks of 8 and a DisplayScale of 1.5 a block is 12 pixels, so an area 640 wide gets 53
    // texels, each later stretched to about 12.08 pixels. The floor of 1e-6 keeps a zero scale
    // from dividing by zero, and the lower limit of 1 below keeps an empty area from asking for a
    // texture of no size.
    const double block = double(layer.mosaic_block) * std::max(DisplayScale, 1e-6);
    const std::int32_t w = std::max(1, SaturateToInt32(double(layer.size_x) / block));
    const std::int32_t h = std::max(1, SaturateToInt32(double(layer.size_y) / block));
    // It has to be a render target because draw_mosaic fills it with stretch_rect.
    const hresult_t hr = layer.CreateTexture(std::uint32_t(w), std::uint32_t(h), gpu::usage::rendertarget,
                                             gpu::fmt::x8r8g8b8, true);
    // On failure the layer is hidden, and stays so until something else shows it again. draw_entry
    // tests hidden a second time after this call for that reason.
    if (gpu::failed(hr) || !layer.texture) {
        if (layer.texture) {
            layer.texture->Release();
            layer.texture = nullptr;
        }
        layer.hidden = true;
        return;
    }
    // Scaled about pixel edges, so the blocks land over the area they came from.
    layer.scale[0] *= layer.size_x / float(w);
    // The factors are multiplied into the layer's own scale, so a second run for the same texture
    // would enlarge it twice. draw_entry calls this only while the layer has no texture.
    layer.scale[1] *= layer.size_y / float(h);
    layer.flags |= graphics::D3DPlane::transform_due | graphics::D3DPlane::pixel_centres;
}

// The second texture coordinates span the mask's used part; without a
// mosaic they are widened so the mask keeps its 16:9 shape on the screen.
void fit_mask_coordinates(CLayer& layer, const graphics::D3DTexture& mask, const gpu::viewport_t& screen) {
    // Only a quad in the two-coordinate format has a second pair to write; other layers are left
    // as they are.
    if (layer.fvf != fvf_two_coords || layer.vertex_count != 4 ||
        layer.vertex_copy.size() < 4 * sizeof(two_coord_vertex_t))
        return;
    // A mask of 1280 pixels stored in a level 2048 wide ends at 0.625; beyond that lies padding. A
    // level of zero size counts as fully used.
    const float u_max = mask.level_width ? float(mask.content_width) / float(mask.level_width) : 1.0f;
    const float v_max = mask.level_height ? float(mask.content_height) / float(mask.level_height) : 1.0f;
    float u_low = 0, u_high = u_max, v_low = 0, v_high = v_max;
    if (layer.mosaic_block <= 1 && screen.height > 0) {
        const float aspect = float(screen.width) / float(screen.height);
        if (aspect < wide_aspect) {
            const float d = (1.0f - aspect / wide_aspect) * 0.5f / aspect;
            v_low -= d;
            v_high += d;
        } else if (aspect > wide_aspect) {
            // On a 21:9 screen the ratio to 16:9 is 1.3125, so d is about 0.156 and a mask that
            // fills its texture runs from -0.156 to 1.156 across the screen.
            const float d = (aspect / wide_aspect - 1.0f) * 0.5f;
            u_low -= d;
            u_high += d;
        }
    }
    two_coord_vertex_t v[4];
    std::memcpy(v, layer.vertex_copy.data(), sizeof v);
    float cx = 0, cy = 0;
    // Corners are told apart by their side of the quad's centre, so the result doesn't depend on
    // vertex order.
    for (const auto& p : v) cx += p.x / 4, cy += p.y / 4;
    for (auto& p : v) {
        p.u2 = p.x < cx ? u_low : u_high;
        p.v2 = p.y < cy ? v_low : v_high;
    }
    std::memcpy(layer.vertex_copy.data(), v, sizeof v);
}

void bind_mask(gpu::device_t& d, graphics::D3DTexture* mask) {
    d.set_texture_stage_state(1, gpu::tss::texcoordindex, 1);
    const hresult_t hr = d.set_texture(1, mask ? mask->texture : nullptr);
    if (gpu::failed(hr)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(hr));
}

// Without colour_too stage 1 passes the colour of stage 0 through and multiplies only the alpha by
// the mask's, which is what the alpha test needs. With it the mask multiplies the colour as well.
void stage1_texture_times_current(gpu::device_t& d, bool colour_too) {
    d.set_texture_stage_state(1, gpu::tss::colorop, colour_too ? gpu::top::modulate : gpu::top::selectarg1);
    d.set_texture_stage_state(1, gpu::tss::colorarg1, colour_too ? gpu::ta::texture : gpu::ta::current);
    d.set_texture_stage_state(1, gpu::tss::colorarg2, gpu::ta::current);
    d.set_texture_stage_state(1, gpu::tss::alphaop, gpu::top::modulate);
    d.set_texture_stage_state(1, gpu::tss::alphaarg1, gpu::ta::texture);
    d.set_texture_stage_state(1, gpu::tss::alphaarg2, gpu::ta::current);
}

// The mosaic: the back buffer under the area, shrunk into the layer's
// texture and drawn back point-sampled; white where the texture is missing.
void draw_mosaic(gpu::device_t& d, CLayer& layer, bool set_blend_states) {
    const gpu::rect_t area{SaturateToInt32(layer.position[0]), SaturateToInt32(layer.position[1]),
                           SaturateToInt32(double(layer.position[0]) + layer.size_x),
                           SaturateToInt32(double(layer.position[1]) + layer.size_y)};
    if (!layer.texture || !layer.texture->texture) {
        shell::D3D_ColorFillRect(&area, 0xFFFFFFFFu);
        return;
    }
    // An empty area or a failed copy doesn't stop the draw: the layer then shows what its texture
    // already holds. Point filtering takes one pixel for each block instead of an average.
    std::shared_ptr<gpu::surface_t> back, level;
    if (area.right > area.left && area.bottom > area.top && !gpu::failed(d.get_back_buffer(0, back)) &&
        !gpu::failed(layer.texture->texture->surface_level(0, level))) {
        const hresult_t hr = d.stretch_rect(*back, &area, *level, nullptr, gpu::texf::point);
        if (gpu::failed(hr)) DebugPrintf("%s: %s", "StretchRect", HResultName(hr));
    }
    const std::uint32_t filter = layer.filter;
    // Point sampling gives the blocks hard edges; the layer's own filter is put back after the
    // draw.
    layer.filter = gpu::texf::point;
    layer.Draw(set_blend_states);
    layer.filter = filter;
}

// A layer that shows another layer's picture copies it when it is due.
void copy_capture_source(gpu::device_t& d, CLayer& layer) {
    CLayer* source = layer.capture_source;
    // Each early return or failed step leaves capture_pending set, so the copy is tried again the
    // next time the layer is drawn.
    if (!source || !source->texture || !source->texture->texture || !layer.texture || !layer.texture->texture)
        return;
    std::shared_ptr<gpu::surface_t> from, to;
    hresult_t hr = source->texture->texture->surface_level(0, from);
    if (!gpu::failed(hr)) hr = layer.texture->texture->surface_level(0, to);
    if (!gpu::failed(hr)) hr = d.stretch_rect(*from, nullptr, *to, nullptr, gpu::texf::linear);
    if (gpu::failed(hr)) DebugPrintf("%s: %s", "StretchRect", HResultName(hr));
    else layer.capture_pending = false;
}

// When an entry has both, the layer is drawn, but the sprite's auto_draw flag still decides
// whether anything is. A mask works in one of three ways: through the transition effect if there
// is one, else as an alpha threshold when transition_time is zero or more, else by plain
// multiplication.
void draw_entry(gpu::device_t& d, SceneObject& entry, const gpu::viewport_t& screen) {
    CLayer* layer = entry.layer;
    CSprite* sprite = entry.sprite;
    if (sprite && !(sprite->flags & graphics::sprite_flag::auto_draw)) return;
    if (!layer && !sprite) return;
    if (layer && layer->hidden) return;
    const gpu::color_t colour = layer ? layer->colour : sprite->colour;
    const std::uint32_t alpha = colour >> 24;
    graphics::D3DTexture* mask = entry.transition_mask;
    platform::effect::effect_t* effect =
        mask && entry.transition_effect ? entry.transition_effect->effect.get() : nullptr;
    bool effect_begun = false, opaque = false, passes_nothing = false;

    if (mask && layer) {
        if (layer->mosaic_block > 1 && !layer->texture) make_mosaic_texture(*layer, screen);
        if (layer->hidden) return;
        if (layer->texcoord_refresh > 0) {
            // The request is cleared first, so the coordinates are worked out once and kept until
            // another refresh is asked for.
            layer->texcoord_refresh = 0;
            fit_mask_coordinates(*layer, *mask, screen);
            layer->UpdateVertices(true);
        }
    }
    if (mask) {
        bind_mask(d, mask);
        if (effect) {
            effect->set_technique("universal");
            // If Begin fails the object is still drawn, outside any pass, and the clean-up below
            // skips end_pass and End.
            effect_begun = !gpu::failed(entry.transition_effect->Begin());
            if (effect_begun) {
                gpu::viewport_t v;
                d.get_viewport(v);
                const float rect[4] = {float(v.x), float(v.y), float(v.width), float(v.height)};
                effect->set_texture("MaskTex", mask->texture);
                effect->set_texture("LayerTex", layer && layer->texture ? layer->texture->texture : nullptr);
                effect->set_vector("ViewportRect", rect, 4);
                effect->set_float("Smooth", entry.transition_time);
                effect->begin_pass(0);
            }
        } else if (entry.transition_time >= 0) {
            // Texels whose mask alpha reaches the threshold are drawn whole;
            // the layer's alpha moves the threshold. At alpha 0 it is 256,
            // which no texel reaches: the device keeps only the low byte of
            // the reference (0, every texel), so such a draw is left out.
            const std::uint32_t reference = std::uint32_t((1.0 - alpha / 255.0) * 256.0);
            // Alpha 255 gives a reference of 0, which every texel passes; 128 gives 127 and 1
            // gives 254. As alpha rises, the texels with the highest mask alpha therefore appear
            // first.
            passes_nothing = reference > 255;
            d.set_render_state(gpu::rs::alphatestenable, 1);
            d.set_render_state(gpu::rs::alpharef, std::min(reference, 255u));
            d.set_render_state(gpu::rs::alphafunc, gpu::cmp::greaterequal);
            // Texels that pass replace what lies beneath without mixing. Draw is given false
            // further down so that it leaves these factors in place.
            d.set_render_state(gpu::rs::srcblend, gpu::blend::one);
            d.set_render_state(gpu::rs::destblend, gpu::blend::zero);
            stage1_texture_times_current(d, false);
            opaque = true;
        } else {
            stage1_texture_times_current(d, true);
        }
    }

    if (passes_nothing) {
        // nothing of the object shows
    } else if (layer) {
        if (layer->upload_pending) UploadStagingTexture(*layer);
        if (layer->capture_source && layer->capture_pending) copy_capture_source(d, *layer);
        if (opaque) {
            // The layer's alpha has already been spent on the threshold. Left in the vertex colour
            // it would also lower the alpha being tested and hide texels too early, so it is 255
            // for this draw and restored afterwards.
            layer->colour = colour | 0xFF000000u;
            layer->flags |= graphics::D3DPlane::colour_due;
        }
        if (layer->mosaic_block > 1) draw_mosaic(d, *layer, !opaque);
        else layer->Draw(!opaque);
    } else {
        if (opaque) sprite->colour = colour | 0xFF000000u;
        sprite->Draw(!opaque);
    }

    if (!mask) return;
    if (effect_begun) {
        effect->end_pass();
        entry.transition_effect->End();
    } else if (!effect) {
        // Without this the next entry would still be tested and multiplied against this mask.
        d.set_render_state(gpu::rs::alphatestenable, 0);
        d.set_texture_stage_state(1, gpu::tss::colorop, gpu::top::disable);
        d.set_texture_stage_state(1, gpu::tss::alphaop, gpu::top::disable);
        if (layer) {
            layer->colour = colour;
            layer->flags |= graphics::D3DPlane::colour_due;
        } else {
            sprite->colour = colour;
        }
    }
    d.set_texture(1, nullptr);
    d.set_texture_stage_state(1, gpu::tss::texcoordindex, 1);
}

void draw_curtain(gpu::device_t& d, const gpu::viewport_t& screen, const gpu::rect_t& letterbox) {
    const scene_backdrop_t& b = SceneBackdrop();
    // A time of 0 means no curtain, except while closing, where it is the start and the bars are
    // at full strength.
    if (b.curtain_time == 0 && !b.curtain_closing) return;
    const float c = b.curtain_time;
    // k is the curtain's strength: it climbs from 0 to 1 as the time goes from 0 to 0.5, or falls
    // from 1 to 0 over the same span while closing.
    const float k = b.curtain_closing ? 1.0f - 2.0f * c : 2.0f * c;
    // The alpha byte is kept in 0..255, so a clock past its end cannot spill
    // into the colour.
    const std::uint32_t alpha = std::uint32_t(std::clamp(SaturateToInt32(255.0 * k), 0, 255));
    const gpu::color_t colour = alpha << 24;
    // The bars reach full width at k 0.5, while their opacity keeps growing until k is 1. With a
    // left margin of 240 and k 0.25, alpha is 63 and the left bar is 120 pixels wide.
    const float m = std::min(1.0f, 2.0f * k);
    const float w = float(screen.width), h = float(screen.height);
    d.set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    d.set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    // The bars lie outside the letterbox, so a viewport narrowed to it would clip them away.
    shell::D3D_SetViewport(screen);
    // Bars go either at the sides or at the top and bottom, with the sides taking precedence; a
    // letterbox that starts at the screen's corner gets none.
    if (letterbox.left > 0) {
        const float left[4] = {0, 0, float(letterbox.left) * m, h};
        const float right[4] = {w - (w - float(letterbox.right)) * m, 0, w, h};
        shell::D3D_ColorFill(left, colour);
        shell::D3D_ColorFill(right, colour);
    } else if (letterbox.top > 0) {
        const float top[4] = {0, 0, w, float(letterbox.top) * m};
        const float bottom[4] = {0, h - (h - float(letterbox.bottom)) * m, w, h};
        shell::D3D_ColorFill(top, colour);
        shell::D3D_ColorFill(bottom, colour);
    }
}

}  // namespace

void DrawAdvScene(float scale) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
    gpu::device_t& d = *device;

    const gpu::viewport_t screen = whole_back_buffer(d);
    shell::D3D_SetViewport(screen);
    d.clear(0, nullptr, gpu::clear::target, 0xFF000000u, 0.0f, 0);
    d.clear(0, nullptr, gpu::clear::zbuffer, 0, 1.0f, 0);

    const game_viewport_t& g = GameViewportRect;
    const gpu::rect_t letterbox{SaturateToInt32(g.left * double(scale)), SaturateToInt32(g.top * double(scale)),
                                SaturateToInt32(g.right * double(scale)), SaturateToInt32(g.bottom * double(scale))};
    // When a process beneath has drawn, the viewport isn't narrowed here and the scene goes on top
    // of that picture.
    if (!draw_process_beneath()) {
        gpu::viewport_t v;
        // Negative edges are raised to 0 before the cast, since -1 would turn into 4294967295.
        v.x = std::uint32_t(std::max(0, letterbox.left));
        v.y = std::uint32_t(std::max(0, letterbox.top));
        v.width = std::uint32_t(std::max(0, letterbox.right - letterbox.left));
        v.height = std::uint32_t(std::max(0, letterbox.bottom - letterbox.top));
        shell::D3D_SetViewport(v);
        // A clear without rectangles fills just the current viewport, so the margins around the
        // letterbox keep the black of the first clear.
        d.clear(0, nullptr, gpu::clear::target, SceneBackdrop().background_colour, 1.0f, 0);
    }

    // This comes after the process beneath, whose Draw may have changed the same states.
    set_scene_states(d);
    SortSceneObjects();
    for (SceneObject& entry : SceneObjects()) draw_entry(d, entry, screen);

    ScreenContext::Refresh();
    ApplyEffectLights();
    // The last entry may have left other factors behind, such as one and zero from the threshold
    // path. The overlay is added to the picture by its alpha, so it can only brighten it.
    d.set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    d.set_render_state(gpu::rs::destblend, gpu::blend::one);
    DrawEffectLayer(overlay_effect_layer, overlay_effect_groups);

    // The curtain comes last so that neither the objects nor the overlay can show over its bars.
    draw_curtain(d, screen, letterbox);
}

}  // namespace adv
