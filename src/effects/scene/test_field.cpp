/*
 * Loads the effect test's map meshes and their environment, then updates and draws them with
 * effects and scene objects mixed in. LoadMap, Update and Draw share the global
 * DefaultFieldDefinition, so LoadFieldEnvironment has to run before Load if the map is to be
 * loaded with its values. Draw prepares viewport, projection, lights and fog, installs a pass hook
 * and renders through the first map. The renderer calls back through that hook into OnRenderPass,
 * which draws effect layers and objects at chosen passes.
 */
#include "effects/scene/test_field.h"

#include "app/d3d_application.h"
#include "effects/engine/render_states.h"
#include "effects/engine/screen_context.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "graphics/field_extend.h"
#include "graphics/field_map.h"
#include "graphics/sprite.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

namespace trevane {

namespace {

namespace gpu = platform::gpu;
constexpr std::int32_t mesh_file_id = 20;

// Only a leading forward slash makes a path absolute; an empty path or one starting with a drive
// letter or a backslash goes through the mesh table.
bool is_relative(const std::u16string& path) { return path.empty() || path[0] != u'/'; }

// A relative mesh name through the data's mesh table; an absolute path as
// it is.
std::u16string mesh_path(const std::u16string& path) {
    return is_relative(path) ? std::u16string(CreateFileName(DataFileNames, mesh_file_id, path)) : path;
}

// The context must be the CFieldObj pointer that Draw stores in FieldPassHook, since the cast from
// void is unchecked.
bool field_pass_thunk(void* context, std::int32_t pass, std::uint32_t flags) {
    return static_cast<CFieldObj*>(context)->OnRenderPass(pass, flags, 0);
}

void set_state(std::uint32_t state, std::uint32_t value) {
    if (gpu::device_t* d = orvik::graphic::Device()) (void)d->set_render_state(state, value);
}

std::uint32_t get_state(std::uint32_t state) {
    std::uint32_t value = 0;
    if (gpu::device_t* d = orvik::graphic::Device()) (void)d->get_render_state(state, value);
    return value;
}

// Group 1 is the draw_group a sprite starts with; sprites given another group are skipped. The
// loop walks the live list, so a DrawPass must not add or remove objects. A listed field only
// reaches the empty base DrawPass and does not recurse.
void draw_objects_pass(std::int32_t pass) {
    for (const std::shared_ptr<CObject>& object : SceneObjects())
        if (object) object->DrawPass(pass, 1);
}

// The 2D state the rest of the frame expects.
void leave_in_2d_state() {
    set_state(gpu::rs::alphatestenable, 0);
    set_state(gpu::rs::alphablendenable, 1);
    set_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    set_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    set_state(gpu::rs::fogenable, 0);
    set_state(gpu::rs::lighting, 0);
    set_state(gpu::rs::specularenable, 0);
    set_state(gpu::rs::zenable, 0);
    set_state(gpu::rs::zwriteenable, 0);
}

}  // namespace

std::u16string MakeEnvironmentPath(const std::u16string& mesh_path) {
    const std::size_t folder_end = mesh_path.find_last_of(u"\\/");
    // Only a dot inside the file name starts an extension: "maps/town.x" gives
    // "maps/town_env.txt", and "maps.v2/town" keeps its folder's dot and gives
    // "maps.v2/town_env.txt".
    const std::size_t name_start = folder_end == std::u16string::npos ? 0 : folder_end + 1;
    std::size_t dot = mesh_path.rfind(u'.');
    if (dot == std::u16string::npos || dot < name_start) dot = mesh_path.size();
    return mesh_path.substr(0, dot) + u"_env.txt";
}

bool LoadFieldEnvironment(const std::u16string& path) {
    // Start from the defaults so that nothing of the previous map's environment carries over.
    DefaultFieldDefinition = FieldDefinition();
    std::u16string text = MakeEnvironmentPath(path);
    if (is_relative(text)) {
        // The mesh table names meshes with ".x"; the text sits beside it.
        std::u16string stem = text.substr(0, text.size() - 4);
        // "town_env.txt" has lost its last four characters; the table's name for "town_env" then
        // swaps its final ".x" for ".txt". A name of two characters or fewer gives an empty text,
        // which fails below.
        std::u16string full = CreateFileName(DataFileNames, mesh_file_id, stem);
        text = full.size() > 2 ? full.substr(0, full.size() - 2) + u".txt" : std::u16string();
    }
    if (text.empty() || !graphics::CFieldMap::LoadDefinition(&DefaultFieldDefinition, text.c_str())) {
        // Reset again, so a load that failed partway cannot leave a mix of defaults and text
        // values.
        DefaultFieldDefinition = FieldDefinition();
        return false;
    }
    return true;
}

CFieldObj::CFieldObj(const ObjectInit& record) : CObject(record) { init.kind = object_kind_field; }

// Null when the file is missing or the model does not load. The map is reference counted, so the
// shared pointer's deleter calls Release rather than delete, on the failure path too.
CFieldObj::map_t CFieldObj::LoadMap(const std::u16string& path, const platform::math::matrix_t* matrix,
                                    bool with_extension) {
    const std::u16string full = mesh_path(path);
    if (full.empty() || !FileExists(full.c_str())) return nullptr;
    map_t map(new graphics::CFieldMap(), [](graphics::CFieldMap* m) { m->Release(); });
    CXFileExtend* extension = with_extension ? graphics::LoadMeshExtensionText(full.c_str()) : nullptr;
    graphics::CModel* model = map->Load(full.c_str(), extension, &DefaultFieldDefinition, matrix, false);
    // Deleted before the result is tested, so a failed load frees the extension as well; deleting
    // null is harmless.
    delete extension;
    if (!model) return nullptr;
    return map;
}

// The old maps go first, so a failed load leaves the field empty, and weak pointers from AddMesh
// expire unless someone else holds the map.
bool CFieldObj::Load(const std::u16string& path) {
    Release();
    map_t map = LoadMap(path, nullptr, true);
    if (!map) return false;
    maps.push_back(std::move(map));
    return true;
}

// On a field without maps the added mesh becomes the first entry, the one Update and Draw work
// through.
std::weak_ptr<graphics::CFieldMap> CFieldObj::AddMesh(const std::u16string& path,
                                                      const platform::math::matrix_t& matrix) {
    map_t map = LoadMap(path, &matrix, false);
    if (!map) return {};
    maps.push_back(std::move(map));
    return maps.back();
}

// UpdateAllModels is called on the first map alone, so the models are not advanced once per map.
// The time scale applies to models and effects alike: at 0.5 a dt of 0.02 moves both by 0.01.
void CFieldObj::Update(double dt) {
    if (!(flags & flag_updated) || maps.empty()) return;
    dt *= GetTimeScale();
    // Cleared before models and effects run, so a shake set in an earlier update does not linger.
    DefaultFieldDefinition.shake_amplitude = 0;
    maps.front()->UpdateAllModels(dt);
    ScreenContext::Refresh();
    ApplyEffectLights();
    UpdateEffects(dt);
    ScreenContext::ClearRefreshed();
}

// A subclass can refuse a pass here; OnRenderPass then draws nothing for it but still restores the
// world and returns true.
bool CFieldObj::AcceptPass(std::int32_t, std::uint32_t, std::uint32_t) { return true; }

void CFieldObj::Draw(const rect32_t* rect) {
    if (!(flags & flag_drawn) || maps.empty()) return;
    gpu::device_t* device = orvik::graphic::Device();
    orvik::graphic::ApplyTextureFilters(0, TextureFilterMin, TextureFilterMag);
    // Without a rectangle the area takes the current viewport's size with its origin at 0, 0.
    rect32_t area = rect ? *rect : rect32_t{};
    if (!rect && device) {
        gpu::viewport_t whole;
        (void)device->get_viewport(whole);
        area.right = std::int32_t(whole.width);
        area.bottom = std::int32_t(whole.height);
    }
    gpu::viewport_t viewport;
    viewport.x = std::uint32_t(area.left);
    viewport.y = std::uint32_t(area.top);
    viewport.width = std::uint32_t(area.right - area.left);
    viewport.height = std::uint32_t(area.bottom - area.top);
    viewport.min_z = 0;
    viewport.max_z = 1;
    shell::D3D_SetViewport(viewport);
    graphics::CFieldMap::UpdateCamera(DefaultFieldDefinition);
    FLDPERS& p = DefaultFieldDefinition.perspective;
    // A zero height keeps the previous aspect instead of dividing by zero; 1280 by 720 gives about
    // 1.78.
    if (viewport.height != 0) p.aspect = float(viewport.width) / float(viewport.height);
    shell::SetProjectionFov(p.field_of_view, p.aspect, p.near_z, p.far_z);
    graphics::ApplyFieldLights(DefaultFieldDefinition);
    graphics::ApplyFieldAmbient(DefaultFieldDefinition);
    graphics::ApplyFieldFog(DefaultFieldDefinition);
    set_state(gpu::rs::specularenable, 0);
    shell::UpdateCameraDerived();
    graphics::AdvanceAllSprites(0);
    if (device && (area.left != 0 || area.top != 0))
        (void)device->clear(0, nullptr, gpu::clear::target, 0xFF000000u, 1.0f, 0);
    if (!graphics::FieldShared().maps.empty()) {
        ScreenContext::Refresh();
        ApplyEffectLights();
        // The hook is global, so the previous one is put back straight after rendering and no
        // pointer to this field stays in it.
        const field_pass_hook_t saved = FieldPassHook;
        FieldPassHook = {field_pass_thunk, this};
        maps.front()->RenderPasses(DefaultFieldDefinition, area);
        FieldPassHook = saved;
        ScreenContext::ClearRefreshed();
    } else if (device) {
        (void)shell::D3D_SetRenderTarget(nullptr);
        const gpu::rect_t r{area.left, area.top, area.right, area.bottom};
        (void)device->clear(1, &r, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1.0f, 0);
    }
    leave_in_2d_state();
    // In Direct3D 9 setting a render target resets the viewport to the whole target, so the area's
    // viewport is set once more.
    shell::D3D_SetViewport(viewport);
}

bool CFieldObj::OnRenderPass(std::int32_t pass, std::uint32_t flags_word, std::uint32_t extra) {
    // Calls with bit 28 or 29 set draw nothing and leave the device untouched.
    if (flags_word & (1u << 28 | 1u << 29)) return true;
    // The device's world only: the stored copy stays the frame's.
    gpu::device_t* device = orvik::graphic::Device();
    if (device) (void)device->set_transform(gpu::ts::world, platform::math::matrix_t::identity());
    if (AcceptPass(pass, flags_word, extra)) {
        switch (pass) {
            case 8: DrawEffectLayer(1, all_effect_groups); break;
            case 9: {
                // These six states are changed below and are read first, so that the renderer's
                // later passes find them as they were.
                const std::uint32_t z = get_state(gpu::rs::zenable), zwrite = get_state(gpu::rs::zwriteenable),
                                    alpha_test = get_state(gpu::rs::alphatestenable),
                                    alpha_func = get_state(gpu::rs::alphafunc),
                                    alpha_ref = get_state(gpu::rs::alpharef), fog = get_state(gpu::rs::fogenable);
                set_state(gpu::rs::fogenable, 0);
                set_state(gpu::rs::zenable, 1);
                set_state(gpu::rs::zwriteenable, 1);
                set_state(gpu::rs::alphatestenable, 0);
                DrawEffectLayer(0, all_effect_groups);
                // Objects' pixels with alpha of at least 0x60 (96 of 255) are drawn with depth
                // writes on; fainter ones fail the test and leave no depth behind.
                set_state(gpu::rs::alphatestenable, 1);
                set_state(gpu::rs::alphafunc, gpu::cmp::greaterequal);
                set_state(gpu::rs::alpharef, 0x60);
                draw_objects_pass(0);
                set_state(gpu::rs::zwriteenable, 0);
                set_state(gpu::rs::alphafunc, gpu::cmp::less);
                set_state(gpu::rs::zenable, z);
                set_state(gpu::rs::zwriteenable, zwrite);
                set_state(gpu::rs::alphatestenable, alpha_test);
                set_state(gpu::rs::alpharef, alpha_ref);
                draw_objects_pass(1);
                set_state(gpu::rs::alphafunc, alpha_func);
                DrawEffectLayer(2, all_effect_groups);
                // Fog comes back last, so layer 2 is drawn without it like layer 0 and the
                // objects.
                set_state(gpu::rs::fogenable, fog);
                break;
            }
            case 12: DrawEffectLayer(4, all_effect_groups); break;
            case 13:
                draw_objects_pass(2);
                DrawEffectLayer(5, all_effect_groups);
                break;
            case 14:
                draw_objects_pass(3);
                DrawEffectLayer(6, all_effect_groups);
                break;
            case 15:
                // Pass 15 does not put these states back; Draw sets the same ones again at its
                // end.
                leave_in_2d_state();
                DrawEffectLayer(8, all_effect_groups);
                break;
            default: break;
        }
    }
    // Undoes the identity set above; a return added between the two would leave later passes with
    // the wrong world.
    if (device) (void)device->set_transform(gpu::ts::world, orvik::graphic::DeviceCache().world);
    return true;
}

}  // namespace trevane
