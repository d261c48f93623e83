// The one keyword table of the keyword text formats: the mesh extension
// texts use entries 0 to 52, the field definition texts 53 to 80. A token is
// the first entry it equals, letter case aside.
#pragma once

#include <cstdint>

namespace keyword {

enum id_t : std::int32_t {
    none_found = -1,
    // Mesh extension texts.
    texture = 0, material, blend, none, copy, alpha, add, sub, anti, alpha2, alpha3, mask, copym, copya, multi, step,
    alpha0, add0, layer, zenable, true_word, false_word, usew, zwrite, only, cull, cw, ccw, cw_ccw, ccw_cw, poket,
    clip, trans, grass, fur, water, reflect, reflect_caster, bump, bumpmap, cubemap, normalmap, multi_layer, scroll,
    anime, caster, receiver, zbias, trace, effect_only, normal_light, fog_disable, light_disable,
    // Field definition texts.
    title, bg_image, bg_color, bg_form, flat, pipe, sphere, landscape, sky, camera, camera_pos, camera_axis,
    camera_angle, camera_zoom, camera_speed, camera_offset, perspective, light, light_diffuse, light_specular,
    light_ambient, light_dir, ambient, specular, fog, shadow, shadowmap, glare,
    count
};
static_assert(count == 81);

// The entry's text.
const char* text(id_t id);
// The first entry equal to the token (ASCII letters in any case), or
// none_found.
id_t find(const char* token);

}  // namespace keyword
