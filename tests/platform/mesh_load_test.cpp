// The plain X-file load: every mesh of the file merged into one, placed by
// its frames, with the materials in file order and the attribute ids moved
// past the materials before them.
#include <cstring>
#include <string>

#include "gpu_test_fixture.h"
#include "platform/mesh.h"
#include "platform/mesh_hierarchy.h"

namespace gpu_test {
namespace {

namespace pm = platform::mesh;

// Root frame with mesh A (one triangle, red) moved by (10, 0, 0); its child
// frame, moved by a further (0, 5, 0), holds mesh B (one triangle, two
// materials, the face uses the second). A top-level mesh C follows with no
// material list.
const char* const merged_file = R"(xof 0303txt 0032
Frame Root {
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }
 Mesh A {
  3; 0;0;0;, 1;0;0;, 0;0;1;;
  1; 3;0,2,1;;
  MeshMaterialList { 1; 1; 0;
   Material { 1.0; 0.0; 0.0; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; } }
 }
 Frame Child {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,5,0,1;; }
  Mesh B {
   3; 0;0;0;, 2;0;0;, 0;0;2;;
   1; 3;0,2,1;;
   MeshMaterialList { 2; 1; 1;
    Material { 0.0; 1.0; 0.0; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
    Material { 0.0; 0.0; 1.0; 0.5;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFilename { "b.png"; } } }
  }
 }
}
Mesh C {
 3; 0;1;0;, 1;1;0;, 0;1;1;;
 1; 3;0,2,1;;
}
)";

// One mesh of `vertices` vertices (all at the origin) and one face.
std::string many_vertices(const std::string& name, std::uint32_t vertices) {
    std::string s = "Mesh " + name + " {\n" + std::to_string(vertices) + ";\n";
    for (std::uint32_t i = 0; i < vertices; ++i) s += i + 1 < vertices ? "0;0;0;,\n" : "0;0;0;;\n";
    return s + "1; 3;0,1,2;;\n}\n";
}

class mesh_load_fixture : public gpu_fixture {
protected:
    platform::hr::result_t load(const std::string& text, std::uint32_t options = pm::mesh_option::systemmem) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        return pm::load_mesh_from_x_in_memory(bytes, options, *device, materials, mesh, &error);
    }
    std::vector<pm::x_material_t> materials;
    std::shared_ptr<pm::mesh_t> mesh;
    std::string error;
};

TEST_F(mesh_load_fixture, MeshesMergeWithTheirFrameTransformsAndMaterialsInOrder) {
    ASSERT_EQ(load(merged_file), platform::hr::s_ok) << error;
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->vertex_count(), 9u);
    ASSERT_EQ(mesh->face_count(), 3u);

    ASSERT_EQ(materials.size(), 4u);  // A's, B's two, C's default
    EXPECT_EQ(materials[0].material.diffuse.r, 1.0f);
    EXPECT_EQ(materials[1].material.diffuse.g, 1.0f);
    EXPECT_EQ(materials[2].material.diffuse.b, 1.0f);
    EXPECT_EQ(materials[2].material.diffuse.a, 0.5f);
    EXPECT_EQ(materials[2].texture_filename, "b.png");

    void* p = nullptr;
    ASSERT_EQ(mesh->lock_vertex_buffer(lock::readonly, p), ok);
    std::vector<platform::math::vector3_t> positions(9);
    for (std::uint32_t v = 0; v < 9; ++v)
        std::memcpy(&positions[v], static_cast<std::uint8_t*>(p) + v * mesh->vertex_size(), 12);
    ASSERT_EQ(mesh->unlock_vertex_buffer(), ok);
    // A by its frame, B by both frames, C where it stands.
    EXPECT_EQ(positions[1].x, 11.0f);
    EXPECT_EQ(positions[4].x, 12.0f);
    EXPECT_EQ(positions[4].y, 5.0f);
    EXPECT_EQ(positions[8].z, 1.0f);
    EXPECT_EQ(positions[8].y, 1.0f);

    // Each face keeps its own mesh's vertices and its material, shifted.
    std::uint32_t count = 0;
    ASSERT_EQ(mesh->attribute_table(nullptr, &count), ok);
    std::vector<pm::attribute_range_t> table(count);
    ASSERT_EQ(mesh->attribute_table(table.data(), &count), ok);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(table[0].attrib_id, 0u);
    EXPECT_EQ(table[1].attrib_id, 2u);
    EXPECT_EQ(table[2].attrib_id, 3u);
    ASSERT_EQ(mesh->lock_index_buffer(lock::readonly, p), ok);
    std::uint16_t indices[9];
    std::memcpy(indices, p, sizeof indices);
    ASSERT_EQ(mesh->unlock_index_buffer(), ok);
    EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + 9), (std::vector<std::uint16_t>{0, 2, 1, 3, 5, 4, 6, 8, 7}));
}

TEST_F(mesh_load_fixture, MergedMeshesBeyondSixteenBitIndicesAreRefused) {
    // Each mesh alone fits 16-bit indices; together they do not.
    const std::string file = "xof 0303txt 0032\n" + many_vertices("One", 40000) + many_vertices("Two", 40000);
    EXPECT_EQ(load(file), invalid_call);
    EXPECT_FALSE(mesh);
    EXPECT_TRUE(materials.empty());
    EXPECT_NE(error.find("80000"), std::string::npos) << error;

    ASSERT_EQ(load(file, pm::mesh_option::systemmem | pm::mesh_option::bits32), platform::hr::s_ok) << error;
    EXPECT_EQ(mesh->vertex_count(), 80000u);
    void* p = nullptr;
    ASSERT_EQ(mesh->lock_index_buffer(lock::readonly, p), ok);
    EXPECT_EQ(static_cast<std::uint32_t*>(p)[3], 40000u);  // the second mesh's first index
    ASSERT_EQ(mesh->unlock_index_buffer(), ok);
}

TEST_F(mesh_load_fixture, AFileWithoutMaterialListsHasNoMaterials) {
    const std::string text = merged_file;
    ASSERT_EQ(load("xof 0303txt 0032\n" + text.substr(text.find("Mesh C"))), platform::hr::s_ok) << error;
    EXPECT_TRUE(materials.empty());
    std::uint32_t* attributes = nullptr;
    ASSERT_EQ(mesh->lock_attribute_buffer(lock::readonly, attributes), ok);
    EXPECT_EQ(attributes[0], 0u);
    ASSERT_EQ(mesh->unlock_attribute_buffer(), ok);
}

TEST_F(mesh_load_fixture, FilesWithoutMeshesOrBrokenFail) {
    EXPECT_EQ(load("xof 0303txt 0032\nFrame Empty { }\n"), platform::hr::e_fail);
    EXPECT_FALSE(mesh);
    EXPECT_NE(error.find("no mesh"), std::string::npos) << error;
    EXPECT_TRUE(platform::hr::failed(load("not an x file")));
    EXPECT_FALSE(mesh);
}

}  // namespace
}  // namespace gpu_test
