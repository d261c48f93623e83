// The field map: loads and the feature mask, the water plane, the shared
// state's life, the device state a definition gives (lights, ambient, fog
// with its brightness and reference distance), camera smoothing and the
// model update's skinning bracket.
#include "graphics/field_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <memory>

#include "files/pak_archive.h"
#include "graphics/field_load_context.h"
#include "graphics/field_material.h"
#include "graphics/model.h"
#include "graphics/skinning_pool.h"
#include "graphics_fixture.h"

namespace {

namespace gpu = platform::gpu;
using graphics::CFieldMap;
using graphics::FieldLoadContext;
using graphics::FieldShared;
using platform::math::vector3_t;

constexpr const char* quad_file = quad_x_file;

// What the stand-in material hook reports for the next load, as the field
// material set-up would from the materials.
struct planned_t {
    std::uint32_t bits = 0;
    // The sums run over all water surfaces and are divided by water_count during the load, while
    // only the direction of highest ends up in the shared normal.
    vector3_t sum_a{0, 0, 0}, sum_b{0, 0, 0}, highest{0, 0, 0};
    std::uint32_t water_count = 0;
};
// The hook is a free function, so the tests hand it values through this global. It has to be set
// before Load, since the hook reads it while the load is running.
planned_t planned;
// Each hook call with a context overwrites this, so it speaks for the latest field load only.
bool saw_sway = false;

graphics::hresult_t ReportingHook(CModel*, graphics::D3DObjFrame*, graphics::D3DObjMeshContainer*,
                                  graphics::MeshDrawRecord*, std::uintptr_t context) {
    // The context arrives as an integer that holds the address of the load's FieldLoadContext, or
    // 0 for a model attached directly.
    auto* c = reinterpret_cast<FieldLoadContext*>(context);
    if (!c) return gpu::ok;  // a model outside a field load
    // The bits are added to those already in the context, but the water values below are assigned.
    // However many times the hook runs in one load, the totals stay as planned.
    c->feature_bits |= planned.bits;
    c->water_sum_a = planned.sum_a;
    c->water_sum_b = planned.sum_b;
    c->highest_water = planned.highest;
    c->water_surface_count = planned.water_count;
    saw_sway = c->sway != nullptr;
    return gpu::ok;
}

class FieldMapTest : public GraphicsTest {
protected:
    // The two globals outlive a test, so they are cleared here; otherwise a test could load with
    // the values of the one before it.
    void SetUp() override {
        GraphicsTest::SetUp();
        planned = {};
        saw_sway = false;
        graphics::SetMaterialHook(ReportingHook);
    }
    // Goes back in reverse order: the hook is taken out and the D3D objects are released before
    // the base fixture ends.
    void TearDown() override {
        graphics::SetMaterialHook(nullptr);
        graphics::ReleaseAllD3DObjects();
        GraphicsTest::TearDown();
    }
    // Returns the path from write_file, which is what Load expects. The bytes come from a
    // std::string, so the literal's closing zero is not written.
    std::u16string write_quad(const std::string& name) {
        const std::string text(quad_file);
        return write_file(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // Reads one device state. A failed read is reported but does not stop the test, and the value
    // starts at 0. States that hold floats come back as raw bits.
    std::uint32_t state(std::uint32_t s) {
        std::uint32_t v = 0;
        EXPECT_EQ(device().get_render_state(s, v), gpu::ok);
        return v;
    }
};

TEST_F(FieldMapTest, TheFirstLoadOfAPathSetsTheMaskAndWaterOnlyOnce) {
    const std::u16string path = write_quad("field_a.x");
    // Two surfaces. The A sum (2, 5, 4) gives (1, 5, 2), and the highest vector (0, 2, 0) is
    // brought to unit length as the normal (0, 1, 0).
    planned = {0x10 | 0x4000000, {2, 5, 4}, {4, 1, 8}, {0, 2, 0}, 2};
    CFieldMap first;
    ASSERT_NE(first.Load(path.c_str(), nullptr, nullptr, nullptr, false), nullptr);
    // The 0x3B000000 part is present after a load even if the hook reports no bits; together with
    // the planned ones the mask is 0x3F000010.
    EXPECT_EQ(FieldShared().feature_mask, 0x3B000000u | 0x10u | 0x4000000u);
    // A copy, not a reference, so that the comparison after the second load is with the earlier
    // values.
    const auto water = FieldShared().water;
    // x and z are means over the surfaces, y stays the sum.
    EXPECT_EQ(water.a, (vector3_t{1, 5, 2}));
    EXPECT_EQ(water.b, (vector3_t{2, 1, 4}));
    EXPECT_EQ(water.normal, (vector3_t{0, 1, 0}));
    // The fourth plane value is minus the dot product of normal and B: -(0 * 2 + 1 * 1 + 0 * 4) =
    // -1.
    EXPECT_FLOAT_EQ(water.plane[3], -1.0f) << "the plane through B";

    // The same path again, in other letter case: its own model, nothing shared changes.
    std::u16string upper = path;
    // Raises only a to z, which lie 32 above their capitals; separators, digits and the dot stay.
    // Only the lookup uses this spelling, and the second load takes the path as written.
    for (auto& c : upper) c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    EXPECT_EQ(graphics::FindFieldMap(upper.c_str()), &first);
    // These values differ from the first ones in every part, so if they were applied the mask
    // would gain 0x20 and the water would move.
    planned = {0x20, {9, 9, 9}, {9, 9, 9}, {9, 0, 0}, 1};
    CFieldMap second;
    ASSERT_NE(second.Load(path.c_str(), nullptr, nullptr, nullptr, false), nullptr);
    EXPECT_NE(second.model, first.model);
    EXPECT_EQ(FieldShared().feature_mask, 0x3B000000u | 0x10u | 0x4000000u);
    EXPECT_EQ(FieldShared().water.a, water.a);
    EXPECT_EQ(FieldShared().water.normal, water.normal);
    EXPECT_FALSE(saw_sway) << "no \"_grass\" file beside the mesh";
}

TEST_F(FieldMapTest, WaterAtOrBelowZeroLeavesNoNormalSoTheNextFieldReplacesIt) {
    // All three maps live through the whole test. The shared state is reset when a map is made
    // while none exists, so here each load builds on the one before.
    CFieldMap low, high, side;
    planned = {0x10, {0, -1, 0}, {0, -1, 0}, {0, 0, 0}, 1};
    ASSERT_NE(low.Load(write_quad("low.x").c_str(), nullptr, nullptr, nullptr, false), nullptr);
    EXPECT_EQ(FieldShared().water.normal, (vector3_t{0, 0, 0}));

    planned = {0x10, {2, 3, 2}, {4, 3, 4}, {0, 5, 0}, 2};
    ASSERT_NE(high.Load(write_quad("high.x").c_str(), nullptr, nullptr, nullptr, false), nullptr);
    EXPECT_EQ(FieldShared().water.normal, (vector3_t{0, 1, 0})) << "replaced, not averaged with zero";
    // B is the mean (4, 3, 4) with x and z halved, and nothing of the low field's (0, -1, 0) is
    // left in it.
    EXPECT_EQ(FieldShared().water.b, (vector3_t{2, 3, 2}));

    planned = {0x10, {0, 1, 0}, {0, 1, 0}, {3, 0, 0}, 1};
    ASSERT_NE(side.Load(write_quad("side.x").c_str(), nullptr, nullptr, nullptr, false), nullptr);
    // The new normal is (3, 0, 0) at unit length, and its mean with (0, 1, 0) is stored as it is,
    // so the result is shorter than 1. B is averaged likewise: (2, 3, 2) and (0, 1, 0) give (1, 2,
    // 1).
    EXPECT_EQ(FieldShared().water.normal, (vector3_t{0.5f, 0.5f, 0})) << "a set normal is averaged";
    EXPECT_EQ(FieldShared().water.b, (vector3_t{1, 2, 1}));
}

TEST_F(FieldMapTest, TheSharedStateIsResetByTheFirstMapAndKeptPastTheLast) {
    {
        CFieldMap map;
        ASSERT_NE(map.Load(write_quad("a.x").c_str(), nullptr, nullptr, nullptr, false), nullptr);
        EXPECT_EQ(FieldShared().maps.size(), 1u);
    }
    EXPECT_TRUE(FieldShared().maps.empty());
    EXPECT_EQ(FieldShared().feature_mask, 0x3B000000u) << "kept until the next reset";
    // The list is empty at this point, so making this map is what clears the mask, before any
    // load.
    auto* shared = new CFieldMap();
    EXPECT_EQ(FieldShared().feature_mask, 0u);
    // A new map already counts one holder. AddRef makes two, the first Release leaves one, and the
    // second takes the map off the list; the pointer must not be used after that.
    shared->AddRef();
    shared->Release();
    EXPECT_EQ(FieldShared().maps.size(), 1u) << "one holder left";
    shared->Release();
    EXPECT_TRUE(FieldShared().maps.empty());
}

TEST_F(FieldMapTest, AFailedAttachLeavesNoModelAndTheMaskAlone) {
    CFieldMap map;
    EXPECT_EQ(map.Load(u"missing.x", nullptr, nullptr, nullptr, false), nullptr);
    EXPECT_EQ(map.model, nullptr);
    // Even the bits that a load adds by itself are absent, so the mask is touched only after the
    // model has been attached.
    EXPECT_EQ(FieldShared().feature_mask, 0u);
    EXPECT_EQ(graphics::FindFieldMap(u"missing.x"), nullptr);
}

TEST_F(FieldMapTest, TheSwayMeshBesideTheFieldGoesIntoTheContext) {
    // Both files have to exist before Load, which looks for the mesh's name with "_grass" added.
    // The hook then finds the sway pointer set in its context.
    const std::u16string path = write_quad("meadow.x");
    (void)write_quad("meadow_grass.x");
    CFieldMap map;
    ASSERT_NE(map.Load(path.c_str(), nullptr, nullptr, nullptr, false), nullptr);
    EXPECT_TRUE(saw_sway);
}

TEST_F(FieldMapTest, TextsBesideTheFieldAreReadWhenTheyExist) {
    const std::u16string path = write_quad("shore.x");
    EXPECT_EQ(graphics::LoadMeshExtensionText(path.c_str()), nullptr) << "no shore.txt";
    // The second material carries an argument that does not parse. The entries read before it must
    // still reach the caller.
    const std::string text = "@material water\n\t@water 0.5 0\n@material broken\n\t@anime x\n";
    write_file("shore.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
    // The caller owns the returned extension. Load below only borrows it, so it can be read again
    // afterwards.
    const std::unique_ptr<CXFileExtend> extension(graphics::LoadMeshExtensionText(path.c_str()));
    ASSERT_NE(extension, nullptr) << "returned whatever the parse gives";
    ASSERT_FALSE(extension->entries.empty());
    EXPECT_EQ(extension->entries[0].name, "water");

    // The load works on a copy and hands its entries back.
    planned = {};
    CFieldMap map;
    ASSERT_NE(map.Load(path.c_str(), extension.get(), nullptr, nullptr, false), nullptr);
    EXPECT_EQ(extension->entries[0].name, "water");
    EXPECT_FLOAT_EQ(extension->entries[0].record.water_values[0], 0.5f);

    FieldDefinition definition;
    // The file is written only further down, so this call covers the missing one: it returns false
    // and raises nothing.
    EXPECT_FALSE(CFieldMap::LoadDefinition(&definition, u"shore_env.txt"));
    const std::string env = "@camera 1 2 3 0 0 50\n@fog 10 20 0 0 0\n";
    const std::u16string env_path = write_file("shore_env.txt", std::vector<std::uint8_t>(env.begin(), env.end()));
    EXPECT_TRUE(CFieldMap::LoadDefinition(&definition, env_path.c_str()));
    EXPECT_EQ(definition.camera.distance, 50.0f);
    EXPECT_EQ(definition.fog.start, 10.0f);
    // A word where @camera needs a number fails the parse, and the file being present does not
    // change the result.
    const std::string bad = "@camera one\n";
    EXPECT_FALSE(CFieldMap::LoadDefinition(&definition, write_file("bad_env.txt", {bad.begin(), bad.end()}).c_str()));
}

TEST_F(FieldMapTest, EffectMeshesAreSharedByPathUnlessAskedNot) {
    // Row 7 builds the file name from the given name and the ending, so "spark" becomes "spark.x".
    // The row with -1 and no strings closes the list.
    static const file_name_row_t rows[] = {{7, -1, nullptr, u"%s", u".x", -1}, {-1, 0, nullptr, nullptr, nullptr, -1}};
    file_name_table_t table;
    table.assign(rows);
    (void)write_quad("spark.x");
    // The data folder stands for the program's, so the row names it.
    file_roots_t roots = DefaultFileNameRoots();
    roots.program = home_ / "data";
    SetFileNameRoots(roots);
    // The roots are global, and a failed ASSERT leaves the function early. A destructor puts them
    // back on each way out.
    struct restore_t {
        ~restore_t() { SetFileNameRoots(DefaultFileNameRoots()); }
    } restore;
    CFieldMap* first = nullptr;
    CFieldMap* second = nullptr;
    CFieldMap* own = nullptr;
    graphics::LoadEffectMesh(first, table, 7, u"spark", false);
    ASSERT_NE(first, nullptr);
    // With the last argument false, a path that is already loaded gives back the same map with one
    // more reference, so each pointer needs its own Release.
    graphics::LoadEffectMesh(second, table, 7, u"spark", false);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->reference_count, 2);
    graphics::LoadEffectMesh(own, table, 7, u"spark", true);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, first);
    // The variable still holds the private map from the call before. That map is let go first,
    // which is why only the shared one is left in the list.
    graphics::LoadEffectMesh(own, table, 7, u"missing", true);
    EXPECT_EQ(own, nullptr) << "a failed load drops the map";
    EXPECT_EQ(FieldShared().maps.size(), 1u);
    first->Release();
    // The same object as first; it is still alive because the Release above gave up only one of
    // its two references.
    second->Release();
    EXPECT_TRUE(FieldShared().maps.empty());
}

TEST_F(FieldMapTest, BrightnessScalesLightsAndAmbient) {
    FieldDefinition definition;
    definition.lights[0].enabled = 1;
    definition.lights[0].light.diffuse = {0.5f, 0.25f, 0.125f, 1};
    definition.lights[0].light.ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    definition.lights[0].light.specular = {0.5f, 0.5f, 0.5f, 0.5f};
    definition.ambient = 0xFF806040u;
    struct row_t {
        float factor;
        float diffuse_r, ambient_a;
        std::uint32_t ambient;
    };
    // At factor 2 the channels of 0xFF806040 double and stop at 255: 0x80 becomes 0xFF, 0x60
    // becomes 0xC0 and 0x40 becomes 0x80, with alpha kept. The light's own ambient alpha is
    // scaled, from 0.4 to 0.8.
    for (const row_t& row : {row_t{1.0f, 0.5f, 0.4f, 0xFF806040u}, row_t{2.0f, 1.0f, 0.8f, 0xFFFFC080u}}) {
        definition.light_factor = row.factor;
        graphics::ApplyFieldLights(definition);
        graphics::ApplyFieldAmbient(definition);
        gpu::light_t light;
        ASSERT_EQ(device().get_light(0, light), gpu::ok);
        EXPECT_FLOAT_EQ(light.diffuse.r, row.diffuse_r) << row.factor;
        EXPECT_FLOAT_EQ(light.ambient.a, row.ambient_a) << row.factor;
        EXPECT_FLOAT_EQ(light.specular.r, 0.5f) << "specular is never scaled";
        EXPECT_EQ(state(gpu::rs::ambient), row.ambient) << row.factor;
        EXPECT_EQ(state(gpu::rs::lighting), 1u);
    }
    // With its one enabled light switched off, the definition turns the lighting state off as a
    // whole.
    definition.lights[0].enabled = 0;
    graphics::ApplyFieldLights(definition);
    EXPECT_EQ(state(gpu::rs::lighting), 0u);
}

TEST_F(FieldMapTest, FogFollowsTheCameraByItsReferenceDistance) {
    FieldDefinition definition;
    definition.fog.enable = 1;
    definition.fog.color = 0xFF102030u;
    definition.fog.start = -100;
    definition.fog.end = 200;
    definition.camera.distance = 100;
    struct row_t {
        float reference, start, end;
    };
    // With reference 0 the distances pass unchanged, even a negative start. With 40 both move by
    // camera distance minus reference, 100 - 40 = 60: the end becomes 260, and the start would be
    // -40 but is held at 0.
    for (const row_t& row : {row_t{0, -100, 200}, row_t{40, 0, 260}}) {
        definition.fog_reference = row.reference;
        graphics::ApplyFieldFog(definition);
        EXPECT_EQ(state(gpu::rs::fogenable), 1u);
        EXPECT_EQ(state(gpu::rs::fogvertexmode), gpu::fog::linear);
        EXPECT_EQ(state(gpu::rs::fogtablemode), gpu::fog::none);
        EXPECT_EQ(state(gpu::rs::fogcolor), 0xFF102030u);
        EXPECT_EQ(state(gpu::rs::rangefogenable), 1u);
        // The device keeps these floats as 32-bit patterns, so the bits are turned back into a
        // float before comparing.
        EXPECT_EQ(std::bit_cast<float>(state(gpu::rs::fogstart)), row.start) << row.reference;
        EXPECT_EQ(std::bit_cast<float>(state(gpu::rs::fogend)), row.end) << row.reference;
    }
    definition.fog.enable = 0;
    // A colour unlike the one already on the device, so that a write with fog off would show.
    definition.fog.color = 0xFFFFFFFFu;
    graphics::ApplyFieldFog(definition);
    EXPECT_EQ(state(gpu::rs::fogenable), 0u);
    EXPECT_EQ(state(gpu::rs::fogcolor), 0xFF102030u) << "nothing more when fog is off";
}

TEST_F(FieldMapTest, CameraSmoothingJumpsWithFactorOneAndEasesAbove) {
    FieldDefinition definition;
    const orvik::graphic::raw_camera_t target{10, 20, 30, 1, 0.5f, 200};
    definition.camera = {};
    // The camera does move here, straight to the target. The result tells only whether a component
    // is still easing.
    EXPECT_FALSE(graphics::SmoothFieldCamera(definition, target, 0.5, 1.0)) << "factor 1 never reports movement";
    EXPECT_EQ(definition.camera, target);

    definition.camera = {};
    definition.camera_rates[5] = 4;  // the distance eases
    EXPECT_TRUE(graphics::SmoothFieldCamera(definition, target, 1.0, 1.0));
    EXPECT_FLOAT_EQ(definition.camera.distance, 40.0f) << "200 / (4 / 1 + 1)";
    EXPECT_EQ(definition.camera.x, 10.0f);

    // The factors are given for x, z, y, yaw, pitch, distance: the one
    // eased component lands at 1 / (4 + 1) of its way.
    struct row_t {
        int factor;
        orvik::graphic::raw_camera_t after;
    };
    // Note the order of factors 1 and 2: factor 1 eases z (30 / 5 = 6) and factor 2 eases y (20 /
    // 5 = 4), although the struct holds y before z.
    const row_t rows[] = {{0, {2, 20, 30, 1, 0.5f, 200}},  {1, {10, 20, 6, 1, 0.5f, 200}},
                          {2, {10, 4, 30, 1, 0.5f, 200}},  {3, {10, 20, 30, 0.2f, 0.5f, 200}},
                          {4, {10, 20, 30, 1, 0.1f, 200}}, {5, {10, 20, 30, 1, 0.5f, 40}}};
    for (const row_t& row : rows) {
        // A new definition for each row leaves the other five factors at their defaults, so only
        // one component can lag behind.
        FieldDefinition eased;
        eased.camera = {};
        eased.camera_rates[row.factor] = 4;
        EXPECT_TRUE(graphics::SmoothFieldCamera(eased, target, 1.0, 1.0)) << row.factor;
        EXPECT_FLOAT_EQ(eased.camera.x, row.after.x) << row.factor;
        EXPECT_FLOAT_EQ(eased.camera.y, row.after.y) << row.factor;
        EXPECT_FLOAT_EQ(eased.camera.z, row.after.z) << row.factor;
        EXPECT_FLOAT_EQ(eased.camera.yaw, row.after.yaw) << row.factor;
        EXPECT_FLOAT_EQ(eased.camera.pitch, row.after.pitch) << row.factor;
        EXPECT_FLOAT_EQ(eased.camera.distance, row.after.distance) << row.factor;
    }

    const FLDPERS goal{1, 2, 3, 4};
    // A factor of 9 would ease this component if the unit passed below were not 0.
    definition.perspective_rates[0] = 9;
    EXPECT_FALSE(graphics::SmoothFieldProjection(definition, goal, 1.0, 0.0)) << "unit 0 copies";
    EXPECT_EQ(definition.perspective, goal);
}

TEST_F(FieldMapTest, TheModelUpdateBracketsSkinningAndAdvancesTheClock) {
    // The clock is global and keeps the time of earlier tests, so it is set to 0 for the sum at
    // the end.
    graphics::Global3DClock() = 0;
    const std::u16string path = write_quad("clock.x");
    // Attached directly with context 0, so the hook leaves it alone. Clearing its updated flag is
    // what keeps its clock still.
    CModel still;
    ASSERT_EQ(still.Attach(path.c_str(), 0, nullptr, false), gpu::ok);
    still.flags &= ~CModel::updated;
    {
        // Made with new because its life goes by the reference count; the Release below ends it,
        // so that the later update finds no map.
        auto* map = new CFieldMap();
        ASSERT_NE(map->Load(path.c_str(), nullptr, nullptr, nullptr, false), nullptr);
        map->UpdateAllModels(0.25);
        EXPECT_DOUBLE_EQ(map->model->clock, 0.25);
        EXPECT_EQ(still.clock, 0.0) << "a model without the update flag stays";
        // Without a map the first of the list is the models' context.
        graphics::UpdateAllModels(nullptr, 0.25);
        EXPECT_EQ(graphics::CurrentModelWalk().context, reinterpret_cast<std::uintptr_t>(map));
        map->Release();
    }
    CModel lone;
    ASSERT_EQ(lone.Attach(path.c_str(), 0, nullptr, false), gpu::ok);
    graphics::UpdateAllModels(nullptr, 0.25);
    EXPECT_EQ(graphics::CurrentModelWalk().context, 0u) << "no map lives";
    // Three updates of 0.25 each, with or without a map. The value is exact in binary, so the sum
    // has no rounding.
    EXPECT_DOUBLE_EQ(graphics::Global3DClock(), 0.75);
    // Each update has closed the skinning bracket it opened, and no pool job is left to run on
    // models about to go away.
    EXPECT_EQ(graphics::SkinningNestingCounter(), 0);
    EXPECT_FALSE(graphics::MeshSkinningPool().JobsPending());
}

TEST_F(FieldMapTest, TheFieldMapServiceMakesFieldMaps) {
    graphics::InstallFieldMapService();
    ::CFieldMap* made = FieldMapService->make_field_map();
    // The service hands out the base type from the global namespace; the cast shows that the
    // object is the graphics one.
    ASSERT_NE(dynamic_cast<CFieldMap*>(made), nullptr);
    EXPECT_EQ(FieldShared().maps.size(), 1u);
    made->Release();
    EXPECT_TRUE(FieldShared().maps.empty());
}

// The sample game's field from its packed data, bound by the installed
// material hook as the running program binds it.
class DemoFieldTest : public FieldMapTest {
protected:
    void SetUp() override {
        FieldMapTest::SetUp();
        // Has to follow the base SetUp, which installs the reporting hook; the base TearDown then
        // removes whichever hook is set.
        graphics::SetMaterialHook(&graphics::FieldMaterialHook);
        mount_demo_archive(home_);
    }
    void TearDown() override {
        ClearArchives();
        FieldMapTest::TearDown();
    }
};

TEST_F(DemoFieldTest, TheSampleFieldHoldsEverySurfaceKindAndItsWaterLiesBelowZero) {
    FieldDefinition definition;
    ASSERT_TRUE(CFieldMap::LoadDefinition(&definition, u"mesh\\map\\field01_env.txt"));
    EXPECT_EQ(definition.camera.distance, 120.0f);
    const std::unique_ptr<CXFileExtend> extension(graphics::LoadMeshExtensionText(u"mesh\\map\\field01.x"));
    ASSERT_NE(extension, nullptr);
    CFieldMap map;
    ASSERT_NE(map.Load(u"mesh\\map\\field01.x", extension.get(), &definition, nullptr, false), nullptr);
    // Water (with its under-water pass), reflection, second layer, normal
    // map, sway, fur, a see-through veil and a cube map, besides what every
    // load adds.
    EXPECT_EQ(FieldShared().feature_mask, 0x3F600978u);
    // The crystal's cube texture is a real cube.
    std::vector<std::string> cubes;
    graphics::D3DObjMeshContainer* ground = graphics::FindMeshContainerByName(map.model->object->root_frame, "Ground");
    ASSERT_NE(ground, nullptr);
    // Only records with the 0x800 bit are looked at, and the comparison after the loop also
    // demands that there is exactly one.
    for (graphics::MeshDrawRecord& r : ground->draw_records)
        if (r.mask & 0x800u) {
            const ::SFieldMaterialExtend* e = graphics::FieldExtension(&r);
            ASSERT_NE(e->record.texture, nullptr);
            cubes.push_back(e->record.texture->texture->is_cube() ? "cube" : "flat");
        }
    EXPECT_EQ(cubes, std::vector<std::string>{"cube"});
    EXPECT_EQ(FieldShared().water.normal, (vector3_t{0, 0, 0})) << "the pool lies at y = -2";

    // A raised pool next: its normal replaces the empty one.
    const std::string text = "@material water\n\t@water 0.06 0.02\n";
    write_file("pool.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
    std::string pool = quad_file;
    // Both texts must occur in the quad exactly as written: find gives npos for a missing one, and
    // replace then throws std::out_of_range.
    const auto put = [&pool](std::string_view from, std::string_view to) {
        pool.replace(pool.find(from), from.size(), to);
    };
    // The material needs this name for the "@material water" entry of pool.txt to apply to it.
    put("Material {", "Material water {");
    // Lays the quad flat and lifts it: the corners spanned x and y at z = 0 and now span x and z
    // at y = 3, so the water lies above zero.
    put("0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;, 1.0; 1.0; 0.0;;",
        "0.0; 3.0; 0.0;, 1.0; 3.0; 0.0;, 0.0; 3.0; 1.0;, 1.0; 3.0; 1.0;;");
    const std::u16string pool_path = write_file("pool.x", std::vector<std::uint8_t>(pool.begin(), pool.end()));
    const std::unique_ptr<CXFileExtend> pool_extension(graphics::LoadMeshExtensionText(pool_path.c_str()));
    // The sample map is still alive, so the shared state is not reset and its empty normal is what
    // this load meets.
    CFieldMap raised;
    ASSERT_NE(raised.Load(pool_path.c_str(), pool_extension.get(), nullptr, nullptr, false), nullptr);
    const vector3_t n = FieldShared().water.normal;
    EXPECT_GT(n.y, 0.0f);
    // A unit normal averaged with zero would have length 0.5 and give 0.25 here instead of 1.
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f) << "taken whole, not halved with zero";
}

}  // namespace
