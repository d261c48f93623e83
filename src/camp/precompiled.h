// The headers most of this area's files read, beside the standard ones,
// precompiled once for the area. Each file still includes what it uses.
#pragma once

#include "std_pch.h"
#include "camp/camp_bridge.h"
#include "camp/camp_menu.h"
#include "olib/camp_entry.h"
#include "camp/stock_items.h"
#include "camp/camp_viewers.h"
#include "data/unit_registry.h"
#include "data/stock_items.h"
#include "script/script_vars.h"
#include "olib/scene_core.h"
#include "ui/screens/choice_state.h"
#include "data/unit.h"
