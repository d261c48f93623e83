// Placeholder: filled by the animation-runner unit.
#include "adv/animation_runner.h"

namespace adv {

void UpdateWaitClock(double) {}
std::int32_t RunObjectAnimation(CLayer&, double) { return 1; }
std::int32_t RunSpriteAnimation(CSprite&, double) { return 1; }
void AppendAnimationCommands(CLayer&, AnimationCommandList&, std::int32_t) {}
void RefreshHoverAfterMove(CSprite&) {}

}  // namespace adv
