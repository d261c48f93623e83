// Drawing the picture part of a scenario frame: what lies beneath the script
// process (a battle or camp screen), else the background colour; every
// scene object in priority order with its transition mask, transition
// effect and mosaic; the effect overlay; the curtain.
#pragma once

namespace adv {

// Scale: design pixels to back-buffer pixels.
void DrawAdvScene(float scale);

}  // namespace adv
