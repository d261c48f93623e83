#include "graphics/graphics_services.h"

#include "app/neighbour_services.h"
#include "graphics/d3d_plane.h"
#include "graphics/d3d_texture.h"
#include "graphics/image_cache.h"

namespace graphics {

void InstallGraphicsServices() {
    shell::graphics_hooks_t& g = shell::Services().graphics;
    g.release_plane_surfaces = ReleasePlaneSurfaces;
    g.restore_plane_surfaces = [] { return std::int32_t(RestorePlaneSurfaces()); };
    g.backup_textures = BackupAllTextures;
    g.restore_textures = [] { return std::int32_t(RestoreAllTextures()); };
    g.destroy_planes = DestroyAllPlanes;
    g.destroy_textures = DestroyAllTextures;
    g.clear_texture_cache = ClearTextureCache;
    g.clear_image_cache = ClearImageCache;
    g.run_plane_callbacks = RunPlaneCallbacks;
    g.draw_overlay_planes = DrawOverlayPlanes;
    InitImageCacheLimit();
}

}  // namespace graphics
