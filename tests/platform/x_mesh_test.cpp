/*
 * Checks how meshes and scenes held in X files are decoded into flat vertex, index, material and
 * skin data. A test writes a small file as text, loads it into a document of objects, passes an
 * object or the whole document to the decoder and compares the result with numbers worked out by
 * hand. Decoding starts only after loading, so the refusal tests first make sure that the document
 * loaded and then expect the decoder to object. No state is shared between tests: a load has its
 * own templates and its own document.
 */
#include "platform/x_mesh.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/xfile_writer.h"

namespace xf = platform::xfile;
namespace xm = platform::xmesh;
using platform::math::vector2_t;
using platform::math::vector3_t;

namespace {

// Members are destroyed in reverse order, so the templates outlive the document that was loaded
// with them. Keep the document second.
struct loaded_t {
    xf::templates_t templates;
    xf::document_t doc;
};

// The expectation reports a failed load but does not stop the test, since gtest's ASSERT macros
// cannot return from a function that gives back a value. The caller then gets whatever the
// document holds.
std::unique_ptr<loaded_t> load(std::string_view file) {
    auto l = std::make_unique<loaded_t>();
    std::string error;
    const auto code = xf::load(l->templates, {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}, l->doc, error);
    EXPECT_EQ(code, platform::hr::s_ok) << error;
    return l;
}

// Decodes the named mesh of a file, which must succeed.
xm::mesh_data_t mesh_of(std::string_view file, std::string_view name) {
    // The object found below belongs to this document, so it has to stay alive until decoding is
    // done. The decoded mesh is returned by value and is used after the document is gone.
    auto l = load(file);
    const xf::object_t* o = l->doc.find(name);
    EXPECT_NE(o, nullptr) << name;
    xm::mesh_data_t m;
    std::string error;
    // A missing name has already failed the expectation above, which goes on running; the check
    // keeps the null pointer from being dereferenced, and the caller gets an empty mesh.
    if (o) {
        EXPECT_EQ(xm::decode_mesh(*o, m, error), platform::hr::s_ok) << error;
    }
    return m;
}

// Marks an edge without a neighbour in the adjacency lists, which have three entries per triangle:
// the edges from corner 0 to 1, 1 to 2 and 2 to 0, in that order.
constexpr std::uint32_t none = xm::no_neighbour;

// A quad and two triangles; the list gives two indices for three faces, so
// the last face repeats the last one. Material 0 is written inline, 1 is a
// reference to a top-level material.
constexpr std::string_view materials_file = R"(xof 0303txt 0032
Material Stone { 0.5; 0.5; 0.5; 1.0;; 8.0; 0.1; 0.2; 0.3;; 0.0; 0.0; 0.25;; TextureFilename { "rock#wet.png"; } }
Mesh Quad {
 5; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;, 2.0;0.0;0.0;;
 3; 4; 0, 1, 2, 3;, 3; 1, 4, 2;, 3; 0, 3, 2;;
 MeshMaterialList {
  2; 2; 1, 0;;
  Material { 1.0; 0.0; 0.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
  { Stone }
 }
}
Mesh Plain { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3; 0, 1, 2;; }
)";

TEST(XMesh, QuadIsSplitAsFanWithMaterialsInlineReferencedAndRepeated) {
    const xm::mesh_data_t m = mesh_of(materials_file, "Quad");
    EXPECT_EQ(m.name, "Quad");
    // The quad 0, 1, 2, 3 becomes the fan 0, 1, 2 and 0, 2, 3, both starting at its first corner.
    // The triangles 1, 4, 2 and 0, 3, 2 follow unchanged, so three faces give four triangles.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 1, 4, 2, 0, 3, 2}));
    // One entry per triangle, not per face: the quad's index 1 is given to both of its triangles,
    // the second face has 0, and the third face, which the list leaves out, repeats that 0.
    EXPECT_EQ(m.attributes, (std::vector<std::uint32_t>{1, 1, 0, 0}));
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[0].diffuse, (xm::rgba_t{1, 0, 0, 1}));
    EXPECT_EQ(m.materials[0].texture, "");
    EXPECT_EQ(m.materials[0].name, "");
    // The values are in the order of the file: colour, power, specular, emissive, then the texture
    // of the nested object. The # is part of the quoted name here and must not begin a comment.
    const xm::material_t stone{"Stone", {0.5f, 0.5f, 0.5f, 1}, 8, {0.1f, 0.2f, 0.3f}, {0, 0, 0.25f}, "rock#wet.png"};
    EXPECT_EQ(m.materials[1], stone);
    EXPECT_EQ(m.vertex_count(), 5u);
    EXPECT_TRUE(m.normals.empty());
    EXPECT_TRUE(m.colors.empty());
    // Without normals no vertex is split, so each one represents itself.
    EXPECT_EQ(m.point_reps, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));

    // Without a list: one white material for every face.
    const xm::mesh_data_t plain = mesh_of(materials_file, "Plain");
    ASSERT_EQ(plain.materials.size(), 1u);
    // The default material has no name and no texture, opaque white as its diffuse colour, and
    // zero for the rest.
    EXPECT_EQ(plain.materials[0], (xm::material_t{"", {1, 1, 1, 1}, 0, {}, {}, ""}));
    EXPECT_EQ(plain.attributes, (std::vector<std::uint32_t>{0}));
}

