/*
 * Translates between keyword texts and their ids through one array indexed by id. Finding a token
 * scans the array from the front; going back is a checked index.
 */
#include "graphics/text_keywords.h"

namespace keyword {

namespace {

// A string's position is its id: words[3] is "none" because none is 3. A keyword must be added at
// the same place here and in the enum, or later ids name the wrong text.
constexpr const char* words[count] = {
    "@texture", "@material", "@blend", "none", "copy", "alpha", "add", "sub", "anti", "alpha2", "alpha3", "mask",
    "copym", "copya", "multi", "step", "alpha0", "add0", "@layer", "@zenable", "true", "false", "usew", "@zwrite",
    "only", "@cull", "cw", "ccw", "cw_ccw", "ccw_cw", "@poket", "@clip", "@trans", "@grass", "@fur", "@water",
    "@reflect", "@reflect_caster", "@bump", "@bumpmap", "@cubemap", "@normalmap", "@multi", "@scroll", "@anime",
    "@caster", "@receiver", "@zbias", "@trace", "@effect_only", "@normal_light", "@fog_disable", "@light_disable",
    "@title", "@bg_image", "@bg_color", "@bg_form", "flat", "pipe", "sphere", "landscape", "@sky", "@camera",
    "@camera_pos", "@camera_axis", "@camera_angle", "@camera_zoom", "@camera_speed", "@camera_offset",
    "@perspective", "@light", "@light_diffuse", "@light_specular", "@light_ambient", "@light_dir", "@ambient",
    "@specular", "@fog", "@shadow", "@shadowmap", "@glare",
};

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Stops where either text ends and then needs both to end: "add" against "add0" compares NUL with
// '0' and fails.
bool equal_folded(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    return *a == *b;
}

}  // namespace

// The range check covers none_found and count, which have no text.
const char* text(id_t id) { return id >= 0 && id < count ? words[id] : ""; }

id_t find(const char* token) {
    if (!token) return none_found;
    for (int i = 0; i < count; ++i)
        if (equal_folded(token, words[i])) return static_cast<id_t>(i);
    return none_found;
}

}  // namespace keyword
