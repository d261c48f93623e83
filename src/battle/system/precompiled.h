// The headers most of this area's files read, beside the standard ones,
// precompiled once for the area. Each file still includes what it uses.
#pragma once

#include "std_pch.h"
#include "battle/system/bookkeeping.h"
#include "battle/logic/under.h"
#include "battle/system/screen_joins.h"
#include "battle/system/system.h"
#include "battle/logic/unit.h"
