// Calls of script functions by name from beneath the script host (the
// camp's save call). The script host installs the service at start-up;
// until then the null service calls nothing, answers false and says so in
// the log once. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "olib/service.h"

class script_function_service_t {
public:
    virtual ~script_function_service_t() = default;
    // Calls the global script function with the numbers as arguments and no
    // result; false when there is no script host or the call failed (the
    // host logs the failure).
    virtual bool call_function(std::string_view name, const std::vector<std::int32_t>& arguments) = 0;
};

class null_script_function_service_t : public script_function_service_t {
public:
    bool call_function(std::string_view, const std::vector<std::int32_t>&) override {
        orvik::service::report_null("script functions", "call_function");
        return false;
    }
};
extern orvik::service::slot_t<script_function_service_t> ScriptFunctionService;
