// The headers most of these tests read, beside the test framework and the
// standard library, precompiled once for this test program. Each test file
// still includes what it uses.
#pragma once

#include "common/test_pch.h"
#include "files/ui_fonts.h"
#include "battle/system/effect_playback.h"
#include "battle/active_fixture.h"
#include "olib/unbuilt.h"
#include "olib/scene_fixture.h"
#include "olib/log_capture.h"
#include "battle/system/system.h"
#include "battle/logic/unit.h"
#include "data/terrain_walk.h"
#include "battle_data/record_fixture.h"
#include "common/service_fakes.h"
#include "platform/text.h"
#include "data/unit_registry.h"
#include "olib/chance_streak.h"
#include "files/binvalue.h"
#include "olib/layer_3d.h"
