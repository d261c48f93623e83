// A readable name of a result code for the "%s: %s" log lines.
#pragma once

#include "platform/error.h"

// The English message of the code when the system has one; else the name of
// a common COM, system, Direct3D 9 or D3DX 9 code ("E_FAIL",
// "D3DERR_DEVICELOST"); else "Error (0x%08x)" for a failure (lower-case hex)
// and "Success" for a success. Never fails; the text stays valid on the
// calling thread until its next call.
const char* HResultName(platform::hr::result_t code);

// Only the name of a Direct3D 9 or D3DX 9 code; null for any other.
const char* Direct3DResultName(platform::hr::result_t code);
