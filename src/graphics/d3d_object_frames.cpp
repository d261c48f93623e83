// Mesh frames and containers: being written on branch issue-23f, which
// replaces this whole file. Until then every call reports E_NOTIMPL.
#include "graphics/d3d_object.h"

namespace graphics {
namespace gpu = platform::gpu;
hresult_t D3DObject::LoadFile(const char16_t*, std::uint32_t) { return gpu::e_notimpl; }
D3DObject* D3DObject::Duplicate() { return nullptr; }
hresult_t D3DObject::Render() { return gpu::e_notimpl; }
hresult_t D3DObject::QueueSkinUpdate(D3DObject*, D3DObjMeshContainer*) { return gpu::e_notimpl; }
hresult_t CreateD3DObject(D3DObject*& out, const char16_t*, std::uint32_t) {
    out = nullptr;
    return gpu::e_notimpl;
}
void ReleaseAllD3DObjects() {}
hresult_t D3DMesh::Draw(D3DObjFrame*) { return gpu::e_notimpl; }
hresult_t BindBoneMatrices(D3DObjFrame*) { return gpu::e_notimpl; }
hresult_t SkinMeshContainer(D3DObjMeshContainer*, std::vector<matrix_t>&) { return gpu::e_notimpl; }
hresult_t SkinMeshContainerNow(D3DObjMeshContainer*) { return gpu::e_notimpl; }
bool SetHierarchyAlpha(D3DObjFrame*, std::int32_t) { return false; }
D3DObjFrame* FindFrameByName(D3DObjFrame*, const char*) { return nullptr; }
D3DObjMeshContainer* FindMeshContainerByName(D3DObjFrame*, const char*) { return nullptr; }
std::int32_t FindVertexElement(const platform::mesh::mesh_t&, std::uint8_t, std::uint8_t) { return -1; }
std::int32_t AppendVertexElement(platform::gpu::vertex_element_t*, const platform::gpu::vertex_element_t&) { return 0; }
hresult_t OverwriteVertexNormals(D3DObjMeshContainer*, std::span<const std::uint16_t>, const vector3_t&) {
    return gpu::e_notimpl;
}
D3DObjFrame* D3DObjFrame::Clone(const D3DObjFrame*) { return nullptr; }
hresult_t D3DObjMeshContainer::SetupMaterials(const char16_t*, std::span<const platform::mesh::x_material_t>) {
    return gpu::e_notimpl;
}
hresult_t D3DObjMeshContainer::SetMaterialNames(std::span<const std::string>) { return gpu::e_notimpl; }
hresult_t D3DObjMeshContainer::SetAlpha(std::int32_t) { return gpu::e_notimpl; }
D3DObjMeshContainer* D3DObjMeshContainer::Clone(const D3DObjMeshContainer*) { return nullptr; }
}  // namespace graphics
