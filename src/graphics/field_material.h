// Field material set-up: what FieldMaterialHook (field_load_context.h) does
// to every material of a field mesh when its model is attached, and the
// vertex work it needs: normals and tangents computed here (the platform
// has no mesh utility library), and the tangent repair the field effect
// expects.
//
// A null context (a model attached outside a field load, such as the
// development view's figure) takes the default entry, no extension and no
// sway object, and reports nothing back.
//
// Main thread only (it replaces meshes, so pending skinning is flushed
// first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graphics/field_load_context.h"
#include "graphics/xfile_extend.h"
#include "platform/mesh.h"

namespace graphics {

// A draw record's extension as the hook makes it: the record owns it
// through its extension slot.
struct FieldRecordExtension : DrawRecordExtension {
    SFieldMaterialExtend field;
    // The direction last written into the piece's normals by @normal_light;
    // the normals are rewritten only when light 0's turns away from it.
    vector3_t normal_light{0, 0, 0};
};
// The record's extension as the hook made it; null when it has none.
FieldRecordExtension* FieldRecordExtensionOf(MeshDrawRecord* record);
// The record's field material extension; null when the hook gave it none.
SFieldMaterialExtend* FieldExtension(MeshDrawRecord* record);

// The draw and update routines the hook installs (field_material_draw.cpp).
// DrawFieldMaterial: one piece in the current pass (FieldShared().pass_flags)
// with its extension's states, layers, facing, shadow and field-effect
// techniques; DrawPlainSubset: the subset alone; DrawTransSurface: a
// fading piece, depth first; FadeTransSurface: the fade while the piece
// hides the camera's target. The draws answer 1 (drawn) when the record has
// a field extension, else 0 so that the model draws the plain subset.
std::int32_t DrawFieldMaterial(CModel* model, D3DObjFrame* frame, D3DObjMeshContainer* container,
                               MeshDrawRecord* record, std::uintptr_t context);
std::int32_t DrawPlainSubset(CModel* model, D3DObjFrame* frame, D3DObjMeshContainer* container,
                             MeshDrawRecord* record, std::uintptr_t context);
std::int32_t DrawTransSurface(CModel* model, D3DObjFrame* frame, D3DObjMeshContainer* container,
                              MeshDrawRecord* record, std::uintptr_t context);
hresult_t FadeTransSurface(CModel* model, D3DObjFrame* frame, D3DObjMeshContainer* container,
                           MeshDrawRecord* record, std::uintptr_t context, double scaled_step);

// The mask bits a device without pixel (vertex) shader 2.0 cannot draw, and
// those that need a stencil buffer.
namespace field_mask {
inline constexpr std::uint32_t pixel_shader_bits = 0x20 | 0x100 | 0x800 | 0x200000 | 0x400000 | 0x4000000 |
                                                  0x10000000 | 0x20000000;
inline constexpr std::uint32_t vertex_shader_bits = pixel_shader_bits & ~(0x10000000u | 0x20000000u);
inline constexpr std::uint32_t stencil_bits = 0x2 | 0x4;
}  // namespace field_mask

// A texture name from mesh data or an extension text, placed in the folder
// of `beside` (CombineFolderAndName) and checked by the file layer's
// resolver rules: none when the joined name would leave its root (a ".."
// part; for a relative name also an absolute one). A refused name is
// logged.
std::optional<std::u16string> JoinTextureName(std::u16string_view beside, std::u16string_view name);

// The file names of `count` animation frames of a texture: with k digits
// at the end of the base name (value v), frame j ends in v + j written with
// k digits, zero-padded; without digits every frame is the file itself.
std::u16string AnimationFrameName(std::u16string_view texture_file, std::uint32_t frame);

// Per-vertex normals: the sum of the (area-weighted) normals of the faces
// around each vertex, normalised; faces wound as the device draws them.
// E_FAIL without a float3 NORMAL 0 element.
hresult_t ComputeVertexNormals(platform::mesh::mesh_t& mesh);
// Per-vertex tangents and binormals from the positions and TEXCOORD 0 of
// each face, summed over the faces around each vertex, made perpendicular
// to the normal and normalised. Coordinates are taken as they stand (a
// repeating texture's coordinates are not folded back). E_FAIL
// without NORMAL 0, TANGENT 0, BINORMAL 0 (float3) or a float2 TEXCOORD 0.
hresult_t ComputeVertexTangents(platform::mesh::mesh_t& mesh);
// The tangent repair: for normal N and tangent T, the tangent becomes
// −(N × T) and the binormal T turned about N by atan2(−N.z, N.x).
// E_FAIL (0x80004005) without NORMAL 0, TANGENT 0 or BINORMAL 0.
hresult_t FixTangentFrame(platform::mesh::mesh_t& mesh);

}  // namespace graphics
