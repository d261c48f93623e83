// Mesh objects: load options, loading and naming from files, drawing with
// its failure lines, duplicates, and the release of everything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mesh_object_fixture.h"

namespace graphics {
namespace {

namespace gpu = platform::gpu;
namespace option = platform::mesh::mesh_option;

// Reads in binary so line ends reach the caller unchanged, which the duplicate test needs when it
// searches the text for a pattern holding "\n". HALVORINE_TEST_DATA must be set, because a path
// cannot be built from the null that getenv gives otherwise. A file that cannot be opened yields
// an empty string, not an error.
std::string read_fixture(const char* name) {
    std::ifstream in(std::filesystem::path(std::getenv("HALVORINE_TEST_DATA")) / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One frame with a static quad of two named materials, the first textured.
const char* const static_file = R"(xof 0303txt 0032
Frame Tree {
 Mesh Trunk {
  4;
  0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;, 1.0; 1.0; 0.0;;
  2;
  3;0,1,2;, 3;2,1,3;;
  MeshMaterialList {
   2; 2; 0, 1;
   Material Bark { 0.5; 0.5; 0.5; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFilename { "bark#wood.png"; } }
   Material Crown { 0.1; 0.2; 0.3; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFilename { "#leaf.png"; } }
  }
 }
}
)";

class MeshFileTest : public MeshObjectTest {
protected:
    // Puts the picture on disk as bark.png although the materials ask for "bark#wood.png" or
    // "bark#skin.png": the part from the # to the extension is not in the name of the file that
    // gets loaded. The folder must exist before the picture is written into it.
    void write_bark() {
        std::filesystem::create_directories(home_ / "data" / "fields");
        write_picture("fields/bark.png", 2, 2, [](auto, auto) { return 0xFF806040u; });
    }
};

// Each row follows one set of options through both steps. No flags at all puts both buffers in
// system memory, whereas vb_managed moves the vertex buffer alone. A write-only or dynamic buffer
// gets no system memory flag at first: managed with vb_writeonly loads as ib_systemmem with
// vb_writeonly, and the second attempt then adds the full systemmem.
TEST(MeshOptions, ManagedBuffersGoToSystemMemory) {
    const struct {
        std::uint32_t given, loaded;
        // Empty when no second attempt is to be made, which is the case once the first one already
        // asked for system memory for both buffers.
        std::optional<std::uint32_t> second;
    } rows[] = {
        {0, 0, option::vb_systemmem | option::ib_systemmem},
        {option::managed, option::systemmem, std::nullopt},
        {option::vb_managed, option::vb_systemmem, option::systemmem},
        {option::ib_managed, option::ib_systemmem, option::systemmem},
        {option::managed | option::vb_writeonly, option::ib_systemmem | option::vb_writeonly,
         option::systemmem | option::vb_writeonly},
        {option::managed | option::vb_dynamic | option::ib_dynamic, option::dynamic, option::dynamic | option::systemmem},
        {option::managed | option::ib_writeonly, option::vb_systemmem | option::ib_writeonly,
         option::systemmem | option::ib_writeonly},
        {option::bits32 | option::vb_managed, option::bits32 | option::vb_systemmem, option::bits32 | option::systemmem},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given);
        EXPECT_EQ(AdjustMeshOptions(row.given), row.loaded);
        // The second attempt starts from the adjusted options, not from those the caller gave.
        EXPECT_EQ(SecondAttemptMeshOptions(row.loaded), row.second);
    }
}

TEST_F(MeshObjectTest, AFailingSubtreeReachesRendersLogLine) {
    D3DObject* object = make_object(false);
    device().begin_scene();
    // This draw succeeds, so the failure further down can only come from the container added in
    // between.
    EXPECT_EQ(object->Render(), gpu::ok);
    // A skinned container on a child frame whose bones are unbound fails to
    // skin; the draw stops there and Render reports it.
    D3DObject* skinned = make_object(true);
    D3DObjFrame* hip = FindFrameByName(object->root_frame, "Hip");
    // A clone gives the object a container of its own, so both objects can be released at the end
    // without sharing one.
    hip->mesh_container = D3DObjMeshContainer::Clone(skinned->root_frame->container());
    EXPECT_EQ(object->Render(), gpu::e_fail);
    device().end_scene();
    // The same code is logged at both levels, which shows that Draw hands its result up and Render
    // does not replace it.
    EXPECT_TRUE(debug_logged("D3DMesh::Draw", gpu::e_fail));
    EXPECT_TRUE(debug_logged("D3DObject::Render", gpu::e_fail));
    object->Release();
    skinned->Release();
}

// Moves an object to x = 5 and reads the world matrix back after its root container is set up.
// Translation sits in row 3, so m[3][0] is 5 for the plain mesh and 0 for the skinned one.
TEST_F(MeshObjectTest, SkinnedContainersDrawWithAnIdentityWorld) {
    for (const bool skinned : {false, true}) {
        D3DObject* object = make_object(skinned);
        object->position = {5, 0, 0};
        // Position is a plain field, so writing it marks nothing; the flag tells UpdateTransform
        // that there is something to do.
        object->flags |= D3DObject::transform_changed;
        ASSERT_EQ(object->UpdateTransform(0), gpu::ok);
        ASSERT_EQ(SetFrameWorldTransform(object->root_frame, object->root_frame->container()), gpu::ok);
        matrix_t set;
        ASSERT_EQ(device().get_transform(gpu::ts::world, set), gpu::ok);
        EXPECT_FLOAT_EQ(set.m[3][0], skinned ? 0 : 5) << skinned;
        // The application keeps its own copy of the world matrix, which has to stay equal to the
        // one on the device.
        EXPECT_FLOAT_EQ(shell::GetD3DApplication()->world.m[3][0], set.m[3][0]);
        object->Release();
    }
}

// Sets up what a normal release would miss: an object with an extra reference, one whose pointer
// is dropped, a container outside every frame and a queued skin job. ReleaseAllD3DObjects has to
// clear them all, whatever their reference counts.
TEST_F(MeshObjectTest, ReleasingEverythingLeavesNothing) {
    D3DObject* kept = make_object(true);
    kept->AddRef();  // held elsewhere: destroyed anyway
    make_object(false);
    auto* loose = new D3DObjMeshContainer();  // a container no frame holds
    (void)loose;
    EXPECT_GE(LiveD3DObjectCount(), 2u);
    ++MeshSkinningPool().nesting;
    // The job refers to an object and a container that are about to be destroyed, so none may
    // still be waiting afterwards; the last check covers that.
    ASSERT_EQ(D3DObject::QueueSkinUpdate(kept, kept->root_frame->container()), gpu::ok);
    ReleaseAllD3DObjects();
    EXPECT_EQ(LiveD3DObjectCount(), 0u);
    EXPECT_EQ(LiveMeshContainerCount(), 0u);
    EXPECT_FALSE(MeshSkinningPool().JobsPending());
}

// A failed creation leaves the caller's pointer null and no live object behind. A null path is
// accepted as input: it fails with the same code and is logged as (NILL).
TEST_F(MeshObjectTest, AFailedLoadWritesThePathOrNill) {
    D3DObject* object = nullptr;
    EXPECT_EQ(CreateD3DObject(object, u"fields\\missing.x", 0), gpu::e_fail);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CreateD3DObject(object, nullptr, 0), gpu::e_fail);
    const std::string log = log_utf8();
    const std::string missing = failure_line("", gpu::e_fail) + " \"fields\\missing.x\"";
    std::size_t lines = 0;
    // Stepping one character past each match lets the next search move on; without it the loop
    // would find the same line for ever.
    for (std::size_t at = 0; (at = log.find(missing, at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2u) << log;  // the load's line and the creation's
    EXPECT_NE(log.find(failure_line("", gpu::e_fail) + " \"(NILL)\""), std::string::npos);
    EXPECT_EQ(LiveD3DObjectCount(), 0u);
}

// Follows two objects of one file through the name lookup. The file is created by its full path,
// but the key is only the file name compared without case, so "tree.x" finds fields/Tree.x.
TEST_F(MeshFileTest, AnObjectIsNamedAfterItsFileAndFoundWithoutCase) {
    write_bark();
    const std::u16string path = write_x("fields/Tree.x", static_file);
    D3DObject* first = nullptr;
    D3DObject* second = nullptr;
    ASSERT_EQ(CreateD3DObject(first, path.c_str(), option::managed), gpu::ok);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, u"Tree.x");
    EXPECT_EQ(first->path, path);
    EXPECT_EQ(FindD3DObject(u"tree.x"), first);
    // The file holds no animation, so no controller is made.
    EXPECT_FALSE(first->controller);
    // The managed pool is never used: the buffers went to system memory.
    const D3DObjMeshContainer& c = *FindMeshContainerByName(first->root_frame, "Trunk");
    EXPECT_EQ(c.mesh->options() & option::managed, 0u);
    // Compared with the whole mask because systemmem covers both buffers; a test for non-zero
    // would pass with only one of them there.
    EXPECT_EQ(c.mesh->options() & option::systemmem, option::systemmem);
    ASSERT_NE(c.textures[0], nullptr);
    EXPECT_EQ(std::u16string(FileNamePart(c.textures[0]->source_path->c_str())), u"bark.png");
    // "#leaf.png" has nothing before the #, so there is no picture to load and the slot stays null
    // while the load still succeeds.
    EXPECT_EQ(c.textures[1], nullptr);
    // The pre-pass list is as long as the materials: its names win over the
    // ones in the texture file names.
    EXPECT_EQ(c.material_names[0], "Bark");
    EXPECT_EQ(c.material_names[1], "Crown");

    // A second object of that file shares the key; either is found.
    ASSERT_EQ(CreateD3DObject(second, path.c_str(), 0), gpu::ok);
    D3DObject* found = FindD3DObject(u"TREE.X");
    EXPECT_TRUE(found == first || found == second);
    first->Release();
    // Releasing one object takes out only its own entry, so the other stays reachable under the
    // shared key until it is released too.
    EXPECT_EQ(FindD3DObject(u"tree.x"), second);
    second->Release();
    EXPECT_EQ(FindD3DObject(u"tree.x"), nullptr);
}

// Loads a skinned file and draws it. The bones are bound during LoadFile: the draw needs no
// further setup than a transform update and an open scene.
TEST_F(MeshFileTest, TheFigureLoadsSkinnedWithItsUserData) {
    const std::u16string path = write_x("figure.x", read_fixture("figure.x"));
    auto* object = new D3DObject();
    ASSERT_EQ(object->LoadFile(path.c_str(), 0), gpu::ok);
    EXPECT_TRUE(object->controller);
    D3DObjMeshContainer* body = FindMeshContainerByName(object->root_frame, "Body");
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->skin_info);
    ASSERT_EQ(body->bone_matrices.size(), 2u);
    // A bone entry points at the frame's combined matrix and holds no copy, so a change to the
    // frame reaches the skin by itself. It also means the frame must live as long as the
    // container.
    EXPECT_EQ(body->bone_matrices[1], &FindFrameByName(object->root_frame, "Arm")->combined);
    EXPECT_EQ(body->material_names[0], "body");  // from its MeshMaterialName
    EXPECT_EQ(body->material_names[1], "arm");
    object->flags |= D3DObject::transform_changed;
    ASSERT_EQ(object->UpdateTransform(0), gpu::ok);
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    EXPECT_EQ(object->Render(), gpu::ok);
    device().end_scene();
    object->Release();
}

// Gives the original a value in every part that is checked, duplicates it and then compares.
// Frames, controller, event tables and handler must be separate instances; textures are shared by
// reference count.
TEST_F(MeshFileTest, ADuplicateHasItsOwnFramesAndControllerAndSharesTextures) {
    write_bark();
    std::string text = read_fixture("figure.x");
    const std::string first_material_end = "0.0; 0.0; 0.0;;\n   }";
    // Puts a texture line into the first material just before its closing brace. The pattern must
    // occur in figure.x exactly as written, spaces included, or replace throws because find
    // returned npos.
    text.replace(text.find(first_material_end), first_material_end.size(),
                 "0.0; 0.0; 0.0;;\n    TextureFilename { \"bark#skin.png\"; }\n   }");
    const std::u16string path = write_x("fields/figure.x", text);
    auto* object = new D3DObject();
    ASSERT_EQ(object->LoadFile(path.c_str(), 0), gpu::ok);
    object->position = {1, 2, 3};
    object->current_set_index = 0;
    object->event_tables = std::make_unique<std::map<std::string, ObjectEventTable>>();
    (*object->event_tables)["walk"] = ObjectEventTable{1, {{1200, 5, 7, nullptr}}};
    object->callback_handler = std::make_unique<D3DObjectHandler>(object);
    object->event_callback_argument = 42;
    D3DObjMeshContainer* body = FindMeshContainerByName(object->root_frame, "Body");
    ASSERT_NE(body->textures[0], nullptr);
    // Read before the copy is made, as the baseline: one more while both objects live, and the
    // same number again once the original has gone.
    const std::int32_t references = body->textures[0]->reference_count;

    D3DObject* copy = object->Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->key, object->key);
    EXPECT_EQ(copy->path, object->path);
    EXPECT_EQ(copy->position.z, 3);
    EXPECT_EQ(copy->current_set_index, 0);
    ASSERT_TRUE(copy->controller);
    EXPECT_NE(copy->controller, object->controller);
    // Every track of the copy starts disabled, so nothing plays on it until a caller enables a
    // track.
    for (std::uint32_t t = 0; t < copy->controller->max_tracks(); ++t) {
        platform::anim::track_desc_t desc;
        ASSERT_EQ(copy->controller->track_desc(t, desc), gpu::ok);
        EXPECT_FALSE(desc.enable) << t;
    }
    D3DObjMeshContainer* copy_body = FindMeshContainerByName(copy->root_frame, "Body");
    EXPECT_NE(copy_body, body);
    EXPECT_EQ(copy_body->textures[0], body->textures[0]);
    EXPECT_EQ(body->textures[0]->reference_count, references + 1);
    // Its bones are its own frames.
    EXPECT_EQ(copy_body->bone_matrices[1], &FindFrameByName(copy->root_frame, "L_ARM")->combined);
    ASSERT_TRUE(copy->event_tables);
    EXPECT_EQ(copy->event_tables->at("walk").events.at(0).value, 7);
    EXPECT_NE(copy->event_tables.get(), object->event_tables.get());
    EXPECT_TRUE(copy->callback_handler);
    // A handler is built with the object it serves, so the copy needs one of its own.
    EXPECT_NE(copy->callback_handler, object->callback_handler);
    EXPECT_EQ(copy->event_callback_argument, 42u);
    object->Release();
    // The original is gone by now, yet the copy's container and texture are still valid.
    EXPECT_EQ(copy_body->textures[0]->reference_count, references);
    copy->Release();
}

