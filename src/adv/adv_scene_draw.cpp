// Placeholder: filled by the scene-drawing unit.
#include "adv/adv_scene_draw.h"

namespace adv {

void DrawAdvScene(float) {}

}  // namespace adv
