#include "effects/catalogue/dispatcher.h"

void FillSpellRows(EffectRecipeTable&) {}
