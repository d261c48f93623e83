// The process-wide lock around shared text and widget rendering state. The
// tuning table loads under it too, so it lives below both.
#pragma once

#include "platform/sync.h"

// Made on the first call, safely under concurrent first calls; enter and
// leave it (it is recursive).
platform::critical_section_t& GetTextRenderLock();
