// The field's frame: resources that fit the settings and the device, the
// reflection and under-water images, the background, the scene by blend
// groups with the shadow runs woven in, and the glare.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <numbers>

#include "app/settings.h"
#include "files/file_names.h"
#include "graphics/field_render.h"
#include "graphics/model.h"
#include "olib/effect_services.h"
#include "olib/field_services.h"

namespace graphics {

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;

// The field folder of the data table.
constexpr std::int32_t field_folder_row = 21;
// How many times smaller than the back buffer the glare's quads are added up.
constexpr std::uint32_t glare_sum_divisor = 4;
// The scene under its glare: dimmed to 0xD9 of 0xFF.
constexpr std::uint32_t glare_scene_dim = 0xFFD9D9D9u;

// Feature bits a missing shader model takes away.
constexpr std::uint32_t needs_shaders = field_feature::reflect | field_feature::normal_map | field_feature::cube_map |
                                        field_feature::grass | field_feature::fur | field_feature::under_water |
                                        field_feature::shadow_map;

// Blend codes of the draw records and the flag filters of the scene.
namespace blend_code {
// The field draw hook is called with these same numbers once a group has been drawn, but
// DrawFieldScene writes them there as plain literals: 1 after copy, 5 after step, 8 after alpha0,
// 12 after add0, and so on. A renumbering here has to be carried over to those calls. The hook
// values 32 and 15 stand outside this range and mark the start of a scene and the end of the
// frame.
constexpr std::int32_t copy = 1, copya = 2, copym = 3, mask = 4, step = 5, multi = 6, anti = 7, alpha0 = 8,
                       alpha = 9, alpha2 = 10, alpha3 = 11, add0 = 12, add = 13, sub = 14;
}
namespace filter {
// The filters are bits, and ordinary_and_trans is 1 | 8 = 9. DrawFieldScene separates the two only
// for the alpha group, so that the trans surfaces can be drawn last.
constexpr std::uint32_t ordinary = 1, poket = 2, clip = 4, trans = 8, ordinary_and_trans = 9;
}

gpu::device_t* device() { return shell::GetD3DDevice(); }

void set_rs(std::uint32_t state, std::uint32_t value) { (void)device()->set_render_state(state, value); }
std::uint32_t get_rs(std::uint32_t state) {
    // Stays 0 when the device writes nothing, so a failed query reads as a state that is switched
    // off.
    std::uint32_t value = 0;
    (void)device()->get_render_state(state, value);
    return value;
}
// Sets the factors only. They have no effect until alphablendenable is on, which the callers
// switch separately.
void set_blend(std::uint32_t source, std::uint32_t destination) {
    set_rs(gpu::rs::srcblend, source);
    set_rs(gpu::rs::destblend, destination);
}

// One colour channel as a byte: 255 from 1 up, 0 from 0 down, else rounded.
std::uint32_t channel(float value) {
    // The two early outs keep the result within one byte, so the shifts in argb and scale_colour
    // can't spill into the neighbouring channel. In between, 0.5 gives 127.5 + 0.5 = 128, or 0x80.
    if (value >= 1.0f) return 255;
    if (value <= 0.0f) return 0;
    return static_cast<std::uint32_t>(value * 255.0f + 0.5f);
}
gpu::color_t argb(const gpu::color4_t& c) {
    return channel(c.a) << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}
// Multiplying by 0x010101 copies the byte into red, green and blue: 0.5 becomes 0x80 and then
// 0xFF808080.
gpu::color_t grey(float value) { return 0xFF000000u | channel(value) * 0x010101u; }
// Each channel of the colour times the factor, as the field's ambient colour.
gpu::color_t scale_colour(gpu::color_t colour, float factor) {
    // Alpha is scaled along with the colours: 0xFF804020 at a factor of 0.5 becomes 0x80402010. A
    // factor above 1 saturates each channel on its own in channel(), so bright colours can shift
    // in hue.
    gpu::color_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= channel(static_cast<float>((colour >> shift) & 0xFFu) / 255.0f * factor) << shift;
    return out;
}

struct back_buffer_t {
    // These defaults are what callers get when the back buffer can't be fetched: no size, and a
    // format that is still usable. FieldBaseSize turns the zero size into its minimum of 256.
    std::uint32_t width = 0, height = 0, format = gpu::fmt::x8r8g8b8;
};
back_buffer_t back_buffer() {
    back_buffer_t out;
    std::shared_ptr<gpu::surface_t> surface;
    if (!gpu::failed(device()->get_back_buffer(0, surface)) && surface) {
        const gpu::surface_desc_t desc = surface->desc();
        out = {desc.width, desc.height, desc.format};
    }
    return out;
}

bool depth_has_stencil() {
    // Looks at the depth buffer bound at the moment of the call, so the answer can change when
    // another one is bound. It decides both which clears are made and whether the stencil features
    // poket and clip stay on.
    std::shared_ptr<gpu::surface_t> depth;
    if (gpu::failed(device()->get_depth_stencil_surface(depth)) || !depth) return false;
    const std::uint32_t f = depth->desc().format;
    return f == gpu::fmt::d15s1 || f == gpu::fmt::d24s8 || f == gpu::fmt::d24x4s4;
}
std::uint32_t clear_flags() {
    // Direct3D 9 rejects a whole clear that names a stencil the depth buffer does not have, so the
    // stencil flag is added only when there is one.
    return gpu::clear::target | gpu::clear::zbuffer | (depth_has_stencil() ? gpu::clear::stencil : 0u);
}

void release(D3DTexture*& texture) {
    // Takes the pointer by reference and nulls it, so calling this twice, or on a texture that was
    // never made, does nothing. A null pointer is also how the passes see that an image is absent.
    if (texture) texture->Release();
    texture = nullptr;
}

// A render target of the back buffer's format; false (and none) on failure.
bool make_target(D3DTexture*& texture, std::uint32_t width, std::uint32_t height, std::uint32_t format,
                 const char16_t* name) {
    // The old target goes first, so a failure leaves the caller's pointer null rather than
    // pointing at a target of the wrong size. Direct3D 9 allows render targets only in the default
    // pool.
    release(texture);
    D3DTexture* made = nullptr;
    if (gpu::failed(CreateEmptyTexture(width, height, gpu::usage::rendertarget, format, gpu::pool::default_, &made)) ||
        !made)
        return false;
    (void)SetObjectName(made, name);
    texture = made;
    return true;
}

// A picture of the field folder, loaded when none is held; false on failure.
bool load_field_picture(D3DTexture*& texture, const char16_t* name) {
    // The name is not compared with that of the picture already held. To get a different picture,
    // the held one must be released first.
    if (texture) return true;
    const char16_t* path = CreateFileName(DataFileNames, field_folder_row, name);
    D3DTexture* loaded = nullptr;
    // An empty path counts as a failure, just like a failed load. The caller's pointer is still
    // null in either case, and the caller then drops the feature that needed the picture.
    if (!path || !*path ||
        gpu::failed(LoadTexture(path, &loaded, 0, 0, gpu::fmt::unknown, gpu::pool::managed)) || !loaded)
        return false;
    texture = loaded;
    return true;
}

// 2 to the power, as an unsigned size factor (large powers saturate).
std::uint64_t power_of_two(std::uint32_t exponent) { return exponent >= 32 ? 1ull << 32 : 1ull << exponent; }
std::uint32_t image_size(std::uint32_t level, std::uint32_t base, std::uint32_t divisor) {
    // The level must be at least 1, because level - 1 would wrap around at 0; SetupFieldResources
    // checks this before calling. Each level doubles the size: base 512, divisor 1 gives 512 at
    // level 1 and 1024 at level 2. The product is formed in 64 bits, where even the largest power
    // times the largest base fits, and is cut to 32 bits only at the end.
    const std::uint64_t size = power_of_two(level - 1) * base / divisor;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX));
}

// The saved sampler filters of stage 0, and the clamped ones (no finer
// than linear).
struct filters_t {
    // These stay 0 until read() has run, so read() must come before restore() or clamped(), and
    // before anything else changes the filters.
    std::uint32_t min = 0, mag = 0, anisotropy = 0;
    void read() {
        (void)device()->get_sampler_state(0, gpu::samp::minfilter, min);
        (void)device()->get_sampler_state(0, gpu::samp::magfilter, mag);
        (void)device()->get_sampler_state(0, gpu::samp::maxanisotropy, anisotropy);
    }
    // Only stage 0 was read, but stages 0 and 1 are both written, so stage 1 leaves with the
    // filters of stage 0 and not with its own.
    void restore() const { SetSamplerFilters(0, 1, min, mag, anisotropy); }
    // std::min works here because the Direct3D filter values rise from none through point and
    // linear to anisotropic. Point filtering therefore stays as it is, and anisotropic drops to
    // linear.
    void clamped() const {
        SetSamplerFilters(0, 1, std::min(min, gpu::texf::linear), std::min(mag, gpu::texf::linear), 0);
    }
};

