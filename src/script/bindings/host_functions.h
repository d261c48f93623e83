// What the generated bindings call. Included by the generated source only:
// it brings the host functions' namespace into scope for it.
#pragma once

#include "script/api_constants.h"
#include "script/host_battle.h"
#include "script/host_battle_data.h"
#include "script/host_diagnostics.h"
#include "script/host_variables.h"
#include "script/script_api.h"

using namespace script_api;
