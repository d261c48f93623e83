// The headers most of these tests read, beside the test framework and the
// standard library, precompiled once for this test program. Each test file
// still includes what it uses.
#pragma once

#include "common/test_pch.h"
#include "graphics/d3d_object.h"
#include "graphics/d3d_texture.h"
#include "graphics/graphics_fixture.h"
