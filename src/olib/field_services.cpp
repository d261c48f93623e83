/*
 * Turns a field definition into device state and moves its camera toward a target. The definition
 * holds all the values; the approach methods change its camera and perspective blocks step by
 * step, and the other methods only read it and write lights, ambient colour, fog and view to the
 * device. The order matters for a moving camera: fog with a reference distance and the view both
 * read the camera block, so they follow a step only when applied after it.
 */
#include "olib/field_services.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "olib/random.h"

namespace gpu = platform::gpu;
namespace math = platform::math;
namespace graphic = orvik::graphic;

field_pass_hook_t FieldPassHook;
walk_mesh_hit_callback_t WalkMeshHitCallback;

namespace {
// The slots below are constructed with references to these objects, and globals in one source file
// are constructed in the order they are written, so the null services must stay above the slots.
null_field_map_service_t null_field_map;
null_model_service_t null_models;
}  // namespace

orvik::service::slot_t<field_map_service_t> FieldMapService("field map", null_field_map);
orvik::service::slot_t<model_service_t> ModelService("models", null_models);

namespace {

// Without a device the call does nothing, so callers here need no check of their own.
void set_render_state(std::uint32_t state, std::uint32_t value) {
    if (gpu::device_t* d = graphic::Device()) d->set_render_state(state, value);
}

// One field toward its target; true when it moved gradually and is still
// more than 0.01 away.
bool approach(float& current, float target, float rate, double dt, double base) {
    // A rate of 1 or less jumps even when dt is 0, and reports that nothing is left to move.
    if (rate <= 1.0f) {
        current = target;
        return false;
    }
    if (dt > 0) {
        // With rate 4 and dt equal to base the quotient is 4, so a fifth of the gap closes: 0
        // moves to 2 on the way to 10. With dt twice base the quotient is 2 and a third of the gap
        // closes. The step is a share of the gap, so a value does not overshoot its target.
        const float quotient = static_cast<float>(static_cast<double>(rate) / (dt / base));
        current = current + (target - current) / (quotient + 1.0f);
    }
    // The value is not snapped to the target once it is within 0.01; the small rest stays until a
    // later call shrinks it. With dt at 0 or below nothing moves, but a wide gap still answers
    // true.
    return std::fabs(target - current) > 0.01f;
}

}  // namespace

FieldDefinition::FieldDefinition() {
    // The limit and rate arrays have no initializers in the class, so these loops must fill them.
    // The widest float range leaves the camera position unlimited, and a rate of 1 makes each
    // field jump to its target.
    for (float& v : camera_position_min) v = -FLT_MAX;
    for (float& v : camera_position_max) v = FLT_MAX;
    for (float& r : camera_rates) r = 1.0f;
    for (float& r : perspective_rates) r = 1.0f;
    camera.pitch = 0.3490658f;
    camera.distance = 80.0f;
    const float height = static_cast<float>(ScreenHeight);
    // The aspect is taken from the screen size at construction and does not follow later changes.
    // A height of 0 would divide by zero, so 16:9 stands in for it.
    perspective = {0.19634955f, height == 0 ? 16.0f / 9.0f : static_cast<float>(ScreenWidth) / height, 1.0f, 2000.0f};
    graphic::light_t& light = lights[0].light;
    light.type = gpu::light_type::directional;
    light.diffuse = {0.7f, 0.7f, 0.7f, 1.0f};
    light.direction = {1.0f, 1.0f, 1.0f};
}

bool FieldDefinition::ApproachCamera(const graphic::raw_camera_t& target, double dt, double base,
                                     const camera_rate_order_t& order) {
    // The early return also keeps the division by base in the step below from dividing by zero.
    if (base == 0) {
        camera = target;
        return false;
    }
    float* c[6] = {&camera.x, &camera.y, &camera.z, &camera.yaw, &camera.pitch, &camera.distance};
    const float g[6] = {target.x, target.y, target.z, target.yaw, target.pitch, target.distance};
    bool moving = false;
    // The rate comes from order[i], not from i: under field_speed_order field 1 (y) uses
    // camera_rates[2]. The |= evaluates its right side each time, so a field still moving does not
    // stop the later fields from taking their step.
    for (int i = 0; i < 6; ++i) moving |= approach(*c[i], g[i], camera_rates[order[i]], dt, base);
    return moving;
}

bool FieldDefinition::ApproachPerspective(const FLDPERS& target, double dt, double base) {
    if (base == 0) {
        perspective = target;
        return false;
    }
    float* c[4] = {&perspective.field_of_view, &perspective.aspect, &perspective.near_z, &perspective.far_z};
    const float g[4] = {target.field_of_view, target.aspect, target.near_z, target.far_z};
    bool moving = false;
    for (int i = 0; i < 4; ++i) moving |= approach(*c[i], g[i], perspective_rates[i], dt, base);
    return moving;
}

