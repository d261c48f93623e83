// The path of a named data file whose name comes as narrow text, as the
// battle documents and pictures name their files.
#pragma once

#include <cstdint>

namespace orvik::Battle {

// The name converted from the thread's ANSI code page into the calling
// thread's wide work buffer, then expanded through the data file-name table
// with the file id (4 "data\%s.dat", 17 "bmp\%s.png", 20 "mesh\%s.x" ...).
// The result lives in a work buffer for the rest of the frame; it is empty
// when the id has no row or the expansion fails (which the naming logs).
const char16_t* make_resource_path_w(std::int32_t file_id, const char* name);

}  // namespace orvik::Battle