std::uintptr_t context_of(CFieldMap* map) { return reinterpret_cast<std::uintptr_t>(map); }
void draw_blend(std::int32_t blend, std::uint32_t filter, CFieldMap* map) {
    (void)DrawModelsOfPass(blend, INT_MAX, filter, context_of(map));
}
void draw_sorted(std::int32_t blend, std::uint32_t filter, CFieldMap* map) {
    (void)DrawModelsSorted(false, blend, INT_MAX, filter, context_of(map));
}
// A negative highest layer means the group has nothing to draw, which lets DrawFieldScene skip the
// state changes around it.
bool has_layer(std::int32_t blend) { return GetPassMaxLayer(blend) >= 0; }

// Fog, specular and lighting around the additive and subtractive groups.
struct light_states_t {
    std::uint32_t fog = 0, specular = 0, lighting = 0;
    // The states are captured on construction, so the object must be made before any of them is
    // changed. There is no destructor to put them back: restore() has to be called on every way
    // out, including the one where a hook ends the scene.
    light_states_t() : fog(get_rs(gpu::rs::fogenable)), specular(get_rs(gpu::rs::specularenable)),
                       lighting(get_rs(gpu::rs::lighting)) {}
    void off() const {
        set_rs(gpu::rs::fogenable, 0);
        set_rs(gpu::rs::specularenable, 0);
        set_rs(gpu::rs::lighting, 0);
    }
    void restore() const {
        set_rs(gpu::rs::fogenable, fog);
        set_rs(gpu::rs::specularenable, specular);
        set_rs(gpu::rs::lighting, lighting);
    }
};

// Call this after set_target, since Direct3D resets the viewport whenever the render target
// changes. The target must not be null.
void set_full_viewport(D3DTexture* target) {
    shell::D3D_SetViewport(gpu::viewport_t{0, 0, target->level_width, target->level_height, 0.0f, 1.0f});
}
// A null target is passed on as a null texture. RenderFieldPasses relies on this when the frame
// goes to the back buffer.
void set_target(D3DTexture* target) { (void)shell::D3D_SetRenderTarget(target ? target->texture.get() : nullptr); }

// The clear colour of a background: 0 is opaque black, or the fog colour
// while fog is on.
gpu::color_t clear_colour(gpu::color_t colour) {
    // The whole value is tested, alpha included. 0xFF000000 is therefore a chosen black and stays
    // black under fog, while 0 follows the fog. The fog state is read from the device, so call
    // this before fog is switched off for drawing.
    if (colour != 0) return colour;
    return get_rs(gpu::rs::fogenable) ? get_rs(gpu::rs::fogcolor) : 0xFF000000u;
}

// The reflected camera: the eye and look-at point mirrored about the water
// plane, the up vector turned with the plane's tilt.
struct mirror_t {
    // With level water the axis and angle keep these values, and every rotation built from them
    // leaves its input unchanged.
    vector3_t axis{-1, 0, 0};
    float angle = 0;
    vector3_t eye, target, up;
};
vector3_t mirror_point(const math::plane_t& plane, vector3_t q) {
    const vector3_t normal{plane.a, plane.b, plane.c};
    // The line through q along the normal meets the plane at the foot i, and 2i - q lies equally
    // far beyond it. For the plane y = 2 the point (3, 5, 1) has its foot at (3, 2, 1) and its
    // mirror point at (3, -1, 1). When there is no meeting point, q comes back unchanged.
    vector3_t i;
    if (!math::plane_intersect_line(plane, q, q - normal, i)) return q;
    return 2.0f * i - q;
}
mirror_t mirror_camera(const shell::D3DApplication& owner) {
    const field_water_plane_t& water = FieldShared().water;
    const math::plane_t plane{water.plane[0], water.plane[1], water.plane[2], water.plane[3]};
    const vector3_t normal{plane.a, plane.b, plane.c};
    mirror_t m;
    // The plane's normal must have unit length. Then the length of this cross product is the sine
    // of the angle between the vertical and the normal, and its direction is the axis that turns
    // the one towards the other.
    const vector3_t axis = math::cross(vector3_t{0, 1, 0}, normal);
    const float length = math::length(axis);
    // Below this length the axis would come from dividing by almost nothing, so the default axis
    // and an angle of 0 are kept.
    if (length >= 0.000001f) {
        m.axis = axis * (1.0f / length);
        m.angle = std::asin(std::min(length, 1.0f));
        // asin only reaches 90 degrees. A normal that points downwards has the same sine as its
        // supplement, so a length of 0.5 means 30 degrees when y is positive and 150 degrees when
        // it is negative.
        if (normal.y < 0) m.angle = std::numbers::pi_v<float> - m.angle;
    }
    m.eye = mirror_point(plane, owner.eye);
    m.target = mirror_point(plane, owner.target);
    // Turning the vertical by twice the tilt gives the mirrored up vector with its sign reversed:
    // for level water it is still (0, 1, 0). The picture from this camera is therefore upside down
    // compared with a true mirror image, and RenderFieldPasses makes up for that by negating the
    // projection's y scale.
    m.up = math::transform_normal(vector3_t{0, 1, 0}, math::rotation_axis(m.axis, 2.0f * m.angle));
    return m;
}

struct sky_vertex_t {
    float x, y, z;
    gpu::color_t colour;
    float u, v;
};

// The sky over the water, for the reflection.
void draw_sky(const ::FieldDefinition& definition, const mirror_t& mirror, gpu::color_t ambient,
              gpu::color_t light, bool fog_on, double time) {
    // The caller must have checked that there is a sky texture. On return, lighting, ambient, fog,
    // culling, depth writes and the world transform are still as set here; RenderFieldPasses puts
    // the first three back, and DrawFieldScene sets culling and depth writes itself.
    D3DTexture* sky = FieldShared().sky_texture;
    set_rs(gpu::rs::cullmode, gpu::cull::none);
    set_rs(gpu::rs::lighting, 0);
    set_rs(gpu::rs::ambient, 0xFFFFFFFFu);
    set_rs(gpu::rs::fogenable, 0);
    // The sky is drawn first and leaves no depth, so everything the scene draws later covers it.
    set_rs(gpu::rs::zenable, 0);
    set_rs(gpu::rs::zwriteenable, 0);
    const vector3_t b = FieldShared().water.b;
    // The rotation comes before the translation, so the quad is tilted about its own centre to lie
    // parallel to the water and then moved into place.
    shell::D3D_SetTransform(gpu::ts::world, math::rotation_axis(mirror.axis, mirror.angle) *
                                                math::translation(b.x, b.y, b.z));
    const float X = definition.sky_dimensions[0], Y = definition.sky_dimensions[1], Z = definition.sky_dimensions[2],
                S = definition.sky_dimensions[3];
    // The product is formed in double and narrowed afterwards. The offset grows with the clock and
    // is never wrapped here; it relies on the wrap addressing set in step 3 of RenderFieldPasses.
    // A speed of 0.01 at time 50 moves the picture by half its width.
    const float u0 = static_cast<float>(definition.sky_values[0] * time),
                v0 = static_cast<float>(definition.sky_values[1] * time);
    // Each channel is the mean of ambient and light, since lighting is off for this quad: 0x40 and
    // 0xC0 give (64 + 192) / 2 = 128, or 0x80.
    gpu::color_t colour = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float mean = (static_cast<float>((ambient >> shift) & 0xFFu) + static_cast<float>((light >> shift) & 0xFFu)) /
                           2.0f / 255.0f;
        colour |= channel(mean) << shift;
    }
    // The corners zigzag, as a triangle strip needs. The last dimension is how often the picture
    // repeats across the quad.
    sky_vertex_t quad[4] = {{-X, Y, Z, colour, u0, v0},
                            {X, Y, Z, colour, u0 + S, v0},
                            {-X, Y, -Z, colour, u0, v0 + S},
                            {X, Y, -Z, colour, u0 + S, v0 + S}};
    gpu::device_t* d = device();
    (void)d->set_fvf(gpu::fvf::xyz | gpu::fvf::diffuse | gpu::fvf::tex1);
    (void)d->set_texture(0, sky->texture);
    (void)d->draw_primitive_up(gpu::pt::trianglestrip, 2, quad, sizeof quad[0]);
    if (fog_on) {
        // The fog veils the sky: the same quad, untextured, half covering.
        const gpu::color_t veil = (get_rs(gpu::rs::fogcolor) & 0x00FFFFFFu) | 0x80000000u;
        // The first draw has already consumed the vertices, so the array can be recoloured and
        // used again. With no texture bound, the stage has to pass on its second argument, which
        // at stage 0 is the vertex colour; the modulate operations are put back afterwards.
        for (sky_vertex_t& v : quad) v.colour = veil;
        (void)d->set_texture(0, nullptr);
        (void)d->set_texture_stage_state(0, gpu::tss::colorop, gpu::top::selectarg2);
        (void)d->set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::selectarg2);
        set_rs(gpu::rs::alphablendenable, 1);
        set_blend(gpu::blend::srcalpha, gpu::blend::invsrcalpha);
        (void)d->draw_primitive_up(gpu::pt::trianglestrip, 2, quad, sizeof quad[0]);
        set_rs(gpu::rs::alphablendenable, 0);
        (void)d->set_texture_stage_state(0, gpu::tss::colorop, gpu::top::modulate);
        (void)d->set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate);
    }
    // Only the depth test is switched on again here. Depth writes stay off until DrawFieldScene
    // enables them.
    set_rs(gpu::rs::zenable, 1);
}

