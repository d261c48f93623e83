#include "graphics/graphics_services.h"

#include "app/neighbour_services.h"
#include "graphics/d3d_plane.h"
#include "graphics/d3d_texture.h"
#include "graphics/image_cache.h"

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

}  // namespace

void InstallGraphicsServices() {
    shell::DeviceObjectsService.install(std::make_shared<planes_and_textures_t>());
    InitImageCacheLimit();
}

}  // namespace graphics
