// The headers most of these tests read, beside the test framework and the
// standard library, precompiled once for this test program. Each test file
// still includes what it uses.
#pragma once

#include "common/test_pch.h"
#include "battle_data/record_fixture.h"
#include "common/service_fakes.h"
#include "data/enum_texts.h"
#include "platform/text.h"
#include "data/unit_registry.h"
#include "files/zip_block.h"
#include "platform/dialog_model.h"
#include "platform/math.h"
#include "olib/pre_shared.h"
#include "olib/log_stream.h"
#include "data/unit_model_types.h"
#include "olib/unit_model_services.h"
