// Link stand-ins until the effect table lands on this branch.
#include "effects/engine/effect.h"

// Gives the effect class bodies that mostly do nothing: an effect can be made and destroyed, but
// Register puts it in no table, so no code here fills what Effects() returns.
std::int32_t EffectVolumePercent = 100;

// Takes the volume current at construction; later changes to the global don't reach this effect
// here.
CEffect::CEffect(std::int32_t kind_, std::int32_t update_mask_, std::int32_t draw_mask_, double start,
                 std::int32_t mode)
    : kind(kind_), update_mask(update_mask_), draw_mask(draw_mask_), volume_percent(EffectVolumePercent),
      time(start) {
    Register(mode);
}
CEffect::~CEffect() { Unregister(); }
void CEffect::SetPosition(const float*) {}
void CEffect::SetScale(float) {}
void CEffect::SetColor(std::uint32_t) {}
void CEffect::SetVisible(std::int32_t) {}
void CEffect::SetActive(bool, std::uint32_t) {}
void CEffect::Hook6(std::uint32_t, std::uint32_t) {}
bool CEffect::Draw() { return true; }
std::int32_t CEffect::Hook9(std::uint32_t) { return 1; }
void CEffect::CollectRects(std::vector<effect_rect_t>&) {}
void CEffect::Register(std::int32_t) {}
void CEffect::Unregister() {}
EffectTable& Effects() {
    // Built on the first call, so it doesn't depend on static initialisation order between units.
    static EffectTable table;
    return table;
}
void InstallEffectEngine() {}
