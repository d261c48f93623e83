// A readable name of a result code for log lines.
#pragma once

#include "platform/error.h"

// The English message of a known code, else the name of a common one
// ("E_FAIL", the system error names of wrapped codes), else "Error" for a
// failure and "Success" for a success. Never fails; the text stays valid on
// the calling thread until its next call.
const char* HResultName(platform::hr::result_t code);
