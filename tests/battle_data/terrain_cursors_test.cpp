// Cursors on the field's ground: what the makers build for sets, pairs and
// focuses, the two draws of a raised and a flat cursor, the picture named
// only through the data-file table, and every device state put back.

#include "data/terrain_cursors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/service_fakes.h"
#include "data/media_records.h"
#include "data/terrain_surface.h"
#include "olib/device_fixture.h"
#include "olib/device_guards.h"
#include "olib/draw_state.h"
#include "olib/layer_3d.h"
#include "olib/log_capture.h"
#include "record_fixture.h"

namespace {

namespace Terrain = orvik::Info::Terrain;
namespace gpu = platform::gpu;
using cell_t = Terrain::grid_cell_t;
using cells_t = std::vector<cell_t>;

// Images 452 and 453 of a two-row image table, named "btMarker" and
// "btFocus"; the data-file table answers "bmp\<name>.png" and notes the
// table each name went through.
struct image_records_t {
    battle_data_test::record_fixture_t files;
    test_services::fake_data_files_t* names = nullptr;
    std::vector<std::int32_t> tables;
    std::vector<std::u16string> asked;

    image_records_t() {
        std::vector<orvik::imageinf_t> records(2);
        const char* file_names[2] = {"btMarker", "btFocus"};
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].id = 452 + static_cast<std::int32_t>(i);
            records[i].code = -1;
            records[i].anchor_x = records[i].anchor_y = std::nanf("");
            records[i].rect[2] = records[i].rect[3] = 32;
            std::memcpy(records[i].file_name, file_names[i], std::strlen(file_names[i]));
        }
        files.put("btImage", records);
        orvik::image_table().release();
        files.reload(orvik::image_table());
        names = &test_services::install_fake<test_services::fake_data_files_t>(DataFileService);
        names->name = [this](std::int32_t table, std::u16string_view name, std::u16string& path) {
            tables.push_back(table);
            asked.emplace_back(name);
            path = u"bmp\\" + std::u16string(name) + u".png";
            return true;
        };
    }
    ~image_records_t() {
        DataFileService.uninstall();
        orvik::image_table().release();
    }
};

class TerrainCursorsTest : public ::testing::Test {
protected:
    image_records_t images;
    olib_test::log_capture_t capture;  // no current containers: said in the log
};

std::vector<cell_t> cells_of(const Terrain::cursors_t& cursors) {
    std::vector<cell_t> out;
    const auto& v = cursors.vertices();
    const Terrain::terraininf_t& t = Terrain::current_terrain();
    for (std::size_t i = 0; i < v.size(); i += 5)
        out.push_back({static_cast<std::int32_t>(std::floor((v[i].x - t.origin_x) / Terrain::cell_size)),
                       static_cast<std::int32_t>(std::floor((t.origin_z - v[i].z) / Terrain::cell_size))});
    return out;
}

// Each cell is its centre and four corners, fanned into four triangles
// around the centre, with the picture's corners on the cell's; a raised
// cursor stands 1.0 higher than a flat one.
TEST_F(TerrainCursorsTest, EachCellIsAFanOfFourTrianglesOverItsGround) {
    const auto flat = Terrain::make_cell_cursors(cells_t{{1, 2}, {0, 0}}, 452);
    const auto raised = Terrain::make_cell_cursor({1, 2}, 452, true);
    ASSERT_TRUE(flat && raised);
    EXPECT_FALSE(flat->raised());
    EXPECT_TRUE(raised->raised());
    ASSERT_EQ(flat->vertices().size(), 10u);
    ASSERT_EQ(flat->indices().size(), 24u);
    const std::vector<std::uint16_t> fans = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4,
                                             5, 7, 6, 5, 8, 7, 5, 9, 8, 5, 6, 9};
    EXPECT_EQ(flat->indices(), fans);
    EXPECT_EQ(cells_of(*flat), (cells_t{{1, 2}, {0, 0}})) << "in the order given";

    const Terrain::terraininf_t& t = Terrain::current_terrain();
    const float left = t.origin_x + 5.0f, top = t.origin_z - 10.0f;
    struct corner_t {
        float x, z, u, v;
    };
    const corner_t corners[5] = {{left + 2.5f, top - 2.5f, 0.5f, 0.5f},
                                 {left, top, 0, 0},
                                 {left + 5.0f, top, 1, 0},
                                 {left + 5.0f, top - 5.0f, 1, 1},
                                 {left, top - 5.0f, 0, 1}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto& v = flat->vertices()[i];
        EXPECT_NEAR(v.x, corners[i].x, 1e-4f);
        EXPECT_NEAR(v.z, corners[i].z, 1e-4f);
        EXPECT_FLOAT_EQ(v.u, corners[i].u);
        EXPECT_FLOAT_EQ(v.v, corners[i].v);
        EXPECT_EQ(v.color, Terrain::cursor_faint_color);
        EXPECT_NEAR(raised->vertices()[i].y - v.y, 1.0f, 1e-5f);
    }
    // The cell list only grows.
    flat->add_cells(cells_t{{2, 2}});
    EXPECT_EQ(flat->vertices().size(), 15u);
    EXPECT_EQ(flat->indices().back(), 14u);
}

