#include "effects/catalogue/dispatcher.h"

void FillBuildingBlockRows(EffectRecipeTable&) {}
