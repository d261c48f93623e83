#include <utility>

#include "files/debug_print.h"
#include "graphics/field_render.h"

// Placeholder until the field passes land.
namespace graphics {

hresult_t RenderFieldPasses(D3DTexture*, const ::FieldDefinition*, const platform::gpu::viewport_t*, CFieldMap*) {
    static bool said = false;
    if (!std::exchange(said, true))
        DebugPrintf("%s: %s", "CFieldMap::RenderPasses",
                    "not built yet (no render targets, shadow map or field effect); the field is not drawn");
    return 0;
}
void SetupFieldResources(const ::FieldDefinition&, CFieldMap*) {}
bool DrawFieldScene(CFieldMap*) { return true; }
bool CallFieldDrawHook(std::int32_t, std::uint32_t, CFieldMap*) { return true; }
void SetSamplerFilters(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void DrawLandscapeBackground(const platform::gpu::rect_t&, std::uint32_t, D3DTexture*, const ::FieldDefinition&) {}
std::uint32_t FieldBaseSize(std::uint32_t, std::uint32_t) { return 256; }
std::uint32_t FieldReduceDivisor() { return 1; }

}  // namespace graphics
