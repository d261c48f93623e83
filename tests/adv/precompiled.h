// The headers most of these tests read, beside the test framework and the
// standard library, precompiled once for this test program. Each test file
// still includes what it uses.
#pragma once

#include "common/test_pch.h"
#include "adv/adv_start.h"
#include "script/save_image.h"
#include "adv/script_process.h"
#include "adv/scene_fixture.h"
#include "script/script_fixture.h"
#include "adv/adv_runtime.h"
#include "adv/scenario_joins.h"
#include "script/script_vars.h"
#include "adv/scene_objects.h"
#include "script/script_host.h"
#include "graphics/graphics_fixture.h"
#include "files/file_lookup.h"
