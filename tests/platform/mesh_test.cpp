// Meshes: creation limits, clones between layouts, the attribute sort with
// adjacency, and drawing one subset through the device.
#include "platform/mesh.h"

#include <thread>

#include "gpu_test_fixture.h"

namespace gpu_test {
namespace {

using namespace platform::mesh;
using E = vertex_element_t;
namespace dt = decltype_;
namespace du = declusage;

// Each helper here pairs a lock with its unlock around one copy, so a test never holds a mesh
// buffer open across another mesh call. The copies are raw bytes: the struct and index type a test
// names must match the layout and index width the mesh was created with.
class mesh_fixture : public gpu_fixture {
protected:
    // The face count comes from the attribute list, one id per face, so indices must hold exactly
    // three entries for each attribute. Creation failure is recorded and a null pointer returned,
    // which is why callers follow with ASSERT_TRUE before using the mesh.
    template <typename V, typename I>
    std::shared_ptr<mesh_t> make(std::uint32_t options, std::uint32_t fvf_bits, const std::vector<V>& vertices,
                                 const std::vector<I>& indices, const std::vector<std::uint32_t>& attributes) {
        std::shared_ptr<mesh_t> m;
        EXPECT_EQ(create_mesh_fvf(std::uint32_t(attributes.size()), std::uint32_t(vertices.size()), options,
                                  fvf_bits, *device, m),
                  ok);
        if (!m) return m;
        fill(*m, vertices, indices, attributes);
        return m;
    }
    // Returns void because the ASSERT macros leave the function with a plain return. After a
    // failed lock the rest of the fill is skipped, so nothing is copied through a pointer that was
    // not handed out.
    template <typename V, typename I>
    void fill(mesh_t& m, const std::vector<V>& vertices, const std::vector<I>& indices,
              const std::vector<std::uint32_t>& attributes) {
        EXPECT_EQ(m.vertex_size(), sizeof(V));
        void* p = nullptr;
        ASSERT_EQ(m.lock_vertex_buffer(0, p), ok);
        std::memcpy(p, vertices.data(), vertices.size() * sizeof(V));
        ASSERT_EQ(m.unlock_vertex_buffer(), ok);
        ASSERT_EQ(m.lock_index_buffer(0, p), ok);
        std::memcpy(p, indices.data(), indices.size() * sizeof(I));
        ASSERT_EQ(m.unlock_index_buffer(), ok);
        std::uint32_t* a = nullptr;
        ASSERT_EQ(m.lock_attribute_buffer(0, a), ok);
        std::copy(attributes.begin(), attributes.end(), a);
        ASSERT_EQ(m.unlock_attribute_buffer(), ok);
    }
    template <typename T>
    std::vector<T> read_vertices(mesh_t& m) {
        // Sized from the mesh and zero-filled first, so a failed lock yields zeros and a recorded
        // failure instead of a copy from null. T must be as large as the mesh's stride.
        std::vector<T> out(m.vertex_count());
        void* p = nullptr;
        EXPECT_EQ(m.lock_vertex_buffer(lock::readonly, p), ok);
        if (p) std::memcpy(out.data(), p, out.size() * sizeof(T));
        EXPECT_EQ(m.unlock_vertex_buffer(), ok);
        return out;
    }
    template <typename T>
    std::vector<T> read_indices(mesh_t& m) {
        // Three indices per face. T has to be the width of the mesh's index format, or the copy
        // covers the wrong number of bytes.
        std::vector<T> out(std::size_t(m.face_count()) * 3);
        void* p = nullptr;
        EXPECT_EQ(m.lock_index_buffer(lock::readonly, p), ok);
        if (p) std::memcpy(out.data(), p, out.size() * sizeof(T));
        EXPECT_EQ(m.unlock_index_buffer(), ok);
        return out;
    }
    std::vector<std::uint32_t> read_attributes(mesh_t& m) {
        std::uint32_t* a = nullptr;
        EXPECT_EQ(m.lock_attribute_buffer(lock::readonly, a), ok);
        // The ids are copied out while the lock is held, since the pointer belongs to the mesh and
        // is given back by the unlock.
        std::vector<std::uint32_t> out(a, a + m.face_count());
        EXPECT_EQ(m.unlock_attribute_buffer(), ok);
        return out;
    }
    std::vector<attribute_range_t> table(mesh_t& m) {
        // The table is read in two calls, the first for the count alone and the second for the
        // entries alone. Starting at 99 shows whether the first call really writes the count, even
        // when it is zero.
        std::uint32_t n = 99;
        EXPECT_EQ(m.attribute_table(nullptr, &n), ok);
        std::vector<attribute_range_t> out(n);
        EXPECT_EQ(m.attribute_table(out.data(), nullptr), ok);
        return out;
    }
};

TEST_F(mesh_fixture, CreationLimits) {
    // One float3, so the stride is 12 bytes. The terminator from decl_end is part of the array, as
    // create_mesh gets no length.
    const E position_only[] = {{0, 0, dt::float3, 0, du::position, 0}, decl_end()};
    const E second_stream[] = {{0, 0, dt::float3, 0, du::position, 0}, {1, 0, dt::float3, 0, du::normal, 0}, decl_end()};
    // The limit is on the highest index: 65,536 vertices end at index 65,535, the last a 16-bit
    // value holds, while 65,537 would need index 65,536. index_format is 0 in the refused rows,
    // where it is not compared.
    struct case_t {
        const char* name;
        std::uint32_t faces, vertices, options;
        const E* declaration;
        result_t want;
        std::uint32_t index_format;
    } cases[] = {
        {"16-bit indices reach 65,536 vertices", 1, 65536, 0, position_only, ok, fmt::index16},
        {"65,537 vertices need 32-bit indices", 1, 65537, 0, position_only, invalid_call, 0},
        {"65,537 vertices with 32-bit indices", 1, 65537, mesh_option::bits32, position_only, ok, fmt::index32},
        {"no faces", 0, 3, 0, position_only, invalid_call, 0},
        {"no vertices", 1, 0, 0, position_only, invalid_call, 0},
        {"a second stream", 1, 3, 0, second_stream, invalid_call, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<mesh_t> m;
        EXPECT_EQ(create_mesh(c.faces, c.vertices, c.options, c.declaration, *device, m), c.want);
        // A refused creation must also leave the output pointer null, not just return an error.
        EXPECT_EQ(bool(m), c.want == ok);
        if (!m) continue;
        EXPECT_EQ(m->index_buffer()->desc().format, c.index_format);
        EXPECT_EQ(m->vertex_buffer()->desc().size, c.vertices * 12);
        EXPECT_EQ(m->fvf(), fvf::xyz);
    }
    // A declaration no format expresses has format 0 and keeps its elements.
    const E tangent[] = {{0, 0, dt::float3, 0, du::position, 0}, {0, 12, dt::float3, 0, du::tangent, 0}, decl_end()};
    std::shared_ptr<mesh_t> m;
    ASSERT_EQ(create_mesh(1, 3, mesh_option::managed, tangent, *device, m), ok);
    EXPECT_EQ(m->fvf(), 0u);
    // 12 bytes of position and 12 of tangent.
    EXPECT_EQ(m->vertex_size(), 24u);
    // The declaration call is given no buffer size, so the array has room for the longest
    // declaration allowed. The end marker is copied as well and lands at index 2 here.
    E back[max_decl_length];
    ASSERT_EQ(m->declaration(back), ok);
    EXPECT_EQ(back[1].usage, du::tangent);
    EXPECT_TRUE(is_decl_end(back[2]));
    EXPECT_EQ(m->vertex_buffer()->desc().pool, pool::managed);
}

// Members are in the order the fixed format lays them out: position, normal, colour, coordinates,
// 36 bytes in all. Each is four bytes wide, so there is no padding, which the memcmp of whole
// vertices further down depends on.
struct fvf_vertex_t {
    float x, y, z, nx, ny, nz;
    std::uint32_t colour;
    float u, v;
};
constexpr std::uint32_t fvf_bits = fvf::xyz | fvf::normal | fvf::diffuse | fvf::tex1;
// The same parts in another order, the coordinates widened to three and a
// tangent the format does not have.
struct decl_vertex_t {
    float u, v, w;
    std::uint32_t colour;
    float tx, ty, tz;
    float nx, ny, nz;
    float x, y, z;
};
// The offsets follow decl_vertex_t member by member: 12 bytes of coordinates, 4 of colour at 12,
// tangent at 16, normal at 28 and position at 40, for a stride of 52. Changing either the struct
// or this table means changing both.
const E decl_layout[] = {{0, 0, dt::float3, 0, du::texcoord, 0}, {0, 12, dt::d3dcolor, 0, du::color, 0},
                         {0, 16, dt::float3, 0, du::tangent, 0}, {0, 28, dt::float3, 0, du::normal, 0},
                         {0, 40, dt::float3, 0, du::position, 0}, decl_end()};

// Goes from the fixed format to decl_layout and back. The clone must match parts by usage, because
// no part keeps its offset and two exist only on one side.
TEST_F(mesh_fixture, ClonesConvertBothWays) {
    // The colours differ in alpha (ff, 80, 00) and the coordinates go below 0 and above 1, so a
    // conversion that forced alpha or clamped coordinates would show.
    const std::vector<fvf_vertex_t> vertices = {{1, 2, 3, 0, 0, -1, 0xff102030, 0.25f, 0.5f},
                                                {4, 5, 6, 0, 1, 0, 0x80405060, 0.75f, 1.0f},
                                                {7, 8, 9, 1, 0, 0, 0x00708090, -1.0f, 2.0f}};
    // The second face is the first one reversed, so a clone that reordered corners is noticed. Ids
    // 3 and 5 are neither consecutive nor from zero, which keeps an attribute id from being
    // mistaken for a position in the table. The types are spelled out because braced lists give
    // the template nothing to deduce from.
    auto m = make<fvf_vertex_t, std::uint16_t>(mesh_option::managed, fvf_bits, vertices, {0, 1, 2, 2, 1, 0}, {3, 5});
    ASSERT_TRUE(m);
    // Each row is id, first face, face count, first vertex, vertex count. The second says that id
    // 5 covers one face starting at face 1 and uses vertices 0 to 2.
    const attribute_range_t ranges[] = {{3, 0, 1, 0, 3}, {5, 1, 1, 0, 3}};
    // Setting the table by hand gives the clone one to carry over without running the sort first.
    ASSERT_EQ(m->set_attribute_table(ranges, 2), ok);

    std::shared_ptr<mesh_t> d;
    // bits32 widens the indices during the clone, so they are read back below as 32-bit values
    // although the source holds 16-bit ones.
    ASSERT_EQ(m->clone_mesh(mesh_option::managed | mesh_option::bits32, decl_layout, *device, d), ok);
    EXPECT_EQ(d->fvf(), 0u);
    const auto dv = read_vertices<decl_vertex_t>(*d);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& a = vertices[i];
        const auto& b = dv[i];
        EXPECT_EQ((std::vector<float>{b.x, b.y, b.z, b.nx, b.ny, b.nz, b.u, b.v}),
                  (std::vector<float>{a.x, a.y, a.z, a.nx, a.ny, a.nz, a.u, a.v}));
        EXPECT_EQ(b.colour, a.colour);
        EXPECT_EQ((std::vector<float>{b.w, b.tx, b.ty, b.tz}), (std::vector<float>{0, 0, 0, 0}));  // new parts zero
    }
    EXPECT_EQ(read_indices<std::uint32_t>(*d), (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(read_attributes(*d), (std::vector<std::uint32_t>{3, 5}));
    // Asserted, not expected, because the next line reads entry 1.
    ASSERT_EQ(table(*d).size(), 2u);
    EXPECT_EQ(table(*d)[1].attrib_id, 5u);

    // And back: every byte as it was.
    std::shared_ptr<mesh_t> back;
    // Options of 0 bring the indices back to 16 bits. The third coordinate and the tangent are
    // dropped here; they were added as zeros, so nothing from the source vertices is lost.
    ASSERT_EQ(d->clone_mesh_fvf(0, fvf_bits, *device, back), ok);
    EXPECT_EQ(back->fvf(), fvf_bits);
    const auto bv = read_vertices<fvf_vertex_t>(*back);
    EXPECT_EQ(std::memcmp(bv.data(), vertices.data(), sizeof(fvf_vertex_t) * vertices.size()), 0);
    EXPECT_EQ(read_indices<std::uint16_t>(*back), (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 0}));

    // A clone without 32-bit indices of a mesh too big for them is refused.
    std::shared_ptr<mesh_t> big, small;
    // 70,000 vertices exceed the 65,536 that 16-bit indices reach. The refusal goes by the vertex
    // count, as the single face was never given indices.
    ASSERT_EQ(create_mesh_fvf(1, 70000, mesh_option::bits32 | mesh_option::systemmem, fvf::xyz, *device, big), ok);
    EXPECT_EQ(big->clone_mesh_fvf(mesh_option::systemmem, fvf::xyz, *device, small), invalid_call);
    EXPECT_FALSE(small);
}

// A row of four quads, two triangles each, left to right; the quads'
// attributes alternate 1, 0, 1, 0.
//   0 - 2 - 4 - 6 - 8
//   |   |   |   |   |
//   1 - 3 - 5 - 7 - 9
struct xyz_t {
    float x, y, z;
};
// Column i adds vertex 2i at the top and 2i + 1 at the bottom, so column 2 holds vertices 4 and 5,
// as in the drawing above.
std::vector<xyz_t> row_vertices() {
    std::vector<xyz_t> v;
    for (int i = 0; i < 5; ++i) {
        v.push_back({float(i), 1, 0});
        v.push_back({float(i), 0, 0});
    }
    return v;
}
// Quad q starts at a = 2q and gives the faces (a, a+2, a+1) and (a+2, a+3, a+1). For q = 1 these
// are 2 4 3 and 4 5 3. The casts are needed because the sums are int, and a braced list does not
// allow narrowing.
std::vector<std::uint16_t> row_indices() {
    std::vector<std::uint16_t> ix;
    for (std::uint16_t q = 0; q < 4; ++q) {
        const std::uint16_t a = std::uint16_t(q * 2);
        ix.insert(ix.end(), {a, std::uint16_t(a + 2), std::uint16_t(a + 1), std::uint16_t(a + 2),
                             std::uint16_t(a + 3), std::uint16_t(a + 1)});
    }
    return ix;
}

TEST_F(mesh_fixture, AttributeSortKeepsOrderAndAdjacency) {
    auto m = make(0, fvf::xyz, row_vertices(), row_indices(), {1, 1, 0, 0, 1, 1, 0, 0});
    ASSERT_TRUE(m);
    // Three entries for each of the eight faces. Entry 3f + e names the face across edge e of face
    // f, where edge e runs from corner e to the next and edge 2 closes the triangle.
    std::vector<std::uint32_t> adjacency(24);
    ASSERT_EQ(m->generate_adjacency(0, adjacency.data()), ok);
    // Face 1 (2 3 1) meets face 0 across (1 2) and face 2 across (2 3).
    EXPECT_EQ((std::vector<std::uint32_t>(adjacency.begin() + 3, adjacency.begin() + 6)),
              (std::vector<std::uint32_t>{2, no_neighbour, 0}));

    std::vector<std::uint32_t> sorted_adjacency(24), face_remap(8), vertex_remap(10);
    ASSERT_EQ(m->optimize_attribute_sort(adjacency.data(), sorted_adjacency.data(), face_remap.data(),
                                         vertex_remap.data()),
              ok);
    // Each slot holds the old number of the face now there: new face 0 was face 2. Faces of one
    // attribute keep their earlier order, so 2, 3, 6, 7 come before 0, 1, 4, 5.
    EXPECT_EQ(face_remap, (std::vector<std::uint32_t>{2, 3, 6, 7, 0, 1, 4, 5}));
    // The sort moves faces only. With the vertices in place, a moved face keeps its index values,
    // so new face 0 still reads 2 4 3.
    EXPECT_EQ(vertex_remap, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(read_attributes(*m), (std::vector<std::uint32_t>{0, 0, 0, 0, 1, 1, 1, 1}));
    const auto indices = read_indices<std::uint16_t>(*m);
    EXPECT_EQ((std::vector<std::uint16_t>(indices.begin(), indices.begin() + 3)), (std::vector<std::uint16_t>{2, 4, 3}));
    const auto t = table(*m);
    ASSERT_EQ(t.size(), 2u);
    // Attribute 0 owns quads 1 and 3, which use vertices 2 to 5 and 6 to 9: first vertex 2, count
    // 8. Attribute 1 owns quads 0 and 2, vertices 0 to 7. The vertex ranges of two subsets may
    // therefore overlap, while their face ranges do not.
    EXPECT_EQ((std::vector<std::uint32_t>{t[0].attrib_id, t[0].face_start, t[0].face_count, t[0].vertex_start, t[0].vertex_count}),
              (std::vector<std::uint32_t>{0, 0, 4, 2, 8}));
    EXPECT_EQ((std::vector<std::uint32_t>{t[1].attrib_id, t[1].face_start, t[1].face_count, t[1].vertex_start, t[1].vertex_count}),
              (std::vector<std::uint32_t>{1, 4, 4, 0, 8}));
    // The carried adjacency is the adjacency of the sorted faces, with or
    // without the old one given.
    std::vector<std::uint32_t> regenerated(24);
    ASSERT_EQ(m->generate_adjacency(0, regenerated.data()), ok);
    EXPECT_EQ(sorted_adjacency, regenerated);
    std::vector<std::uint32_t> again(24);
    // The mesh is already sorted, so this second sort moves no face and must give the same
    // adjacency, this time worked out without an input. The two remap outputs are optional.
    ASSERT_EQ(m->optimize_attribute_sort(nullptr, again.data(), nullptr, nullptr), ok);
    EXPECT_EQ(again, regenerated);
}

TEST_F(mesh_fixture, AdjacencyJoinsSplitVerticesWithinEpsilon) {
    // Two triangles whose shared edge has its own vertices in each, one pair
    // a hair apart.
    const std::vector<xyz_t> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1.001f, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Face 0 is (0 2 1) and face 1 is (3 4 5). The shared edge is 2-1 in one and 3-4 in the other:
    // vertices 2 and 4 are equal, while 1 and 3 lie 0.001 apart in x.
    auto m = make<xyz_t, std::uint16_t>(0, fvf::xyz, v, {0, 2, 1, 3, 4, 5}, {0, 0});
    ASSERT_TRUE(m);
    struct case_t {
        float epsilon;
        std::uint32_t across;  // what face 0 sees across (v2 v1)
    } cases[] = {{0.0f, no_neighbour}, {0.01f, 1}};
    // At epsilon 0 vertices 1 and 3 stay distinct and the edge is open. At 0.01 the gap of 0.001
    // is within reach and face 1 becomes the neighbour. The edge from vertex 2 to vertex 1 is edge
    // 1 of face 0, hence a[1].
    for (const case_t& c : cases) {
        std::vector<std::uint32_t> a(6);
        ASSERT_EQ(m->generate_adjacency(c.epsilon, a.data()), ok);
        EXPECT_EQ(a[1], c.across) << c.epsilon;
    }
    std::uint32_t a[6];
    EXPECT_EQ(m->generate_adjacency(-1.0f, a), invalid_call);
}

// Two pre-transformed quads, left red (attribute 0) and right green
// (attribute 1).
struct tl_vertex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
};
// Direct3D 9 puts pixel centres at whole coordinates, so shifting the edges by half a pixel lays
// them between pixels. With a width of 64 the middle is 31.5: columns 0 to 31 are red, 32 to 63
// green, and no column is in doubt.
std::vector<tl_vertex_t> two_quads(std::uint32_t width, std::uint32_t height) {
    const float h = float(height) - 0.5f, mid = float(width / 2) - 0.5f, right = float(width) - 0.5f;
    std::vector<tl_vertex_t> v;
    // Corners go in as top left, top right, bottom left, bottom right, so the left quad is
    // vertices 0 to 3 and the right 4 to 7. The index lists of the drawing tests count on this
    // order.
    for (auto [l, r, c] : {std::tuple{-0.5f, mid, 0xffff0000u}, std::tuple{mid, right, 0xff00ff00u}})
        for (auto [x, y] : {std::pair{l, -0.5f}, std::pair{r, -0.5f}, std::pair{l, h}, std::pair{r, h}})
            v.push_back({x, y, 0, 1, c});
    return v;
}

TEST_F(mesh_fixture, DrawSubsetDrawsOnlyItsFaces) {
    // Faces interleaved so that each subset is two runs without a table.
    const std::vector<std::uint16_t> ix = {0, 1, 2, 4, 5, 6, 1, 3, 2, 5, 7, 6};
    for (bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "by the table" : "by runs of faces");
        // A fresh mesh for each pass, so the unsorted pass has no table left over from a sort.
        auto m = make(0, fvf::xyzrhw | fvf::diffuse, two_quads(width, height), ix, {0, 1, 0, 1});
        ASSERT_TRUE(m);
        if (sorted) {
            ASSERT_EQ(m->optimize_attribute_sort(nullptr, nullptr, nullptr, nullptr), ok);
        }
        for (std::uint32_t subset : {0u, 1u}) {
            clear(0xff000000);
            // Clearing the device's vertex format first proves that draw_subset sets the mesh's
            // own; the get_fvf check after the loop looks for it.
            ASSERT_EQ(device->set_fvf(0), ok);
            ASSERT_EQ(m->draw_subset(subset), ok);
            const auto f = frame();
            // Rows are sampled, but columns are checked in full because the border between the
            // quads is vertical.
            for (std::uint32_t y = 0; y < height; y += 7)
                for (std::uint32_t x = 0; x < width; ++x) {
                    const bool left = x < width / 2;
                    // A pixel is coloured when its side belongs to the subset. For subset 1 a left
                    // pixel gives true == false, so black is wanted, and a right pixel gives false
                    // == false, so green.
                    const std::uint32_t want = left == (subset == 0) ? (left ? 0xffff0000u : 0xff00ff00u) : 0xff000000u;
                    ASSERT_EQ(f[y * width + x], want) << "subset " << subset << " at " << x << "," << y;
                }
        }
        ASSERT_EQ(m->draw_subset(7), ok);  // no faces: nothing drawn, no failure
        std::uint32_t f = 0;
        EXPECT_EQ(device->get_fvf(f), ok);
        EXPECT_EQ(f, fvf::xyzrhw | fvf::diffuse);
    }
}

TEST_F(mesh_fixture, DeclarationMeshFilledOnAWorkerDrawsOnTheMainThread) {
    // The colour before the position: only a declaration says so.
    const E layout[] = {{0, 0, dt::d3dcolor, 0, du::color, 0}, {0, 4, dt::float4, 0, du::positiont, 0}, decl_end()};
    // Matches the layout above: colour at 0, the four position floats at 4, 20 bytes in all.
    struct vertex_t {
        std::uint32_t colour;
        float x, y, z, rhw;
    };
    std::shared_ptr<mesh_t> m;
    ASSERT_EQ(create_mesh(4, 8, mesh_option::managed, layout, *device, m), ok);
    // The worker records no test failure itself. If a lock fails it returns early, and the missing
    // green pixel below reports it.
    std::thread worker([&] {
        std::vector<vertex_t> v;
        for (const auto& q : two_quads(width, height)) v.push_back({q.colour, q.x, q.y, q.z, q.rhw});
        void* p = nullptr;
        if (m->lock_vertex_buffer(0, p) != ok) return;
        std::memcpy(p, v.data(), v.size() * sizeof v[0]);
        (void)m->unlock_vertex_buffer();
        const std::uint16_t ix[] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
        if (m->lock_index_buffer(0, p) != ok) return;
        std::memcpy(p, ix, sizeof ix);
        (void)m->unlock_index_buffer();
    });
    // Joining before the next lock keeps the two threads from using the mesh at the same time, and
    // ends the worker's references to locals of this test.
    worker.join();
    std::uint32_t* a = nullptr;
    ASSERT_EQ(m->lock_attribute_buffer(0, a), ok);
    // Faces 2 and 3 form the right quad. Faces 0 and 1 are left as creation made them, and the
    // black pixel at (10, 10) holds only if that is not 1.
    a[2] = a[3] = 1;
    ASSERT_EQ(m->unlock_attribute_buffer(), ok);
    clear(0xff000000);
    ASSERT_EQ(m->draw_subset(1), ok);
    EXPECT_EQ(pixel(10, 10), 0xff000000u);
    EXPECT_EQ(pixel(50, 10), 0xff00ff00u);
    std::shared_ptr<vertex_declaration_t> d;
    ASSERT_EQ(device->get_vertex_declaration(d), ok);
    ASSERT_TRUE(d);
    // The first element being the colour shows that the device was given the mesh's own
    // declaration, as this order is what sets the layout apart.
    EXPECT_EQ(d->elements()[0].usage, du::color);
}

}  // namespace
}  // namespace gpu_test
