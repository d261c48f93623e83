#include "script/script_number.h"

#include <cmath>

std::int32_t ScriptArgToInt32(double value) {
    // The open bounds keep every value that truncates into range, and NaN
    // fails both comparisons.
    if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
    return INT32_MIN;
}

std::uint32_t ScriptArgToUInt32(double value) {
    // fmod is exact, so this holds for every magnitude, not only below 2^63.
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (std::isnan(wrapped)) return 0;
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<std::uint32_t>(wrapped);
}
