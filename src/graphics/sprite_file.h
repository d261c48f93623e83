// Sprite-animation files (.spr): the "SPA" family moves in whole pixels, the
// "SPX" family in world units. A file holds textures with their blend kinds,
// point lists, cells (rectangles of a texture shown for a pattern number)
// and named animations written as short scripts. The point list of index i
// holds the locator points of animation i (places in the sprite's own
// pixels that its user lays things out by), one value per point; a file
// with fewer lists than animations gives the others none. The loader reads the file
// into a `SpriteData` shared by every sprite showing it, and compiles every
// script once into 16-bit commands that the player runs.
//
// Every count, offset and length of a file is checked against the file
// before it is used: a file that does not hold what it states, names more
// than 256 textures, a cell texture outside its texture list, or compiles to
// more than the 65,536-byte command block is refused with a log line.
//
// The bytes-level reader and writer (`ReadSpriteFile`, `WriteSpriteFile`)
// and the script compiler need no device, so the builder tool and the fuzz
// target run the same code as the game. Main thread only: the data cache has
// no lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gpu.h"

namespace shell {
class DSSound;
}

namespace graphics {

class D3DTexture;

// The control words of the compiled stream; pattern numbers stay below 0xFF00.
namespace sprite_command {
constexpr std::uint16_t move = 0xFFFC, pattern_list = 0xFFFD, step_duration = 0xFFFE, end = 0xFFFF;
constexpr std::uint16_t list_end = 0xFF01, label = 0xFF03, sound_cue = 0xFF04;
constexpr std::uint16_t first_control = 0xFF00;
}  // namespace sprite_command

inline constexpr std::size_t sprite_max_textures = 256;
inline constexpr std::size_t sprite_max_sounds = 64;
inline constexpr std::size_t sprite_command_block_bytes = 65536;
inline constexpr std::uint16_t sprite_default_step_ms = 20;

// A locator point, in the sprite's own pixels before scaling.
struct sprite_point_t {
    std::int16_t x = 0, y = 0;
    bool operator==(const sprite_point_t&) const = default;
};
// A point as a value of a point list: x in the low 16 bits, y in the high.
std::int32_t PackSpritePoint(sprite_point_t point);
sprite_point_t UnpackSpritePoint(std::int32_t value);

// A file as it lies on disk, read or about to be written.
struct sprite_file_t {
    struct texture_t {
        std::string name;  // US-ASCII, at most 251 characters
        std::int32_t blend = 0;
    };
    struct cell_t {
        std::uint16_t texture = 0, pattern = 0;
        std::int16_t x = 0, y = 0, width = 0, height = 0, offset_x = 0, offset_y = 0;
    };
    struct cell_extension_t {
        std::uint16_t pattern = 0, index = 0;
        float rotation[3] = {0, 0, 0};
        float scale[3] = {1, 1, 1};
    };
    struct animation_t {
        std::string name;  // at most 31 bytes
        std::string script;
    };