// The pipe and sphere forms: a screen quad over the rectangle.
struct screen_vertex_t {
    // These positions are already in screen pixels, and an rhw of 1 means no perspective. The
    // order of the fields must match the vertex format given with the draw.
    float x, y, z, rhw;
    gpu::color_t colour;
    float u, v;
};
void draw_panorama(const gpu::rect_t& r, gpu::color_t colour, D3DTexture* image, const ::FieldDefinition& definition,
                   bool sphere) {
    // Not checked for null: RenderFieldPasses has already returned if there is no application
    // object.
    const shell::D3DApplication* owner = shell::GetD3DApplication();
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    const vector3_t d = owner->target - owner->eye;
    // The heading is 0 along +z and grows towards +x, from -pi to pi.
    const float yaw = std::atan2(d.x, d.z);
    // A picture may fill only part of its texture level: 640 of 1024 texels gives 0.625. Scaled by
    // the definition's value, this is the texture distance that stands for one full turn.
    const float u_span = image->level_width ? float(image->image_width) / float(image->level_width) *
                                                  definition.background_image_values[0]
                                            : 0.0f;
    const float fov = owner->field_of_view / two_pi;
    // A heading of 90 degrees and a field of view of 45 degrees, with a span of 1, give u from
    // 0.25 to 0.375. Behind the viewer the heading jumps from pi to -pi and u from plus to minus
    // half the span; the mirror addressing set by draw_background finds the same texel for both.
    float u0 = yaw / two_pi * u_span, u1 = u0 + fov * u_span, v0 = 0, v1 = 1;
    if (sphere) {
        // u1 must be worked out before u0 is moved back. The sphere's window is centred on the
        // heading and twice as wide as the pipe's: a heading at 0.25 with 0.125 to each side
        // covers 0.125 to 0.375.
        u1 = u0 + fov * u_span;
        u0 -= fov * u_span;
        const float v_span = image->level_height ? float(image->image_height) / float(image->level_height) *
                                                       definition.background_image_values[1]
                                                 : 0.0f;
        const float distance = math::length(d);
        // Looking down counts as positive. The clamp keeps rounding from pushing the value outside
        // the range of asin, and an eye that sits on its own target counts as looking level.
        const float pitch = distance > 0 ? std::asin(std::clamp(-d.y / distance, -1.0f, 1.0f)) : 0.0f;
        // Maps the pitch from straight up to straight down onto 0 to 1 of the span: level gives
        // 0.5, and 45 degrees down gives 0.75.
        const float centre = (pitch / (std::numbers::pi_v<float> / 2) + 1) * 0.5f * v_span;
        const float h = fov * owner->aspect * v_span;
        v0 = centre - h;
        v1 = centre + h;
    }
    // Direct3D 9 places pixel centres on whole coordinates. Moving the quad by half a pixel lines
    // the texels up with the pixels; without it the picture would be slightly blurred.
    const float l = float(r.left) - 0.5f, t = float(r.top) - 0.5f, rr = float(r.right) - 0.5f,
                b = float(r.bottom) - 0.5f;
    const screen_vertex_t quad[4] = {{l, t, 0, 1, colour, u0, v0},
                                     {rr, t, 0, 1, colour, u1, v0},
                                     {l, b, 0, 1, colour, u0, v1},
                                     {rr, b, 0, 1, colour, u1, v1}};
    (void)device()->set_texture(0, image->texture);
    (void)DrawTexturedStrip(image, gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex1, quad, sizeof quad[0]);
}

void draw_background(const ::FieldDefinition& definition, const gpu::rect_t& main_rect, std::uint32_t saved_lighting,
                     std::uint32_t saved_fog) {
    gpu::color_t colour = definition.background_color;
    if (definition.light_factor != 1.0f) colour = scale_colour(colour, definition.light_factor);
    // Must be worked out before fog is switched off below, because clear_colour reads the fog
    // state from the device.
    const gpu::color_t cleared = clear_colour(colour);
    D3DTexture* image = FieldShared().background_image;
    constexpr std::int32_t landscape = 3, pipe = 1, sphere = 2;
    // The landscape covers only the part below the horizon, or nothing at all, so the colour has
    // to be cleared for it as well. The other forms fill the whole rectangle and need only depth
    // and stencil cleared.
    if (!image || definition.background_form == landscape) {
        (void)device()->clear(0, nullptr, clear_flags(), cleared, 1.0f, 0);
        if (!image) return;
    } else {
        (void)device()->clear(0, nullptr, clear_flags() & ~gpu::clear::target, 0, 1.0f, 0);
    }
    gpu::device_t* d = device();
    // The picture replaces what is there and neither tests nor writes depth, so it lies behind
    // everything drawn later.
    set_rs(gpu::rs::alphablendenable, 0);
    set_rs(gpu::rs::alphatestenable, 0);
    set_blend(gpu::blend::one, gpu::blend::zero);
    set_rs(gpu::rs::lighting, 0);
    set_rs(gpu::rs::fogenable, 0);
    set_rs(gpu::rs::zenable, 0);
    set_rs(gpu::rs::zwriteenable, 0);
    switch (definition.background_form) {
        case pipe:
        case sphere:
            (void)d->set_sampler_state(0, gpu::samp::addressu, gpu::taddress::mirror);
            // The pipe's v runs exactly from 0 to 1. Only the sphere can look past the top or
            // bottom of its picture, so only it needs mirroring in v.
            if (definition.background_form == sphere)
                (void)d->set_sampler_state(0, gpu::samp::addressv, gpu::taddress::mirror);
            draw_panorama(main_rect, colour, image, definition, definition.background_form == sphere);
            break;
        case landscape:
            // The landscape carries its own per-vertex fog, so it is drawn
            // under the scene's fog state.
            set_rs(gpu::rs::fogenable, saved_fog);
            DrawLandscapeBackground(main_rect, colour, image, definition);
            set_rs(gpu::rs::fogenable, 0);
            break;
        default: {
            (void)d->set_sampler_state(0, gpu::samp::addressu, gpu::taddress::clamp);
            (void)d->set_sampler_state(0, gpu::samp::addressv, gpu::taddress::clamp);
            // The definition's values pick the share of the picture that is shown: 0.5 of a
            // picture 640 wide takes its left 320 columns. Clamping keeps the filter from mixing
            // in the opposite edge at the border.
            const gpu::rect_t source{0, 0, std::int32_t(float(image->image_width) * definition.background_image_values[0]),
                                     std::int32_t(float(image->image_height) * definition.background_image_values[1])};
            (void)DrawTextureQuadV(image, main_rect, &source, colour, 0.0f);
            break;
        }
    }
    (void)d->set_sampler_state(0, gpu::samp::addressu, gpu::taddress::wrap);
    (void)d->set_sampler_state(0, gpu::samp::addressv, gpu::taddress::wrap);
    // Lighting and fog go back to the values captured by RenderFieldPasses, while depth test and
    // writes are simply switched on. Blending and alpha test stay off; DrawFieldScene sets both
    // itself.
    set_rs(gpu::rs::lighting, saved_lighting);
    set_rs(gpu::rs::fogenable, saved_fog);
    set_rs(gpu::rs::zenable, 1);
    set_rs(gpu::rs::zwriteenable, 1);
}

// The glare's quads, each the glare image stretched over `r` (main
// coordinates) in `colour`, added up.
template <class Each>
void for_each_glare_quad(const ::FieldDefinition* definition, const float_rect_t& main, Each&& each) {
    const std::int32_t c = definition ? definition->glare_counts[0] : 0, m = definition ? definition->glare_counts[1] : 0;
    const float s = definition ? definition->glare_values[0] : 0, g = definition ? definition->glare_values[1] : 0;
    const back_buffer_t bb = back_buffer();
    const float W = float(bb.width), H = float(bb.height);
    // With fewer than two directions the quads are concentric, each growing on all four sides. On
    // a screen 1920 wide with a spread of 0.1 and 4 steps, the first reaches 24 pixels past each
    // side and the last 96.
    if (c < 2) {
        // The strength is divided among the quads so that their sum comes back to it: 0.6 over 4
        // quads gives a grey of 38 each, and 152 of 255 together.
        const gpu::color_t colour = grey(g / float(m));
        for (std::int32_t i = 1; i <= m; ++i) {
            const float grow = s * (float(i) / float(m)) * 0.5f;
            each(float_rect_t{main.left - W * grow, main.top - H * grow, main.right + W * grow, main.bottom + H * grow},
                 colour);
        }
        return;
    }
    const gpu::color_t colour = grey(g / float(c * m));
    for (std::int32_t k = 0; k < c; ++k) {
        // The half step keeps the directions off the axes when there are four of them: they lie at
        // 45, 135, 225 and 315 degrees.
        const float angle = (float(k) + 0.5f) * 2.0f * std::numbers::pi_v<float> / float(c);
        for (std::int32_t i = 1; i <= m; ++i) {
            const float dx = W * s * (float(i) / float(m)) * std::cos(angle),
                        dy = H * s * (float(i) / float(m)) * std::sin(angle);
            // The quad is stretched rather than moved. Only the sides facing the direction go
            // outwards and the opposite ones stay on the main rectangle, so no quad leaves a bare
            // strip at the edge. At 45 degrees it is the right and bottom sides that move.
            float_rect_t r = main;
            (dx >= 0 ? r.right : r.left) += dx;
            (dy >= 0 ? r.bottom : r.top) += dy;
            each(r, colour);
        }
    }
}

