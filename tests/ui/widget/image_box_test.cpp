/*
 * Tests the picture widget, its gauge variant and its outline against a real drawing device. Most
 * tests write a small picture to the program folder, add a record that names it, build a widget
 * from the record's id, and check the computed rectangles or the pixels of the frame. Prepare
 * turns record, position and scale into corners; drawing turns these into vertices and must leave
 * the device states as it found them. The outline has two drawing paths, chosen by whether the
 * depth-stencil surface has stencil bits, so its tests swap that surface. Tables of rows carry the
 * cases, and each row's text names it when a check fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "graphics/program_folder_fixture.h"
#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "ui/image_records.h"
#include "ui/widget/image_box.h"

namespace {

using namespace orvik;
namespace gpu = platform::gpu;
namespace pm = platform::math;
using widget::directional_t;
using widget::image_box_t;
using widget::image_gauge_t;
using widget::rect_t;
using widget::vector2_t;

// NaN marks a number that a record leaves open. It is not equal to itself, so code has to test for
// it and not compare with it.
constexpr float unset = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t black = 0xFF000000u, red = 0xFFFF0000u, green = 0xFF00FF00u;

// Looks records up in a map. Pointers handed out stay valid while other records are added, because
// map nodes do not move.
class fake_image_records_t : public Info::image_record_service_t {
public:
    const Info::imageinf_t* find_imageinf(std::int32_t id) override {
        const auto it = records.find(id);
        return it == records.end() ? nullptr : &it->second;
    }
    std::map<std::int32_t, Info::imageinf_t> records;
};

// A picture of image_width × image_height kept in a larger surface, as a
// loader that pads pictures to powers of two would hand it over.
class padded_texture_service_t : public graphic::texture_service_t {
public:
    // Gives every name the same sizes. The surface is larger than the image, so the image fills
    // 100 / 128 = 50 / 64 = 0.78125 of it in both directions.
    graphic::result_t load_texture(graphic::D3DTexture*& out, std::u16string_view name, std::uint32_t) override {
        auto* t = new graphic::D3DTexture();
        t->name = std::u16string(name);
        t->image_width = 100, t->image_height = 50;
        t->surface_width = 128, t->surface_height = 64;
        out = t;
        return graphic::result_ok;
    }
};

// The anchor comes before the four edges, and any of these six may be unset. Fields not named here
// keep their defaults.
Info::imageinf_t record(std::int32_t id, std::u16string name, float ax, float ay, float l, float t, float r, float b) {
    Info::imageinf_t rec;
    rec.id = id;
    rec.anchor_x = ax, rec.anchor_y = ay;
    rec.left = l, rec.top = t, rec.right = r, rec.bottom = b;
    rec.file_name = std::move(name);
    return rec;
}

// Installs a record service that the tests fill through add, and offers helpers to draw a widget,
// capture the device's states and read the frame.
class ImageBoxTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // The service shares the map with the fixture, so records added later in a test are found
        // without installing it again.
        Info::ImageRecordService.install(records_);
    }
    void TearDown() override {
        Info::ImageRecordService.uninstall();
        ProgramFolderTest::TearDown();
    }

    // A picture in the image folder under the name the records use.
    void picture(const std::string& name, std::uint32_t w, std::uint32_t h,
                 const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& colour) {
        // The picture is written elsewhere first and then copied to the folder where records look
        // for it. Overwriting lets a test write the same name twice.
        const std::u16string written = write_picture(name + ".png", w, h, colour);
        std::filesystem::copy_file(platform::text::utf16_to_utf8(written), program_ / "bmp" / (name + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // A record with an id already in use replaces the old one.
    void add(const Info::imageinf_t& rec) { records_->records[rec.id] = rec; }

    static std::shared_ptr<image_box_t> box(std::int32_t id, vector2_t position = {0, 0}, float scale = 1.0f) {
        return pre_shared::make_shared<image_box_t>(id, position, scale, false, 1.0);
    }
    // Runs both drawing passes with one state, unsorted before sorted, so a test need not know
    // which pass draws a given part. The default filter is the point-sampled one.
    template <typename W>
    void show(W& widget, std::shared_ptr<const graphic::matrix_t> transform = transform::identity(),
              std::int32_t filter = 1) {
        draw::state_t state(std::move(transform), filter);
        widget.draw_unsorted(state);
        widget.draw_sorted(state);
    }
    std::uint32_t render_state(std::uint32_t rs) {
        std::uint32_t v = 0;
        EXPECT_EQ(device().get_render_state(rs, v), gpu::ok);
        return v;
    }
    // Every state a draw may change, as the device holds it now.
    std::vector<std::uint32_t> touched_states() {
        std::vector<std::uint32_t> v;
        for (std::uint32_t rs :
             {gpu::rs::zenable, gpu::rs::zwriteenable, gpu::rs::alphatestenable, gpu::rs::alphafunc, gpu::rs::alpharef,
              gpu::rs::stencilenable, gpu::rs::stencilfail, gpu::rs::stencilzfail, gpu::rs::stencilpass,
              gpu::rs::stencilfunc, gpu::rs::stencilref, gpu::rs::stencilmask, gpu::rs::stencilwritemask,
              gpu::rs::colorwriteenable, gpu::rs::scissortestenable, gpu::rs::texturefactor})
            v.push_back(render_state(rs));
        for (std::uint32_t tss : {gpu::tss::colorop, gpu::tss::colorarg1}) {
            std::uint32_t value = 0;
            EXPECT_EQ(device().get_texture_stage_state(0, tss, value), gpu::ok);
            v.push_back(value);
        }
        for (std::uint32_t ss : {gpu::samp::minfilter, gpu::samp::magfilter}) {
            std::uint32_t value = 0;
            EXPECT_EQ(device().get_sampler_state(0, ss, value), gpu::ok);
            v.push_back(value);
        }
        std::uint32_t fvf = 0;
        EXPECT_EQ(device().get_fvf(fvf), gpu::ok);
        v.push_back(fvf);
        gpu::rect_t scissor;
        EXPECT_EQ(device().get_scissor_rect(scissor), gpu::ok);
        v.insert(v.end(), {std::uint32_t(scissor.left), std::uint32_t(scissor.top), std::uint32_t(scissor.right),
                           std::uint32_t(scissor.bottom)});
        return v;
    }
    // Someone else's states, so that a widget that forgets one is seen.
    void set_foreign_states() {
        ASSERT_EQ(device().create_texture(4, 4, 1, 0, gpu::fmt::a8r8g8b8, gpu::pool::managed, foreign_), gpu::ok);
        ASSERT_EQ(device().set_texture(0, foreign_), gpu::ok);
        ASSERT_EQ(device().set_fvf(widget::fvf_vertex), gpu::ok);
        ASSERT_EQ(device().set_render_state(gpu::rs::alpharef, 3), gpu::ok);
        ASSERT_EQ(device().set_render_state(gpu::rs::texturefactor, 0x12345678u), gpu::ok);
        ASSERT_EQ(device().set_render_state(gpu::rs::stencilref, 9), gpu::ok);
        ASSERT_EQ(device().set_scissor_rect({1, 2, 300, 400}), gpu::ok);
    }
    void expect_foreign_texture() {
        std::shared_ptr<gpu::texture_t> t;
        // Compares the object itself, not its content: the very texture bound before the draw must
        // be bound again.
        ASSERT_EQ(device().get_texture(0, t), gpu::ok);
        EXPECT_EQ(t, foreign_);
    }
    // A depth-stencil surface of that format in place of the device's own.
    void use_depth_format(std::uint32_t format) {
        std::shared_ptr<gpu::surface_t> ds;
        ASSERT_EQ(device().create_depth_stencil_surface(1280, 720, format, 0, 0, false, ds), gpu::ok);
        ASSERT_EQ(device().set_depth_stencil_surface(ds), gpu::ok);
    }
    // Closes the scene to read the pixels and opens it again, so a test can go on drawing
    // afterwards. The width is returned through w, and a pixel is found at y × w + x.
    std::vector<std::uint32_t> frame(std::uint32_t& w) {
        device().end_scene();
        auto px = back_buffer(w);
        EXPECT_EQ(device().begin_scene(), gpu::ok);
        return px;
    }

    // Made together with the fixture, before SetUp installs it. The framework builds a new fixture
    // for each test, so every test starts without records.
    std::shared_ptr<fake_image_records_t> records_ = std::make_shared<fake_image_records_t>();
    std::shared_ptr<gpu::texture_t> foreign_;
};

// ---- the picture and its place

TEST_F(ImageBoxTest, PicturePlacedFromItsRecord) {
    picture("tile", 64, 32, [](std::uint32_t, std::uint32_t) { return red; });
    struct row_t {
        const char* what;
        Info::imageinf_t rec;
        bool has_picture;
        rect_t local;
        std::array<float, 4> uv;  // u0, v0, u1, v1
    };
    // The second row, worked through: the part is 48 - 16 = 32 wide and 32 high, so from anchor
    // (4, -8) it reaches (36, 24). Across the 64 pixel picture, u runs from 16 / 64 = 0.25 to 48 /
    // 64 = 0.75. Its name is in capitals and still finds the file.
    const row_t rows[] = {
        {"anchor unset: centred", record(1, u"tile", unset, unset, 0, 0, 64, 32), true, {-32, -16, 32, 16}, {0, 0, 1, 1}},
        {"anchor set, part of the file", record(2, u"TILE", 4, -8, 16, 0, 48, 32), true, {4, -8, 36, 24},
         {0.25f, 0, 0.75f, 1}},
        {"edges unset: the picture's own", record(3, u"tile", 0, 0, 0, 0, unset, unset), true, {0, 0, 64, 32},
         {0, 0, 1, 1}},
        // Sound behaviour: no number to place it by gives no picture.
        {"anchor and its edge unset", record(4, u"tile", unset, 0, 0, 0, unset, 32), false, {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"bottom and anchor y unset", record(5, u"tile", 0, unset, 0, 0, 64, unset), false, {0, 0, 0, 0},
         {0, 0, 0, 0}},
        // The name would leave the sprite folder: the file layer refuses it.
        {"leaves its folder", record(6, u"..\\sprite\\..\\x", unset, unset, 0, 0, 64, 32), false,
         {-32, -16, 32, 16}, {0, 0, 0, 0}},
        {"file missing: untextured", record(7, u"missing", 0, 0, 0, 0, 10, 10), true, {0, 0, 10, 10}, {0, 0, 0, 0}},
    };
    for (const row_t& r : rows) {
        add(r.rec);
        auto b = box(r.rec.id);
        // A missing file still gives a picture object, only without texture coordinates, while a
        // refused name or a record that cannot be placed gives none.
        EXPECT_EQ(bool(b->picture()), r.has_picture) << r.what;
        EXPECT_EQ(b->local_rect(), r.local) << r.what;
        const auto* v = b->vertices();
        // Vertices run clockwise from the left top, so 0 and 2 are opposite corners that carry all
        // four coordinates. The next check makes sure that 1 and 3 combine the same values and are
        // not swapped.
        EXPECT_EQ((std::array<float, 4>{v[0].u, v[0].v, v[2].u, v[2].v}), r.uv) << r.what;
        EXPECT_EQ((std::array<float, 4>{v[1].u, v[1].v, v[3].u, v[3].v}), (std::array<float, 4>{r.uv[2], r.uv[1], r.uv[0], r.uv[3]}))
            << r.what;
    }

    // No record: no picture and an empty rect.
    auto none = box(99);
    EXPECT_FALSE(none->picture());
    EXPECT_EQ(none->local_rect(), (rect_t{}));
}

TEST_F(ImageBoxTest, PictureNamesChooseTheImageOrTheSpriteFolder) {
    picture("tile", 8, 8, [](std::uint32_t, std::uint32_t) { return red; });
    add(record(1, u"tile", 0, 0, 0, 0, 8, 8));
    add(record(2, u"..\\SPRITE\\walker", 0, 0, 0, 0, 8, 8));
    add(record(3, u"..\\sprite\\..\\x", 0, 0, 0, 0, 8, 8));
    // Gives the path a record's name resolved to, or an empty string if the widget has no picture.
    // The sprite file need not exist for this, since the picture keeps its name either way.
    const auto path_of = [&](std::int32_t id) {
        auto b = box(id);
        return b->picture() ? platform::text::utf16_to_utf8(std::u16string(b->picture()->name.view())) : std::string();
    };
    const std::string image = path_of(1), sprite = path_of(2);
    EXPECT_NE(image.find("bmp"), std::string::npos) << image;
    EXPECT_TRUE(image.ends_with("tile.png")) << image;
    // The prefix for the sprite folder is recognised in any case, is resolved away instead of
    // staying in the path, and changes the extension from png to spr.
    EXPECT_NE(sprite.find("sprite"), std::string::npos) << sprite;
    EXPECT_TRUE(sprite.ends_with("walker.spr")) << sprite;
    EXPECT_EQ(sprite.find(".."), std::string::npos) << sprite;
    EXPECT_EQ(path_of(3), "");
}

TEST_F(ImageBoxTest, TextureCoordinatesDivideByTheSurfaceOfAPaddedPicture) {
    graphic::TextureService.install(std::make_shared<padded_texture_service_t>());
    add(record(1, u"padded", 0, 0, 0, 0, unset, unset));
    auto b = box(1);
    // Puts the regular texture service back as soon as the box is built. The box has loaded its
    // picture by then, and later tests must not be served by the padded one.
    graphics::InstallGraphicsServices();
    EXPECT_EQ(b->local_rect(), (rect_t{0, 0, 100, 50}));
    const auto* v = b->vertices();
    // The divisor is the surface's 128 by 64, not the image's 100 by 50. Dividing by the image
    // size would give 1 and draw the padding as well.
    EXPECT_FLOAT_EQ(v[2].u, 0.78125f);
    EXPECT_FLOAT_EQ(v[2].v, 0.78125f);
    EXPECT_EQ(v[0].u, 0.0f);
}

TEST_F(ImageBoxTest, PrepareScalesAndMovesTheRectOnlyWhenTheGeometryMoved) {
    picture("tile", 64, 32, [](std::uint32_t, std::uint32_t) { return red; });
    add(record(1, u"tile", unset, unset, 0, 0, 64, 32));
    auto made = widget::make_image_box(1);
    EXPECT_EQ(made->get_position(), (vector2_t{0, 0}));
    EXPECT_EQ(made->get_scale(), (vector2_t{1, 1}));
    EXPECT_FALSE(made->get_round());
    EXPECT_EQ(made->get_alpha(), 1.0);
    EXPECT_EQ(made->get_color(), 0xFFFFFFFFu);
    EXPECT_FALSE(made->attached());
    EXPECT_FALSE(made->outline());

    made->set_position({100, 50}).set_scale({2, 0.5f});
    made->prepare();
    // The centred rectangle (-32, -16, 32, 16) is scaled by (2, 0.5) to (-64, -8, 64, 8) and then
    // moved by (100, 50). Scaling comes first, so the position itself is not scaled.
    EXPECT_EQ(made->drawn_rect(), (rect_t{36, 42, 164, 58}));
    const auto* c = made->corners();
    EXPECT_EQ(c[1].x, 164);
    EXPECT_EQ(c[1].y, 42);
    EXPECT_EQ(c[3].x, 36);
    EXPECT_EQ(c[3].y, 58);
    // A field changed without its setter is not seen: prepare follows stamps.
    made->position = {0, 0};
    made->prepare();
    EXPECT_EQ(made->drawn_rect(), (rect_t{36, 42, 164, 58}));
    made->set_position({10, 10});
    made->prepare();
    // The same scaled rectangle moved by (10, 10); the position written directly into the field
    // has left no trace.
    EXPECT_EQ(made->drawn_rect(), (rect_t{-54, 2, 74, 18}));
}

// ---- drawing the picture

TEST_F(ImageBoxTest, DrawsThePictureAtItsPlaceAndRestoresTheDevice) {
    begin_text_scene(black);
    // Left half red, right half green.
    picture("halves", 8, 4, [](std::uint32_t x, std::uint32_t) { return x < 4 ? red : green; });
    add(record(1, u"halves", 0, 0, 0, 0, unset, unset));
    set_foreign_states();
    // Taken after the foreign states are set and before the widget draws, so that any difference
    // afterwards is the widget's doing.
    const auto before = touched_states();
    auto b = box(1, {20, 10});
    show(*b);
    EXPECT_EQ(touched_states(), before);
    expect_foreign_texture();

    std::uint32_t w = 0;
    const auto px = frame(w);
    const auto at = [&](int x, int y) { return px[std::size_t(y) * w + x]; };
    // With its edges unset the picture keeps its own 8 by 4 size and covers x 20 to 27 and y 10 to
    // 13. The checks touch both sides of each boundary, so a shift by a single pixel is caught.
    EXPECT_EQ(at(20, 10), red);
    EXPECT_EQ(at(23, 13), red);
    EXPECT_EQ(at(24, 10), green);
    EXPECT_EQ(at(27, 13), green);
    EXPECT_EQ(at(19, 10), black);
    EXPECT_EQ(at(28, 10), black);
    EXPECT_EQ(at(20, 14), black);
    // The quad as drawn, with the texture coordinates it was built from.
    const auto* v = b->vertices();
    // The quad lies half a pixel to the left and above its place. Direct3D 9 puts pixel centres at
    // whole coordinates, so without the shift texels and pixels would not line up.
    EXPECT_EQ((std::array<float, 4>{v[0].x, v[0].y, v[2].x, v[2].y}), (std::array<float, 4>{19.5f, 9.5f, 27.5f, 13.5f}));
    EXPECT_EQ((std::array<float, 4>{v[0].u, v[0].v, v[2].u, v[2].v}), (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(v[3].color, 0xFFFFFFFFu);

    // Nothing at all for a transparent widget or a widget without picture.
    const auto draws = device().stats().draw_calls;
    b->set_alpha(0.0);
    show(*b);
    add(record(2, u"halves", unset, 0, 0, 0, unset, 4));  // no number to place it by
    auto unplaced = box(2, {20, 10});
    show(*unplaced);
    for (int i = 0; i < 4; ++i) {
        // Unset record numbers are NaN, and they must not get through to the geometry even when
        // nothing is drawn.
        EXPECT_TRUE(std::isfinite(unplaced->corners()[i].x));
        EXPECT_TRUE(std::isfinite(unplaced->vertices()[i].x));
    }
    // Counting draw calls is stricter than looking at pixels: a fully transparent quad would leave
    // the frame unchanged but still be counted.
    EXPECT_EQ(device().stats().draw_calls, draws);
}

TEST_F(ImageBoxTest, OnlyAScaledPictureSamplesLinearly) {
    begin_text_scene(black);
    // Black beside white: linear sampling blends greys between them.
    picture("pair", 2, 1, [](std::uint32_t x, std::uint32_t) { return x == 0 ? black : 0xFFFFFFFFu; });
    add(record(1, u"pair", 0, 0, 0, 0, unset, unset));
    struct row_t {
        const char* what;
        vector2_t scale;
        bool greys;
    };
    const row_t rows[] = {{"unscaled", {1, 1}, false}, {"scaled", {16, 16}, true}};
    for (const row_t& r : rows) {
        clear(0xFF0000FFu);
        // This constructor takes separate factors for x and y.
        auto b = pre_shared::make_shared<image_box_t>(1, vector2_t{0, 0}, r.scale.x, r.scale.y, 1.0);
        const auto before = touched_states();
        show(*b);  // a point-sampled context
        EXPECT_EQ(touched_states(), before) << r.what;
        std::uint32_t w = 0;
        const auto px = frame(w);
        std::set<std::uint32_t> shades;
        // Reads the first row of the picture, 2 or 32 pixels long, and collects its blue values.
        // Point sampling can give just 0 and 255, so more than two different values mean that the
        // sampler blended.
        for (int x = 0; x < int(2 * r.scale.x); ++x) shades.insert(px[std::size_t(x)] & 0xFFu);
        EXPECT_EQ(shades.size() > 2, r.greys) << r.what;
    }
}

// ---- the gauge

TEST_F(ImageBoxTest, GaugeCutsTheMovingEdgeByTheValue) {
    picture("bar", 10, 40, [](std::uint32_t, std::uint32_t) { return red; });
    add(record(1, u"bar", 0, 0, 0, 0, 10, 40));
    struct row_t {
        const char* what;
        directional_t dir;
        double minimum, maximum, value;
        rect_t shown;  // left, top, right, bottom of the corners
        float f;       // the fraction the moving texture edge went
    };
    // The fraction is (value - minimum) / (maximum - minimum), limited to 0 to 1. For the offset
    // range it is (12 - 10) / 10 = 0.2, so 8 of the 40 pixels remain and the top edge lands at 32.
    // The direction names where the bar grows to; the edge on that side moves and the opposite one
    // stays fixed.
    const row_t rows[] = {
        {"up a quarter", directional_t::up, 0, 100, 25, {0, 30, 10, 40}, 0.25f},
        {"right a quarter", directional_t::right, 0, 100, 25, {0, 0, 2.5f, 40}, 0.25f},
        {"down a half", directional_t::down, 0, 100, 50, {0, 0, 10, 20}, 0.5f},
        {"left three quarters", directional_t::left, 0, 100, 75, {2.5f, 0, 10, 40}, 0.75f},
        {"offset range", directional_t::up, 10, 20, 12, {0, 32, 10, 40}, 0.2f},
        {"empty range: whole", directional_t::up, 5, 5, -100, {0, 0, 10, 40}, 1},
        {"above the maximum: whole", directional_t::up, 0, 100, 250, {0, 0, 10, 40}, 1},
        {"at the minimum: nothing", directional_t::up, 0, 100, 0, {0, 0, 0, 0}, 0},
        {"below the minimum: nothing", directional_t::down, 0, 100, -5, {0, 0, 0, 0}, 0},
        {"no direction: whole", directional_t(7), 0, 100, 25, {0, 0, 10, 40}, 1},
    };
    for (const row_t& r : rows) {
        auto g = pre_shared::make_shared<image_gauge_t>(1, r.dir, vector2_t{0, 0}, 1.0f, false, 1.0);
        g->set_range(r.minimum, r.maximum).set_value(r.value);
        g->prepare();
        // The drawn rectangle stays whole whatever the value is; the cut shows in the corners and
        // the vertices.
        EXPECT_EQ(g->drawn_rect(), (rect_t{0, 0, 10, 40})) << r.what;
        const auto* c = g->corners();
        EXPECT_EQ((rect_t{c[0].x, c[0].y, c[2].x, c[2].y}), r.shown) << r.what;
        EXPECT_EQ(c[1].x, c[2].x) << r.what;
        EXPECT_EQ(c[3].y, c[2].y) << r.what;
        const auto& t = g->whole_texture_rect();
        EXPECT_EQ(t.u1, 1.0f);
        EXPECT_EQ(t.v1, 1.0f);
        const auto* v = g->vertices();
        // At fraction 0 all four vertices share the left top texture coordinate, and the quad has
        // no area.
        if (r.f == 0) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ((std::array<float, 2>{v[i].u, v[i].v}), (std::array<float, 2>{t.u0, t.v0})) << r.what;
            continue;
        }
        float u0 = t.u0, v0 = t.v0, u1 = t.u1, v1 = t.v1;
        // The moving edge is measured from the fixed one, so the picture is cut and not squeezed.
        // For a quarter upwards, v0 = 1 + (0 - 1) × 0.25 = 0.75, which is the lowest quarter of
        // the texture.
        if (r.f < 1 && r.dir == directional_t::up) v0 = t.v1 + (t.v0 - t.v1) * r.f;
        if (r.f < 1 && r.dir == directional_t::right) u1 = t.u0 + (t.u1 - t.u0) * r.f;
        if (r.f < 1 && r.dir == directional_t::down) v1 = t.v0 + (t.v1 - t.v0) * r.f;
        if (r.f < 1 && r.dir == directional_t::left) u0 = t.u1 + (t.u0 - t.u1) * r.f;
        EXPECT_FLOAT_EQ(v[0].u, u0) << r.what;
        EXPECT_FLOAT_EQ(v[0].v, v0) << r.what;
        EXPECT_FLOAT_EQ(v[2].u, u1) << r.what;
        EXPECT_FLOAT_EQ(v[2].v, v1) << r.what;
    }
}

TEST_F(ImageBoxTest, GaugeValueRecutsWithoutReplacingAndPositionRedoesBoth) {
    picture("bar", 10, 40, [](std::uint32_t, std::uint32_t) { return red; });
    add(record(1, u"bar", 0, 0, 0, 0, 10, 40));
    auto g = pre_shared::make_shared<image_gauge_t>(1, directional_t::right, vector2_t{0, 0}, 1.0f, false, 1.0);
    g->set_range(0, 100).set_value(50);
    g->prepare();
    // Half the range shows half of the 10 pixel width.
    EXPECT_EQ(g->corners()[2].x, 5);
    // The position field moved behind the setter's back: only a geometry
    // stamp would place the rect anew, so the value's cut keeps the old one.
    g->position = {100, 0};
    g->set_value(100);
    g->prepare();
    // The value changed the cut but not the place, although the position field already held 100.
    EXPECT_EQ(g->drawn_rect(), (rect_t{0, 0, 10, 40}));
    EXPECT_EQ(g->corners()[2].x, 10);
    // Going through the setter marks the geometry as changed, so the rectangle is placed anew and
    // the full cut is then applied to the new place.
    g->set_position({200, 0});
    g->prepare();
    EXPECT_EQ(g->drawn_rect(), (rect_t{200, 0, 210, 40}));
    EXPECT_EQ(g->corners()[0].x, 200);
    EXPECT_EQ(g->corners()[2].x, 210);
}

TEST_F(ImageBoxTest, GaugeDrawsOnlyItsShownPart) {
    begin_text_scene(black);
    picture("bar", 10, 40, [](std::uint32_t, std::uint32_t y) { return y < 20 ? green : red; });
    add(record(1, u"bar", 0, 0, 0, 0, 10, 40));
    auto g = pre_shared::make_shared<image_gauge_t>(1, directional_t::up, vector2_t{50, 50}, 1.0f, false, 1.0);
    g->set_range(0, 100).set_value(25);
    show(*g);
    std::uint32_t w = 0;
    const auto px = frame(w);
    const auto at = [&](int x, int y) { return px[std::size_t(y) * w + x]; };
    EXPECT_EQ(at(55, 60), black);  // the cut-off top
    EXPECT_EQ(at(55, 79), black);
    // A quarter of 40 is 10 rows, at y 80 to 89. They show rows 30 to 39 of the picture, which are
    // red; if the whole picture were squeezed into that space, green would appear here.
    EXPECT_EQ(at(55, 80), red);  // the bottom quarter, from the picture's own bottom
    EXPECT_EQ(at(55, 89), red);
    EXPECT_EQ(at(55, 90), black);
}

// ---- the outline

TEST(ImageOutline, StampCountGrowsWithTheRootOfTheSize) {
    struct row_t {
        float size;
        std::int32_t n;
    };
    const row_t rows[] = {{4, 16}, {0.5f, 8}, {1, 8}, {9, 24}, {0, 8}, {-4, 8}, {unset, 8},
                          {std::numeric_limits<float>::infinity(), 8}};
    // The count is 8 × √size with a minimum of 8: size 4 gives 16, size 9 gives 24, and 0.5 would
    // give 5.7 and is raised to 8. Negative, NaN and infinite sizes also fall back to 8, so the
    // number of draws stays bounded.
    for (const row_t& r : rows) EXPECT_EQ(widget::outline_stamp_count(r.size), r.n) << r.size;
}

TEST_F(ImageBoxTest, OutlineScaleFollowsTheContextsVerticalScale) {
    picture("dot", 4, 4, [](std::uint32_t, std::uint32_t) { return red; });
    add(record(1, u"dot", 0, 0, 0, 0, 4, 4));
    begin_text_scene(black);
    auto b = box(1, {100, 100});
    b->set_outline(2, green);
    // The scale is 1 until a draw has seen a transform.
    EXPECT_EQ(b->outline_scale(), 1.0f);
    struct row_t {
        const char* what;
        pm::matrix_t transform;
        float k;
    };
    // k is the y of the scale (sx, sy) turned back by the rotation θ:
    // sy·cos θ − sx·sin θ, sign and all.
    constexpr float pi = std::numbers::pi_v<float>;
    // For scale (2, 3) and a sixth of π, k = 3 × cos 30° - 2 × sin 30° = 2.598 - 1 = 1.598. A half
    // turn gives -3, so callers have to cope with a negative scale.
    const row_t rows[] = {
        {"identity", pm::matrix_t::identity(), 1},
        {"scaled", pm::scaling(2, 3, 1), 3},
        {"turned a quarter", pm::rotation_z(pi / 2), -1},
        {"scaled, turned a sixth", pm::scaling(2, 3, 1) * pm::rotation_z(pi / 6), 3 * std::sqrt(3.0f) / 2 - 1},
        {"scaled, turned a quarter", pm::scaling(2, 3, 1) * pm::rotation_z(pi / 2), -2},
        {"scaled, turned a half", pm::scaling(2, 3, 1) * pm::rotation_z(pi), -3},
    };
    for (const row_t& r : rows) {
        // Drawing is what updates the scale; one box goes through all the rows, so each draw must
        // replace the value from the row before.
        show(*b, std::make_shared<const pm::matrix_t>(r.transform));
        EXPECT_NEAR(b->outline_scale(), r.k, 1e-5) << r.what;
    }
    // A colour of its own keeps the size and the cache; a new outline drops both.
    b->set_outline(0xFF0000FFu);
    EXPECT_EQ(b->outline()->size, 2.0f);
    EXPECT_EQ(b->outline()->color, 0xFF0000FFu);
    // Still the -3 from the last row of the table, since a change of colour alone does not discard
    // it.
    EXPECT_NEAR(b->outline_scale(), -3, 1e-5);
    b->set_outline(3, green);
    EXPECT_EQ(b->outline_scale(), 1.0f);
    show(*b, std::make_shared<const pm::matrix_t>(pm::scaling(2, 2, 1)));
    EXPECT_EQ(b->outline_scale(), 2.0f);
    auto no_outline = box(1);
    // A colour alone cannot create an outline, because there is no size to draw it with.
    no_outline->set_outline(green);
    EXPECT_FALSE(no_outline->outline());
}

// The outline's halo around an opaque 8 by 8 picture at (100, 100), drawn
// with the depth-stencil surface of the row's format.
TEST_F(ImageBoxTest, OutlineHaloesThePictureOnBothPaths) {
    picture("square", 8, 8, [](std::uint32_t, std::uint32_t) { return red; });
    add(record(1, u"square", 0, 0, 0, 0, 8, 8));
    struct row_t {
        const char* what;
        std::uint32_t depth_format;
        std::uint32_t outline_color;
        std::uint32_t halo;  // over black
    };
    // 0x80 is 128 of 255, about a half. The plain path multiplies white by it once and gets 0x80
    // per channel; the stencil path applies it twice, and a quarter of 255 is about 0x40.
    const row_t rows[] = {
        {"plain, opaque", gpu::fmt::d16, green, green},
        {"stencil, opaque", gpu::fmt::d24s8, green, green},
        // The plain path darkens the colour by its alpha and draws it opaque.
        {"plain, half", gpu::fmt::d16, 0x80FFFFFFu, 0xFF808080u},
        // The stencil path blends the colour once, its alpha counted twice.
        {"stencil, half", gpu::fmt::d24s8, 0x80FFFFFFu, 0xFF404040u},
    };
    for (const row_t& r : rows) {
        // The surface is swapped before the scene begins, and the foreign states are set only
        // after that.
        use_depth_format(r.depth_format);
        begin_text_scene(black);
        set_foreign_states();
        const auto before = touched_states();
        auto b = box(1, {100, 100});
        b->set_outline(4, r.outline_color);
        show(*b);
        EXPECT_EQ(touched_states(), before) << r.what;
        expect_foreign_texture();
        std::uint32_t w = 0;
        device().end_scene();
        const auto px = back_buffer(w);
        // The alpha byte is forced to opaque, as blending may leave another value there and the
        // checks concern the visible colour.
        const auto at = [&](int x, int y) { return px[std::size_t(y) * w + x] | 0xFF000000u; };
        EXPECT_EQ(at(100, 100), red) << r.what;  // the picture on top
        EXPECT_EQ(at(107, 107), red) << r.what;
        // Beside each edge, within the stamps' reach; where many stamps
        // overlap (by the middle of an edge) and where few do (a corner).
        EXPECT_TRUE(near_argb(at(98, 104), r.halo, 4)) << r.what << " left";
        EXPECT_TRUE(near_argb(at(109, 104), r.halo, 4)) << r.what << " right";
        EXPECT_TRUE(near_argb(at(104, 97), r.halo, 4)) << r.what << " top";
        EXPECT_TRUE(near_argb(at(104, 110), r.halo, 4)) << r.what << " bottom";
        EXPECT_TRUE(near_argb(at(97, 100), r.halo, 4)) << r.what << " by a corner";
        // Out of reach.
        EXPECT_EQ(at(94, 104), black) << r.what;
        EXPECT_EQ(at(113, 104), black) << r.what;
        EXPECT_EQ(at(104, 93), black) << r.what;
    }
}

// A half turn makes the vertical scale negative; the halo still reaches
// its size around the picture on both paths.
TEST_F(ImageBoxTest, OutlineReachesAroundAPictureTurnedAHalf) {
    picture("square", 8, 8, [](std::uint32_t, std::uint32_t) { return red; });
    add(record(1, u"square", 0, 0, 0, 0, 8, 8));
    // The picture at (100, 100) to (108, 108), turned about the origin and
    // moved back: (92, 92) to (100, 100) on the screen.
    const auto turned = std::make_shared<const pm::matrix_t>(pm::rotation_z(std::numbers::pi_v<float>) *
                                                             pm::translation(200, 200, 0));
    for (const std::uint32_t depth : {gpu::fmt::d16, gpu::fmt::d24s8}) {
        use_depth_format(depth);
        begin_text_scene(black);
        // The rotation maps x to -x and the translation adds 200, so 100 stays at 100 and 108
        // becomes 92. The same holds for y.
        auto b = box(1, {100, 100});
        b->set_outline(4, green);
        show(*b, turned);
        EXPECT_LT(b->outline_scale(), 0) << depth;
        std::uint32_t w = 0;
        device().end_scene();
        const auto px = back_buffer(w);
        const auto at = [&](int x, int y) { return px[std::size_t(y) * w + x] | 0xFF000000u; };
        EXPECT_EQ(at(95, 95), red) << depth;
        // The halo reaches from the turned picture's left edge at 92 down to about 88, so 90 is
        // inside it and 86, checked below, is not.
        EXPECT_TRUE(near_argb(at(90, 96), green, 4)) << depth << " left";
        EXPECT_TRUE(near_argb(at(101, 96), green, 4)) << depth << " right";
        EXPECT_EQ(at(86, 96), black) << depth;
    }
}

// The scissor rectangle is set to the box even when the one in place cannot
// be read (then it is left at the box, there being nothing to put back).
TEST_F(ImageBoxTest, OutlineStencilBoxIsSetWhenTheScissorCannotBeRead) {
    picture("square", 8, 8, [](std::uint32_t, std::uint32_t) { return red; });
    add(record(1, u"square", 0, 0, 0, 0, 8, 8));
    use_depth_format(gpu::fmt::d24s8);
    begin_text_scene(black);
    // A scissor far from the picture: left in place, it would cut the halo off.
    ASSERT_EQ(device().set_scissor_rect({0, 0, 20, 20}), gpu::ok);
    // Makes the device refuse just the request for the scissor rectangle; other states can still
    // be read. It is lifted after the draw, since the test itself needs to read the scissor.
    device().set_get_failure([](gpu::get_kind_t kind, std::uint32_t, std::uint32_t) {
        return kind == gpu::get_kind_t::scissor_rect;
    });
    auto b = box(1, {100, 100});
    b->set_outline(4, green);
    show(*b);
    device().set_get_failure({});
    gpu::rect_t scissor;
    ASSERT_EQ(device().get_scissor_rect(scissor), gpu::ok);
    // The quad runs from 99.5 to 107.5. Widened by 4 that is 95.5 to 111.5, and rounding outwards
    // to whole pixels gives 95 and 112.
    EXPECT_EQ(scissor, (gpu::rect_t{95, 95, 112, 112})) << "the halo's reach around the shifted quad";
    EXPECT_EQ(render_state(gpu::rs::scissortestenable), 0u) << "the test itself is put back";
    std::uint32_t w = 0;
    const auto px = frame(w);
    const auto at = [&](int x, int y) { return px[std::size_t(y) * w + x] | 0xFF000000u; };
    EXPECT_EQ(at(104, 104), red);
    EXPECT_TRUE(near_argb(at(98, 104), green, 4));
    EXPECT_TRUE(near_argb(at(109, 104), green, 4));
}

TEST_F(ImageBoxTest, OutlineStencilBoxStaysInsideTheScreen) {
    picture("square", 8, 8, [](std::uint32_t, std::uint32_t) { return red; });
    add(record(1, u"square", 0, 0, 0, 0, 8, 8));
    use_depth_format(gpu::fmt::d24s8);
    begin_text_scene(black);
    // A letterbox that starts at x 50: a halo reaching left of it is cut off.
    const auto saved = GameViewportRect;
    // A global rectangle that other drawing code uses too, so it is put back right after the draw
    // and before any check.
    GameViewportRect.left = 50;
    auto b = box(1, {52, 100});
    b->set_outline(4, green);
    show(*b);
    GameViewportRect = saved;
    std::uint32_t w = 0;
    const auto px = frame(w);
    const auto at = [&](int x, int y) { return px[std::size_t(y) * w + x] | 0xFF000000u; };
    EXPECT_EQ(at(52, 104), red);
    // The picture starts at 52 and its halo would start at about 48. The viewport cuts it at 50,
    // so 50 is the first green column and 49 stays black. The right side, at 61, is not affected.
    EXPECT_EQ(at(50, 104), green);
    EXPECT_EQ(at(49, 104), black);
    EXPECT_EQ(at(61, 104), green);
}

TEST_F(ImageBoxTest, TransparentOutlineDrawsOnlyThePicture) {
    picture("square", 8, 8, [](std::uint32_t, std::uint32_t) { return red; });
    add(record(1, u"square", 0, 0, 0, 0, 8, 8));
    begin_text_scene(black);
    auto plain = box(1, {100, 100});
    // The cost of a plain picture is measured here instead of being written as a number, so the
    // comparison holds however many calls a picture takes.
    const auto one = device().stats().draw_calls;
    show(*plain);
    const auto picture_draws = device().stats().draw_calls - one;
    struct row_t {
        const char* what;
        float size;
        std::uint32_t color;
    };
    // A size of zero or less, or a colour with alpha 0, each suffice to skip the outline. The
    // clear colour still has its red and blue set, so only its alpha can be the reason.
    const row_t rows[] = {{"size 0", 0, green}, {"clear colour", 4, 0x00FF00FFu}, {"negative size", -2, green}};
    for (const row_t& r : rows) {
        auto b = box(1, {100, 100});
        b->set_outline(r.size, r.color);
        const auto start = device().stats().draw_calls;
        show(*b);
        EXPECT_EQ(device().stats().draw_calls - start, picture_draws) << r.what;
    }
}

}  // namespace
