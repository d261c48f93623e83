// The number constants and read-only number variables of the script API.
#pragma once

#include <limits>

namespace script_api {

inline constexpr double EFFTEST_H = 1;
inline constexpr double EFFRSL_NONE = 0;
inline constexpr double EFFRSL_MENU = 1;
inline constexpr double EFFRSL_EVENT = 2;
inline constexpr double EFFRSL_DEBUG = 99;
inline constexpr double TAG_Map = -1;
inline constexpr double TAG_Player = -10;
inline constexpr double TAG_Camera = -20;

// Read through a getter each time, so a script cannot change them.
inline const double QuietNaN = std::numeric_limits<double>::quiet_NaN();
inline const double LowestValue = std::numeric_limits<double>::lowest();
inline const double MinValue = std::numeric_limits<double>::min();
inline const double EpsilonValue = std::numeric_limits<double>::epsilon();
inline const double MaxValue = std::numeric_limits<double>::max();
inline const double InfinityValue = std::numeric_limits<double>::infinity();

}  // namespace script_api
