// The headers most of this area's files read, beside the standard ones,
// precompiled once for the area. Each file still includes what it uses.
#pragma once

#include "std_pch.h"
#include "adv/adv_runtime.h"
#include "script/save_image.h"
#include "adv/scene_objects.h"
#include "adv/scenario_joins.h"
#include "files/file_names.h"
#include "app/shell_state.h"
#include "app/neighbour_services.h"
#include "olib/process.h"
#include "script/script_host.h"
