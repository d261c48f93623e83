// The headers most of these tests read, beside the test framework and the
// standard library, precompiled once for this test program. Each test file
// still includes what it uses.
#pragma once

#include "common/test_pch.h"
#include "files/file_lookup.h"
#include "platform/path.h"
#include "files/log_lines.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/text.h"