// The surface a field frame ends in: the texture's top level, or the back
// buffer for none.
std::shared_ptr<gpu::surface_t> target_surface(D3DTexture* target) {
    // Stays null when the surface can't be fetched, and both callers test for that.
    std::shared_ptr<gpu::surface_t> surface;
    if (!target) (void)device()->get_back_buffer(0, surface);
    else if (target->texture) (void)target->texture->surface_level(0, surface);
    return surface;
}

// Whether the scene can be drawn straight into the target and copied into
// the scene image from there: both of one size and format, so the copy is
// a plain one.
bool glare_draws_in_target(D3DTexture* target) {
    // Depends on the scene image that SetupFieldResources makes or releases, so it must be asked
    // after the setup and before the main target is chosen. If there is no scene image, the answer
    // is false.
    D3DTexture* scene = FieldShared().scene_target;
    const std::shared_ptr<gpu::surface_t> surface = target_surface(target);
    if (!scene || !scene->texture || !surface) return false;
    gpu::surface_desc_t own;
    if (gpu::failed(scene->texture->level_desc(0, own))) return false;
    const gpu::surface_desc_t desc = surface->desc();
    return desc.width == own.width && desc.height == own.height && desc.format == own.format;
}

void draw_glare(const ::FieldDefinition* definition, D3DTexture* target, const gpu::rect_t& main_rect,
                bool in_target) {
    // The scene image must exist; the caller checks that. The sum is used only together with the
    // glare image, because it is built from it.
    field_shared_state_t& shared = FieldShared();
    D3DTexture* scene = shared.scene_target;
    D3DTexture* glare = shared.glare_target;
    D3DTexture* sum = glare ? shared.glare_sum_target : nullptr;
    gpu::device_t* d = device();
    const float_rect_t main{float(main_rect.left), float(main_rect.top), float(main_rect.right),
                            float(main_rect.bottom)};
    if (in_target) {
        // The scene lies in the target already: the scene image is a copy
        // of it, which costs no drawing. Without the copy the scene stays
        // as it is, unglared.
        std::shared_ptr<gpu::surface_t> from = target_surface(target), to;
        if (!from || gpu::failed(scene->texture->surface_level(0, to)) || !to ||
            gpu::failed(d->stretch_rect(*from, &main_rect, *to, &main_rect, gpu::texf::none)))
            return;
    }
    // The copies replace what is under them.
    set_rs(gpu::rs::alphablendenable, 0);
    set_rs(gpu::rs::alphatestenable, 0);
    if (glare) {
        // Shrinks the main rectangle into the small square glare image. The glare's quads stretch
        // it back over the screen, and that is where most of the softness comes from.
        set_target(glare);
        set_full_viewport(glare);
        (void)DrawTextureQuad(scene, float_rect_t{0, 0, float(glare->level_width), float(glare->level_height)}, &main,
                              0xFFFFFFFFu, 0.0f);
    }
    // The glare image and its sum are only ever magnified, and soft: a
    // linear filter draws them as the stage's anisotropic one would, within
    // a few levels, without the probes a software renderer takes for it.
    std::uint32_t min_filter = gpu::texf::linear, anisotropy = 1;
    (void)d->get_sampler_state(0, gpu::samp::minfilter, min_filter);
    (void)d->get_sampler_state(0, gpu::samp::maxanisotropy, anisotropy);
    // Minification filter and anisotropy are switched together and must end switched off, or the
    // saved values would not return to stage 0.
    const auto magnified = [&](bool on) {
        (void)d->set_sampler_state(0, gpu::samp::minfilter, on ? std::uint32_t(gpu::texf::linear) : min_filter);
        (void)d->set_sampler_state(0, gpu::samp::maxanisotropy, on ? 1u : anisotropy);
    };
    if (sum) {
        // The glare is soft, so its quads are added up at a fraction of the
        // screen's size and the sum is added over the scene once: the same
        // picture for a fraction of the fill.
        set_target(sum);
        set_full_viewport(sum);
        (void)d->clear(0, nullptr, gpu::clear::target, 0, 1.0f, 0);
        set_rs(gpu::rs::alphablendenable, 1);
        // Adding with one and one saturates at 255, which is why for_each_glare_quad divides the
        // strength among its quads.
        set_blend(gpu::blend::one, gpu::blend::one);
        // Turns main coordinates into those of the sum: 1920 pixels onto 480 is a factor of 0.25,
        // so a quad that starts 24 pixels left of the main rectangle starts at -6 and is cut by
        // the viewport. The main rectangle must have a width and a height.
        const float sx = float(sum->level_width) / (main.right - main.left),
                    sy = float(sum->level_height) / (main.bottom - main.top);
        magnified(true);
        for_each_glare_quad(definition, main, [&](const float_rect_t& r, gpu::color_t colour) {
            (void)DrawTextureQuad(glare,
                                  float_rect_t{(r.left - main.left) * sx, (r.top - main.top) * sy,
                                               (r.right - main.left) * sx, (r.bottom - main.top) * sy},
                                  nullptr, colour, 0.0f);
        });
        magnified(false);
        set_rs(gpu::rs::alphablendenable, 0);
    }
    set_target(target);
    // The viewport holds the drawing inside the main rectangle. This matters for the grown quads,
    // which reach past it when they are added straight onto the target.
    shell::D3D_SetViewport(gpu::viewport_t{std::uint32_t(main_rect.left), std::uint32_t(main_rect.top),
                                    std::uint32_t(main_rect.right - main_rect.left),
                                    std::uint32_t(main_rect.bottom - main_rect.top), 0.0f, 1.0f});
    // The scene is copied texel for texel, which a linear filter does
    // exactly (an anisotropic one, on a software renderer, blurs it).
    magnified(true);
    if (!glare) {
        // Without a glare image only the plain copy is left to do, and not even that when the
        // scene was drawn in the target.
        if (!in_target) (void)DrawTextureQuad(scene, main, &main, 0xFFFFFFFFu, 0.0f);
    } else {
        set_rs(gpu::rs::alphablendenable, 1);
        if (in_target && sum) {
            // The scene dimmed and the sum added in one blend over it.
            const std::uint32_t factor = get_rs(gpu::rs::blendfactor);
            set_rs(gpu::rs::blendfactor, glare_scene_dim);
            // The result is the sum plus the target times 0xD9 / 0xFF. A scene value of 200 drops
            // to about 170, and a glare of 30 brings it back to 200. This saves drawing the dimmed
            // scene as a quad of its own.
            set_blend(gpu::blend::one, gpu::blend::blendfactor);
            (void)DrawTextureQuad(sum, main, nullptr, 0xFFFFFFFFu, 0.0f);
            set_rs(gpu::rs::blendfactor, factor);
        } else {
            // The dimmed scene has to replace what the target holds, so blending goes off for this
            // quad and on again for the glare added over it.
            set_rs(gpu::rs::alphablendenable, 0);
            (void)DrawTextureQuad(scene, main, &main, glare_scene_dim, 0.0f);
            set_rs(gpu::rs::alphablendenable, 1);
            set_blend(gpu::blend::one, gpu::blend::one);
            if (sum)
                (void)DrawTextureQuad(sum, main, nullptr, 0xFFFFFFFFu, 0.0f);
            else
                for_each_glare_quad(definition, main, [&](const float_rect_t& r, gpu::color_t colour) {
                    (void)DrawTextureQuad(glare, r, nullptr, colour, 0.0f);
                });
        }
        set_blend(gpu::blend::srcalpha, gpu::blend::invsrcalpha);
        // Lays the undimmed scene over the result once more to win back sharpness. A value of 0.25
        // becomes an alpha of 0x40, so with an opaque image about a quarter of each pixel comes
        // from the plain scene.
        const float overlay = definition ? definition->glare_values[2] : 0;
        if (overlay > 0)
            (void)DrawTextureQuad(scene, main, &main, channel(overlay) << 24 | 0x00FFFFFFu, 0.0f);
    }
    magnified(false);
    (void)d->set_sampler_state(0, gpu::samp::addressu, gpu::taddress::wrap);
    (void)d->set_sampler_state(0, gpu::samp::addressv, gpu::taddress::wrap);
}

// The fog factor of a view depth under the captured fog state; false when
// the state gives none.
bool fog_factor(const FogState& fog, float depth, float& out) {
    // When this returns false, out keeps the value the caller gave it.
    if (!fog.enable) return false;
    switch (fog.mode) {
        // A result of 1 means no fog and 0 means fog alone. A density of 0.01 at a depth of 100
        // gives 1 / e, about 0.37.
        case gpu::fog::exp: out = 1.0f / std::exp(fog.density * depth); break;
        case gpu::fog::exp2: out = 1.0f / std::exp((fog.density * depth) * (fog.density * depth)); break;
        // From a start of 100 to an end of 500, a depth of 200 gives 300 / 400 = 0.75. An equal
        // start and end would divide by zero and counts as clear.
        case gpu::fog::linear: out = fog.end != fog.start ? (fog.end - depth) / (fog.end - fog.start) : 1.0f; break;
        default: return false;
    }
    // Depths before the start of linear fog come out above 1 and those past its end below 0.
    out = std::clamp(out, 0.0f, 1.0f);
    return true;
}

}  // namespace

