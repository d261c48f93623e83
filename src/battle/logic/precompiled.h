// The headers most of this area's files read, beside the standard ones,
// precompiled once for the area. Each file still includes what it uses.
#pragma once

#include "std_pch.h"
#include "battle/logic/action_input.h"
#include "battle/logic/ley_claims.h"
#include "olib/chance_streak.h"
#include "battle/logic/unit.h"
#include "olib/random.h"
#include "data/terrain_walk.h"
