// Temporary link stand-ins for the sound cues, until their own unit is
// merged. Dropped at merge.
#include "effects/engine/sound_cues.h"

void CountDownEffectSounds(double) {}
void ClearEffectSounds() {}
