/*
 * Divides a value by its unit's divisor until it drops below the divisor or the prefixes run out,
 * then appends the prefix reached. The public wrappers only choose the unit and the sign.
 */
#include "app/size_format.h"

#include <iterator>

namespace {

constexpr const char* prefixes[] = {"", "K", "M", "G", "T", "P", "E", "Z", "Y", "R", "Q"};

}  // namespace

std::string FormatSizeWithUnit(const size_unit_t& unit, bool negative, std::uint64_t value) {
    std::string out = negative ? "-" : "";
    if (value < unit.divisor) return out + std::to_string(value) + unit.suffix;
    std::uint64_t quotient = value, before = value;
    std::size_t prefix = 0;
    do {
        before = quotient;
        quotient /= unit.divisor;
        ++prefix;
    } while (quotient >= unit.divisor && prefix + 1 < std::size(prefixes));
    out += std::to_string(quotient);
    // 1572864 bytes divide to 1536 and then to 1, so `before` is 1536, its remainder 512 gives 50
    // and the text is 1.50MB. 1536 bytes need one division and show as 1KB.
    if (prefix >= 2) {
        // Two decimals from the remainder of the last division, truncated.
        const std::uint64_t hundredths = before % unit.divisor * 100 / unit.divisor;
        out += '.';
        // Keeps 5 hundredths as .05 instead of .5.
        if (hundredths < 10) out += '0';
        out += std::to_string(hundredths);
    }
    return out + prefixes[prefix] + unit.prefixed_suffix;
}

std::string FormatMemorySize(std::int64_t bytes) {
    // The most negative value is its own magnitude when read unsigned.
    const bool negative = bytes < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    return FormatSizeWithUnit(bytes_unit, negative, magnitude);
}

std::string FormatDiskSize(std::uint64_t bytes) { return FormatSizeWithUnit(bytes_unit, false, bytes); }
std::string FormatFrequency(std::uint64_t hz) { return FormatSizeWithUnit(frequency_unit, false, hz); }
std::string FormatByteSize(std::uint32_t bytes) { return FormatSizeWithUnit(bytes_unit, false, bytes); }
