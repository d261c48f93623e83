// Battle data as text: the debugging names of range ids, directions and
// difficulties, written into log lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/unit_records.h"
#include "olib/log_stream.h"

namespace orvik::Info {

// A range shape's id: 0 "none", 0x32000001 the one cell, 0x32000002
// unlimited, 0x32100021 the near ring.
using RANGE_ID = std::int32_t;
// The four grid directions 0 north, 1 east, 2 south, 3 west; -1 unknown,
// -2 all.
using DIR_ID = std::int32_t;

// The caller's buffer for a value without a fixed name.
inline constexpr std::size_t enum_text_buffer_size = 256;
using enum_text_buffer_t = char[enum_text_buffer_size];

// Each answers a constant text, or the value's kind and number formatted
// "%s(%d)" into the buffer (then the buffer itself): range_text of
// 0x32100022 is "range(839909410)", dir_text of 4 "dir(4)", difficulty_text
// of 2 "difficulty(2)".
const char* range_text(enum_text_buffer_t& buffer, RANGE_ID id);
const char* dir_text(enum_text_buffer_t& buffer, DIR_ID dir);
const char* difficulty_text(enum_text_buffer_t& buffer, DIFFICULTY_ID difficulty);

// Writes a narrow text to a wide stream, each byte widened to one
// character (the enum texts are ASCII); a null text writes nothing.
LOG::logstream& write_narrow_text(LOG::logstream& stream, const char* text);

}  // namespace orvik::Info