// Vertices 0 and 2 are used with normal 0 by the first face and normal 1 by
// the second, so each becomes two vertices; vertex 3 is only used with
// normal 1 and stays one. Every per-vertex part follows the split.
constexpr std::string_view split_file = R"(xof 0303txt 0032
Mesh Split {
 4; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;;
 2; 3; 0, 1, 2;, 3; 0, 2, 3;;
 MeshNormals { 2; 0.0;0.0;-1.0;, 0.0;1.0;0.0;; 2; 3; 0, 0, 0;, 3; 1, 1, 1;; }
 MeshTextureCoords { 4; 0.0;0.0;, 1.0;0.0;, 1.0;1.0;, 0.0;1.0;; }
 MeshVertexColors { 1; 0; 1.0;0.0;0.0;0.5;;; }
 DeclData { 1; 2; 0; 6; 0;; 12; 0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32; }
 XSkinMeshHeader { 1; 1; 1; }
 SkinWeights { "Bone"; 2; 0, 3; 0.25, 0.75; 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,-2.0,0.0,1.0;; }
}
)";

TEST(XMesh, NormalsSplitVerticesAndEveryPartFollows) {
    const xm::mesh_data_t m = mesh_of(split_file, "Split");
    const vector3_t n0{0, 0, -1}, n1{0, 1, 0};
    ASSERT_EQ(m.vertex_count(), 6u);
    // The first use of a file vertex keeps its number, and copies are added after the four
    // originals. The second face 0, 2, 3 therefore reads 4, 5, 3: vertex 4 is 0 with the other
    // normal, 5 is 2, and 3 needs no copy.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 4, 5, 3}));
    // Maps a vertex to the file vertex it came from: the copies 4 and 5 lead back to 0 and 2. The
    // adjacency check at the end of this test depends on that link.
    EXPECT_EQ(m.point_reps, (std::vector<std::uint32_t>{0, 1, 2, 3, 0, 2}));
    EXPECT_EQ(m.normals, (std::vector<vector3_t>{n0, n0, n0, n1, n1, n1}));
    EXPECT_EQ(m.positions[4], m.positions[0]);
    EXPECT_EQ(m.positions[5], m.positions[2]);
    ASSERT_EQ(m.texcoords.size(), 1u);
    // Vertex 5 is the copy of file vertex 2, whose coordinates are 1, 1.
    EXPECT_EQ(m.texcoords[0][5], (vector2_t{1, 1}));
    // Only vertex 0 is listed; the others are white.
    EXPECT_EQ(m.colors, (std::vector<std::uint32_t>{0x80FF0000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x80FF0000u, 0xFFFFFFFFu}));
    // The element takes three dwords per vertex, so the file gives 4 x 3 = 12 values and the split
    // mesh holds 6 x 3 = 18.
    EXPECT_EQ(m.elements, (std::vector<xm::vertex_element_t>{{2, 0, 6, 0}}));
    EXPECT_EQ(m.element_dwords, 3u);
    // In the file the values are ten times the vertex number plus 0, 1 or 2, which shows where a
    // row came from: the last two rows repeat those of vertices 0 and 2.
    EXPECT_EQ(m.element_data, (std::vector<std::uint32_t>{0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32, 0, 1, 2, 20, 21, 22}));

    // The weight of file vertex 0 moves both vertices made from it.
    ASSERT_TRUE(m.skin_header.has_value());
    EXPECT_EQ(*m.skin_header, (xm::skin_header_t{1, 1, 1}));
    ASSERT_EQ(m.bones.size(), 1u);
    EXPECT_EQ(m.bones[0].name, "Bone");
    // The copy 4 comes directly after its original 0 and takes the same weight 0.25, before the
    // file's next entry, vertex 3 with 0.75.
    EXPECT_EQ(m.bones[0].vertices, (std::vector<std::uint32_t>{0, 4, 3}));
    EXPECT_EQ(m.bones[0].weights, (std::vector<float>{0.25f, 0.25f, 0.75f}));
    // The sixteen numbers of a matrix fill it row by row, so the -2.0 at position 13, counted from
    // 0, lands in row 3, column 1, the y translation.
    EXPECT_EQ(m.bones[0].offset.m[3][1], -2.0f);

    // The two triangles share the edge of file vertices 0 and 2, though
    // the second uses the split copies.
    EXPECT_EQ(m.adjacency(), (std::vector<std::uint32_t>{none, none, 1, 0, none, none}));
}