// Flat cursors draw under raised ones: the orders each kind sets.
TEST_F(TerrainCursorsTest, FlatAndRaisedCursorsTakeTheirDrawOrders) {
    const auto flat = Terrain::make_cell_cursor({0, 0}, 452, false);
    const auto raised = Terrain::make_cell_cursor({0, 0}, 452, true);
    ASSERT_TRUE(flat && raised);
    EXPECT_EQ(flat->orvik::draw::node_t::priority(), 3);
    EXPECT_EQ(raised->orvik::draw::node_t::priority(), 4);
    EXPECT_FLOAT_EQ(flat->depth(), 1.0f);
    EXPECT_EQ(flat->sort_value(), std::numeric_limits<float>::min());
    EXPECT_EQ(raised->sort_value(), 0.0f);
}

// Sets, pairs and focuses: the empty ones give nothing, a pair of one cell
// one raised cursor, and a focus inside the set leaves it.
TEST_F(TerrainCursorsTest, PairsAndFocusesSplitTheirCellsBetweenARaisedAndAFlatCursor) {
    EXPECT_EQ(Terrain::make_cell_cursors({}, 452), nullptr);
    EXPECT_EQ(Terrain::make_focus_cursors({}, 452, {0, 0}, 453), nullptr);
    EXPECT_EQ(Terrain::make_cell_cursor({0, 0}, 999, true), nullptr) << "no such image";

    const auto one = Terrain::make_pair_cursors({2, 1}, 452, {2, 1}, 453);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->cursors.size(), 1u);
    EXPECT_TRUE(one->cursors[0]->raised());
    EXPECT_EQ(one->cursors[0]->image().id, 452);
    EXPECT_EQ(cells_of(*one->cursors[0]), (cells_t{{2, 1}}));

    const auto two = Terrain::make_pair_cursors({2, 1}, 452, {0, 3}, 453);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->cursors.size(), 2u);
    EXPECT_TRUE(two->cursors[0]->raised());
    EXPECT_EQ(two->cursors[0]->image().id, 453);
    EXPECT_EQ(cells_of(*two->cursors[0]), (cells_t{{0, 3}}));
    EXPECT_FALSE(two->cursors[1]->raised());
    EXPECT_EQ(two->cursors[1]->image().id, 452);

    struct row_t {
        const char* what;
        cells_t cells;
        cell_t focus;
        std::int32_t focus_image;
        cells_t set;
    };
    const row_t rows[] = {
        {"focus in the set", {{3, 1}, {0, 1}, {1, 0}}, {0, 1}, 452, {{1, 0}, {3, 1}}},
        {"focus outside", {{3, 1}, {1, 0}}, {5, 5}, 453, {{1, 0}, {3, 1}}},
        {"one cell is a pair", {{3, 1}}, {5, 5}, 453, {{3, 1}}},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        const auto set = Terrain::make_focus_cursors(r.cells, 452, r.focus, 453);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->cursors.size(), 2u);
        EXPECT_TRUE(set->cursors[0]->raised());
        EXPECT_EQ(set->cursors[0]->image().id, r.focus_image);
        EXPECT_EQ(cells_of(*set->cursors[0]), cells_t{r.focus});
        EXPECT_FALSE(set->cursors[1]->raised());
        EXPECT_EQ(cells_of(*set->cursors[1]), r.set) << "sorted by row, then column";
    }
}

