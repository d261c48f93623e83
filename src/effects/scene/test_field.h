// The effect test scene's field: the map mesh the script names and every
// mesh it adds, each a field map drawn with the current field environment.
// Its update advances the 3D models and the effect table once; its draw
// hands the map renderer a pass hook that draws the effect layers and the
// scene objects' passes at the renderer's pass points, saving and putting
// back what it changes. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/scene/test_objects.h"
#include "olib/graphic_state.h"

namespace graphics {
class CFieldMap;
}

namespace trevane {

// The map mesh's environment text: the same folder, its file name followed
// by "_env", extension "txt".
std::u16string MakeEnvironmentPath(const std::u16string& mesh_path);
// Fills the current field environment from the map's environment text;
// false (the environment at its defaults) when it is missing or invalid.
bool LoadFieldEnvironment(const std::u16string& mesh_path);

class CFieldObj : public CObject {
public:
    using map_t = std::shared_ptr<graphics::CFieldMap>;

    explicit CFieldObj(const ObjectInit& init);
    ~CFieldObj() override { Release(); }
    void Release() override { maps.clear(); }
    // Replaces every field map by the map mesh at the path.
    bool Load(const std::u16string& path) override;
    // A further mesh placed by the matrix; empty on failure.
    std::weak_ptr<graphics::CFieldMap> AddMesh(const std::u16string& path, const platform::math::matrix_t& matrix);
    void Update(double step) override;
    virtual bool AcceptPass(std::int32_t pass, std::uint32_t flags, std::uint32_t extra);
    // Into the rectangle (null: the whole device), the target null: the back
    // buffer.
    void Draw(const rect32_t* rect);
    // The pass hook; true.
    bool OnRenderPass(std::int32_t pass, std::uint32_t flags, std::uint32_t extra);
    const char* ClassName() const override { return "CFieldObj"; }

    std::vector<map_t> maps;  // the map mesh first

private:
    map_t LoadMap(const std::u16string& path, const platform::math::matrix_t* matrix, bool with_extension);
};

// The class the test scene makes.
class CEffFieldObj final : public CFieldObj {
public:
    using CFieldObj::CFieldObj;
    const char* ClassName() const override { return "CEffFieldObj"; }
};

}  // namespace trevane