TEST(XMesh, AdjacencyJoinsTrianglesSharingAnEdge) {
    // The mesh is left open here, and the body of a case adds its faces and the closing brace.
    // Vertices 3 and 4 have the positions of 0 and 2, so the case "apart" also shows that equal
    // positions alone do not join triangles: only the same vertex index or a duplication entry
    // does.
    const std::string head = "xof 0303txt 0032\nMesh M { 6; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;0.0;0.0;, 1.0;1.0;0.0;, 2.0;2.0;0.0;;\n";
    struct case_t {
        const char* what;
        std::string body;
        // Three entries per triangle. In the first case the edge 1 to 2 is the second of triangle
        // 0 and the first of triangle 1, which runs along it as 2 to 1, so entry 1 holds 1 and
        // entry 3 holds 0.
        std::vector<std::uint32_t> adjacency;
    } cases[] = {
        {"shared edge", "2; 3; 0, 1, 2;, 3; 2, 1, 5;; }", {none, 1, none, 0, none, none}},
        // Three on one edge: each takes the first other.
        {"edge of three", "3; 3; 0, 1, 2;, 3; 2, 1, 5;, 3; 1, 2, 3;; }", {none, 1, none, 0, none, none, 0, none, none}},
        {"apart", "2; 3; 0, 1, 2;, 3; 3, 4, 5;; }", {none, none, none, none, none, none}},
        // Vertices 3 and 4 are written again for 0 and 2.
        {"through duplication indices", "2; 3; 0, 1, 2;, 3; 4, 3, 5;; VertexDuplicationIndices { 6; 6; 0, 1, 2, 0, 2, 5; } }",
         {none, none, 1, 0, none, none}},
        // As some exporters write them: an index may pass the count of originals.
        {"through duplication indices past the originals", "2; 3; 0, 1, 2;, 3; 4, 3, 5;; VertexDuplicationIndices { 6; 3; 0, 1, 2, 0, 2, 5; } }",
         {none, none, 1, 0, none, none}},
    };
    for (const auto& c : cases) EXPECT_EQ(mesh_of(head + c.body, "M").adjacency(), c.adjacency) << c.what;
}

TEST(XMesh, VertexCountAfterSplittingDecidesThe32BitIndices) {
    // 65,536 file vertices (indices 0 to 65,535) fit 16-bit indices until
    // one is split by a second normal.
    const auto file = [](bool split) {
        std::string s = "xof 0303txt 0032\nMesh Big {\n65536;\n";
        // The separator after a vertex is a comma, but the last one closes the array with a second
        // semicolon, so it has to be told apart from the rest.
        for (int i = 0; i < 65536; ++i) s += i + 1 < 65536 ? "0;0;0;," : "0;0;0;;\n";
        s += "2; 3; 0, 1, 2;, 3; 0, 2, 3;;\n";
        // The second face uses normal 1 where the first uses normal 0. They share vertices 0 and
        // 2, so exactly two vertices are added.
        s += split ? "MeshNormals { 2; 0;0;1;, 0;1;0;; 2; 3; 0,0,0;, 3; 1,1,1;; }\n" : "";
        return s + "}\n";
    };
    const xm::mesh_data_t flat = mesh_of(file(false), "Big");
    EXPECT_EQ(flat.vertex_count(), 65536u);
    EXPECT_FALSE(flat.needs_32bit_indices());
    const xm::mesh_data_t split = mesh_of(file(true), "Big");
    // 65,536 + 2 copies = 65,538 vertices, so the highest index is 65,537, past the 65,535 that 16
    // bits can hold. The count in the file alone would not show this.
    EXPECT_EQ(split.vertex_count(), 65538u);
    EXPECT_TRUE(split.needs_32bit_indices());
}

