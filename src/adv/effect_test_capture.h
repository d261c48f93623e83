// The effect test scene's capture into a scenario layer: "EFFTEST_Capture"
// keeps the test's last picture in the layer named after its process.
#pragma once

namespace adv {

// Puts the layer capture in the effect test's slot.
void InstallEffectTestCapture();

}  // namespace adv
