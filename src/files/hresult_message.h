// English message texts for system error codes and HRESULTs, the texts the
// game puts into its error messages and warnings.
#pragma once

#include <string>

#include "platform/error.h"

// The message for the code, without line breaks; "Error" for a negative
// code the table does not know and "Success" for any other unknown one.
std::string FormatHResultMessage(platform::hr::result_t hr);
