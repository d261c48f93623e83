// The headers most of these tests read, beside the test framework and the
// standard library, precompiled once for this test program. Each test file
// still includes what it uses.
#pragma once

#include "common/test_pch.h"
#include "app/demo_program_fixture.h"
#include "battle_hud/cursor_fixture.h"
#include "battle/hud/grid_lines.h"
#include "battle/command/command_hooks.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "battle/battle_teardown.h"
#include "battle/plain_battle.h"
#include "battle/system/system.h"
#include "olib/scene_fixture.h"
#include "olib/log_capture.h"
