// The headers most of these tests read, beside the test framework and the
// standard library, precompiled once for this test program. Each test file
// still includes what it uses.
#pragma once

#include "common/test_pch.h"
#include "effects/effect_engine_fixture.h"
#include "effects/engine/effect_model.h"
