// Result codes as text for the shell's "%s: %s" log lines.
#pragma once

#include "platform/error.h"

namespace shell {

// The English message of the code when the system has one; else the name of
// a common COM, Direct3D 9 or D3DX 9 code ("D3DERR_DEVICELOST"); else
// "Error (0x%08x)" for a failure (lower-case hex) and "Success" for a
// success. The text stays valid on the calling thread until its next call.
const char* HResultName(platform::hr::result_t code);

// Only the name of a Direct3D 9 or D3DX 9 code; null for any other.
const char* Direct3DResultName(platform::hr::result_t code);

}  // namespace shell
