// The headers most of this area's files read, beside the standard ones,
// precompiled once for the area. Each file still includes what it uses.
#pragma once

#include "std_pch.h"
#include "olib/effect_services.h"
#include "olib/expire.h"
#include "ui/screens/ui_states.h"
#include "battle/logic/action_input.h"
#include "data/stage.h"
#include "olib/layer_3d.h"
#include "data/terrain_paths.h"
#include "olib/process_body.h"
#include "battle/logic/logic_types.h"
#include "data/unit_model_types.h"
#include "data/terrain.h"
#include "olib/observable.h"
#include "olib/random.h"
