#include "graphics/field_material.h"
#include "graphics/field_render.h"
#include "olib/service.h"

// Placeholder until the material drawing lands: every routine says so once.
namespace graphics {

namespace {
void not_built(const char* routine) { orvik::service::report_null("field material drawing", routine); }
}  // namespace

std::int32_t DrawFieldMaterial(CModel*, D3DObjFrame*, D3DObjMeshContainer*, MeshDrawRecord*, std::uintptr_t) {
    not_built("DrawFieldMaterial");
    return 0;
}
std::int32_t DrawPlainSubset(CModel*, D3DObjFrame*, D3DObjMeshContainer*, MeshDrawRecord*, std::uintptr_t) {
    not_built("DrawPlainSubset");
    return 0;
}
std::int32_t DrawTransSurface(CModel*, D3DObjFrame*, D3DObjMeshContainer*, MeshDrawRecord*, std::uintptr_t) {
    not_built("DrawTransSurface");
    return 0;
}
hresult_t FadeTransSurface(CModel*, D3DObjFrame*, D3DObjMeshContainer*, MeshDrawRecord*, std::uintptr_t, double) {
    not_built("FadeTransSurface");
    return 1;
}
void DrawSubsetWithStates(D3DObjMeshContainer*, MeshDrawRecord*, bool, bool) { not_built("DrawSubsetWithStates"); }
matrix_t& MakeScrollMatrix(matrix_t& out, std::int32_t, float, float, bool, double) {
    out = matrix_t::identity();
    return out;
}
std::int32_t PickFieldSubset(D3DObjFrame*, D3DObjMeshContainer*, MeshDrawRecord*, FieldPickQuery&) { return 1; }
void PickFieldWater(const vector3_t&, const vector3_t&, std::int32_t) { not_built("PickFieldWater"); }

}  // namespace graphics