// Frames with siblings and children, top-level meshes, a referenced mesh,
// non-standard data at every level, an animation set to be skipped.
constexpr std::string_view scene_file = R"(xof 0303txt 0032
template Marker { <11111111-2222-3333-4444-555555555555> DWORD value; }
Marker first { 1; }
AnimTicksPerSecond { 4800; }
Frame Root {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,2.5,0.0,1.0;; }
 Marker inFrame { 7; }
 Frame Child {
  Mesh Inner {
   3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3; 0, 1, 2;;
   Marker inMesh1 { 8; }
   MeshNormals { 1; 0.0;0.0;1.0;; 1; 3; 0, 0, 0;; }
   Marker inMesh2 { 9; }
  }
 }
 Frame Second { }
}
Mesh Loose { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3; 0, 1, 2;; }
Frame Other { { Loose } { Root } }
AnimationSet walk { Animation { { Root } AnimationKey { 0; 1; 0; 4; 1.0, 0.0, 0.0, 0.0;;; } } }
Marker last { 2; }
)";

// The four bytes of a DWORD with the lowest first, as object data stores it: 7 gives 7, 0, 0, 0.
// This is the form in which the contents of a Marker are kept.
std::vector<std::uint8_t> dword(std::uint32_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}; }

TEST(XMesh, SceneGivesFrameTreeTopLevelMeshesAndUserDataInOrder) {
    auto l = load(scene_file);
    xm::scene_t s;
    std::string error;
    ASSERT_EQ(xm::decode_scene(l->doc, s, error), platform::hr::s_ok) << error;
    const xf::guid_t marker = *xf::parse_guid("11111111-2222-3333-4444-555555555555");

    EXPECT_EQ(s.ticks_per_second, 4800u);
    // Top-level markers belong to the scene, in file order, although frames stand between them.
    // The animation set is not kept as user data, and markers inside a frame or mesh go to that
    // holder.
    EXPECT_EQ(s.user_data, (std::vector<xm::user_data_t>{{marker, "first", dword(1)}, {marker, "last", dword(2)}}));

    // Root, then the loose mesh in a frame of its own, then Other.
    ASSERT_EQ(s.frames.size(), 3u);
    const xm::frame_t& root = s.frames[0];
    EXPECT_EQ(root.name, "Root");
    EXPECT_EQ(root.transform.m[3][1], 2.5f);
    EXPECT_EQ(root.user_data, (std::vector<xm::user_data_t>{{marker, "inFrame", dword(7)}}));
    // The mesh inside Child belongs to Child alone and is not gathered into its parent.
    EXPECT_TRUE(root.meshes.empty());
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].name, "Child");
    EXPECT_EQ(root.children[1].name, "Second");
    // A frame without a FrameTransformMatrix gets the identity, not a matrix of zeros.
    EXPECT_EQ(root.children[1].transform, platform::math::matrix_t::identity());
    ASSERT_EQ(root.children[0].meshes.size(), 1u);
    const xm::mesh_data_t& inner = root.children[0].meshes[0];
    EXPECT_EQ(inner.name, "Inner");
    // The normals standing between the two markers are decoded as part of the mesh and do not
    // disturb the markers' order.
    EXPECT_EQ(inner.user_data, (std::vector<xm::user_data_t>{{marker, "inMesh1", dword(8)}, {marker, "inMesh2", dword(9)}}));

    const xm::frame_t& holder = s.frames[1];
    EXPECT_EQ(holder.name, "");
    EXPECT_EQ(holder.transform, platform::math::matrix_t::identity());
    ASSERT_EQ(holder.meshes.size(), 1u);
    EXPECT_EQ(holder.meshes[0].name, "Loose");
    EXPECT_TRUE(holder.children.empty());

    // A referenced mesh is placed again; a referenced frame is not.
    const xm::frame_t& other = s.frames[2];
    EXPECT_EQ(other.name, "Other");
    ASSERT_EQ(other.meshes.size(), 1u);
    EXPECT_EQ(other.meshes[0], holder.meshes[0]);
    EXPECT_TRUE(other.children.empty());
    // The reference to Root leaves no trace in Other, neither as a child nor as user data.
    EXPECT_TRUE(other.user_data.empty());
}

