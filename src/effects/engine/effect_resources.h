// Loading effect pictures and effect mesh objects by short name, and the
// holder effects keep them alive in. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/d3d_object.h"
#include "graphics/d3d_texture.h"

// The process-wide effect texture level: effect pictures and meshes load
// at 1 / 2^level of their size. 0 at start.
std::int32_t& EffectTextureLevel();

// Loads the effect picture `name` ("bmp\effect\<name>.png" in the game's
// data, the texture cache asked first) into field, holding one reference
// (the reference it held before is dropped); the loader's size divisor is
// 2^EffectTextureLevel() during the load and 1 after. A name starting with a
// backslash or a drive letter is taken as a path below the program folder
// (the drive and leading separators dropped; one that would climb out is
// refused and logged), so no such name opens a file outside the game's
// data. False, the field as it was, on failure.
bool LoadEffectTexture(graphics::D3DTexture*& field, const char16_t* name);
// The pixel format to load the picture at path with, from its header (the
// first 2048 bytes, else the whole file) and the device's back-buffer
// format; 0 when unreadable.
std::uint32_t GetEffectImageFormat(const char16_t* path);
// The mapping GetEffectImageFormat applies: pictures the back buffer cannot
// show well load in a format near it (8-bit palettes and deep colour as
// A8R8G8B8 on 24/32-bit buffers; on 16-bit buffers opaque pictures as
// R5G6B5, alpha ones as A4R4G4B4, P8 as A1R5G5B5); any other picture keeps
// its own format.
std::uint32_t EffectImageFormatFor(std::uint32_t back_buffer_format, std::uint32_t picture_format);
// Loads the mesh object `name` (the object meshes, else the enemy meshes,
// under the same size divisor as pictures) into field, replacing what it
// held; with a key, an object registered under it is shared without reading
// any file, and a new one is registered under it. False, the field as it
// was, on failure.
bool LoadEffectObject(graphics::D3DObject*& field, const char16_t* name, const char16_t* key);
// Drops the field's reference (destroying the object at 0) and clears it.
void ReleaseModelRef(graphics::D3DObject*& field);

// Textures and mesh objects an effect keeps for its own use.
struct EffectResources {
    std::vector<graphics::D3DTexture*> textures;
    std::vector<graphics::D3DObject*> objects;

    // Drops one reference of everything held and empties both lists.
    void Clear();
    // Clear, then frees the lists' storage.
    void Destroy();
};
