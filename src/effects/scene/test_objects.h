// The effect test scene's objects: the field, the character the user steers
// and the camera marker, sharing one base with a placement (position,
// offset, scale, pivot, rotation), a colour, a time scale and a motion
// interface. They live in one process-wide list, SceneObjects, in the order
// they were made; the scene updates them from it and its field draws them
// in its passes. A sprite character picks the animation drawn for the side
// from which the camera sees it, snapping the view angle with a memory of
// the side chosen before so that it does not flicker at a border. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/sprite.h"
#include "platform/math.h"

namespace trevane {

inline constexpr std::int32_t object_kind_sprite = 2;
inline constexpr std::int32_t object_kind_model = 3;
inline constexpr std::int32_t object_kind_field = 5;
inline constexpr std::int32_t object_kind_camera = 6;

// What a creator fills in one go.
struct ObjectInit {
    std::int32_t kind = 0;
    std::int32_t direction_mode = 0;  // how a sprite's view angle picks its direction index
    float size = 1.0f;                // multiplies a sprite's x and y scale, a model's whole scale
    float width_factor = 0;
    float height_offset = 0;  // raises what is drawn above the position
    float height_factor = 0;
};

// angle mod period for a negative angle first moved up by whole periods.
float WrapAngle(float angle, float period);
// 0 to 7: the eighth of the turn the yaw (radians) points into, 0 centred
// on yaw 0.
std::int32_t DirectionIndex(float yaw);

// The view angle snapped (degrees in, degrees out) from the angle d and the
// snapped angle p chosen before: near each of the eight directions the
// angle lands on a value just to one side of the border, kept on the side p
// lay on, so a sprite standing near a border does not flip.
float SnapViewAngle(std::int32_t d, std::int32_t p, float r_degrees);
// The sprite direction index and mirror flag of a direction mode for the
// snapped angle e (degrees, 0 to 360).
struct sprite_direction_t {
    std::int32_t index = 0;
    bool mirror = false;
};
sprite_direction_t SpriteDirection(std::int32_t mode, float e);

class CObject {
public:
    static constexpr std::uint8_t flag_updated = 1, flag_drawn = 2;

    explicit CObject(const ObjectInit& init);
    virtual ~CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    virtual void Release() {}
    // Logs "<class> Loading." and succeeds.
    virtual bool Load(const std::u16string& name);
    // (size x width factor, size x height factor + height offset).
    virtual void GetSize(float& x, float& y) const;
    void SetPosition(float x, float y, float z) { position = {x, y, z}; }
    void SetPosition(const platform::math::vector3_t& v) { position = v; }
    void SetOffset(const platform::math::vector3_t& v) { offset = v; }
    void SetScale(const platform::math::vector3_t& v) { scale = v; }
    void SetPivot(const platform::math::vector3_t& v) { pivot = v; }
    // The three-float form takes yaw, pitch, roll; the vector (pitch, yaw,
    // roll).
    void SetRotation(float yaw, float pitch, float roll) { rotation = {pitch, yaw, roll}; }
    void SetRotation(const platform::math::vector3_t& v) { rotation = v; }
    void SetColor(float r, float g, float b, float a) { color = {r, g, b, a}; }
    const platform::math::vector3_t& GetPosition() const { return position; }
    const platform::math::vector3_t& GetRotation() const { return rotation; }
    void SetYaw(float yaw) { rotation.y = yaw; }
    float GetYaw() const { return rotation.y; }
    // yaw = (index mod 8) x 45 degrees.
    void SetDirection(std::int32_t index);
    std::int32_t GetDirection() const { return DirectionIndex(rotation.y); }
    virtual void ClearMotion() {}
    virtual void SetMotion(const std::string& name, bool loop, double start);
    // Seconds; 0 in the base. Null: the current motion.
    virtual double GetMotionLength(const char* name) const;
    virtual bool HasMotion(const std::string& name) const;
    void SetTimeScale(double scale) { time_scale = scale; }
    double GetTimeScale() const { return time_scale; }
    virtual void Update(double step);
    virtual void DrawPass(std::int32_t pass, std::int32_t group);
    void SetInit(const ObjectInit& record) { init = record; }
    const ObjectInit& GetInit() const { return init; }
    virtual const char* ClassName() const { return "CObject"; }

    ObjectInit init;
    std::int32_t id = 0;
    std::vector<std::int32_t> parameters;  // entry 0: the camera's followed id
    std::uint8_t flags = flag_updated | flag_drawn;
    platform::math::vector3_t position{0, 0, 0}, offset{0, 0, 0}, scale{1, 1, 1}, pivot{0, 0, 0};
    platform::math::vector3_t rotation{0, 0, 0};  // pitch, yaw, roll
    platform::math::vector4_t color{1, 1, 1, 1};
    double time_scale = 1.0;
};

// A sprite-animation file shown standing in the field.
class CSpriteObj final : public CObject {
public:
    // Motion names formatted with their direction index hold at most this
    // many characters; a longer one is refused and logged.
    static constexpr std::size_t animation_name_capacity = 32;

    using CObject::CObject;
    ~CSpriteObj() override { Release(); }
    void Release() override { sprite.reset(); }
    bool Load(const std::u16string& name) override;
    void ClearMotion() override { motion.clear(); }
    void SetMotion(const std::string& name, bool loop, double start) override;
    double GetMotionLength(const char* name) const override;
    bool HasMotion(const std::string& name) const override;
    void Update(double step) override;
    void DrawPass(std::int32_t pass, std::int32_t group) override;
    const char* ClassName() const override { return "CSpriteObj"; }

    // The motion pattern formatted with the index into out; false, logged,
    // when it does not fit the capacity or is no pattern of one integer.
    static bool AnimationName(const std::string& pattern, std::int32_t index, std::string& out);

    std::shared_ptr<graphics::ISprite> sprite;
    std::uint32_t play_flags = 9;  // playing and auto-draw; 16 loops
    std::int32_t draw_group = 1;
    float last_view_angle = 0;  // radians
    std::string played;         // the animation name played last
    std::string motion;         // the current motion name
    bool mirrored = false;
};

// The camera marker: names the object the camera follows.
class CCameraObj final : public CObject {
public:
    using CObject::CObject;
    void SetFollowId(std::int32_t follow);
    std::int32_t GetFollowId() const { return parameters.empty() ? 0 : parameters[0]; }
    const char* ClassName() const override { return "CCameraObj"; }
};

// Creation order: field, character, camera.
std::vector<std::shared_ptr<CObject>>& SceneObjects();
// Kind 2 a sprite object (3: a model object is made by the field's unit);
// loaded by name and appended on success, else empty.
std::shared_ptr<CObject> CreateTestObject(std::int32_t kind, const std::u16string& name);
std::shared_ptr<CCameraObj> CreateCameraObject();
std::shared_ptr<CObject> FindObjectById(std::int32_t id);

// The camera yaw the sprite objects read (the current field environment's).
float SceneCameraYaw();

}  // namespace trevane
