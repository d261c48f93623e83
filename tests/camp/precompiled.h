// The headers most of these tests read, beside the test framework and the
// standard library, precompiled once for this test program. Each test file
// still includes what it uses.
#pragma once

#include "common/test_pch.h"
#include "camp/camp_menu.h"
#include "camp/camp_bridge.h"
#include "battle_data/record_fixture.h"
#include "camp/camp_states.h"
#include "camp/camp_screen_fixture.h"
#include "data/stock_items.h"
#include "script/script_fixture.h"
#include "data/unit_registry.h"
#include "ui/observables.h"
#include "ui/screens/corner_viewers.h"
#include "ui/screens/choice_state.h"
#include "script/script_host.h"
#include "files/file_names.h"
#include "ui/screens/list_state.h"
#include "camp/camp_system.h"
#include "olib/log_capture.h"
#include "script/script_vars.h"
#include "olib/scene_fixture.h"
#include "ui/sound_effect.h"
