// Placeholder: filled by the scene-objects unit.
#include "adv/scene_objects.h"

namespace adv {

AnimationCommand::AnimationCommand(std::int32_t k, float va, float vb, double d, std::int32_t e)
    : kind(k), duration(d < 0 ? -d : d), easing(e) {
    a.f = va;
    b.f = vb;
}
AnimationCommand::AnimationCommand(std::int32_t k, std::int32_t va, double d) : kind(k), duration(d < 0 ? -d : d) {
    a.i = va;
}
float AnimationCommand::Progress(double) { return 1.0f; }
double& AccumulatedAnimationTime() {
    static double t = 0;
    return t;
}
float EaseProgress(float t, std::int32_t) { return t; }
CLayer::~CLayer() = default;
CSprite::~CSprite() = default;
SceneObjectList& SceneObjects() {
    static SceneObjectList list;
    return list;
}
std::u16string& CurrentObjectName() {
    static std::u16string name;
    return name;
}
void SortSceneObjects() {}
SceneObject* FindSceneObjectByPrefix(std::u16string_view) { return nullptr; }
CLayer* FindLayer(std::u16string_view) { return nullptr; }
CSprite* FindSprite(std::u16string_view) { return nullptr; }
SceneObject* FindSceneObjectOfLayer(const CLayer*) { return nullptr; }
void ClearSceneObjects(const char16_t*) {}
void ReleaseStandObject(SceneObject&) {}
hresult_t CreateLayer(const char16_t*, std::uint32_t, std::int32_t, std::uint32_t, std::uint32_t) { return -1; }
hresult_t LoadLayerPicture(std::int32_t, const char16_t*, const char16_t*, std::int32_t, float, float, bool) {
    return -1;
}
CSprite* AddSpriteObject(const char16_t*, const char16_t*) { return nullptr; }
void MergeAnimationCommands(AnimationCommandList&, AnimationCommandList&, std::int32_t) {}
void UploadStagingTextures(bool) {}

}  // namespace adv
