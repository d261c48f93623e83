// The headers most of these tests read, beside the test framework and the
// standard library, precompiled once for this test program. Each test file
// still includes what it uses.
#pragma once

#include "common/test_pch.h"
#include "graphics/graphics_fixture.h"
#include "common/program_folder.h"
#include "ui/menu/menu2.h"
#include "app/shell_fixture.h"
#include "files/pak_archive.h"
#include "olib/device_guards.h"
#include "ui/menu/widgets.h"
