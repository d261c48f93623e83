// Mesh objects: load options, loading and naming from files, drawing with
// its failure lines, duplicates, and the release of everything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mesh_object_fixture.h"

namespace graphics {
namespace {

namespace gpu = platform::gpu;
namespace option = platform::mesh::mesh_option;

TEST(MeshOptions, ManagedBuffersGoToSystemMemory) {
    const struct {
        std::uint32_t given, loaded;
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
        EXPECT_EQ(SecondAttemptMeshOptions(row.loaded), row.second);
    }
}

TEST_F(MeshObjectTest, AFailingSubtreeReachesRendersLogLine) {
    D3DObject* object = make_object(false);
    device().begin_scene();
    EXPECT_EQ(object->Render(), gpu::ok);
    // A skinned container on a child frame whose bones are unbound fails to
    // skin; the draw stops there and Render reports it.
    D3DObject* skinned = make_object(true);
    D3DObjFrame* hip = FindFrameByName(object->root_frame, "Hip");
    hip->mesh_container = D3DObjMeshContainer::Clone(skinned->root_frame->container());
    EXPECT_EQ(object->Render(), gpu::e_fail);
    device().end_scene();
    EXPECT_TRUE(debug_logged("D3DMesh::Draw", gpu::e_fail));
    EXPECT_TRUE(debug_logged("D3DObject::Render", gpu::e_fail));
    object->Release();
    skinned->Release();
}

TEST_F(MeshObjectTest, ReleasingEverythingLeavesNothing) {
    D3DObject* kept = make_object(true);
    kept->AddRef();  // held elsewhere: destroyed anyway
    make_object(false);
    auto* loose = new D3DObjMeshContainer();  // a container no frame holds
    (void)loose;
    EXPECT_GE(LiveD3DObjectCount(), 2u);
    ++MeshSkinningPool().nesting;
    ASSERT_EQ(D3DObject::QueueSkinUpdate(kept, kept->root_frame->container()), gpu::ok);
    ReleaseAllD3DObjects();
    EXPECT_EQ(LiveD3DObjectCount(), 0u);
    EXPECT_EQ(LiveMeshContainerCount(), 0u);
    EXPECT_FALSE(MeshSkinningPool().JobsPending());
}

TEST_F(MeshObjectTest, AFailedLoadWritesThePathOrNill) {
    D3DObject* object = nullptr;
    EXPECT_EQ(CreateD3DObject(object, u"fields\\missing.x", 0), gpu::e_fail);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CreateD3DObject(object, nullptr, 0), gpu::e_fail);
    const std::string log = log_utf8();
    const std::string missing = failure_line("", gpu::e_fail) + " \"fields\\missing.x\"";
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = log.find(missing, at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2u) << log;  // the load's line and the creation's
    EXPECT_NE(log.find(failure_line("", gpu::e_fail) + " \"(NILL)\""), std::string::npos);
    EXPECT_EQ(LiveD3DObjectCount(), 0u);
}

}  // namespace
}  // namespace graphics