TEST(XMesh, BinaryCopyDecodesToTheSameScene) {
    for (std::string_view text : {scene_file, split_file, materials_file}) {
        auto reference = load(text);
        xm::scene_t expected;
        std::string error;
        ASSERT_EQ(xm::decode_scene(reference->doc, expected, error), platform::hr::s_ok) << error;
        // Two empty scenes would compare equal, so the reference must hold something before the
        // comparison means anything.
        ASSERT_FALSE(expected.frames.empty());
        // The copy is loaded with new templates that do not know Marker, so its definition has to
        // be written into the binary file. The same list is passed for the two texts that define
        // no such template. The last argument asks for 32-bit floats.
        const std::string binary = xfile_writer::to_binary(reference->templates, reference->doc, {"Marker"}, false);
        auto copy = load(binary);
        xm::scene_t got;
        ASSERT_EQ(xm::decode_scene(copy->doc, got, error), platform::hr::s_ok) << error;
        EXPECT_EQ(got, expected) << text.substr(0, 80);
    }
}

TEST(XMesh, ContradictoryMeshesAreRefused) {
    // Three vertices and one triangle make a valid mesh. Most cases append one contradicting part
    // to them, so the refusal can be traced to that part.
    const std::string vertices = "3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;";
    const std::string face = " 1; 3; 0, 1, 2;;";
    const std::string material = "Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }";
    const std::string matrix = "1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;;";
    struct case_t {
        const char* what;
        std::string mesh;
        // Only a part of the error, with the numbers that disagree. For "declaration data short",
        // 3 vertices of 3 dwords need 9, but the file gives 6.
        const char* message;
    } cases[] = {
        {"face index past the vertices", vertices + " 1; 3; 0, 1, 3;;", "vertex index 3 is past the 3"},
        {"face of two corners", vertices + " 1; 2; 0, 1;;", "face 0 has 2 corners"},
        {"normal index past the normals", vertices + face + " MeshNormals { 1; 0.0;0.0;1.0;; 1; 3; 0, 0, 1;; }", "a normal index 1 is past the 1"},
        {"fewer face normals than faces", vertices + face + " MeshNormals { 1; 0.0;0.0;1.0;; 0;; }", "1 faces but 0 face normals"},
        {"face normal corners differ", vertices + face + " MeshNormals { 1; 0.0;0.0;1.0;; 1; 4; 0, 0, 0, 0;; }", "3 corners but 4 normals"},
        {"two normal lists", vertices + face + " MeshNormals { 1; 0.0;0.0;1.0;; 1; 3; 0, 0, 0;; } MeshNormals { 1; 0.0;0.0;1.0;; 1; 3; 0, 0, 0;; }",
         "two MeshNormals"},
        {"material index past the materials", vertices + face + " MeshMaterialList { 1; 1; 1;; " + material + " }", "material index 1 is past the 1"},
        {"fewer materials than counted", vertices + face + " MeshMaterialList { 2; 1; 0;; " + material + " }", "counts 2 materials but holds 1"},
        {"more material indices than faces", vertices + face + " MeshMaterialList { 1; 2; 0, 0;; " + material + " }", "1 faces but 2 material indices"},
        {"texture coordinates short", vertices + face + " MeshTextureCoords { 2; 0.0;0.0;, 1.0;0.0;; }", "3 vertices but 2 texture coordinates"},
        {"colour of no vertex", vertices + face + " MeshVertexColors { 1; 3; 1.0;1.0;1.0;1.0;;; }", "names vertex 3 of 3"},
        {"weights past the mesh", vertices + face + " XSkinMeshHeader { 1; 1; 1; } SkinWeights { \"B\"; 1; 3; 1.0; " + matrix + " }",
         "bone \"B\" name vertex 3 of 3"},
        {"vertex weighted too often", vertices + face + " XSkinMeshHeader { 17; 17; 1; } SkinWeights { \"B\"; 17; " + [] {
             // The same 17 zeros serve as vertex indices and then as weights. One bone thus names
             // vertex 0 seventeen times, one more than allowed: repeats within a bone count as
             // well.
             std::string s;
             for (int i = 0; i < 17; ++i) s += i ? ", 0" : "0";
             return s + "; " + s + "; ";
         }() + matrix + " }",
         "vertex 0 is weighted more than 16 times"},
        {"bones not as counted", vertices + face + " XSkinMeshHeader { 1; 1; 2; } SkinWeights { \"B\"; 1; 0; 1.0; " + matrix + " }", "counts 2 bones but it holds 1"},
        {"declaration data short", vertices + face + " DeclData { 1; 2; 0; 6; 0;; 6; 0, 0, 0, 0, 0, 0; }", "holds 6 dwords for 3 vertices of 3"},
        {"declaration of an unknown type", vertices + face + " DeclData { 1; 17; 0; 6; 0;; 0; ; }", "unknown type 17"},
        {"declaration too long", vertices + face + " DeclData { 65; " + [] {
             // 65 elements of one dword each need 65 x 3 = 195 dwords for three vertices. The data
             // below has just that many, so only the number of elements is wrong.
             std::string s;
             for (int i = 0; i < 65; ++i) s += i ? ", 4; 0; 10; 0;" : "4; 0; 10; 0;";
             return s;
         }() + "; 195; " + [] {
             std::string s;
             for (int i = 0; i < 195; ++i) s += i ? ", 0" : "0";
             return s;
         }() + "; }",
         "declares 65 vertex elements, more than 64"},
        {"nine texture coordinate sets", vertices + face + [] {
             // Each set has the right three coordinates, which leaves the ninth set as the one
             // thing to refuse.
             std::string s;
             for (int i = 0; i < 9; ++i) s += " MeshTextureCoords { 3; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;; }";
             return s;
         }(),
         "more than 8 texture coordinate sets"},
        {"duplication indices short", vertices + face + " VertexDuplicationIndices { 2; 2; 0, 1; }", "3 vertices but 2 duplication indices"},
        {"duplication index past the vertices", vertices + face + " VertexDuplicationIndices { 3; 2; 0, 1, 3; }", "index 3 is past its 3 vertices"},
    };
    for (const auto& c : cases) {
        // The frame lets the same document serve both calls below: the mesh is taken directly as
        // the frame's child, then reached by decoding the whole scene.
        auto l = load("xof 0303txt 0032\nFrame F { Mesh Bad { " + c.mesh + " } }\n");
        // The text itself is well formed and must load; the contradiction is for the decoder to
        // find. The check also guards the access to object 0 below.
        ASSERT_EQ(l->doc.count(), 1u) << c.what;
        xm::mesh_data_t m;
        std::string error;
        EXPECT_EQ(xm::decode_mesh(l->doc.object(0).child(0), m, error), xm::invalid_data) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("\"Bad\""), std::string::npos) << c.what << ": " << error;
        // A refused mesh leaves the output as it was, empty, and not half filled with the parts
        // decoded before the error.
        EXPECT_EQ(m, xm::mesh_data_t{}) << c.what;
        // The same refusal reaches the whole scene.
        xm::scene_t s;
        EXPECT_EQ(xm::decode_scene(l->doc, s, error), xm::invalid_data) << c.what;
        // One bad mesh refuses the scene as a whole: not even the sound frame around it is handed
        // out.
        EXPECT_TRUE(s.frames.empty()) << c.what;
    }
    // Asking for a mesh from another object is the caller's error.
    auto l = load("xof 0303txt 0032\nFrame F { }\n");
    xm::mesh_data_t m;
    std::string error;
    // A wrong kind of object is reported by an exception, while bad file contents give a result
    // code. The cast drops the result, which is not reached here.
    EXPECT_THROW((void)xm::decode_mesh(l->doc.object(0), m, error), std::invalid_argument);
}

}  // namespace