std::uint32_t FieldBaseSize(std::uint32_t width, std::uint32_t height) {
    // The result is the smallest power of two, from 256 up, that is not below the shorter side:
    // 1920 by 1080 gives 2048 and 1280 by 720 gives 1024. Doubling stops at 0x80000000, since one
    // more step would wrap to 0 and the loop would not end.
    const std::uint32_t side = std::min(width, height);
    std::uint32_t size = 256;
    while (size < side && size < 0x80000000u) size *= 2;
    return size;
}

std::uint32_t FieldReduceDivisor() {
    // Each step of the setting halves the sizes: 0 gives a divisor of 1 and 2 gives 4. Shifting a
    // 32-bit value by 32 or more is undefined in C++, so larger settings get the largest power of
    // two.
    const std::uint32_t reduce = ::ProcessSettings().FieldReduce;
    return reduce >= 32 ? 0x80000000u : std::max<std::uint32_t>(1u << reduce, 1u);
}

void SetSamplerFilters(std::uint32_t first, std::uint32_t last, std::uint32_t min_filter, std::uint32_t mag_filter,
                       std::uint32_t anisotropy) {
    gpu::device_t* d = device();
    if (!d) return;
    // The last stage is included, so a range of 0 to 1 sets two stages.
    for (std::uint32_t stage = first; stage <= last; ++stage) {
        (void)d->set_sampler_state(stage, gpu::samp::minfilter, min_filter);
        (void)d->set_sampler_state(stage, gpu::samp::magfilter, mag_filter);
        (void)d->set_sampler_state(stage, gpu::samp::maxanisotropy, anisotropy);
    }
}

bool CallFieldDrawHook(std::int32_t group, std::uint32_t flags, CFieldMap*) {
    // With no hook installed the scene simply goes on. A hook that returns false ends
    // DrawFieldScene at that point, and the later groups are not drawn.
    if (!::FieldPassHook.function) return true;
    return ::FieldPassHook.function(::FieldPassHook.context, group, flags);
}

void SetupFieldResources(const ::FieldDefinition& definition, CFieldMap* map) {
    field_shared_state_t& shared = FieldShared();
    const ::Settings& settings = ::ProcessSettings();
    // A reference to the shared mask, so what is cleared here stays cleared after the call. This
    // function only takes bits away and never sets one.
    std::uint32_t& mask = shared.feature_mask;

    // 1. Sizes.
    const back_buffer_t bb = back_buffer();
    const std::uint32_t D = FieldReduceDivisor();
    const std::uint32_t P = FieldBaseSize(bb.width, bb.height);
    // Only the shadow map needs this. The other images compare their own size with the wanted one.
    const bool size_changed = P != shared.base_size;
    shared.base_size = P;
    // Holds for the loads below and goes back to 1 in step 10, so no path through this function
    // may return in between.
    TextureLoadDivisor() = D;

    // 2. What the device cannot do.
    if (!::IsPixelShader2Usable()) mask &= ~needs_shaders;
    // Without vertex shaders the same features go as without pixel shaders, except the shadow map,
    // whose bits are kept.
    if (!::IsVertexShader2Usable()) mask &= ~(needs_shaders & ~field_feature::shadow_map);
    // Clip surfaces mark the stencil and the poket pieces test it, so neither can work without
    // one.
    if (!depth_has_stencil()) mask &= ~(field_feature::poket | field_feature::clip);

    const std::uint32_t level = settings.ReflectLevel;
    // The test for level 0 also protects image_size, which needs a level of at least 1.
    const bool images = settings.BumpEnable != 0 && level != 0;

    // 3. Reflection and its sky.
    if (images && (mask & field_feature::reflect)) {
        // A missing sky costs only the sky, and the reflection is still drawn.
        if ((mask & field_feature::sky) && !definition.sky.empty() &&
            !load_field_picture(shared.sky_texture, definition.sky.c_str()))
            mask &= ~field_feature::sky;
        // On a base size of 2048 with no reduction, level 1 gives a reflection of 512 and level 2
        // one of 1024. The under-water image below starts from half the base and is twice as large
        // at the same level.
        const std::uint32_t size = image_size(level, P / 4, D);
        // A reference to the shared pointer, so make_target updates it in place. The images are
        // square, so comparing the width is enough, and a target that already fits is kept from
        // frame to frame.
        D3DTexture*& t = shared.reflection_target;
        if ((!t || t->level_width != size) && !make_target(t, size, size, bb.format, u"REFLECT"))
            mask &= ~field_feature::reflect;
    } else {
        release(shared.sky_texture);
        release(shared.reflection_target);
    }

    // 4. Under-water.
    if (images && (mask & field_feature::under_water)) {
        const std::uint32_t size = image_size(level, P / 2, D);
        D3DTexture*& t = shared.under_water_target;
        if ((!t || t->level_width != size) && !make_target(t, size, size, bb.format, u"UNDER"))
            mask &= ~field_feature::under_water;
    } else {
        release(shared.under_water_target);
    }

    // 5. Glare.
    if (definition.glare_counts[0] == 0 || definition.glare_counts[1] == 0) mask &= ~field_feature::glare;
    if (settings.GlareEnable != 0 && (mask & field_feature::glare)) {
        // Has the size and format of the back buffer, so that a scene drawn straight into the back
        // buffer can be copied here without conversion; glare_draws_in_target checks for that.
        D3DTexture*& scene = shared.scene_target;
        if ((!scene || scene->level_width != bb.width || scene->level_height != bb.height) &&
            !make_target(scene, bb.width, bb.height, bb.format, u"SCENE"))
            mask &= ~field_feature::glare;
        const std::uint32_t size = P / 8 / D;
        D3DTexture*& glare = shared.glare_target;
        // The bit is tested again because the scene image may have failed just above, and the
        // glare image is of no use without it.
        if ((mask & field_feature::glare) && (!glare || glare->level_width != size) &&
            !make_target(glare, size, size, bb.format, u"GLARE"))
            mask &= ~field_feature::glare;
        // The glare's sum; without it the quads are added over the screen.
        const std::uint32_t sum_width = std::max(bb.width / glare_sum_divisor, 1u),
                            sum_height = std::max(bb.height / glare_sum_divisor, 1u);
        D3DTexture*& sum = shared.glare_sum_target;
        if ((mask & field_feature::glare) &&
            (!sum || sum->level_width != sum_width || sum->level_height != sum_height) &&
            !make_target(sum, sum_width, sum_height, bb.format, u"GLARESUM"))
            release(sum);
    }
    // A second test rather than an else, since the block above may itself have cleared the bit.
    // The images then go together, so a scene image that exists tells RenderFieldPasses that there
    // is glare to draw.
    if (settings.GlareEnable == 0 || !(mask & field_feature::glare)) {
        release(shared.scene_target);
        release(shared.glare_target);
        release(shared.glare_sum_target);
    }

    // 6. Background image.
    if ((mask & field_feature::background_image) && !definition.background_image.empty() &&
        !load_field_picture(shared.background_image, definition.background_image.c_str()))
        mask &= ~field_feature::background_image;

    // 7. Shadow map.
    if (definition.shadow_map_values[0] == 0) {
        // A strength of 0 clears the feature's bits. Shadows switched off in the settings only
        // lose the map, in the last branch, and keep the bits, so the map can come back with the
        // setting.
        mask &= ~field_feature::shadow_map;
        DestroyShadowMap();
    } else if (settings.ShadowEnable != 0 && (mask & field_feature::shadow_map) == field_feature::shadow_map) {
        // The old map is destroyed first so that the next line finds none and makes one for the
        // new base size.
        if (shared.shadow_map && size_changed) DestroyShadowMap();
        if (!shared.shadow_map && gpu::failed(CreateShadowMap(P / D, map))) mask &= ~field_feature::shadow_map;
    } else {
        DestroyShadowMap();
    }
    if (ShadowMapObject* shadow = shared.shadow_map) {
        // Written on each setup, also to a map that was kept, so changed values take hold without
        // making it again.
        shadow->strength = definition.shadow_map_values[0];
        shadow->bias = definition.shadow_map_values[1];
    }

    // 8. Field effect.
    constexpr std::uint32_t effect_bits = field_feature::normal_map | field_feature::grass | field_feature::fur;
    // The shadow map needs the effect too, even with the bump setting off. This step must
    // therefore follow step 7, which decides whether there is a map.
    const bool effect_wanted = (settings.BumpEnable != 0 && (mask & effect_bits)) || shared.shadow_map;
    if (effect_wanted) {
        if (!shared.field_effect && !CreateFieldEffect()) mask &= ~effect_bits;
    } else {
        DestroyFieldEffect();
    }

    // 9. Fur.
    if ((mask & field_feature::fur) && !load_field_picture(shared.fur_texture, u"fur.png"))
        mask &= ~field_feature::fur;

    // 10.
    TextureLoadDivisor() = 1;
}