// The record's picture name is a name of the bmp table, never a path of
// its own, however it reads.
TEST_F(TerrainCursorsTest, ThePictureNameGoesOnlyThroughTheDataFileTable) {
    const auto cursors = Terrain::make_cell_cursor({0, 0}, 453, false);
    ASSERT_NE(cursors, nullptr);
    EXPECT_EQ(images.tables, std::vector<std::int32_t>{Terrain::cursor_picture_table});
    EXPECT_EQ(images.asked, std::vector<std::u16string>{u"btFocus"});
    ASSERT_NE(cursors->texture(), nullptr);
    EXPECT_EQ(cursors->texture()->name.view(), u"bmp\\btFocus.png");
    // A name the table cannot build leaves the cursor without a picture.
    images.names->name = [](std::int32_t, std::u16string_view, std::u16string&) { return false; };
    const auto bare = Terrain::make_cell_cursor({0, 0}, 452, false);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->texture()->name.view().empty());
}

// --- drawing ---------------------------------------------------------------------------------

// A 4 x 4 opaque white picture for every name.
class white_textures_t final : public orvik::graphic::texture_service_t {
public:
    explicit white_textures_t(gpu::device_t& device) : device_(device) {}
    orvik::graphic::result_t load_texture(orvik::graphic::D3DTexture*& out, std::u16string_view name,
                                          std::uint32_t) override {
        std::shared_ptr<gpu::texture_t> texture;
        if (device_.create_texture(4, 4, 1, 0, gpu::fmt::a8r8g8b8, gpu::pool::managed, texture) != gpu::ok)
            return orvik::graphic::result_fail;
        gpu::locked_rect_t l;
        if (texture->lock_rect(0, l, nullptr, 0) != gpu::ok) return orvik::graphic::result_fail;
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) {
                const std::uint32_t c = 0xFFFFFFFFu;
                std::memcpy(static_cast<std::uint8_t*>(l.bits) + y * l.pitch + x * 4, &c, 4);
            }
        (void)texture->unlock_rect(0);
        auto* t = new orvik::graphic::D3DTexture();
        t->texture = texture;
        t->name = std::u16string(name);
        t->image_width = t->image_height = t->surface_width = t->surface_height = 4;
        out = t;
        return orvik::graphic::result_ok;
    }

private:
    gpu::device_t& device_;
};

class CursorDrawTest : public olib_test::device_test_t {
protected:
    void SetUp() override {
        device_test_t::SetUp();
        // The current terrain's cell (0, 0) centred on the world origin; the
        // view lays the ground (x, z) flat on the screen at depth 0.5, three
        // tenths of a unit a pixel side.
        field.width = 1;
        field.height = 1;
        field.cells = {Terrain::terrain_land};
        field.origin_x = -2.5f;
        field.origin_z = 2.5f;
        Terrain::make_current(field);
        platform::math::matrix_t view;
        view.m[0][0] = 0.3f;
        view.m[2][1] = 0.3f;
        view.m[3][2] = 0.5f;
        view.m[3][3] = 1.0f;
        orvik::graphic::set_view(view);
        orvik::graphic::set_projection(platform::math::matrix_t::identity());
        textures = std::make_shared<white_textures_t>(*device);
        orvik::graphic::TextureService.install(textures);
    }
    void TearDown() override {
        orvik::graphic::TextureService.uninstall();
        Terrain::make_current(Terrain::default_terrain());
        device_test_t::TearDown();
    }
    std::uint64_t draws() const { return device->stats().draw_calls; }
    void clear() {
        ASSERT_EQ(device->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1, 0), gpu::ok);
    }
    static int red(std::uint32_t argb) { return static_cast<int>((argb >> 16) & 0xFF); }

    Terrain::terraininf_t field;
    std::shared_ptr<white_textures_t> textures;
    image_records_t images;
    olib_test::log_capture_t capture;
};

