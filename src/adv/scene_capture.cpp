// Placeholder: filled by the scene-drawing unit.
#include "adv/scene_objects.h"

namespace adv {

hresult_t CaptureScreenToLayer(const char16_t*, const char16_t*, std::int32_t, float) { return -1; }
hresult_t RefreshCaptureLayer(CLayer*) { return -1; }

}  // namespace adv