    bool spx = false;      // the "SPX" family (3D)
    int version = 5;       // SPA: 2 to 5; SPX: 0, 3, 4, 5
    std::vector<texture_t> textures;
    // List i: the packed locator points of animation i. Version 3: at most
    // two values each, neither of them 0x7FFF7FFF (which ends a list there).
    std::vector<std::vector<std::int32_t>> point_lists;
    std::vector<cell_t> cells;
    bool has_cell_extension = false;  // version 5 only
    std::vector<cell_extension_t> cell_extensions;
    std::vector<animation_t> animations;
};

// The file's content, or nothing with the reason in error.
std::optional<sprite_file_t> ReadSpriteFile(std::span<const std::uint8_t> bytes, std::string& error);
// The bytes of a file, or nothing with the reason in error (a version or a
// field the format cannot hold, scripts beyond the first 64 KiB).
std::optional<std::vector<std::uint8_t>> WriteSpriteFile(const sprite_file_t& file, std::string& error);

// Where a script's sound cues are loaded: the index of the loaded sound, or
// -1 to drop the cue.
class sprite_cue_loader_t {
public:
    virtual ~sprite_cue_loader_t() = default;
    virtual int load_cue(std::string_view name) = 0;
};

// One script compiled. `words` holds its commands without the end marker;
// a character that starts no item empties them and keeps the duration and
// step count counted so far. `overflow` is set when the commands would pass
// the byte budget; compiling then stops.
struct sprite_script_t {
    std::vector<std::uint16_t> words;
    std::uint32_t duration_ms = 0;
    std::uint32_t steps = 0;
    bool overflow = false;
};
sprite_script_t CompileSpriteScript(std::string_view text, bool spx, sprite_cue_loader_t* cues,
                                    std::size_t budget_bytes = sprite_command_block_bytes);

struct SpriteCell {
    std::uint16_t pattern = 0;
    std::uint32_t texture = 0;
    std::int32_t offset_x = 0, offset_y = 0;
    platform::gpu::rect_t source;
    float rotation[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
};

struct SpriteAnimation {
    std::string name;
    std::uint32_t part = 0;           // word index of the part's length word in the block
    std::uint32_t first_command = 0;  // word index of its first command
    std::uint32_t duration_ms = 0;    // every listed pattern's step duration summed
    std::uint32_t steps = 0;          // patterns listed
    std::vector<sprite_point_t> points;  // its locator points, from the point list of its index
};

class SpriteData {
public:
    SpriteData() = default;
    SpriteData(const SpriteData&) = delete;
    SpriteData& operator=(const SpriteData&) = delete;

    void AddRef() { ++reference_count; }
    // The count left; at 0 the data leaves the cache and frees its textures
    // and sounds.
    std::int32_t Release();
    // Re-keys the data in the cache under the upper-cased name.
    void SetName(const std::u16string& new_name);
    // False when the data was in no cache entry.
    bool Uncache();

    std::int32_t reference_count = 1;
    std::u16string name;
    std::int32_t texture_count = 0, cell_count = 0, point_list_count = 0, animation_count = 0;
    std::int32_t sound_count = 0;
    std::int32_t is_3d = 0;
    std::vector<std::vector<std::int32_t>> point_lists;
    std::array<D3DTexture*, sprite_max_textures> textures{};
    std::array<std::int32_t, sprite_max_textures> blend_kinds{};
    std::array<shell::DSSound*, sprite_max_sounds> sounds{};
    std::vector<SpriteCell> cells;
    std::vector<std::uint16_t> commands;  // trimmed to the words used
    std::vector<SpriteAnimation> animations;
    std::unordered_map<std::string, std::int32_t> name_map;  // upper-cased name -> first index

private:
    ~SpriteData();
};

// Fills a fresh data from what was read: cells, extensions, point lists
// (kept, and unpacked into each animation's locator points) and the
// compiled animations (cues through the loader, which may be null). The
// textures are not loaded here. False (logged) when the commands overflow
// the block.
bool BuildSpriteData(const sprite_file_t& file, SpriteData& data, sprite_cue_loader_t* cues);

// Reads the file at path (the resource path of the sprite) into a fresh data:
// checks, textures from the file's folder, sounds through the sound device
// when one exists, compiled scripts. False (logged) on any failure; the
// caller discards the partly filled data.
bool LoadSpriteFile(const char16_t* path, SpriteData& data, std::uint32_t mip_levels, const char16_t* sprite_name);

// The data cache, keyed by the upper-cased sprite name.
SpriteData* FindCachedSpriteData(const std::u16string& key);
std::size_t CachedSpriteDataCount();
void CacheSpriteData(const std::u16string& key, SpriteData* data);

// The upper-cased copy; empty for null or empty input.
std::u16string ToUpperCopy(const char16_t* text);

}  // namespace graphics
