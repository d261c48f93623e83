/*
 * Places character pictures in the scene and keeps them findable by key and by the position stored
 * in move_marker. A request first looks for a stand the key names, which is handed back or moved;
 * if there is none, the stand holding the position gives way and a new layer is loaded under the
 * key. Fades are queued as animation commands on the layer, so the calls return before a fade has
 * run. The touch functions work apart from this, on records found by layer name.
 */
#include "adv/stand_pictures.h"

#include <algorithm>
#include <cmath>

#include "adv/adv_scene_draw.h"
#include "adv/layer_commands.h"
#include "adv/scene_objects.h"
#include "app/settings.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/format.h"

namespace adv {

// The larger figures have the higher priorities: 98 to 100 at scale 0.6, 106 to 110 at 0.8 and 120
// at 1.0. The row index is the position number the scripts pass, so rows must keep their places.
const stand_position_t StandPositionTable[16] = {
    {0.0f, 0.0f, 0.0f, 0},     {0.0f, 0.0f, 0.0f, 0},     {0.5f, 0.56f, 1.0f, 120}, {0.5f, 0.45f, 0.8f, 110},
    {0.25f, 0.45f, 0.8f, 108}, {0.75f, 0.45f, 0.8f, 109}, {0.5f, 0.5f, 0.6f, 100},  {0.2f, 0.5f, 0.6f, 98},
    {0.8f, 0.5f, 0.6f, 99},    {0.2f, 0.45f, 0.8f, 106},  {0.8f, 0.45f, 0.8f, 107}, {0.35f, 0.45f, 0.8f, 109},
    {0.15f, 0.45f, 0.8f, 107}, {0.65f, 0.45f, 0.8f, 108}, {0.85f, 0.45f, 0.8f, 106}, {0.0f, 0.0f, 0.0f, 0},
};

namespace {

constexpr std::int32_t stand_picture_file_id = 17;  // "bmp\%s"
constexpr std::int32_t custom_position = 1, default_position = 3;
constexpr std::int32_t stand_capture_priority = 199;
constexpr const char16_t* capture_name = u"StandFadeCapture";
constexpr double longest_alpha_restore = 0.3;

bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool is_stand_name(std::u16string_view name) { return name.size() >= 2 && (name[0] == u's' || name[0] == u'S') && name[1] == u'_'; }

// Whether the key names the stand. With the custom position a key that
// goes on differently still names it when the first differing key
// character is not a letter, or is a letter after a digit (another variant
// of the same character). A key sharing nothing with the name names nothing;
// an empty key names no character, so an empty picture acts on the stand at
// the position.
bool key_matches(std::u16string_view key, std::u16string_view name, bool custom) {
    if (key.empty()) return false;
    std::size_t common = 0;
    while (common < key.size() && common < name.size() && key[common] == name[common]) ++common;
    if (common == key.size()) return true;
    if (!custom || common == 0) return false;
    // With the custom position, key "s_amy2" names "s_amy1" because 2 is no letter, and "s_amy1b"
    // names "s_amy1a" because b follows a digit; "s_amya" does not name "s_amyb".
    const char16_t next = key[common];
    return !is_letter(next) || is_digit(key[common - 1]);
}

struct point_t {
    float x = 0, y = 0;
};
// In a viewport of 0 to 1280 by 0 to 720, position 4 (0.25, 0.45) gives the point (320, 324).
point_t stand_point(const stand_position_t& p) {
    const auto& v = GameViewportRect;
    return {float(v.left) + float(v.right - v.left) * p.x, float(v.top) + float(v.bottom - v.top) * p.y};
}

AnimationCommand alpha_to(std::int32_t alpha, double duration) {
    return AnimationCommand(AnimationCommand::alpha, alpha, duration);
}

// A stand found by key goes to the new position with its picture.
CLayer* move_stand(SceneObject& entry, std::int32_t position, float fade, std::int32_t easing) {
    CLayer& layer = *entry.layer;
    for (AnimationCommand& c : layer.commands) (void)c.Progress(-1.0);
    const stand_position_t& place = StandPositionTable[position];
    const point_t to = stand_point(place);
    AnimationCommandList commands;
    commands.emplace_back(AnimationCommand::position, to.x, to.y, -double(fade), easing);
    commands.emplace_back(AnimationCommand::scale, place.scale, place.scale, -double(fade), easing);
    // The new list replaces the old one, so an unfinished fade would be lost and the stand left
    // half transparent. Its last alpha target is carried over, in at most 0.3 seconds: a move of
    // 1.0 restores it in 0.3, a move of 0.1 in 0.1.
    const auto last_alpha = std::find_if(layer.commands.rbegin(), layer.commands.rend(),
                                         [](const AnimationCommand& c) { return c.kind == AnimationCommand::alpha; });
    if (last_alpha != layer.commands.rend())
        commands.push_back(alpha_to(last_alpha->a.i, std::min(double(fade), longest_alpha_restore)));
    layer.commands = std::move(commands);
    // The marker changes at once, not when the movement ends, so a repeated call for this position
    // finds the stand in place and leaves the running move alone.
    layer.move_marker = position;
    layer.scale_factor = float(DisplayScale);
    entry.priority = place.priority;
    return &layer;
}

}  // namespace

CLayer* ShowStandPicture(std::u16string_view picture, std::int32_t position, float fade, std::int32_t easing,
                         const char16_t* key_text) {
    // The position comes unchecked from the scripts; the table has sixteen.
    if (position < 0 || position >= std::int32_t(std::size(StandPositionTable))) {
        orvik::LOG::log() << u"ShowStandPicture: stand position " << std::int32_t(position)
                          << u" is outside 0-15; nothing shown" << orvik::LOG::endl;
        return nullptr;
    }
    const std::u16string key(key_text ? std::u16string_view(key_text) : picture);
    if (!ProcessSettings().AdvEffectEnable) fade = 0.0f;
    const bool custom = position == custom_position;

    SceneObject* found = nullptr;
    for (SceneObject& o : SceneObjects()) {
        if (!o.layer || !is_stand_name(o.name) || !key_matches(key, o.name, custom)) continue;
        // A match already in place is returned untouched. The search goes on past a match
        // elsewhere, because a later object may stand at the position asked for; failing that, the
        // first match is moved.
        if (custom || o.layer->move_marker == position) return o.layer;
        if (!found) found = &o;
    }
    if (found) return move_stand(*found, position, fade, easing);

    // Row 1 has scale 0, so a custom stand not yet in the scene starts at position 3 and replaces
    // the stand there.
    const std::int32_t at = custom ? default_position : position;
    const stand_position_t& place = StandPositionTable[at];
    // Only standing pictures are replaced: a picture layer's marker is 0
    // too and must not be taken for the stand at position 0.
    SceneObject* replaced = nullptr;
    for (SceneObject& o : SceneObjects())
        if (o.kind == SceneObject::stand && o.layer && o.layer->move_marker == at) {
            replaced = &o;
            break;
        }

    AnimationCommandList fade_in;
    if (replaced) {
        if (picture.empty()) {
            if (fade > 0.0f) {
                // Pending commands are dropped so that an unfinished fade-in cannot compete with
                // the fade-out; remove is queued last, which keeps the layer in the scene until
                // then.
                replaced->layer->commands.clear();
                replaced->layer->commands.push_back(alpha_to(0, fade));
                replaced->layer->commands.push_back(AnimationCommand(AnimationCommand::remove, 0, 0.0));
            } else {
                RemoveSceneObject(replaced);
            }
            return nullptr;
        }
        (void)CreateFadeCapture(fade);
        // The capture must be made before this removal, while the old stand is still in the scene.
        // The new picture gets no fade-in of its own; the fading capture, with priority 199
        // against the table's highest of 120, makes the transition.
        RemoveSceneObject(replaced);
    } else if (!picture.empty() && fade > 0.0f) {
        fade_in.push_back(alpha_to(0, 0.0));
        fade_in.push_back(alpha_to(255, fade));
    }
    if (picture.empty()) return nullptr;

    const point_t point = stand_point(place);
    std::u16string name(picture);
    std::u16string file = platform::format(std::u16string_view(u"stand\\%s"), name);
    const char16_t* path = CreateFileName(DataFileNames, stand_picture_file_id, file.c_str());
    if (!path || !*path || !FileExists(path)) {
        // Without a file of the plain name, one with a side letter is tried: a point left of the
        // viewport's middle adds "l", any other adds "r". Position 4 at 0.25 gets "l"; position 3,
        // exactly at 0.5, gets "r".
        const float middle = float(GameViewportRect.left) + float(GameViewportRect.right - GameViewportRect.left) / 2;
        name += point.x < middle ? u"l" : u"r";
        file = platform::format(std::u16string_view(u"stand\\%s"), name);
    }
    if (platform::gpu::failed(LoadLayerPicture(SceneObject::stand, key.c_str(), file.c_str(), place.priority, 1.0f, 1.0f, false)))
        return nullptr;
    CLayer* layer = FindLayer(key);
    if (!layer) return nullptr;
    layer->position = {point.x, point.y, layer->position[2]};
    layer->base_x = point.x;
    layer->base_y = point.y;
    const float scale = place.scale * float(DisplayScale);
    layer->scale = {scale, scale};
    layer->flags |= graphics::D3DPlane::transform_due;
    // For a custom request this stores 3, so a later call for position 3 takes this stand as the
    // one to replace.
    layer->move_marker = at;
    layer->scale_factor = float(DisplayScale);
    layer->commands = std::move(fade_in);
    return layer;
}

bool CreateFadeCapture(float fade) {
    DrawAdvScene(float(DisplayScale));
    if (platform::gpu::failed(CaptureScreenToLayer(capture_name, nullptr, stand_capture_priority, 1.0f))) return false;
    CLayer* capture = FindLayer(capture_name);
    if (!capture) return false;
    capture->commands.push_back(AnimationCommand(AnimationCommand::alpha, 0, double(fade)));
    capture->commands.push_back(AnimationCommand(AnimationCommand::remove, 0, 0.0));
    return true;
}

void SetStandTouch(std::u16string_view layer, std::string_view area, float x, float y, float width, float height) {
    touch_record_t* entry = FindStandTouchEntry(layer);
    if (!entry) entry = &TouchRecords().emplace_back(touch_record_t{std::u16string(layer), {}, {}});
    // With a DisplayScale of 1.5, x 0.25 becomes 320 and then 480, while x 1.0 counts as one
    // design pixel and becomes 1.5. Width and height are not converted from fractions, so they
    // must come in design pixels.
    if (std::fabs(x) < 1.0f) x *= 1280.0f;
    if (std::fabs(y) < 1.0f) y *= 720.0f;
    const float s = float(DisplayScale);
    entry->areas.push_back({std::string(area), x * s, y * s, width * s, height * s});
}

touch_record_t* FindStandTouchEntry(std::u16string_view layer) {
    for (touch_record_t& e : TouchRecords())
        if (e.layer == layer) return &e;
    return nullptr;
}

}  // namespace adv