// With 65537 vertices the last index is 65536, one more than 16 bits can hold, and the single
// triangle uses it. The load must fail without leaving a half-built object or container.
TEST_F(MeshFileTest, AMeshNeeding32BitIndicesFailsTheLoadWithItsLine) {
    constexpr std::uint32_t vertices = 65537;
    std::string text = "xof 0303txt 0032\nMesh Big {\n " + std::to_string(vertices) + ";\n";
    // Commas separate the vertices and a semicolon closes the list, so the last one has to end
    // differently.
    for (std::uint32_t v = 0; v < vertices; ++v) text += "0;0;0;" + std::string(v + 1 < vertices ? "," : ";") + "\n";
    text += " 1;\n 3;0,1,65536;;\n}\n";
    const std::u16string path = write_x("big.x", text);
    D3DObject* object = nullptr;
    const hresult_t hr = CreateD3DObject(object, path.c_str(), 0);
    EXPECT_TRUE(gpu::failed(hr));
    EXPECT_EQ(object, nullptr);
    // The line is built from the code actually returned, since the test fixes only that it is a
    // failure.
    EXPECT_NE(log_utf8().find(failure_line("", hr) + " \"" + platform::text::utf16_to_utf8(path) + "\""),
              std::string::npos);
    EXPECT_EQ(LiveD3DObjectCount(), 0u);
    EXPECT_EQ(LiveMeshContainerCount(), 0u);
    // Asked for 32-bit indices, the same mesh loads.
    ASSERT_EQ(CreateD3DObject(object, path.c_str(), option::bits32), gpu::ok);
    object->Release();
}

}  // namespace
}  // namespace graphics