// A raised cursor of one cell draws its shadow and itself in pass 6, ten
// vertices and eight triangles, and its five vertices and four triangles
// in the draw walk; a flat one draws its five in pass 6.
TEST_F(CursorDrawTest, ARaisedCursorDrawsTenVerticesInPassSixAndFiveInTheDrawWalk) {
    const auto raised = Terrain::make_cell_cursor({0, 0}, 452, true);
    const auto flat = Terrain::make_cell_cursor({0, 0}, 452, false);
    ASSERT_TRUE(raised && flat);
    orvik::render::render_state_t state;
    state.pass = 5;
    std::uint64_t before = draws();
    raised->render(state);
    EXPECT_EQ(draws(), before) << "another pass draws nothing";

    state.pass = Terrain::cursor_render_pass;
    raised->render(state);
    EXPECT_EQ(draws(), before + 1);
    const auto& v = raised->draw_vertices();
    ASSERT_EQ(v.size(), 10u);
    ASSERT_EQ(raised->draw_indices().size(), 24u) << "eight triangles";
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(v[i].color, Terrain::cursor_shadow_color);
        EXPECT_EQ(v[i + 5].color, Terrain::cursor_drawn_color);
        EXPECT_NEAR(v[i + 5].y - v[i].y, 1.0f, 1e-5f) << "the shadow lies on the ground";
        EXPECT_EQ(raised->draw_indices()[i + 12], raised->draw_indices()[i] + 5) << "the second copy's indices";
    }
    state.pass = Terrain::cursor_render_pass;
    flat->render(state);
    ASSERT_EQ(flat->draw_vertices().size(), 5u);
    EXPECT_EQ(flat->draw_vertices()[0].color, Terrain::cursor_drawn_color);
    EXPECT_EQ(flat->draw_indices(), flat->indices());

    // The copies follow the cells when they grow.
    raised->add_cells(cells_t{{0, 0}});
    raised->render(state);
    EXPECT_EQ(raised->draw_vertices().size(), 20u);

    orvik::draw::state_t walk(nullptr);
    before = draws();
    flat->draw_sorted(walk);
    EXPECT_EQ(draws(), before + 1) << "the faint draw";
    walk.opacity = 0.0;
    flat->draw_sorted(walk);
    EXPECT_EQ(draws(), before + 1) << "a walk without opacity draws nothing";
}

// The picture is modulated by the vertex colour: the depth-tested draw at
// alpha 0xBF, hidden where the ground is nearer; the draw walk's at 0x40
// regardless of depth.
TEST_F(CursorDrawTest, TheVertexAlphasSetHowStronglyEachDrawShows) {
    const auto flat = Terrain::make_cell_cursor({0, 0}, 452, false);
    ASSERT_NE(flat, nullptr);
    orvik::render::render_state_t state;
    state.pass = Terrain::cursor_render_pass;
    clear();
    flat->render(state);
    EXPECT_NEAR(red(pixel(width / 2, height / 2)), 0xBF, 2);
    EXPECT_EQ(pixel(2, height / 2), 0xFF000000u) << "only the cell";

    // The depth buffer holds something nearer than the cursor: the depth
    // test hides the render pass, the draw walk still shows faintly.
    ASSERT_EQ(device->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 0.1f, 0), gpu::ok);
    flat->render(state);
    EXPECT_EQ(pixel(width / 2, height / 2), 0xFF000000u) << "behind the field";
    orvik::draw::state_t walk(nullptr);
    flat->draw_sorted(walk);
    EXPECT_NEAR(red(pixel(width / 2, height / 2)), 0x40, 2);
}

