// Mesh animation and events: being written on branch issue-23g, which
// replaces this whole file. Until then every call reports E_NOTIMPL.
#include "graphics/d3d_object.h"
#include "graphics/mesh_files.h"

namespace graphics {

hresult_t D3DObject::AdvanceAnimation(double) { return platform::gpu::e_notimpl; }
hresult_t D3DObject::SetAnimation(std::int32_t, double) { return platform::gpu::e_notimpl; }
std::int32_t D3DObject::FindAnimationSet(const char*) { return -1; }
double D3DObject::GetAnimationPeriod(std::int32_t) { return -1; }
void D3DObject::AddEventTable(const char*, const AnimationEventTable&) {}
hresult_t D3DObject::AssignEvent() { return platform::gpu::e_notimpl; }
hresult_t D3DObject::ResetAnimation(std::uint32_t, void*) { return platform::gpu::e_notimpl; }
platform::hr::result_t D3DObjectHandler::handle_callback(std::uint32_t track, void* data) {
    return object_->ResetAnimation(track, data);
}

}  // namespace graphics
