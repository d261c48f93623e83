// Safe saving: a writer fills a temporary file in the target's folder,
// which is then moved over the target, so that a failed save leaves the
// previous file as it was. Moves that meet a busy target are tried again
// for about a second.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "files/cfile.h"

// Writes the file's content; non-zero for success. May also fail by throwing.
using file_writer_t = std::function<int(CFILE&)>;

// Writes one buffer with one write; a null buffer writes nothing and
// succeeds. A failed or short write fails, with the error kept in the file.
struct StandardWriter {
    const void* data = nullptr;
    std::uint32_t size = 0;
    int operator()(CFILE& file) const;
};

// Non-zero when the target holds the writer's output. path is a full game
// path; a name that is refused is not written. The temporary file's name
// tells which target it is for, so a save first removes what an earlier,
// killed save of the same target left behind. When no temporary file can be
// made the save goes in place (logged, and flushed before it reports success).
int SaveFile(std::u16string_view path, const file_writer_t& writer, bool write_through);
int SaveFile(std::u16string_view path, const void* data, std::uint32_t size, bool write_through);

// Writes in place, for when no temporary file can be made; a failed write
// puts the previous content back as far as it can.
int SaveFileNoTmp(std::u16string_view path, const file_writer_t& writer, bool flush);
int SaveFileNoTmp(std::u16string_view path, const void* data, std::uint32_t size);
