#include "graphics/graphics_services.h"

#include <algorithm>

#include "app/neighbour_services.h"
#include "graphics/d3d_effect.h"
#include "graphics/d3d_object.h"
#include "graphics/d3d_plane.h"
#include "graphics/d3d_texture.h"
#include "graphics/field_map.h"
#include "graphics/field_material.h"
#include "graphics/image_cache.h"
#include "graphics/model.h"
#include "graphics/sprite.h"

namespace graphics {

namespace {

// The planes, the textures and their caches as the frame tick and the
// device owner reach them.
class planes_and_textures_t final : public shell::device_objects_service_t {
public:
    void run_plane_callbacks(double dt) override { RunPlaneCallbacks(dt); }
    void draw_overlay_planes() override { DrawOverlayPlanes(); }
    void release_plane_surfaces() override { ReleasePlaneSurfaces(); }
    std::int32_t restore_plane_surfaces() override { return std::int32_t(RestorePlaneSurfaces()); }
    void backup_textures() override { BackupAllTextures(); }
    std::int32_t restore_textures() override { return std::int32_t(RestoreAllTextures()); }
    void destroy_planes() override { DestroyAllPlanes(); }
    void destroy_textures() override { DestroyAllTextures(); }
    void clear_texture_cache() override { ClearTextureCache(); }
    void clear_image_cache() override { ClearImageCache(); }
};

// The mesh objects and shader effects as the device owner's reset and
// release reach them.
class meshes_t final : public shell::mesh_service_t {
public:
    void release_meshes() override { ReleaseAllD3DObjects(); }
    void effects_lost() override { EffectsLost(); }
    void effects_reset() override { EffectsReset(); }
    void destroy_effects() override { DestroyAllEffects(); }
};

// The placed models as the engine core holds them.
class models_t final : public model_service_t {
public:
    void add_ref(::CModel* model) override { model->AddRef(); }
    void release(::CModel* model) override { model->Release(); }
    void set_draw_hook(::CModel* model, model_draw_hook_t hook, void* argument) override {
        model->draw_hook = hook;
        model->draw_hook_argument = argument;
    }
    bool has_animation_controller(::CModel* model) override { return model->object && model->object->controller; }
    orvik::graphic::result_t set_animation(::CModel* model, std::int32_t set, double blend) override {
        return model->object ? model->object->SetAnimation(set, blend) : platform::gpu::e_fail;
    }
    std::u16string object_name(::CModel* model) override { return model->object ? model->object->name : u""; }
};

// The sprites as the frame tick reaches them: advanced once a frame, and
// those marked for it drawn over the scene.
class sprites_t final : public shell::sprite_service_t {
public:
    void advance(double dt) override { AdvanceAllSprites(dt); }
    void draw_overlay() override { DrawAutoSprites(); }
};

// A texture of the cache as the engine core holds it: one reference to the
// cache's entry, released with it.
class cached_texture_t final : public orvik::graphic::D3DTexture {
public:
    explicit cached_texture_t(graphics::D3DTexture* held) : held_(held) {
        name = held->name.value_or(u"");
        image_width = held->image_width;
        image_height = held->image_height;
        surface_width = held->level_width;
        surface_height = held->level_height;
    }
    ~cached_texture_t() override { held_->Release(); }
    std::shared_ptr<platform::gpu::texture_t> device_texture() const override { return held_->texture; }

private:
    graphics::D3DTexture* held_;
};

// The engine core's picture loads go through the texture cache with the
// engine core's level count; the options are the cache's load flags.
class texture_cache_t final : public orvik::graphic::texture_service_t {
public:
    orvik::graphic::result_t load_texture(orvik::graphic::D3DTexture*& out, std::u16string_view name,
                                          std::uint32_t options) override {
        out = nullptr;
        struct levels_scope_t {
            std::uint32_t saved = TextureMipLevels();
            ~levels_scope_t() { TextureMipLevels() = saved; }
        } scope;
        TextureMipLevels() = static_cast<std::uint32_t>(std::max(MipLevelCount, 1));
        const std::u16string path(name);
        graphics::D3DTexture* loaded = nullptr;
        const hresult_t hr = LoadTexture(path.c_str(), &loaded, options, 0, 0, platform::gpu::pool::managed);
        if (platform::gpu::failed(hr) || !loaded) return platform::gpu::failed(hr) ? hr : platform::gpu::e_fail;
        out = new cached_texture_t(loaded);
        return hr;
    }
};

}  // namespace

void InstallGraphicsServices() {
    shell::DeviceObjectsService.install(std::make_shared<planes_and_textures_t>());
    orvik::graphic::TextureService.install(std::make_shared<texture_cache_t>());
    shell::SpriteService.install(std::make_shared<sprites_t>());
    shell::MeshService.install(std::make_shared<meshes_t>());
    ModelService.install(std::make_shared<models_t>());
    InstallFieldMapService();
    // Every model's draw records take their material set-up from the field
    // material hook; models outside a field load get the default entry.
    SetMaterialHook(&FieldMaterialHook);
    InitImageCacheLimit();
}

}  // namespace graphics