bool DrawFieldScene(CFieldMap* map) {
    field_shared_state_t& shared = FieldShared();
    // A reference: the caster and receiver bits set below are visible through the shared state
    // while their runs draw, and the hooks get the same value.
    std::uint32_t& pass = shared.pass_flags;
    const std::uint32_t mask = shared.feature_mask;
    gpu::device_t* d = device();

    // 1.
    set_rs(gpu::rs::cullmode, (pass & field_pass::reflection) ? gpu::cull::cw : gpu::cull::ccw);
    if (!CallFieldDrawHook(32, pass, map)) return false;

    // 2.
    filters_t filters;
    // Must come before the first clamped(), or the clamped filters would be saved as the ones to
    // restore.
    filters.read();
    // Read back from the device after the hook, so a culling mode chosen by the hook is kept. The
    // groups below switch culling off and return to this value.
    const std::uint32_t cull = get_rs(gpu::rs::cullmode);
    set_rs(gpu::rs::zwriteenable, 1);
    set_rs(gpu::rs::zfunc, gpu::cmp::lessequal);
    set_rs(gpu::rs::alphablendenable, 0);
    set_rs(gpu::rs::alphatestenable, 0);

    // 3. Clip surfaces mark the stencil without touching the colour.
    if (mask & field_feature::clip) {
        const std::uint32_t shade = get_rs(gpu::rs::shademode);
        set_rs(gpu::rs::shademode, gpu::shade::flat);
        // Without the depth test a clip surface marks its pixels even where other things could
        // cover it.
        set_rs(gpu::rs::zenable, 0);
        set_rs(gpu::rs::zwriteenable, 0);
        set_rs(gpu::rs::stencilenable, 1);
        set_rs(gpu::rs::stencilref, 0);
        set_rs(gpu::rs::stencilmask, 0xFFFFFFFFu);
        set_rs(gpu::rs::stencilwritemask, 0xFFFFFFFFu);
        // Only pixels still at 0 pass and are raised to 1. Where a second clip surface overlaps,
        // the test fails and the 1 is kept, so the marks never reach 2 and the poket pieces can
        // test for exactly 1. This relies on the stencil having been cleared to 0.
        set_rs(gpu::rs::stencilfunc, gpu::cmp::equal);
        set_rs(gpu::rs::stencilpass, gpu::stencilop::incr);
        set_rs(gpu::rs::stencilfail, gpu::stencilop::keep);
        set_rs(gpu::rs::stencilzfail, gpu::stencilop::keep);
        filters.clamped();
        set_blend(gpu::blend::zero, gpu::blend::one);
        draw_blend(blend_code::copy, filter::clip, map);
        filters.restore();
        set_rs(gpu::rs::shademode, shade);
        set_rs(gpu::rs::zenable, 1);
        set_rs(gpu::rs::zwriteenable, 1);
        set_rs(gpu::rs::stencilenable, 0);
    }

    // 4.
    const bool shadowed = shared.shadow_map && (mask & field_feature::shadow_map) == field_feature::shadow_map &&
                          !(pass & field_pass::image);
    // Run 0 draws the scene, run 1 the shadow casters and run 2 the receivers. Passes with an
    // image flag, or without a shadow map, make only run 0.
    const int runs = shadowed ? 3 : 1;
    // Light 0 has to be in the shadow map object before the caster pass begins in run 1.
    if (shadowed) (void)d->get_light(0, shared.shadow_map->light);

    // 5.
    for (int run = 0; run < runs; ++run) {
        // Each run ends with culling off and blending on, so the starting states are set again for
        // the next.
        set_rs(gpu::rs::cullmode, cull);
        set_rs(gpu::rs::alphablendenable, 0);
        set_rs(gpu::rs::alphatestenable, 0);
        set_blend(gpu::blend::one, gpu::blend::zero);
        // Nothing restores the filters after this until step 18, so they stay clamped for the rest
        // of the shadow runs. That is why the clamp and restore pairs below are made in run 0
        // only.
        if (run == 1) filters.clamped();
        if (run == 1) {
            (void)BeginShadowScene();
            (void)BeginCasterPass();
            // The flag is set only between the pass's begin and end calls, so drawing code and
            // hooks can tell which run they are in.
            pass |= field_pass::caster;
        } else if (run == 2) {
            (void)BeginReceiverPass();
            pass |= field_pass::receiver;
        }
        if (mask & field_feature::poket) {
            // The casters are drawn without the stencil test. In the other runs the poket pieces
            // appear only where a clip surface left a 1.
            if (run == 1) {
                draw_blend(blend_code::copy, filter::poket, map);
            } else {
                set_rs(gpu::rs::stencilenable, 1);
                set_rs(gpu::rs::stencilref, 1);
                set_rs(gpu::rs::stencilfunc, gpu::cmp::equal);
                set_rs(gpu::rs::stencilpass, gpu::stencilop::keep);
                // Run 2 keeps the blend factors that BeginReceiverPass left. Only run 0 sets its
                // own here, and the same goes for the set_blend further down.
                if (run == 2) {
                    draw_blend(blend_code::copy, filter::poket, map);
                } else {
                    set_rs(gpu::rs::alphablendenable, 1);
                    set_blend(gpu::blend::srcalpha, gpu::blend::invsrcalpha);
                    draw_blend(blend_code::copy, filter::poket, map);
                    set_rs(gpu::rs::alphablendenable, 0);
                    set_blend(gpu::blend::one, gpu::blend::zero);
                }
                set_rs(gpu::rs::stencilenable, 0);
            }
        }
        draw_blend(blend_code::copy, filter::ordinary_and_trans, map);
        set_rs(gpu::rs::cullmode, gpu::cull::none);
        // With the comparison and reference from RenderFieldPasses, texels with an alpha of 0x60
        // or more are drawn and the others are dropped, depth included. For the anti group this is
        // the solid part; step 13 draws the rest.
        set_rs(gpu::rs::alphatestenable, 1);
        if (has_layer(blend_code::mask)) {
            if (run == 0) filters.clamped();
            draw_blend(blend_code::mask, filter::ordinary_and_trans, map);
            if (run == 0) filters.restore();
        }
        draw_blend(blend_code::anti, filter::ordinary_and_trans, map);
        set_rs(gpu::rs::cullmode, cull);
        if (!CallFieldDrawHook(1, pass, map)) return false;
        if (run == 0) set_blend(gpu::blend::srcalpha, gpu::blend::invsrcalpha);
        // The copya and copym groups blend but still write depth, unlike the groups from step 8
        // on.
        set_rs(gpu::rs::alphablendenable, 1);
        set_rs(gpu::rs::alphatestenable, 0);
        draw_sorted(blend_code::copya, filter::ordinary_and_trans, map);
        set_rs(gpu::rs::cullmode, gpu::cull::none);
        if (has_layer(blend_code::copym)) {
            set_rs(gpu::rs::alphatestenable, 1);
            if (run == 0) filters.clamped();
            draw_blend(blend_code::copym, filter::ordinary_and_trans, map);
            if (run == 0) filters.restore();
            set_rs(gpu::rs::alphatestenable, 0);
        }
        // The trans surfaces don't reach the frame until step 17, but they must be in the caster
        // run to throw a shadow. The alpha test cuts out their thin parts.
        if (run == 1 && (mask & field_feature::trans)) {
            set_rs(gpu::rs::cullmode, cull);
            set_rs(gpu::rs::alphatestenable, 1);
            draw_sorted(blend_code::alpha, filter::trans, map);
            set_rs(gpu::rs::alphatestenable, 0);
        }
        if (run == 1) {
            pass &= ~field_pass::caster;
            (void)EndCasterPass();
        } else if (run == 2) {
            pass &= ~field_pass::receiver;
            (void)EndReceiverPass();
        }
    }

    // 6. The receivers of run 2 already darkened the frame.
    if (runs == 3) (void)EndShadowScene();
    set_rs(gpu::rs::cullmode, gpu::cull::none);
    set_rs(gpu::rs::alphablendenable, 1);
    set_rs(gpu::rs::alphatestenable, 0);
    set_blend(gpu::blend::srcalpha, gpu::blend::invsrcalpha);

    // 7.
    draw_blend(blend_code::step, filter::ordinary_and_trans, map);
    if (!CallFieldDrawHook(5, pass, map)) return false;

    // 8.
    filters.clamped();
    set_rs(gpu::rs::cullmode, gpu::cull::none);
    set_blend(gpu::blend::srcalpha, gpu::blend::invsrcalpha);
    // From here on the groups test depth but don't write it, so a see-through surface does not
    // hide one that is drawn in a later group behind it.
    set_rs(gpu::rs::zwriteenable, 0);
    draw_sorted(blend_code::alpha0, filter::ordinary_and_trans, map);
    set_rs(gpu::rs::cullmode, gpu::cull::none);
    if (!CallFieldDrawHook(8, pass, map)) return false;

    // 9.
    {
        const light_states_t saved;
        // Fog is left on for this group, while step 15 switches it off as well.
        set_rs(gpu::rs::specularenable, 0);
        set_rs(gpu::rs::lighting, 0);
        set_blend(gpu::blend::srcalpha, gpu::blend::one);
        draw_blend(blend_code::add0, filter::ordinary_and_trans, map);
        // The answer is kept until the states are restored, so that a hook ending the scene does
        // not leave lighting off.
        const bool go_on = CallFieldDrawHook(12, pass, map);
        saved.restore();
        if (!go_on) return false;
    }

    // 10.
    set_rs(gpu::rs::cullmode, gpu::cull::none);
    set_rs(gpu::rs::zwriteenable, 0);
    // The frame is multiplied by the source: 128 under a source of 128 becomes about 64, and white
    // leaves it unchanged.
    set_blend(gpu::blend::zero, gpu::blend::srccolor);
    if (has_layer(blend_code::multi)) draw_blend(blend_code::multi, filter::ordinary_and_trans, map);
    if (!CallFieldDrawHook(6, pass, map)) return false;

    // 11. Subtraction must not subtract the fog colour.
    const std::uint32_t fog_colour = get_rs(gpu::rs::fogcolor);
    {
        const light_states_t saved;
        saved.off();
        // A black source subtracts nothing. If something in the group turns fog on again, its
        // distant parts fade out instead of darkening the frame by the fog colour.
        if (saved.fog) set_rs(gpu::rs::fogcolor, 0);
        // The frame is multiplied by one minus the source: 200 under a source of 64 becomes about
        // 150.
        set_blend(gpu::blend::zero, gpu::blend::invsrccolor);
        draw_blend(blend_code::sub, filter::ordinary_and_trans, map);
        const bool go_on = CallFieldDrawHook(14, pass, map);
        if (saved.fog) set_rs(gpu::rs::fogcolor, fog_colour);
        saved.restore();
        if (!go_on) return false;
    }

    // 12.
    set_rs(gpu::rs::cullmode, gpu::cull::none);
    set_blend(gpu::blend::srcalpha, gpu::blend::invsrcalpha);
    set_rs(gpu::rs::zwriteenable, 0);
    // Only the ordinary surfaces. The trans ones of the same group wait for step 17, when
    // everything they may cover is in the frame.
    draw_sorted(blend_code::alpha, filter::ordinary, map);
    set_rs(gpu::rs::cullmode, gpu::cull::none);
    if (!CallFieldDrawHook(9, pass, map)) return false;

    // 13. The soft edges of the anti pieces.
    if (has_layer(blend_code::anti)) {
        set_rs(gpu::rs::alphatestenable, 1);
        // Turns the test round to take the texels below 0x60 that step 5 dropped, now blended and
        // without depth writes. The comparison must go back to greaterequal afterwards, as the
        // other groups count on it.
        set_rs(gpu::rs::alphafunc, gpu::cmp::less);
        draw_blend(blend_code::anti, filter::ordinary_and_trans, map);
        set_rs(gpu::rs::alphatestenable, 0);
        set_rs(gpu::rs::alphafunc, gpu::cmp::greaterequal);
    }

    // 14.
    draw_sorted(blend_code::alpha2, filter::ordinary_and_trans, map);
    set_rs(gpu::rs::cullmode, gpu::cull::none);
    if (!CallFieldDrawHook(10, pass, map)) return false;

    // 15.
    {
        const light_states_t saved;
        saved.off();
        set_blend(gpu::blend::srcalpha, gpu::blend::one);
        draw_blend(blend_code::add, filter::ordinary_and_trans, map);
        const bool go_on = CallFieldDrawHook(13, pass, map);
        saved.restore();
        // Puts back the fog colour read before step 11, whatever the group or its hook set in the
        // meantime.
        set_rs(gpu::rs::fogcolor, fog_colour);
        if (!go_on) return false;
    }

    // 16.
    set_blend(gpu::blend::srcalpha, gpu::blend::invsrcalpha);
    draw_sorted(blend_code::alpha3, filter::ordinary_and_trans, map);
    set_rs(gpu::rs::cullmode, gpu::cull::none);
    if (!CallFieldDrawHook(11, pass, map)) return false;

    // 17. The `@trans` surfaces once more, received shadows included.
    if (mask & field_feature::trans) {
        // The first run draws the surfaces' colour and the second lays the received shadows over
        // them. The shadow scene was closed in step 6, so it is opened again around the receiver
        // pass.
        const int trans_runs = shadowed ? 2 : 1;
        for (int run = 0; run < trans_runs; ++run) {
            if (run == 1) {
                (void)BeginShadowScene();
                (void)BeginReceiverPass();
                pass |= field_pass::receiver;
            }
            set_rs(gpu::rs::cullmode, cull);
            if (run == 0) set_blend(gpu::blend::srcalpha, gpu::blend::invsrcalpha);
            draw_sorted(blend_code::alpha, filter::trans, map);
            set_rs(gpu::rs::alphatestenable, 0);
            if (run == 1) {
                (void)EndReceiverPass();
                (void)EndShadowScene();
                pass &= ~field_pass::receiver;
            }
        }
    }

    // 18.
    filters.restore();
    // True means every group was drawn and no hook broke off. RenderFieldPasses goes on with the
    // frame either way.
    return true;
}

