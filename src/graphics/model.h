// Placed models: a CModel places one mesh object in the 3D scene with its
// own matrix, animation clock, speed and flags. Every mesh container of an
// attached object gets one draw record per material (its vertices, centre,
// pass, layer and mask, filled by the field map's material hook), shared by
// all models of that object. The models live in one process-wide list,
// updated once per frame by the model update and drawn pass by pass, model
// by model or as one depth-sorted list of pieces.
//
// Main thread only; the skinning pool is the only other thread involved,
// and every draw or attach first flushes it (or passes its lock once).
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "graphics/d3d_object.h"
#include "olib/field_services.h"

namespace graphics {

// Called around a model's drawing: phase 1 before (non-zero skips the model,
// or the piece in the sorted draw), phase 0 after; the pass, layer and mask
// being drawn, the draw's context value and the hook's own argument. The
// engine core's type (it sets the hook through the model service).
using ::model_draw_hook_t;

// Gives a new draw record its pass, layer, mask and callbacks from the
// material's definitions (the field map installs it). A negative result
// stops the build of the records.
using material_hook_t = hresult_t (*)(CModel* model, D3DObjFrame* frame, D3DObjMeshContainer* container,
                                      MeshDrawRecord* record, std::uintptr_t context);
// Installs the hook (null removes it). Without one the records keep their
// construction values, so they are never drawn, and the first build says so
// in the log.
void SetMaterialHook(material_hook_t hook);
material_hook_t GetMaterialHook();

class alignas(16) CModel {
public:
    // Flag bits.
    static constexpr std::uint8_t drawn = 0x1,  // drawn by DrawModelsOfPass and DrawModelsSorted
        updated = 0x2,                          // updated by the model update
        follows_global_clock = 0x4,             // the global 3D clock instead of its own
        cull_reversed = 0x8;                    // drawn with the cull mode reversed

    CModel();  // detached, appended to the model list
    virtual ~CModel();
    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    // Places the object of the X file: a static object already loaded is
    // shared, an animated one (or any, with `force_duplicate`) duplicated;
    // else the file is loaded. The first model of an object builds its draw
    // records, bounds and pass layer maxima. The previous object is
    // released first; on failure the model stays detached.
    hresult_t Attach(const char16_t* path, std::uintptr_t context, const matrix_t* attach_matrix,
                     bool force_duplicate);
    // Stores the placement; the object's world matrix becomes base × model
    // and its frames are marked changed. The object (or null).
    D3DObject* SetMatrix(const matrix_t& matrix);
    // Advances the clock and the animation, places the frames, queues the
    // skinning and calls the records' update callbacks.
    hresult_t UpdateFrames(double step, std::uintptr_t context);
    // Against the device owner's camera: depth range, fog end and the
    // screen rectangle widened by the bounds' radius.
    bool IsVisible() const;
    // Draws the records of the pass with the layer (every layer up to the
    // object's highest for INT_MAX) and a mask that shares a bit.
    hresult_t DrawPass(std::int32_t pass, std::int32_t layer, std::uint32_t mask, std::uintptr_t context);

    std::int32_t use_count = 1;
    D3DObject* object = nullptr;  // one reference
    matrix_t model_matrix = matrix_t::identity();
    matrix_t base_matrix = matrix_t::identity();
    double clock = 0;
    double speed = 1.0;
    std::uint8_t flags = drawn | updated;
    model_draw_hook_t draw_hook = nullptr;
    void* draw_hook_argument = nullptr;

    // The holders' count: one more, one less; the model is deleted at 0.
    void AddRef() { ++use_count; }
    std::int32_t Release();

    // Sets the object's world matrix to base × model and updates its frames.
    void PlaceObject() const;

private:
    hresult_t DrawFrames(D3DObjFrame* frame);
    void Detach();
};

// The values of the walk in progress, for the callbacks of the records.
struct model_walk_t {
    std::int32_t pass = 0, layer = 0;
    std::uint32_t mask = 0;
    std::uintptr_t context = 0;
    std::uint32_t update_mask = 0;
    double scaled_step = 0;
};
model_walk_t& CurrentModelWalk();

// Every live model, in creation order.
const std::vector<CModel*>& ModelList();
// The global 3D clock, advanced by the model update; models with
// `follows_global_clock` take their time from it.
double& Global3DClock();
// The skinning pool's nesting counter: the model update raises it for its
// walk, so the models' skinning jobs go to the workers.
std::int32_t& SkinningNestingCounter();

// Every model with `drawn`, in list order, for the layer or (INT_MAX) every
// layer from 0 to the pass's maximum; per-model results are ignored.
std::int32_t DrawModelsOfPass(std::int32_t pass, std::int32_t layer, std::uint32_t mask, std::uintptr_t context);
// The pieces of the pass (and layer, or each layer in turn) of every
// visible model with `drawn`, deepest first (equal depths in collection
// order), each drawn with its own model's placement. The list flag changes
// nothing.
std::int32_t DrawModelsSorted(bool list_flag, std::int32_t pass, std::int32_t layer, std::uint32_t mask,
                              std::uintptr_t context);
// Rebuilds every object's and the global highest layer per pass.
void RecomputePassLayerMaxima();
// The highest layer of the pass over all models, −1 when none (or out of
// range).
std::int32_t GetPassMaxLayer(std::int32_t pass);
// The world-space bounding box of the hierarchy's meshes (as placed by the
// frames' combined matrices and skinning), merged into the corners.
hresult_t ComputeBoundingBoxMesh(D3DObjFrame* frame, vector3_t& minimum, vector3_t& maximum);

}  // namespace graphics
