// What a field load hands to the material hook of its model: the field's
// mesh extension and definition in, and out what the materials hold (the
// surface kinds as feature bits, the water surfaces' geometry) and the
// field's sway object.
#pragma once

#include <cstdint>

#include "graphics/d3d_object.h"
#include "graphics/model.h"
#include "graphics/xfile_extend.h"
#include "olib/field_services.h"

namespace graphics {

struct FieldLoadContext {
    CXFileExtend* extension = nullptr;          // or null
    ::FieldDefinition* definition = nullptr;    // or null
    std::uint32_t feature_bits = 0;
    vector3_t water_sum_a{0, 0, 0};
    vector3_t water_sum_b{0, 0, 0};
    vector3_t highest_water{0, 0, 0};
    std::uint32_t water_surface_count = 0;
    D3DObject* sway = nullptr;  // one reference while the load runs, or null
};

// The material hook of field loads: the material's extension entry (or the
// default one) on the record, its routines, extra textures and vertex data;
// `context` is the load's FieldLoadContext. Always 0, so the build goes on.
hresult_t FieldMaterialHook(CModel* model, D3DObjFrame* frame, D3DObjMeshContainer* container,
                            MeshDrawRecord* record, std::uintptr_t context);

}  // namespace graphics
