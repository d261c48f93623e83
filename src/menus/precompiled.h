// The headers most of this area's files read, beside the standard ones,
// precompiled once for the area. Each file still includes what it uses.
#pragma once

#include "std_pch.h"
#include "menus/title_process.h"
#include "menus/toplevel.h"
#include "platform/error.h"
#include "app/neighbour_services.h"
#include "app/shell_state.h"
#include "olib/process.h"
#include "olib/pre_shared.h"
#include "ui/widget/balloon.h"
#include "olib/graphic_state.h"
#include "olib/any.h"
