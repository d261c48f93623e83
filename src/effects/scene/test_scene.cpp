/*
 * Hosts a field, a character and a camera marker in one process held by CurrentEffTest.
 * CreateEffTest releases the old process, makes a new one and calls Load, which keeps only weak
 * pointers to the scene's objects; Update then steps whatever SceneObjects holds, and Draw renders
 * the field. The service class forwards its calls to these functions, and its begin works on a
 * process that create has already made. The CGameProc specializations add a pass over the
 * processes beneath before the test's own drawing.
 */
#include "effects/scene/test_scene.h"

#include "app/d3d_application.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "graphics/field_extend.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/gpu.h"
#include "platform/path.h"
#include "platform/window.h"

namespace trevane {

namespace {

constexpr std::int32_t test_scene_mesh_file_id = 20;
constexpr std::int32_t sprite_file_id = 5;
constexpr const char* process_name = "EffTest";

null_effect_test_capture_t null_capture;

// A script's name is a name inside the game's data.
bool usable_name(const std::u16string& name) { return !name.empty() && platform::path::is_contained(name); }

void release_process(EffTestProcess* process) {
    if (process && --process->reference_count <= 0) delete process;
}

class effect_test_service_impl_t final : public effect_test_service_t {
public:
    bool create(std::u16string_view map, std::u16string_view character) override {
        return CreateEffTest(std::u16string(map), std::u16string(character));
    }
    bool add_object(std::u16string_view name, const float (&v)[9]) override {
        return AddEffTestObject(std::u16string(name), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    }
    // Bringing the process to the top is what turns on user control: CEffTest::Update calls
    // ControlCharacter only while the top of the stack carries its name. Returns false when no
    // test has been created.
    bool begin() override {
        EffTestProcess* process = CurrentEffTest;
        if (!process || !process->Lives()) return false;
        process->game->OnBegin();
        process->updates = process->draws = true;
        CProcess::BringToTop(process);
        return true;
    }
    void set_enable(bool enable) override {
        if (!CurrentEffTest) return;
        CurrentEffTest->updates = CurrentEffTest->draws = enable;
    }
    // Update(0) leaves the clock where it is but still refreshes the default camera from the
    // character's position, so the frame drawn next matches the current scene.
    void capture() override {
        if (!CurrentEffTest) return;
        CurrentEffTest->Update(0);
        CurrentEffTest->Draw();
        EffectTestCapture->capture_layer(u"EffTest");
    }
    void release() override { ReleaseEffTest(); }
};

}  // namespace

// null_capture is defined earlier in this file, so it is constructed before the slot that refers
// to it.
orvik::service::slot_t<effect_test_capture_t> EffectTestCapture("effect test capture", null_capture);
EffTestProcess* CurrentEffTest = nullptr;

std::int32_t CGameMain::WndProc(void*, std::uint32_t, std::uintptr_t, std::intptr_t) { return 1; }

// These sizes last only until Load finds a walk mesh and replaces the whole walker.
CEffTest::CEffTest() : CGameMain(process_name) {
    walker.radius = 2.0f;
    walker.height = 4.0f;
}

// SceneObjects is shared, not owned by this instance. An old test must therefore be gone before a
// new one loads; otherwise this destructor would empty the new scene's list.
CEffTest::~CEffTest() {
    SceneObjects().clear();
    ClearEffects();
    if (walk_mesh) (void)graphics::Collision_Release(walk_mesh);
    walk_mesh = nullptr;
}

// A missing walk mesh or sprite does not fail the load: the character then stands at the origin or
// becomes a model. Only a missing field or character gives false, checked at the end.
bool CEffTest::Load(const std::u16string& map, const std::u16string& character_name) {
    auto field_object = std::make_shared<CEffFieldObj>(ObjectInit{object_kind_field});
    const std::u16string map_path = CreateFileName(DataFileNames, test_scene_mesh_file_id, map);
    (void)LoadFieldEnvironment(map_path);
    if (!map_path.empty() && field_object->Load(map_path)) SceneObjects().push_back(field_object);
    field_object->id = -1;

    const std::u16string way_path = CreateFileName(DataFileNames, test_scene_mesh_file_id, map + u"wayB");
    if (!way_path.empty() && FileExists(way_path.c_str()) &&
        !platform::hr::failed(graphics::Collision_Load(&walk_mesh, way_path.c_str())) && walk_mesh) {
        // The body must be placed before the character is made, because the character's starting
        // position is read from walker.position.
        walker = graphics::CollisionBody({0, 0, 0}, 0.1f, 4.0f);
        (void)walk_mesh->PlaceBody(walker, {0, 0, 0});
    } else {
        // Also drops a pointer that a failed load may have written, so that the destructor does
        // not release it.
        walk_mesh = nullptr;
    }
    field = field_object;
    field_object.reset();  // SceneObjects holds it, when it loaded

    const std::u16string sprite_path = CreateFileName(DataFileNames, sprite_file_id, character_name);
    const bool is_sprite = !sprite_path.empty() && FileExists(sprite_path.c_str());
    std::shared_ptr<CObject> actor =
        CreateTestObject(is_sprite ? object_kind_sprite : object_kind_model, character_name);
    character = actor;
    if (actor) {
        // The id links three places: the marker follows -10, and Update looks the followed object
        // up by that id.
        actor->id = -10;
        ObjectInit record = actor->GetInit();
        record.direction_mode = is_sprite ? 4 : 0;
        record.width_factor = is_sprite ? 2.0f : 1.0f;
        record.height_factor = 8.0f;
        actor->SetInit(record);
        actor->SetPosition(walk_mesh ? platform::math::vector3_t{walker.position.x, walker.position.y,
                                                                 walker.position.z}
                                     : platform::math::vector3_t{0, 0, 0});
        actor->SetScale({1, 1, 1});
        actor->SetDirection(is_sprite ? 4 : 2);
        actor->SetMotion(is_sprite ? "STAND_%d" : "STAND", true, 0);
    }
    actor.reset();

    std::shared_ptr<CCameraObj> marker = CreateCameraObject();
    marker->id = -20;
    marker->SetFollowId(-10);
    camera = marker;
    marker.reset();

    // Thirty steps of 1/30 bring the clock to 1 second. With Ctrl held, each step becomes 4/30 and
    // is cut to 1/12, which makes 2.5 seconds.
    for (int i = 0; i < 30; ++i) Update(1.0 / 30);

    // The locks serve as the load check. A field that did not load was never put in SceneObjects,
    // so the reset above dropped its last owner and the lock gives null.
    const std::shared_ptr<CObject> live_character = character.lock();
    const std::shared_ptr<CFieldObj> live_field = field.lock();
    if (live_character && live_field) return true;
    DebugPrintf("error: is not 3d-data. %p %p", static_cast<const void*>(live_character.get()),
                static_cast<const void*>(live_field.get()));
    return false;
}

void CEffTest::Update(double dt) {
    // Sampled before anything runs, since the control step or an object's update may change the
    // stack; the second sample below is compared with it.
    const bool was_top = !ProcessStack().empty() && ProcessStack().back() && ProcessStack().back()->IsNamed(name.c_str());
    const std::shared_ptr<CObject> actor = character.lock();
    const CDIApplication& in = DIApplication;
    const bool fast = (in.keys[platform::input::vk::lcontrol] | in.keys[platform::input::vk::rcontrol] |
                       in.pad.joy.buttons[2]) & 0x80;
    if (fast) dt *= ctrl_speed_up;
    // The cap comes after the speed-up, so it limits both. A frame of 1/60 with Ctrl gives 4/60,
    // about 0.067, and passes; one of 1/30 gives 0.133 and is cut to 0.083.
    const double step = std::min(dt, max_step);
    clock += step;
    if (was_top) ControlCharacter(step);
    // A copy: an update may change the list.
    const std::vector<std::shared_ptr<CObject>> objects = SceneObjects();
    for (const std::shared_ptr<CObject>& object : objects) {
        if (!object || object->GetInit().kind == object_kind_camera) continue;
        object->Update(object == actor ? step * character_time_scale : step);
    }
    const std::shared_ptr<CCameraObj> marker = camera.lock();
    // Without a marker the character itself counts as followed. If the marker follows another
    // object, the default camera is left alone.
    const std::shared_ptr<CObject> followed = marker ? FindObjectById(marker->GetFollowId()) : actor;
    if (followed && followed == actor) {
        const platform::math::vector3_t& p = actor->GetPosition();
        DefaultFieldDefinition.camera.x = p.x;
        DefaultFieldDefinition.camera.y = p.y + 2.6666667f;
        DefaultFieldDefinition.camera.z = p.z;
    }
    motion_lock = std::max(0.0, motion_lock - step);
    const bool is_top =
        !ProcessStack().empty() && ProcessStack().back() && ProcessStack().back()->IsNamed(name.c_str());
    // Runs only in the update in which the top place is lost: the unfinished press goes back to
    // its idle value of -1, so it cannot carry over to the next time on top.
    if (was_top && !is_top) {
        press_x = press_y = -1;
        wait_for_release = true;
    }
}

void CEffTest::Draw() {
    (void)shell::D3D_SetRenderTarget(nullptr);
    if (platform::gpu::device_t* device = orvik::graphic::Device())
        (void)device->clear(0, nullptr, platform::gpu::clear::target | platform::gpu::clear::zbuffer |
                                            platform::gpu::clear::stencil,
                            0xFF000000u, 1.0f, 0);
    if (const std::shared_ptr<CFieldObj> f = field.lock()) {
        const rect32_t viewport{GameViewportRect.left, GameViewportRect.top, GameViewportRect.right,
                                GameViewportRect.bottom};
        f->Draw(&viewport);
    }
}

std::int32_t CEffTest::WndProc(void*, std::uint32_t message, std::uintptr_t, std::intptr_t) {
    if (message == platform::window::wm::mousemove && CProcess::IsTopNamed(name.c_str()) &&
        RequestedCursorMode() == 0)
        SetCursorMode(1);
    return 1;
}

// For a stack of X, Script, Y from the bottom, X becomes a, Script is noted in s, and Y ends the
// walk with {Y, X}. The walk passes over self without stopping, so entries above it count too.
std::vector<CProcess*> ProcessesDrawnBeneath(const CProcess* self) {
    CProcess* a = nullptr;
    CProcess* s = nullptr;
    for (CProcess* entry : ProcessStack()) {
        if (!entry || !entry->draws || entry == self || entry->IsNamed("SystemMenu")) continue;
        if (a) return {entry, a};
        if (entry->IsNamed("Script")) {
            if (!s) s = entry;
            continue;
        }
        a = entry;
    }
    if (a) return {a};
    if (s) return {s};
    return {};
}

template <>
std::int32_t CGameProc<CEffTest>::Draw() {
    if (!ProcessStack().empty() && ProcessStack().back() && Lives() && ProcessStack().back()->IsNamed(game->name.c_str())) {
        for (CProcess* beneath : ProcessesDrawnBeneath(this)) {
            const bool was = draws;
            // With draws off, ProcessesDrawnBeneath skips this process, so a process beneath that
            // makes the same walk cannot draw it again and recurse. The old value is put back, not
            // simply true.
            draws = false;
            beneath->Draw();
            draws = was;
        }
    }
    if (Lives()) {
        game->Prepare();
        game->Draw();
    }
    return 1;
}

template <>
std::int32_t CGameProc<CEffTest>::WndProc(window_t window, std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    if (!Lives()) return 1;
    // The low word of wparam is 0 on deactivation; the high word holds the minimized state and is
    // masked out.
    if (message == platform::window::wm::activate && (wparam & 0xFFFF) != 0) game->OnActivate();
    game->Prepare();
    return game->WndProc(window, message, wparam, lparam);
}

// The global is cleared before the reference is dropped, so code run by the destructor finds no
// current test. With none present this does nothing.
void ReleaseEffTest() {
    EffTestProcess* process = CurrentEffTest;
    CurrentEffTest = nullptr;
    release_process(process);
}

bool CreateEffTest(const std::u16string& map, const std::u16string& character_name) {
    // Checked before the release, so a refused name leaves the running test untouched.
    if (!usable_name(map) || !usable_name(character_name)) {
        DebugPrintf("EFFTEST_Create: refused the map or character name");
        return false;
    }
    ReleaseEffTest();
    auto* process = new EffTestProcess(process_name, &CurrentEffTest);
    const ProcessStackType::iterator script = CProcess::Find("Script");
    if (script != ProcessStack().begin()) CProcess::BringToTop(*(script - 1));
    // Set before Load, whose warm-up already runs the scene, so code reached from there finds the
    // new process.
    CurrentEffTest = process;
    if (process->Lives()) return process->game->Load(map, character_name);
    ReleaseEffTest();
    return false;
}

bool AddEffTestObject(const std::u16string& name, float x, float y, float z, float sx, float sy, float sz,
                      float pitch, float yaw, float roll) {
    if (!CurrentEffTest || !CurrentEffTest->Lives()) return false;
    const std::shared_ptr<CFieldObj> f = CurrentEffTest->game->field.lock();
    if (!f) return false;
    if (!usable_name(name)) {
        DebugPrintf("_EFFTEST_AddObject: refused the mesh name");
        return false;
    }
    const std::u16string path = CreateFileName(DataFileNames, test_scene_mesh_file_id, name);
    if (path.empty()) return false;
    namespace math = platform::math;
    // Scale, then rotation, then translation: with scale 2 and x 10, a vertex at x 1 lands at 12;
    // translating first would put it at 22. The rotation call takes yaw before pitch, unlike this
    // function's parameters.
    const math::matrix_t world = math::scaling(sx, sy, sz) * math::rotation_yaw_pitch_roll(yaw, pitch, roll) *
                                 math::translation(x, y, z);
    return !f->AddMesh(path, world).expired();
}

void InstallEffectTest() { EffectTestService.install(std::make_shared<effect_test_service_impl_t>()); }

}  // namespace trevane
