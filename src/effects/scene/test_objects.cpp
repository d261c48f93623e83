/*
 * Implements the scene's objects, the shared list that owns them and the angle arithmetic that
 * turns a sprite towards the camera. Each CSpriteObj::Update subtracts the camera yaw from the
 * object's yaw, snaps the result with SnapViewAngle, lets SpriteDirection choose an index and
 * mirror flag, and formats the motion name with that index. It then plays and advances the
 * animation and copies placement and colour into the sprite, which DrawPass draws. Placement
 * changed after an update therefore shows only after the next one.
 */
#include "effects/scene/test_objects.h"

#include <cmath>

#include "effects/engine/tracks.h"
#include "graphics/field_extend.h"
#include "olib/log_stream.h"
#include "platform/format.h"

namespace trevane {

namespace {

constexpr float two_pi = 6.2831855f;
constexpr float degrees_per_radian = 57.29578f;

// The sprites' do-nothing event hooks: they report success so an advance
// never stops on them.
std::int32_t sprite_time_hook(graphics::ISprite*, double, void*) { return 1; }

}  // namespace

// The result lies from 0 up to but not including the period. fmod keeps the sign of its dividend,
// hence the lift first: -370 with period 360 gains 2 x 360 and gives 350; -360 becomes 360 and
// then 0.
float WrapAngle(float angle, float period) {
    if (angle < 0) angle += (1 - std::trunc(angle / period)) * period;
    return std::fmod(angle, period);
}

std::int32_t DirectionIndex(float yaw) {
    const float d = WrapAngle(yaw * 57.2957763671875f, 360);
    // Adding half a sector centres each index on its direction: 45 degrees gives 67.5 / 45, so 1.
    // At 350 degrees the quotient truncates to 8, which the modulo brings back to 0.
    return std::int32_t(std::trunc((d + 22.5f) / 45)) % 8;
}

// At d = 50 a previous 46 stays 46 and a previous 44 stays 44. The trip through radians may bring
// 46 back as 45, which the bounds still keep on the same side. Angles in the gaps, such as 22 or
// 67, pass through unsnapped, and the sectors around 90 and 270 need no memory.
float SnapViewAngle(std::int32_t d, std::int32_t p, float r_degrees) {
    if (d < 21 || d > 339) return 0 <= p && p <= 179 ? 1 : 359;
    if (d >= 25 && d <= 65) return 45 <= p && p <= 224 ? 46 : 44;
    if (d >= 70 && d <= 110) return 91;
    if (d >= 115 && d <= 155) return 135 <= p && p <= 314 ? 136 : 134;
    if (d >= 160 && d <= 200) return p < 180 ? 179 : 181;
    if (d >= 205 && d <= 245) return 45 <= p && p <= 224 ? 224 : 226;
    if (d >= 250 && d <= 290) return 269;
    if (d >= 295 && d <= 335) return 135 <= p && p <= 314 ? 314 : 316;
    return r_degrees;
}

sprite_direction_t SpriteDirection(std::int32_t mode, float e) {
    const bool front_half = e < 180;
    // Gives 0 to 6 for the sectors centred on 45 to 315 degrees: e = 90 gives 112.5 / -45,
    // truncated to -2, whose complement is 1. The sector around 0 comes out as -1 or 7, which
    // callers treat as index 4.
    auto eighth = [e] { return ~std::int32_t(std::trunc((e + 22.5f) / -45)); };
    switch (mode) {
        case 1: return {1, false};
        case 2: return {1, front_half};
        // Two drawings cover four quarters: 91 gives index 1 mirrored, 269 index 1 plain, 1 index
        // 3 mirrored and 359 index 3 plain.
        case 4: {
            const std::int32_t q = std::int32_t(std::trunc(e / 90));
            return {q == 1 || q == 2 ? 1 : 3, front_half};
        }
        // Five drawings cover eight directions: 46 gives index 3 mirrored and 314 index 3 plain,
        // while the views around 0 and 180 are not mirrored.
        case 8: {
            static const std::int32_t index[7] = {3, 2, 1, 0, 1, 2, 3};
            const std::int32_t k = eighth();
            if (k < 0 || k > 6) return {4, false};
            return {index[k], (k <= 2 || k == 6) && front_half};
        }
        // Each of the eight directions has its own drawing, so nothing is mirrored.
        case -8: {
            static const std::int32_t index[7] = {5, 6, 7, 0, 1, 2, 3};
            const std::int32_t k = eighth();
            return {k < 0 || k > 6 ? 4 : index[k], false};
        }
        case -4: {
            const std::int32_t q = std::int32_t(std::trunc(e / 90));
            return {q == 1 ? 7 : q == 2 ? 1 : q == 3 ? 3 : 5, false};
        }
        case -2: return {std::int32_t(std::trunc(e / 180)) == 1 ? 7 : 1, false};
        default: return {0, false};
    }
}

CObject::CObject(const ObjectInit& record) : init(record) {}

bool CObject::Load(const std::u16string&) {
    DebugPrintf("%s Loading.", ClassName());
    return true;
}

void CObject::GetSize(float& x, float& y) const {
    x = init.size * init.width_factor;
    y = init.size * init.height_factor + init.height_offset;
}

void CObject::SetDirection(std::int32_t index) {
    // The second modulo handles negative indices: -1 becomes 7, a yaw of 315 degrees, which
    // DirectionIndex reads back as 7.
    const std::int32_t i = ((index % 8) + 8) % 8;
    SetYaw(float(i) * 0.7853982f);
}

void CObject::SetMotion(const std::string&, bool, double) {}
double CObject::GetMotionLength(const char*) const { return 0; }
bool CObject::HasMotion(const std::string&) const { return false; }
void CObject::Update(double) {}
void CObject::DrawPass(std::int32_t, std::int32_t) {}

bool CSpriteObj::Load(const std::u16string& name) {
    Release();
    // A missing or unreadable sprite leaves none.
    sprite = graphics::CreateSprite(name.c_str(), 1);
    if (!sprite) return false;
    sprite->units_per_pixel = 40;
    return true;
}

// The negative start makes Update advance by nothing and use its magnitude as the start time of a
// new animation. Setting the motion whose animation is already playing does not restart it.
void CSpriteObj::SetMotion(const std::string& name, bool loop, double start) {
    motion = name;
    play_flags = 9 + (loop ? 16u : 0u);
    Update(-start);
}

// An unknown name gives 0, as does an object without a sprite.
double CSpriteObj::GetMotionLength(const char* name) const {
    if (!sprite) return 0;
    const graphics::SpriteAnimation* animation =
        sprite->GetAnimationByName(name ? std::string(name) : sprite->animation_name);
    return animation ? animation->duration_ms * 0.001 : 0;
}

bool CSpriteObj::HasMotion(const std::string& name) const {
    return sprite && sprite->GetAnimationByName(name) != nullptr;
}

// On refusal out keeps its old content, and Update leaves the animation played before running.
bool CSpriteObj::AnimationName(const std::string& pattern, std::int32_t index, std::string& out) {
    char buffer[animation_name_capacity];
    const platform::format_result_t r = platform::format_to(buffer, sizeof buffer, pattern, index);
    if (!r.ok()) {
        DebugPrintf("scene: refused the motion name \"%s\": %s", pattern, platform::format_status_name(r.status));
        return false;
    }
    out.assign(buffer, r.length);
    return true;
}

void CSpriteObj::Update(double dt) {
    if (!(flags & flag_updated) || !sprite) return;
    // A negative dt only carries SetMotion's start time and never runs the sprite backwards.
    const double step = time_scale * (dt > 0 ? dt : 0);
    const double magnitude = std::fabs(dt);
    const float a = WrapAngle(rotation.y, two_pi);
    const float c = WrapAngle(SceneCameraYaw(), two_pi);
    const float r = WrapAngle(a - c, two_pi);
    std::string animation;
    std::size_t suffix = 0;
    bool have_name = true;
    // A motion whose last but one character is '%', such as "WALK_%d", is a pattern needing a
    // direction index. Any other name is played as it stands and only mirrored, when the view
    // angle is below 180 degrees.
    if (motion.size() < 2 || motion[motion.size() - 2] != '%') {
        last_view_angle = r;
        mirrored = WrapAngle(r * degrees_per_radian, 360) < 180;
        animation = motion;
    } else {
        const std::int32_t d = std::int32_t(std::trunc(r * degrees_per_radian));
        const std::int32_t p = std::int32_t(std::trunc(last_view_angle * degrees_per_radian));
        const float snapped = SnapViewAngle(d, p, r * degrees_per_radian);
        last_view_angle = snapped / degrees_per_radian;
        const sprite_direction_t direction = SpriteDirection(init.direction_mode, WrapAngle(snapped, 360));
        mirrored = direction.mirror;
        have_name = AnimationName(motion, direction.index, animation);
        suffix = 2;
    }
    SetYaw(rotation.y);
    if (have_name && !motion.empty() && animation != played) {
        // "WALK_3" less its last two characters leaves "WALK". If "WALK_2" was playing, the stems
        // match and the new side takes over at the same time, so turning does not restart the
        // walk.
        const std::size_t stem = animation.size() > suffix ? animation.size() - suffix : 0;
        const bool same_stem = !played.empty() && played.compare(0, stem, animation, 0, stem) == 0;
        const double start = same_stem ? sprite->total_time : magnitude;
        // The name is recorded only on success, so a failed Play is tried again at the next
        // update.
        if (sprite->Play(animation.c_str(), play_flags, start)) played = animation;
    }
    sprite->advance_hook = {sprite_time_hook, nullptr};
    sprite->end_hook = {sprite_time_hook, nullptr};
    if (mirrored) sprite->flags |= graphics::sprite_flag::mirror_x;
    else sprite->flags &= ~graphics::sprite_flag::mirror_x;
    (void)sprite->Advance(step);
    sprite->position = {position.x + offset.x, position.y + offset.y + init.height_offset, position.z + offset.z};
    // The size multiplies x and y only.
    sprite->scale = {scale.x * init.size, scale.y * init.size, scale.z};
    // Packed with alpha in the top byte, where DrawPass looks to tell opaque sprites from
    // translucent ones.
    sprite->colour = std::uint32_t(ColorByte(color.w)) << 24 | std::uint32_t(ColorByte(color.x)) << 16 |
                     std::uint32_t(ColorByte(color.y)) << 8 | ColorByte(color.z);
    sprite->rotation = rotation.z;
}

void CSpriteObj::DrawPass(std::int32_t pass, std::int32_t group) {
    if (!(flags & flag_drawn) || !sprite || group != draw_group) return;
    if ((sprite->colour >> 24) == 255) {
        sprite->Draw3D(std::uint32_t(pass));
        return;
    }
    // Translucent sprites wait for the pass without depth writes.
    if (pass == 0) return;
    // Makes up for the skipped pass 0 by drawing both parts here, in their usual order.
    if (pass == 1) {
        sprite->Draw3D(0);
        sprite->Draw3D(1);
        return;
    }
    sprite->Draw3D(std::uint32_t(pass));
}

// Only entry 0 is the followed id; further parameters are kept.
void CCameraObj::SetFollowId(std::int32_t follow) {
    if (parameters.empty()) parameters.push_back(follow);
    else parameters[0] = follow;
}

// Built on first use. The list shares ownership, so an object lives at least until its entry is
// removed.
std::vector<std::shared_ptr<CObject>>& SceneObjects() {
    static std::vector<std::shared_ptr<CObject>> objects;
    return objects;
}

// Kinds other than the sprite give null. An object joins the list only after loading, so a failed
// one is never updated or drawn. Its id stays 0 until the caller sets it.
std::shared_ptr<CObject> CreateTestObject(std::int32_t kind, const std::u16string& name) {
    ObjectInit init;
    init.kind = kind;
    std::shared_ptr<CObject> object;
    if (kind == object_kind_sprite) object = std::make_shared<CSpriteObj>(init);
    if (!object || !object->Load(name)) return nullptr;
    SceneObjects().push_back(object);
    return object;
}

std::shared_ptr<CCameraObj> CreateCameraObject() {
    ObjectInit init;
    init.kind = object_kind_camera;
    auto camera = std::make_shared<CCameraObj>(init);
    SceneObjects().push_back(camera);
    return camera;
}

// The first match in creation order wins; searching for 0 finds the first object whose id was not
// set.
std::shared_ptr<CObject> FindObjectById(std::int32_t id) {
    for (const std::shared_ptr<CObject>& object : SceneObjects())
        if (object && object->id == id) return object;
    return nullptr;
}

// Reads the definition the field draws with, so sprites turn towards the same camera as the map.
float SceneCameraYaw() { return DefaultFieldDefinition.camera.yaw; }

}  // namespace trevane
