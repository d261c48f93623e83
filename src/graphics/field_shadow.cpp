#include "graphics/field_render.h"

// Placeholder until the shadow map and the field effect land.
namespace graphics {

const char* const FieldTechniqueNames[10] = {"DefaultMap", "DefaultMap2", "GrassMap",  "FurMap",   "NormalMap",
                                             "ParallaxMap", "ReflectMap", "WaterMap", "UnderMap", "WaterUnderMap"};

hresult_t CreateShadowMap(std::uint32_t, CFieldMap*) { return platform::gpu::e_fail; }
hresult_t CreateShadowTargets(ShadowMapObject&, std::uint32_t, std::uint32_t) { return platform::gpu::e_fail; }
void DestroyShadowMap() {}
void MeasureShadowReceivers(ShadowMapObject&, CModel*) {}
std::vector<vector3_t> BuildShadowBody(const matrix_t&, const vector3_t&, const vector3_t&, const vector3_t&) {
    return {};
}
void FitLightCamera(const vector3_t&, const vector3_t&, const vector3_t&, const std::vector<vector3_t>&, matrix_t&,
                    matrix_t&) {}
hresult_t BeginShadowScene() { return platform::gpu::e_fail; }
hresult_t EndShadowScene() { return platform::gpu::e_fail; }
hresult_t BeginCasterPass() { return platform::gpu::e_fail; }
hresult_t EndCasterPass() { return platform::gpu::e_fail; }
hresult_t BeginReceiverPass() { return platform::gpu::e_fail; }
hresult_t EndReceiverPass() { return platform::gpu::e_fail; }
hresult_t SetShadowMeshParams(bool, bool) { return platform::gpu::e_fail; }
bool CreateFieldEffect() { return false; }
void DestroyFieldEffect() {}
void PackFieldLights(PackedLight (&)[8]) {}
hresult_t SelectFieldTechnique(std::int32_t) { return platform::gpu::e_fail; }
void SetFieldCommonParams() {}
void SetFieldMaterialParams(D3DTexture*, D3DTexture*, D3DTexture*, D3DTexture*, D3DTexture*, float, float, float,
                            float, double) {}
hresult_t EndFieldEffect() { return platform::gpu::e_fail; }

}  // namespace graphics
