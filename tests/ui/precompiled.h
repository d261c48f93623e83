// The headers most of these tests read, beside the test framework and the
// standard library, precompiled once for this test program. Each test file
// still includes what it uses.
#pragma once

#include "common/test_pch.h"
#include "data/unit_records.h"
#include "ui/menu/base_menu.h"
#include "ui/battle_texts.h"
#include "common/program_folder.h"
#include "graphics/graphics_fixture.h"
#include "ui/menu/menu_align.h"
#include "ui/menu/menu_registry.h"
#include "ui/test_bridge.h"
#include "files/fld_table.h"
#include "data/game_ids.h"
#include "olib/observable.h"
#include "ui/menu/menu_frame.h"
