/*
 * Defines the process-wide slot over a null object that is made first.
 */
#include "olib/script_function_services.h"

namespace {
null_script_function_service_t null_script_functions;
}

orvik::service::slot_t<script_function_service_t> ScriptFunctionService("script functions", null_script_functions);
