/*
 * Carries out the deletions and the fade start behind the clean-up members; the owners swap their
 * pointer out before deleting.
 */
#include "effects/blocks/destructors.h"

#include "effects/blocks/fades_lights.h"

namespace efEffect {

bool ResourceHolder::HoldTexture(const char16_t* name) {
    graphics::D3DTexture* texture = nullptr;
    if (!LoadEffectTexture(texture, name) || !texture) return false;
    resources.textures.push_back(texture);
    return true;
}

void OwnedSprite::Reset(CBillboard* next) {
    // A destructor that looks back here finds the new sprite, not the dying one. `next` must
    // differ from the sprite held.
    CBillboard* old = sprite;
    sprite = next;
    delete old;
}

void OwnedEffect::Reset(CEffect* next) {
    CEffect* old = effect;
    effect = next;
    delete old;
}

OwnedEffectList::~OwnedEffectList() {
    for (CEffect*& entry : effects) {
        CEffect* old = entry;
        entry = nullptr;
        delete old;
    }
    std::vector<CEffect*>().swap(effects);
}

void SpawnCleanupFade() { (void)MakeFieldFade(cleanup_fade_seconds, 1.0f, 0.0); }

}  // namespace efEffect
