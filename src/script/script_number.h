// Script numbers are doubles; these are the two ways the host turns one into
// a 32-bit word.
#pragma once

#include <cstdint>

// Truncated toward zero; anything outside the 32-bit range, an infinity or
// a NaN gives -2147483648. Every host-function integer goes through here.
std::int32_t ScriptArgToInt32(double value);

// Truncated toward zero and taken modulo 2^32, so -1 gives 0xFFFFFFFF and
// 2^32 gives 0; NaN and the infinities give 0. The bit operations use it.
std::uint32_t ScriptArgToUInt32(double value);