void DrawLandscapeBackground(const gpu::rect_t& rectangle, std::uint32_t colour, D3DTexture* texture,
                             const ::FieldDefinition& definition) {
    gpu::device_t* d = device();
    const shell::D3DApplication* owner = shell::GetD3DApplication();
    if (!d || !owner || !texture) return;
    FogState fog;
    FogState::Capture(fog);
    // The world height of the level plane on which the picture lies.
    const float height = definition.background_form_value;
    const math::matrix_t view_projection = owner->view * owner->projection;
    const gpu::viewport_t& vp = owner->viewport;

    // The horizon: the far point along the view from the look-at point,
    // worked in doubles since the distance may be the largest float.
    const vector3_t direction = math::normalize(owner->target - owner->eye);
    // Past the end of the fog nothing but fog is visible, so the picture may stop there. Without
    // fog the plane runs on as far as a float can tell.
    const double distance = fog.enable ? double(fog.end) : double(FLT_MAX);
    const math::vector4_t near = math::transform(owner->target, view_projection);
    // With w = 0 only the direction is transformed. Adding it, times the distance, to the
    // transformed look-at point gives the far point in clip space without ever forming that point
    // in floats, where it would overflow.
    const math::vector4_t far = math::transform(math::vector4_t{direction.x, direction.y, direction.z, 0}, view_projection);
    const double clip_y = double(near.y) + distance * double(far.y), clip_w = double(near.w) + distance * double(far.w);
    gpu::rect_t r = rectangle;
    // A far point behind the camera gives no horizon line, so the rectangle is kept whole.
    if (clip_w > 0) {
        // Clip y runs from 1 at the top to -1 at the bottom. In a viewport 480 high that starts at
        // 0, a quotient of 0.25 gives 0.75 * 0.5 * 480 = 180.
        const double horizon = double(vp.y) + (1.0 - clip_y / clip_w) * 0.5 * double(vp.height);
        // The horizon lies below the rectangle, so no part of the plane is in view and the colour
        // cleared by draw_background remains.
        if (horizon >= double(r.bottom)) return;
        if (horizon > double(r.top)) r.top = static_cast<std::int32_t>(horizon);
    }

    // Where the rays through the corners meet the picture's plane.
    math::matrix_t inverse;
    if (!math::inverse(view_projection, inverse)) return;
    struct landscape_vertex_t {
        // The order must match the vertex format of the draw below: position with rhw, diffuse,
        // specular, one set of texture coordinates.
        float x, y, z, rhw;
        gpu::color_t colour, specular;
        float u, v;
    } quad[4];
    const std::int32_t corners[4][2] = {{r.left, r.top}, {r.right, r.top}, {r.left, r.bottom}, {r.right, r.bottom}};
    for (int i = 0; i < 4; ++i) {
        // Pixels to the -1 to 1 range of clip space: in a viewport 640 wide, column 160 gives
        // -0.5. The y axis is turned over because rows count downwards.
        const float nx = (float(corners[i][0]) - float(vp.x)) / float(vp.width) * 2.0f - 1.0f;
        const float ny = 1.0f - (float(corners[i][1]) - float(vp.y)) / float(vp.height) * 2.0f;
        // Depth 0 and depth 1 are the near and far plane, so a and b are the ends of the visible
        // ray through this corner.
        const vector3_t a = math::transform_coord(vector3_t{nx, ny, 0}, inverse);
        const vector3_t b = math::transform_coord(vector3_t{nx, ny, 1}, inverse);
        const vector3_t ray = b - a;
        // A corner whose ray never comes down to the plane leaves no picture.
        if (ray.y == 0) return;
        // From a height of 10 down to a plane at 0 with a ray that falls by 50, t is 0.2.
        const float t = (height - a.y) / ray.y;
        // Written as a negation so that a NaN is turned away too, not only a plane behind the
        // ray's start.
        if (!(t >= 0)) return;
        const vector3_t p = a + ray * t;
        // The point goes back through the camera to get its depth and its w. The vertices are
        // already in screen space, so without 1 / w the picture would be stretched flat over the
        // quad instead of running into the distance.
        const math::vector4_t clip = math::transform(p, view_projection);
        if (!(clip.w > 0)) return;
        landscape_vertex_t& v = quad[i];
        // The texture is laid out in world units, so the picture stays in place as the camera
        // moves. With a value of 100, a point at x = 250 gets u = 2.5, which needs wrap
        // addressing.
        v = {float(corners[i][0]) - 0.5f, float(corners[i][1]) - 0.5f, clip.z / clip.w, 1.0f / clip.w, colour, 0,
             p.x / definition.background_image_values[0], -p.z / definition.background_image_values[1]};
        float f = 0;
        // For vertices that are already transformed, Direct3D takes the fog factor from the
        // specular alpha: 0.75 is stored as 191. The depth is measured in view space, as the fog
        // distances are.
        if (fog_factor(fog, math::transform_coord(p, owner->view).z, f))
            v.specular = (v.specular & 0x00FFFFFFu) | static_cast<std::uint32_t>(f * 255.0f) << 24;
    }
    (void)d->set_texture(0, texture->texture);
    (void)DrawTexturedStrip(texture, gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::specular | gpu::fvf::tex1, quad,
                            sizeof quad[0]);
}

