// Sizes and frequencies for the environment report and the information
// page: "512byte", "1KB", "1.50MB", "2.66GHz". Values are truncated, never
// rounded.
#pragma once

#include <cstdint>
#include <string>

struct size_unit_t {
    std::uint64_t divisor;
    const char* suffix;           // below the divisor ("byte", "Hz")
    const char* prefixed_suffix;  // after a prefix ("B", "Hz")
};

inline constexpr size_unit_t bytes_unit{1024, "byte", "B"};
inline constexpr size_unit_t frequency_unit{1000, "Hz", "Hz"};

std::string FormatSizeWithUnit(const size_unit_t& unit, bool negative, std::uint64_t value);
// A negative size by its magnitude with a leading '-'.
std::string FormatMemorySize(std::int64_t bytes);
std::string FormatDiskSize(std::uint64_t bytes);
std::string FormatFrequency(std::uint64_t hz);
std::string FormatByteSize(std::uint32_t bytes);