void FieldDefinition::ApplyAmbient() const {
    // At exactly 1 the colour word goes out untouched, without a round trip through floats.
    if (light_factor == 1.0f) {
        set_render_state(gpu::rs::ambient, ambient);
        return;
    }
    std::uint32_t colour = 0;
    // The shifts 0, 8, 16 and 24 cover the alpha byte too, so it is scaled like the colours. A
    // channel of 128 at factor 0.5 gives f of about 0.251, then 64.5, which is cut to 64.
    for (int shift = 0; shift < 32; shift += 8) {
        const float f = static_cast<float>((ambient >> shift) & 0xFFu) * (1.0f / 255.0f) * light_factor;
        const std::uint32_t c = f >= 1.0f ? 255u : f <= 0.0f ? 0u : static_cast<std::uint32_t>(f * 255.0f + 0.5f);
        colour |= c << shift;
    }
    set_render_state(gpu::rs::ambient, colour);
}

void FieldDefinition::ApplyFog() const {
    gpu::device_t* d = graphic::Device();
    if (!d) return;
    (void)d->set_render_state(gpu::rs::fogenable, fog.enable);
    // With fog off, the remaining fog states on the device keep their old values.
    if (fog.enable == 0) return;
    if (gpu::failed(d->set_render_state(gpu::rs::fogvertexmode, gpu::fog::linear))) {
        (void)d->set_render_state(gpu::rs::fogtablemode, gpu::fog::linear);
        (void)d->set_render_state(gpu::rs::fogvertexmode, gpu::fog::none);
    } else {
        (void)d->set_render_state(gpu::rs::fogtablemode, gpu::fog::none);
    }
    (void)d->set_render_state(gpu::rs::fogcolor, fog.color);
    (void)d->set_render_state(gpu::rs::rangefogenable, 1);
    float start = fog.start, end = fog.end;
    // With reference 80 and a camera distance of 100, a start of 50 becomes 70 and an end of 200
    // becomes 220; at distance 80 both stay as given. A reference of 0 means the range is used as
    // it stands. The device takes both floats as their raw bits in an integer state.
    if (fog_reference != 0) {
        // The fog keeps its place around the looked-at point as the camera
        // zooms.
        const float distance = camera.distance - fog_reference;
        start = std::max(0.0f, distance + start);
        end = std::max(0.0f, distance + end);
    }
    (void)d->set_render_state(gpu::rs::fogstart, std::bit_cast<std::uint32_t>(start));
    (void)d->set_render_state(gpu::rs::fogend, std::bit_cast<std::uint32_t>(end));
}

void CFieldMap::LoadMeshExtension(const FieldDefinition& definition) {
    bool any = false;
    // When no slot is enabled only the lighting state is written, and the device's eight light
    // flags keep their earlier values.
    for (const auto& slot : definition.lights) any |= slot.enabled != 0;
    set_render_state(gpu::rs::lighting, any ? 1 : 0);
    if (!any) return;
    gpu::device_t* d = graphic::Device();
    if (!d) return;
    for (std::uint32_t i = 0; i < 8; ++i) {
        const auto& slot = definition.lights[i];
        if (slot.enabled) {
            // The scaling works on a copy; scaling the definition's own light would multiply the
            // factor in again on every call.
            graphic::light_t light = slot.light;
            if (definition.light_factor != 1.0f) {
                const float f = definition.light_factor;
                for (auto* c : {&light.diffuse, &light.ambient}) {
                    c->r *= f, c->g *= f, c->b *= f, c->a *= f;
                }
            }
            d->set_light(i, light);
        }
        d->light_enable(i, slot.enabled != 0);
    }
}

void CFieldMap::UpdateCamera(const FieldDefinition& definition) {
    const graphic::raw_camera_t& c = definition.camera;
    const graphic::vector3_t point{c.x, c.y, c.z};
    // Pitch turns the offset before yaw does, and the point is added last so that the turns are
    // about the looked-at point. With both angles 0 the eye sits at z minus the distance.
    const graphic::vector3_t eye =
        math::transform_coord({0, 0, -c.distance}, math::rotation_x(c.pitch) * math::rotation_y(c.yaw)) + point;
    // The shake moves only where the camera looks, never the eye.
    graphic::vector3_t target =
        point + graphic::vector3_t{definition.look_at_offset[0], definition.look_at_offset[1], definition.look_at_offset[2]};
    if (definition.shake_amplitude != 0) {
        // The absolute value keeps the range's lower end below its upper end for a negative
        // amplitude. An amplitude of 0 skips the block, so no random numbers are drawn.
        const float s = std::fabs(definition.shake_amplitude);
        const random_float_range_t range{-s, s};
        target.x += random_float(range);
        target.y += random_float(range);
        target.z += random_float(range);
    }
    const graphic::vector3_t up{0, 1, 0};
    // The cached target includes this call's shake, so it matches the view matrix set below.
    graphic::camera_block_t& cached = graphic::DeviceCache().camera;
    cached.eye = eye;
    cached.target = target;
    cached.up = up;
    graphic::set_view(math::look_at_lh(eye, target, up));
}
