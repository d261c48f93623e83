// Mesh frames and containers: materials and their names, user data, bone
// binding and skinning (at once and through the pool), vertex alpha, the
// declaration helpers, name searches and clones.
#include <gtest/gtest.h>

#include <cmath>

#include "app/settings.h"
#include "mesh_object_fixture.h"

namespace graphics {
namespace {

namespace gpu = platform::gpu;
using platform::mesh::x_material_t;

// Puts each word down as four bytes in the machine's own order and adds the tail unchanged, so {3}
// with a 7-byte tail gives 11 bytes. The tail's size comes from the string object, so a NUL inside
// it is kept when the caller gives the length.
std::vector<std::uint8_t> bytes_of(const std::vector<std::uint32_t>& words, const std::string& tail = {}) {
    std::vector<std::uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The entry stays an optional, so a comparison with nullopt tells a material without a name from
// one whose name is empty.
std::optional<std::string> name_of(const D3DObjMeshContainer& c, std::size_t i) { return c.material_names[i]; }

// A file name can carry both a texture and a material name: "a#b.dds" loads a.dds and names the
// material b, and "#b.dds" gives the name b without a texture. A name without '#' gives only a
// texture, and a file that is not found leaves the texture null.
TEST_F(MeshObjectTest, MaterialsTakeTexturesAndNamesFromTheTextureFileName) {
    write_picture("a.dds", 2, 2, [](auto, auto) { return 0xFF00FF00u; });
    write_picture("@r.png", 2, 2, [](auto, auto) { return 0xFFFF0000u; });
    const std::u16string object_path = platform::text::utf8_to_utf16((home_ / "data" / "Tree.x").string());
    // The five materials are in the order of the rows below, and the last has no file name at all.
    D3DObject* object = make_object(false,
                                    {material(0.1f, "a#b.dds"), material(0.2f, "#b.dds"), material(0.3f, "missing.png"),
                                     material(0.4f, "textures\\@r.png"), material(0.5f)},
                                    nullptr, object_path);
    const D3DObjMeshContainer& c = *object->root_frame->container();
    struct row_t {
        bool texture;
        const char16_t* file;
        std::optional<std::string> name;
        std::int32_t reserved;
    } const rows[] = {
        {true, u"a.dds", "b", 0}, {false, nullptr, "b", 0}, {false, nullptr, std::nullopt, 0},
        {true, u"@r.png", std::nullopt, 1}, {false, nullptr, std::nullopt, 0},
    };
    ASSERT_EQ(c.materials.size(), std::size(rows));
    // Textures, material names and reserved flags are lists parallel to the materials, so one
    // index reads all of them.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(c.textures[i] != nullptr, rows[i].texture);
        if (rows[i].texture) {
            // Only the last part of the path is compared, because the source path also holds the
            // directory where the picture was found.
            EXPECT_EQ(std::u16string(FileNamePart(c.textures[i]->source_path->c_str())), rows[i].file);
        }
        EXPECT_EQ(name_of(c, i), rows[i].name);
        EXPECT_EQ(c.reserved_names[i], rows[i].reserved);
        // material() sets the diffuse colour alone, with a different red for each material, so
        // equal values show that the ambient colour was taken from the diffuse one while the
        // container was built.
        EXPECT_EQ(c.materials[i].material.ambient.r, c.materials[i].material.diffuse.r);
        // Once the texture and the name have been taken from it, the file name is no longer kept
        // in the stored material.
        EXPECT_TRUE(c.materials[i].texture_filename.empty());
    }
    object->Release();
}

// The mesh is called "Body" and has two materials, so only a list of two names can apply. Without
// one, the first material keeps the b from its own "#b.dds" and the second stays unnamed.
TEST_F(MeshObjectTest, PrePassNamesReplaceOnlyAListOfTheRightLength) {
    const auto list = [](std::vector<MaterialNameList::entry_t> entries) { return MaterialNameList{std::move(entries)}; };
    // The entry with an empty key is the top level. "BODY" matches "Body" and wins over it;
    // "Other" does not match, so the top level's two names are taken. In the third row neither the
    // one name at the top nor the three of the mesh fit two materials.
    struct row_t {
        const char* what;
        MaterialNameList names;
        std::optional<std::string> first, second;
    } const rows[] = {
        {"mesh entry, case-insensitive", list({{"", {"t0", "t1", "t2"}}, {"BODY", {"m0", "m1"}}}), "m0", "m1"},
        {"no mesh entry: the top level", list({{"", {"t0", "t1"}}, {"Other", {"o0", "o1"}}}), "t0", "t1"},
        {"wrong length keeps the file's", list({{"", {"t0"}}, {"Body", {"m0", "m1", "m2"}}}), "b", std::nullopt},
        {"failed pre-pass: no names", list({}), "b", std::nullopt},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        // Names are settled while the container is created, so each row needs an object of its
        // own.
        D3DObject* object = make_object(false, {material(1, "#b.dds"), material(0)}, &row.names);
        const D3DObjMeshContainer& c = *object->root_frame->container();
        EXPECT_EQ(name_of(c, 0), row.first);
        EXPECT_EQ(name_of(c, 1), row.second);
        object->Release();
    }
}

// The reader answers ok for bad data too, so that one bad block does not fail a load. The result
// therefore proves little here, and each case is judged by the log and by what the object holds
// afterwards.
TEST_F(MeshObjectTest, UserDataIsCheckedAndBadDataIgnored) {
    D3DObject* object = make_object(false, {material(1, "#file0.dds"), material(0, "#file1.dds")});
    D3DObjMeshContainer& c = *object->root_frame->container();
    D3DObjLoadUserData reader(object);

    // Names replace the first min(count, materials); a name without its NUL
    // inside the data ends the list.
    EXPECT_EQ(reader.load_mesh_child_data(&c, mesh_tid::mesh_material_name(),
                                          bytes_of({3}, std::string("one\0two", 7))),
              gpu::ok);
    // The data is the count 3, then "one", a NUL, and "two". The given length of 7 cuts off the
    // literal's closing NUL, so "two" runs to the end of the data unterminated and the second
    // material keeps "file1".
    EXPECT_EQ(name_of(c, 0), "one");
    EXPECT_EQ(name_of(c, 1), "file1");
    // Two bytes cannot even hold the four-byte count. The block is logged as a failure and the
    // names set before stay.
    EXPECT_EQ(reader.load_mesh_child_data(&c, mesh_tid::mesh_material_name(), std::vector<std::uint8_t>{0x01, 0x00}), gpu::ok);
    EXPECT_TRUE(debug_logged("D3DObjLoadUserData::LoadMeshChildData", gpu::e_fail));
    EXPECT_EQ(name_of(c, 0), "one");

    // Top level: nine floats make the base matrix; fewer are logged and
    // leave it; an event table that does not fit is logged, not added.
    const float transform[9] = {2, 2, 2, 0, 90, 0, 1, 2, 3};
    // Nine floats make 36 bytes, in the order scale, rotation in degrees, translation.
    std::vector<std::uint8_t> data(sizeof transform);
    std::memcpy(data.data(), transform, sizeof transform);
    EXPECT_EQ(reader.load_top_level_data(mesh_tid::top_level_transform(), data), gpu::ok);
    // Translation stands in the fourth row, as vectors are rows multiplied from the left. The
    // tolerance absorbs the rounding of the sine and cosine.
    EXPECT_NEAR(object->base_matrix.m[3][0], 1, 1e-5);
    // The third row is the image of the Z axis: scale 2 times the sine of 90° gives 2 in X.
    EXPECT_NEAR(object->base_matrix.m[2][0], 2, 1e-5);  // Z turned onto X by the 90° about Y
    const matrix_t kept = object->base_matrix;
    // 35 bytes are one short of nine floats.
    data.resize(35);
    EXPECT_EQ(reader.load_top_level_data(mesh_tid::top_level_transform(), data), gpu::ok);
    // The whole matrix is compared bit for bit, so a partly applied transform would show as well.
    EXPECT_EQ(std::memcmp(&kept, &object->base_matrix, sizeof kept), 0);
    EXPECT_EQ(reader.load_top_level_data(mesh_tid::event_table(), std::vector<std::uint8_t>{'w', 'a', 'l', 'k'}), gpu::ok);
    // Only the start of the line is looked for, so the test does not depend on which error the
    // event table reports.
    EXPECT_NE(debug_lines.find("D3DObjLoadUserData::LoadTopLevelData: "), std::string::npos);
    EXPECT_FALSE(object->event_tables);
    object->Release();
}

// A search text matches a name that ends with it, whatever the case. "Arm" finds "L_ARM", and the
// empty text ends every name, so it finds the root, where the walk begins.
TEST_F(MeshObjectTest, NameSearchesMatchSuffixesWithoutCase) {
    D3DObject* object = make_object(false);
    D3DObjFrame* root = object->root_frame;
    const struct {
        const char* text;
        const char* frame;
    } rows[] = {{"Arm", "L_ARM"}, {"l_arm", "L_ARM"}, {"HIP", "Hip"}, {"", "Figure"}, {"Leg", nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        D3DObjFrame* found = FindFrameByName(root, row.text);
        // A null result becomes the text "(none)", so a miss can be compared, and printed, like a
        // name.
        EXPECT_EQ(found ? found->name : std::string("(none)"), row.frame ? row.frame : "(none)");
    }
    // This search looks at container names, not frame names: "ody" ends "Body", while "Arm" ends
    // only a frame's name and so finds nothing.
    EXPECT_EQ(FindMeshContainerByName(root, "ody"), root->container());
    EXPECT_EQ(FindMeshContainerByName(root, "Arm"), nullptr);
    object->Release();
}

TEST_F(MeshObjectTest, BonesBindByExactNameAndAMissingOneFails) {
    D3DObject* object = make_object(true);
    D3DObjFrame* root = object->root_frame;
    D3DObjMeshContainer& c = *root->container();
    ASSERT_EQ(c.bone_matrices.size(), 2u);
    // The container holds pointers to the frames' combined matrices, not copies. A later frame
    // update is seen by the skin without a new bind, but the frames must live as long as the
    // pointers are used.
    EXPECT_EQ(c.bone_matrices[0], &FindFrameByName(root, "Hip")->combined);
    EXPECT_EQ(c.bone_matrices[1], &FindFrameByName(root, "L_ARM")->combined);
    FindFrameByName(root, "L_ARM")->name = "L_ARM2";  // a suffix search would still find it
    // The skin still calls its second bone L_ARM, and no frame has that name now.
    EXPECT_EQ(BindBoneMatrices(root), gpu::e_fail);
    object->Release();
}

// Skinning reads source_mesh and writes mesh. If both were one mesh, each run would start from
// vertices that had already been moved.
TEST_F(MeshObjectTest, SkinningMovesACopyAndKeepsTheLoadedVertices) {
    D3DObject* object = make_object(true);
    D3DObjMeshContainer& c = *object->root_frame->container();
    ASSERT_TRUE(c.source_mesh);
    ASSERT_NE(c.mesh, c.source_mesh);
    ASSERT_EQ(SkinMeshContainerNow(&c), gpu::ok);
    const auto skinned = vertices(*c.mesh);
    EXPECT_FLOAT_EQ(skinned[0].y, 0);  // Hip at the origin
    // Vertex 2 is loaded at y 1 and follows L_ARM, whose frame is one up, so it lands at 1 + 1 =
    // 2.
    EXPECT_FLOAT_EQ(skinned[2].y, 2);  // L_ARM one up
    EXPECT_FLOAT_EQ(vertices(*c.source_mesh)[2].y, 1);
    // Unbound bones (a clone before its object binds it) fail, not crash.
    D3DObjMeshContainer* clone = D3DObjMeshContainer::Clone(&c);
    ASSERT_NE(clone, nullptr);
    // A clone drops the bone pointers, since they lead into the frames of the original's
    // hierarchy.
    EXPECT_TRUE(clone->bone_matrices.empty());
    std::vector<matrix_t> matrices;
    EXPECT_EQ(SkinMeshContainer(clone, matrices), gpu::e_fail);
    // The clone hangs on no frame, so releasing the object would not reach it.
    ReleaseContainerChain(clone);
    object->Release();
}

// The same six containers are skinned first on this thread and then through the pool, and the
// vertices must agree to the bit.
TEST_F(MeshObjectTest, PooledSkinningEqualsSkinningOnOneThread) {
    std::vector<D3DObject*> objects;
    for (int i = 0; i < 6; ++i) {
        objects.push_back(make_object(true));
        objects.back()->position = {float(i), 0, 0};
        // Position is a plain field and writing to it marks nothing, so the flag has to be raised
        // by hand for UpdateTransform to take the new place.
        objects.back()->flags |= D3DObject::transform_changed;
        ASSERT_EQ(objects.back()->UpdateTransform(0), gpu::ok);
    }
    std::vector<std::vector<vertex_t>> expected;
    for (D3DObject* o : objects) {
        ASSERT_EQ(SkinMeshContainerNow(o->root_frame->container()), gpu::ok);
        expected.push_back(vertices(*o->root_frame->container()->mesh));
        // Zero the output so the pool must write it again.
        void* p = nullptr;
        auto& m = *o->root_frame->container()->mesh;
        ASSERT_EQ(m.lock_vertex_buffer(0, p), gpu::ok);
        std::memset(p, 0, std::size_t(m.vertex_count()) * m.vertex_size());
        ASSERT_EQ(m.unlock_vertex_buffer(), gpu::ok);
    }
    skinning_pool_t& pool = MeshSkinningPool();
    // A nesting above zero means a model update is under way. Only then are skin jobs queued;
    // otherwise they run at once.
    ++pool.nesting;
    for (D3DObject* o : objects) {
        ASSERT_EQ(D3DObject::QueueSkinUpdate(o, o->root_frame->container()), gpu::ok);
        EXPECT_EQ(o->reference_count, 2);  // the job's keeper
    }
    EXPECT_TRUE(pool.JobsPending());
    // The flush must come before the meshes are read, because until then the workers may still be
    // writing to them.
    FlushPendingSkinUpdates();
    --pool.nesting;
    EXPECT_FALSE(pool.JobsPending());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const auto got = vertices(*objects[i]->root_frame->container()->mesh);
        EXPECT_EQ(std::memcmp(got.data(), expected[i].data(), got.size() * sizeof(vertex_t)), 0) << i;
        EXPECT_EQ(objects[i]->reference_count, 1);  // keepers dropped at the flush
        objects[i]->Release();
    }
}

// A queued job holds its own reference, so an object whose owner lets go stays alive until the
// flush has finished the job.
TEST_F(MeshObjectTest, AnObjectReleasedWhileItsJobIsQueuedGoesAtTheFlush) {
    D3DObject* object = make_object(true);
    const std::size_t live = LiveD3DObjectCount();
    skinning_pool_t& pool = MeshSkinningPool();
    ++pool.nesting;
    ASSERT_EQ(D3DObject::QueueSkinUpdate(object, object->root_frame->container()), gpu::ok);
    // Release returns the references that are left; the one is the job's.
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(LiveD3DObjectCount(), live);
    // The flush drops the last reference, so the object pointer must not be used after it.
    FlushPendingSkinUpdates();
    --pool.nesting;
    EXPECT_EQ(LiveD3DObjectCount(), live - 1);
    // Outside a model update the job runs at once and takes no reference;
    // a container without skin queues nothing.
    D3DObject* still = make_object(false);
    // With nesting raised a skinned container would be queued, so an empty queue here comes from
    // the missing skin and not from a job that ran at once.
    ++pool.nesting;
    EXPECT_EQ(D3DObject::QueueSkinUpdate(still, still->root_frame->container()), gpu::ok);
    EXPECT_FALSE(pool.JobsPending());
    --pool.nesting;
    still->Release();
}

// SetAlpha first gives the mesh a colour for each vertex if it has none, then scales the alpha of
// the colours kept in base_colours. A skinned container takes its colours in the source mesh, and
// skinning carries them over to the copy.
TEST_F(MeshObjectTest, AlphaAddsAWhiteColourElementThenScalesIt) {
    // By declaration where pixel shaders 2.0 run, else by format bits.
    const auto shader_enable = ProcessSettings().ShaderEnable;
    for (const bool shaders : {true, false})
    for (const bool skinned : {false, true}) {
        SCOPED_TRACE(testing::Message() << "shaders " << shaders << " skinned " << skinned);
        ProcessSettings().ShaderEnable = shaders ? shader_enable : 0;
        // Setting ShaderEnable to 0 forces the second path. The first needs a device that can run
        // pixel shaders 2.0.
        ASSERT_EQ(IsPixelShader2Usable(), shaders);
        D3DObject* object = make_object(skinned);
        D3DObjMeshContainer& c = *object->root_frame->container();
        platform::mesh::mesh_t* colour_mesh = skinned ? c.source_mesh.get() : c.mesh.get();
        // A negative offset means that the mesh has no such element yet.
        EXPECT_LT(FindVertexElement(*colour_mesh, gpu::declusage::color, 0), 0);
        ASSERT_EQ(c.SetAlpha(255), gpu::ok);
        // SetAlpha may put a mesh with a new layout in place of the old one, so the raw pointer
        // has to be fetched again.
        colour_mesh = skinned ? c.source_mesh.get() : c.mesh.get();
        EXPECT_EQ(colours(*colour_mesh), std::vector<std::uint32_t>(4, 0xFFFFFFFFu));
        EXPECT_EQ(c.base_colours, std::vector<std::uint32_t>(4, 0xFFFFFFFFu));
        EXPECT_EQ(c.alpha, 255);
        if (skinned) {
            // The skin and the skinned copy take the new layout too.
            EXPECT_GE(FindVertexElement(*c.mesh, gpu::declusage::color, 0), 0);
            ASSERT_EQ(SkinMeshContainerNow(&c), gpu::ok);
            EXPECT_EQ(colours(*c.mesh), std::vector<std::uint32_t>(4, 0xFFFFFFFFu));
            EXPECT_FLOAT_EQ(vertices(*c.mesh)[2].y, 2);
        }

        // 51 of 255 is a fifth, and a fifth of 0xFF is 0x33. The colour bytes are left as they
        // are.
        ASSERT_EQ(c.SetAlpha(51), gpu::ok);
        EXPECT_EQ(colours(*colour_mesh), std::vector<std::uint32_t>(4, 0x33FFFFFFu));
        // 300 is clamped to 255. Full white comes back because the scaling starts from the base
        // colours and not from the 0x33 written just before.
        ASSERT_EQ(c.SetAlpha(300), gpu::ok);
        EXPECT_EQ(c.alpha, 255);
        EXPECT_EQ(colours(*colour_mesh), std::vector<std::uint32_t>(4, 0xFFFFFFFFu));
        // The same alpha again touches no vertex.
        ASSERT_EQ(c.SetAlpha(51), gpu::ok);
        // With the base colours cleared, a rewrite would turn the vertices to zero. They stay at
        // 0x33FFFFFF, so the second call returned early.
        c.base_colours.assign(4, 0x00000000u);
        ASSERT_EQ(c.SetAlpha(51), gpu::ok);
        EXPECT_EQ(colours(*colour_mesh), std::vector<std::uint32_t>(4, 0x33FFFFFFu));
        EXPECT_TRUE(SetHierarchyAlpha(object->root_frame, 0));
        EXPECT_EQ(c.alpha, 0);
        object->Release();
    }
}

// FindVertexElement answers with a byte offset: position at 0, the normal after three floats at
// 12, and -1 for a usage index that is not there.
TEST_F(MeshObjectTest, DeclarationHelpers) {
    const auto m = strip_mesh();
    EXPECT_EQ(FindVertexElement(*m, gpu::declusage::position, 0), 0);
    EXPECT_EQ(FindVertexElement(*m, gpu::declusage::normal, 0), 12);
    EXPECT_EQ(FindVertexElement(*m, gpu::declusage::normal, 1), -1);

    // AppendVertexElement works in this array and moves the end mark along, so the array has to
    // have room beyond the elements in use.
    gpu::vertex_element_t declaration[gpu::max_decl_length];
    ASSERT_EQ(m->declaration(declaration), gpu::ok);
    const gpu::vertex_element_t colour{0, 0, gpu::decltype_::d3dcolor, 0, gpu::declusage::color, 0};
    EXPECT_EQ(AppendVertexElement(declaration, colour), 0);
    // The offset 0 passed in is not used. The colour goes behind the normal, at 12 + 12 = 24.
    EXPECT_EQ(declaration[2].offset, 24);
    EXPECT_EQ(declaration[2].usage, gpu::declusage::color);
    EXPECT_TRUE(gpu::is_decl_end(declaration[3]));
    EXPECT_EQ(AppendVertexElement(declaration, colour), 0);  // already there
    EXPECT_TRUE(gpu::is_decl_end(declaration[3]));

    D3DObject* object = make_object(false);
    D3DObjMeshContainer& c = *object->root_frame->container();
    const std::uint16_t listed[] = {1, 3, 999};  // an index past the mesh is skipped
    ASSERT_EQ(OverwriteVertexNormals(&c, listed, {0, 1, 0}), gpu::ok);
    const auto v = vertices(*c.mesh);
    // Vertex 0 is not in the list and keeps the strip's normal of -1 in Z.
    EXPECT_FLOAT_EQ(v[0].nz, -1);
    EXPECT_FLOAT_EQ(v[1].ny, 1);
    EXPECT_FLOAT_EQ(v[3].ny, 1);
    c.mesh = strip_mesh(gpu::fvf::xyz);
    // A mesh with positions only has no normal to overwrite, so the call fails.
    EXPECT_EQ(OverwriteVertexNormals(&c, listed, {0, 1, 0}), gpu::e_fail);
    object->Release();
}

// A clone gets meshes and a skin of its own, but shares each texture by adding a reference.
TEST_F(MeshObjectTest, ClonesCopyMeshesAndShareTextures) {
    write_picture("a.png", 2, 2, [](auto, auto) { return 0xFF0000FFu; });
    const std::u16string object_path = platform::text::utf8_to_utf16((home_ / "data" / "Tree.x").string());
    D3DObject* object = make_object(true, {material(1, "a#skin.png"), material(0)}, nullptr, object_path);
    D3DObjFrame* root = object->root_frame;
    D3DObjMeshContainer& c = *root->container();
    ASSERT_NE(c.textures[0], nullptr);
    // Later counts are compared with this one, so the test does not need to know who else holds
    // the texture.
    const std::int32_t references = c.textures[0]->reference_count;
    const std::size_t containers = LiveMeshContainerCount();

    D3DObjFrame* copy = D3DObjFrame::Clone(root);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(LiveMeshContainerCount(), containers + 1);
    ASSERT_NE(FindFrameByName(copy, "L_ARM"), nullptr);
    EXPECT_NE(FindFrameByName(copy, "L_ARM"), FindFrameByName(root, "L_ARM"));
    D3DObjMeshContainer& cc = *copy->container();
    EXPECT_EQ(cc.textures[0], c.textures[0]);
    EXPECT_EQ(c.textures[0]->reference_count, references + 1);
    EXPECT_EQ(cc.material_names[0], "skin");
    // Skinning and alpha write into the meshes, so sharing them would let one hierarchy change the
    // look of the other.
    EXPECT_NE(cc.mesh, c.mesh);
    EXPECT_NE(cc.source_mesh, c.source_mesh);
    EXPECT_NE(cc.skin_info, c.skin_info);
    EXPECT_EQ(cc.attribute_table.size(), c.attribute_table.size());
    // The copy has to be bound to its own frames before it can be skinned.
    EXPECT_TRUE(cc.bone_matrices.empty());
    ASSERT_EQ(BindBoneMatrices(copy), gpu::ok);
    EXPECT_EQ(cc.bone_matrices[1], &FindFrameByName(copy, "L_ARM")->combined);
    // The copy belongs to no object and is destroyed by hand; that must also give back its texture
    // reference.
    DestroyHierarchy(copy);
    EXPECT_EQ(c.textures[0]->reference_count, references);
    EXPECT_EQ(LiveMeshContainerCount(), containers);
    object->Release();
}

}  // namespace
}  // namespace graphics