// Both draws put back every state they change; a state the device cannot
// read is left as it was, but the depth test is set for each draw; a draw
// that ends early changes nothing.
TEST_F(CursorDrawTest, EveryStateComesBackAlsoWhenAReadFailsOrTheDrawEndsEarly) {
    const auto raised = Terrain::make_cell_cursor({0, 0}, 452, true);
    ASSERT_NE(raised, nullptr);
    struct kept_t {
        std::uint32_t state, value;
    };
    const kept_t kept[] = {
        {gpu::rs::srcblend, gpu::blend::one},      {gpu::rs::destblend, gpu::blend::zero},
        {gpu::rs::blendop, gpu::blendop::subtract}, {gpu::rs::cullmode, gpu::cull::ccw},
        {gpu::rs::alphablendenable, 0},            {gpu::rs::fogenable, 1},
        {gpu::rs::lighting, 1},                    {gpu::rs::alphatestenable, 0},
        {gpu::rs::alphafunc, gpu::cmp::always},    {gpu::rs::alpharef, 7},
        {gpu::rs::zwriteenable, 1},                {gpu::rs::zenable, 0},
    };
    for (const kept_t& k : kept) ASSERT_EQ(device->set_render_state(k.state, k.value), gpu::ok);
    ASSERT_EQ(device->set_fvf(gpu::fvf::xyz), gpu::ok);
    ASSERT_EQ(device->set_sampler_state(0, gpu::samp::minfilter, gpu::texf::point), gpu::ok);
    ASSERT_EQ(device->set_sampler_state(0, gpu::samp::magfilter, gpu::texf::point), gpu::ok);
    ASSERT_EQ(device->set_sampler_state(0, gpu::samp::mipfilter, gpu::texf::none), gpu::ok);
    ASSERT_EQ(device->set_texture_stage_state(0, gpu::tss::colorop, gpu::top::selectarg2), gpu::ok);
    ASSERT_EQ(device->set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::selectarg2), gpu::ok);
    const auto expect_kept = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const kept_t& k : kept) EXPECT_EQ(render_state(k.state), k.value) << "render state " << k.state;
        std::uint32_t fvf = 0;
        device->get_fvf(fvf);
        EXPECT_EQ(fvf, gpu::fvf::xyz);
        EXPECT_EQ(sampler_state(gpu::samp::minfilter), gpu::texf::point);
        EXPECT_EQ(sampler_state(gpu::samp::magfilter), gpu::texf::point);
        EXPECT_EQ(sampler_state(gpu::samp::mipfilter), gpu::texf::none);
        EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::selectarg2);
        EXPECT_EQ(stage_state(0, gpu::tss::alphaop), gpu::top::selectarg2);
        std::shared_ptr<gpu::texture_t> bound;
        device->get_texture(0, bound);
        EXPECT_EQ(bound, nullptr);
    };
    orvik::render::render_state_t state;
    state.pass = Terrain::cursor_render_pass;
    {
        orvik::draw::state_t walk(nullptr);
        raised->render(state);
        raised->draw_sorted(walk);
    }
    expect_kept("after both draws");

    // Culling and the depth test cannot be read: culling stays untouched,
    // the depth test is set all the same (and, unread, stays so).
    device->set_get_failure([](gpu::get_kind_t kind, std::uint32_t a, std::uint32_t) {
        return kind == gpu::get_kind_t::render_state && (a == gpu::rs::cullmode || a == gpu::rs::zenable);
    });
    raised->render(state);
    device->set_get_failure(nullptr);
    EXPECT_EQ(render_state(gpu::rs::cullmode), gpu::cull::ccw);
    EXPECT_EQ(render_state(gpu::rs::zenable), 1u) << "set though it could not be read";
    ASSERT_EQ(device->set_render_state(gpu::rs::zenable, 0), gpu::ok);

    // An empty cursor ends before its first state.
    const auto empty = Terrain::make_cursors(452, true);
    ASSERT_NE(empty, nullptr);
    const std::uint64_t before = draws();
    {
        orvik::draw::state_t walk(nullptr);
        empty->render(state);
        empty->draw_sorted(walk);
    }
    EXPECT_EQ(draws(), before);
    expect_kept("after the empty cursor");
}

}  // namespace