hresult_t RenderFieldPasses(D3DTexture* target, const ::FieldDefinition* definition,
                            const gpu::viewport_t* viewport, CFieldMap* map) {
    field_shared_state_t& shared = FieldShared();
    gpu::device_t* d = device();
    shell::D3DApplication* owner = shell::GetD3DApplication();
    // Without a device or an application object nothing is drawn, and the result is still 0.
    if (!d || !owner) return 0;

    // 1.
    if (!map && !shared.maps.empty()) map = shared.maps.front();
    // Without a definition the images from the last setup are kept and used again.
    if (definition) SetupFieldResources(*definition, map);

    // 2.
    std::shared_ptr<gpu::surface_t> previous;
    (void)d->get_render_target(0, previous);
    // Must follow the setup, which may have just made or released the scene image.
    const bool glare_in_target = glare_draws_in_target(target);
    // The scene goes into the scene image only when glare needs one and a plain copy out of the
    // target won't do. A null here means the back buffer.
    D3DTexture* main_target = shared.scene_target && !glare_in_target ? shared.scene_target : target;

    // 3. Default states.
    (void)d->set_sampler_state(0, gpu::samp::addressu, gpu::taddress::wrap);
    (void)d->set_sampler_state(0, gpu::samp::addressv, gpu::taddress::wrap);
    set_rs(gpu::rs::alphablendenable, 0);
    set_rs(gpu::rs::alphatestenable, 0);
    set_rs(gpu::rs::alphafunc, gpu::cmp::greaterequal);
    // Together with greaterequal this is the cut for all the alpha-tested groups. Step 13 of
    // DrawFieldScene reverses the comparison but keeps this reference, so the two halves meet
    // without a gap.
    set_rs(gpu::rs::alpharef, 0x60);
    set_rs(gpu::rs::zenable, 1);
    for (std::uint32_t stage = 0; stage < 2; ++stage) {
        // Stage 0 multiplies the texture by the vertex colour, which is what current means at the
        // first stage. Stage 1 is switched off.
        const std::uint32_t op = stage == 0 ? gpu::top::modulate : gpu::top::disable;
        (void)d->set_texture_stage_state(stage, gpu::tss::colorop, op);
        (void)d->set_texture_stage_state(stage, gpu::tss::alphaop, op);
        (void)d->set_texture_stage_state(stage, gpu::tss::colorarg1, gpu::ta::texture);
        (void)d->set_texture_stage_state(stage, gpu::tss::colorarg2, gpu::ta::current);
        (void)d->set_texture_stage_state(stage, gpu::tss::alphaarg1, gpu::ta::texture);
        (void)d->set_texture_stage_state(stage, gpu::tss::alphaarg2, gpu::ta::current);
    }

    // 4.
    const std::uint32_t lighting = get_rs(gpu::rs::lighting), ambient = get_rs(gpu::rs::ambient),
                        fog = get_rs(gpu::rs::fogenable), fog_colour = get_rs(gpu::rs::fogcolor);
    // White stands in when lighting or light 0 is off, or when the light can't be read. The value
    // is used only to tint the reflected sky.
    gpu::color_t light_colour = 0xFFFFFFFFu;
    bool light0 = false;
    if (lighting && !gpu::failed(d->get_light_enable(0, light0)) && light0) {
        gpu::light_t light;
        if (!gpu::failed(d->get_light(0, light))) light_colour = argb(light.diffuse);
    }

    // 5.
    gpu::rect_t main_rect;
    if (viewport) {
        // The viewport holds a corner and a size, while the rectangle holds its far edges.
        main_rect = {std::int32_t(viewport->x), std::int32_t(viewport->y), std::int32_t(viewport->x + viewport->width),
                     std::int32_t(viewport->y + viewport->height)};
    } else if (main_target) {
        main_rect = {0, 0, std::int32_t(main_target->level_width), std::int32_t(main_target->level_height)};
    } else {
        const back_buffer_t bb = back_buffer();
        main_rect = {0, 0, std::int32_t(bb.width), std::int32_t(bb.height)};
    }
    // Used for clearing the reflection. A 0 here, also for want of a definition, lets clear_colour
    // choose black or the fog colour.
    const gpu::color_t background = definition ? definition->background_color : 0;

    // 6. The reflection, seen from below the water.
    if (D3DTexture* reflect = shared.reflection_target) {
        set_target(reflect);
        set_full_viewport(reflect);
        (void)d->clear(0, nullptr, clear_flags(), clear_colour(background), 1.0f, 0);
        const mirror_t mirror = mirror_camera(*owner);
        // Copies of the camera's own matrices, set again after the reflection, since the later
        // images are drawn from the real camera.
        const math::matrix_t view = owner->view, projection = owner->projection;
        math::matrix_t mirrored_projection = projection;
        // Turns the picture over to match the up vector of mirror_camera, which has the opposite
        // sign to a true reflection. The reversed winding that follows is handled where
        // DrawFieldScene chooses its culling.
        mirrored_projection.m[1][1] = -mirrored_projection.m[1][1];
        shell::D3D_SetTransform(gpu::ts::view, math::look_at_lh(mirror.eye, mirror.target, mirror.up));
        shell::D3D_SetTransform(gpu::ts::projection, mirrored_projection);
        if (shared.sky_texture && definition) {
            // Without a map or a model the sky stands still at time 0.
            const double time = map && map->model ? map->model->clock : 0.0;
            draw_sky(*definition, mirror, ambient, light_colour, fog != 0, time);
        }
        // draw_sky leaves these states changed, and the reflected scene needs the real ones.
        set_rs(gpu::rs::lighting, lighting);
        set_rs(gpu::rs::ambient, ambient);
        set_rs(gpu::rs::fogenable, fog);
        set_rs(gpu::rs::fogcolor, fog_colour);
        (void)d->set_clip_plane(0, shared.water.plane);
        // Bit 0 enables clip plane 0, which drops geometry on the negative side of the water
        // plane. What lies under the water would otherwise stand between the mirrored eye and the
        // things it should show.
        set_rs(gpu::rs::clipplaneenable, 1);
        shared.pass_flags = field_pass::reflection;
        (void)DrawFieldScene(map);
        shell::D3D_SetTransform(gpu::ts::view, view);
        shell::D3D_SetTransform(gpu::ts::projection, projection);
        set_rs(gpu::rs::clipplaneenable, 0);
    }

    // 7. What lies under the water, from the same camera.
    if (D3DTexture* under = shared.under_water_target) {
        set_target(under);
        // This pass clears to white and not to the background colour, so pixels that nothing
        // covers stay white.
        set_full_viewport(under);
        (void)d->clear(0, nullptr, clear_flags(), 0xFFFFFFFFu, 1.0f, 0);
        shared.pass_flags = field_pass::under_water;
        (void)DrawFieldScene(map);
    }

    // 8.
    set_target(main_target);
    // Direct3D clears only inside the viewport, so this also keeps draw_background's clear within
    // the main rectangle.
    shell::D3D_SetViewport(gpu::viewport_t{std::uint32_t(main_rect.left), std::uint32_t(main_rect.top),
                                    std::uint32_t(main_rect.right - main_rect.left),
                                    std::uint32_t(main_rect.bottom - main_rect.top), 0.0f, 1.0f});

    // 9.
    if (definition) draw_background(*definition, main_rect, lighting, fog);

    // 10.
    shared.pass_flags = field_pass::main;
    (void)DrawFieldScene(map);
    // A hook can end the scene while a shadow run's flag is still set, so the flags are put back
    // to the plain main pass.
    shared.pass_flags = field_pass::main;

    // 11.
    if (shared.scene_target) draw_glare(definition, target, main_rect, glare_in_target);

    // 12.
    (void)CallFieldDrawHook(15, 0, nullptr);
    (void)d->set_render_target(0, previous);
    (void)d->get_viewport(owner->viewport);
    return 0;
}

}  // namespace graphics
