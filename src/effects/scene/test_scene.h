// The effect test scene: a top-level process "EffTest" that a script makes
// from a field map and a character, fills with meshes and then hands to the
// user, who walks the character over the field, orbits the camera and plays
// its motions while the effect table runs with the scene. A click without a
// drag (or Escape) gives control back to the script with "Result" 1. At most
// one test process lives, held by CurrentEffTest. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "effects/scene/test_field.h"
#include "effects/scene/test_objects.h"
#include "graphics/collision_mesh.h"
#include "olib/process.h"
#include "olib/service.h"
#include "platform/math.h"

namespace trevane {

// The base of a game object a process hosts.
class CGameMain {
public:
    explicit CGameMain(std::string object_name) : name(std::move(object_name)) {}
    virtual ~CGameMain() = default;
    virtual void OnBegin() {}
    virtual void Update(double step) = 0;
    virtual void Draw() = 0;
    // 1: not handled.
    virtual std::int32_t WndProc(void* window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
    virtual void Prepare() {}
    virtual void OnActivate() {}
    virtual void Hook() {}

    std::string name;
};

class CEffTest final : public CGameMain {
public:
    static constexpr double ctrl_speed_up = 4.0;
    static constexpr double max_step = 1.0 / 12;
    static constexpr float walk_speed = 24.0f;  // world units a second

    CEffTest();
    // Empties SceneObjects, clears every effect, frees the walk mesh.
    ~CEffTest() override;

    // Field, walk mesh, character and camera, then a second of warm-up.
    bool Load(const std::u16string& map, const std::u16string& character);
    void Update(double dt) override;
    void Draw() override;
    std::int32_t WndProc(void* window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;

    // The user's control step (test_controls.cpp).
    void ControlCharacter(double dt);
    bool MouseOrbit(double dt);
    bool KeyboardCamera(double dt, bool turn_keys, bool zoom_keys);
    // Sets the character's standing motion.
    void StandCharacter();

    std::int32_t press_x = -1, press_y = -1;
    bool right_latch = false;
    bool input_idle = false;
    bool wait_for_release = false;
    double clock = 0;
    double motion_lock = 0;
    graphics::CollisionMesh* walk_mesh = nullptr;  // one reference
    graphics::CollisionBody walker;
    bool walker_stale = false;
    std::weak_ptr<CFieldObj> field;
    std::weak_ptr<CObject> character;
    double character_time_scale = 1.0;
    std::weak_ptr<CCameraObj> camera;
    // The mouse orbit's drag and its pending zoom.
    bool dragging = false;
    std::int32_t drag_x = 0, drag_y = 0;
    float pending_zoom = 0;
};

// A process hosting one game object, named after it.
template <class game_t>
class CGameProc final : public CProcess {
public:
    CGameProc(const char* process_name, CGameProc** slot_pointer)
        : CProcess(process_name), game(std::make_shared<game_t>()), slot(slot_pointer) {}
    ~CGameProc() override {
        if (slot && *slot == this) *slot = nullptr;
        game.reset();
    }
    bool Lives() const { return game && game.use_count() != 0; }
    std::int32_t Update(double seconds) override {
        if (Lives()) {
            game->Prepare();
            game->Update(seconds);
        }
        return 1;
    }
    std::int32_t Draw() override;
    std::int32_t WndProc(window_t window, std::uint32_t message, wparam_t wparam, lparam_t lparam) override;
    void Notify() override {
        if (Lives()) game->Hook();
    }

    std::shared_ptr<game_t> game;
    CGameProc** slot;
};

// The test's draw walks the stack beneath it first; its window message
// runs OnActivate on an activation.
template <>
std::int32_t CGameProc<CEffTest>::Draw();
template <>
std::int32_t CGameProc<CEffTest>::WndProc(window_t window, std::uint32_t message, wparam_t wparam, lparam_t lparam);
using EffTestProcess = CGameProc<CEffTest>;
extern EffTestProcess* CurrentEffTest;

// Which processes beneath a drawing process it draws first, walking the
// stack from the bottom: skips null entries, entries that do not draw, the
// process itself and "SystemMenu"; A is the first other entry not named
// "Script", S the first "Script". An entry above A: it, then A; only A: A;
// no A: S; none: nothing. At most two, in drawing order.
std::vector<CProcess*> ProcessesDrawnBeneath(const CProcess* self);

// Drops CurrentEffTest's reference; the process leaves the stack.
void ReleaseEffTest();
// Replaces the test process by one loaded from the map and character (the
// scripts' names, inside the game's data); the script stays on top. False
// for an empty or refused name before anything is made, and when the load
// fails (the process then stays in CurrentEffTest).
bool CreateEffTest(const std::u16string& map, const std::u16string& character);
// A mesh placed in the field: position, scale, then pitch, yaw and roll.
bool AddEffTestObject(const std::u16string& name, float x, float y, float z, float sx, float sy, float sz,
                      float pitch, float yaw, float roll);

// Where "EFFTEST_Capture" keeps its picture: the scenario's layer of the
// name. The scenario runtime lives above the effect engine and installs the
// real one; the null one keeps nothing.
class effect_test_capture_t {
public:
    virtual ~effect_test_capture_t() = default;
    virtual void capture_layer(const std::u16string& name) = 0;
};
class null_effect_test_capture_t : public effect_test_capture_t {
public:
    void capture_layer(const std::u16string&) override {
        orvik::service::report_null("effect test capture", "capture_layer");
    }
};
extern orvik::service::slot_t<effect_test_capture_t> EffectTestCapture;

// Puts the effect test service in the engine core's slot.
void InstallEffectTest();

}  // namespace trevane
