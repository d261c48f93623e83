// Test helper: channel-wise comparison of ARGB words with a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Works per channel, since a difference of 1 in the top channel would be huge for the whole word.
// The limit is inclusive: by default 0x10 matches 0x13 but not 0x14.
inline ::testing::AssertionResult near_argb(std::uint32_t got, std::uint32_t want, int tolerance = 3) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((got >> shift) & 0xff), b = int((want >> shift) & 0xff);
        if (std::abs(a - b) > tolerance) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "got %08x, want %08x", got, want);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}
