// The mesh objects' join to the skinning pool: one process-wide pool whose
// jobs skin mesh containers.
#include "graphics/d3d_object.h"

namespace graphics {

hresult_t SkinJobWork(const void* container, std::vector<matrix_t>& bone_matrices) {
    return SkinMeshContainer(static_cast<D3DObjMeshContainer*>(const_cast<void*>(container)), bone_matrices);
}

hresult_t SkinJobNow(const void* container) {
    return SkinMeshContainerNow(static_cast<D3DObjMeshContainer*>(const_cast<void*>(container)));
}

skinning_pool_t& D3DObjectSkinningPool() { return SkinningPool({SkinJobWork, SkinJobNow}); }

void FlushSkinUpdatesOrPassLock() {
    skinning_pool_t& pool = D3DObjectSkinningPool();
    if (pool.JobsPending())
        pool.FlushSkinUpdates();
    else
        pool.PassLoaderLock();
}

}  // namespace graphics
