#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "files/file_names.h"
#include "files/pak_archive.h"
#include "graphics/d3d_texture.h"
#include "graphics/program_folder_fixture.h"
#include "olib/graphics_services.h"
#include "ui/menu/appearance_parts.h"

namespace gpu = platform::gpu;
using menu2::point2_t;
using menu2::rect_f;
using menu2::CStandardButtonAppearance;
using menu2::CStandardCursorAppearance;
using menu2::CStandardScrollBarAppearance;
using menu2::SPlacement;

namespace {

constexpr std::uint32_t green = 0xFF00FF00u, red = 0xFFFF0000u;

// A program folder of the test's own, so the shared frame pictures are the
// ones a test writes (or none).
class AppearancePartsTest : public ProgramFolderTest {
protected:
    // "bmp\frameN.png": the left half green, the right half red.
    void write_frame_picture(int n, std::uint32_t w, std::uint32_t h) {
        const std::string name = "frame" + std::to_string(n) + ".png";
        const std::u16string path =
            write_picture(name, w, h, [w](std::uint32_t x, std::uint32_t) { return x < w / 2 ? green : red; });
        std::filesystem::copy_file(platform::text::utf16_to_utf8(path), program_ / "bmp" / name);
    }
    static SPlacement at(float x, float y) {
        SPlacement p;
        p.x = x;
        p.y = y;
        p.matrix_pointer = nullptr;
        return p;
    }
    // The bar the menu widget makes: offset (-2, 0), margins of a quarter.
    static std::unique_ptr<CStandardScrollBarAppearance> bar(std::int32_t orientation, std::int32_t position,
                                                             float fraction, std::int32_t maximum = 1000) {
        auto b = std::make_unique<CStandardScrollBarAppearance>(200.0f, orientation, point2_t{-2, 0},
                                                                std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f});
        b->range_minimum = 0;
        b->range_maximum = maximum;
        b->position = position;
        b->thumb_fraction = fraction;
        return b;
    }

};

// The quarter turn is a float angle, so a turned point may be off by a little.
constexpr float near = 1e-4f;

void expect_rect(const rect_f& r, float l, float t, float rt, float b, const char* what) {
    EXPECT_NEAR(r.left, l, near) << what;
    EXPECT_NEAR(r.top, t, near) << what;
    EXPECT_NEAR(r.right, rt, near) << what;
    EXPECT_NEAR(r.bottom, b, near) << what;
}

}  // namespace

TEST_F(AppearancePartsTest, BarMeasuresPlaceTheThumbAndAnEmptyRangeKeepsItAtTheStart) {
    struct row_t {
        std::int32_t minimum, maximum, position;
        float fraction, thumb, free, start;
    };
    const row_t rows[] = {
        {0, 1000, 500, 0.25f, 50, 150, 75},
        {0, 1000, 1000, 0, 0, 200, 200},
        {100, 200, 150, 0.5f, 100, 100, 50},
        {0, 0, 500, 0.25f, 50, 150, 0},    // nothing to scroll: no division by zero
        {40, 40, 40, 1, 200, 0, 0},
    };
    for (const row_t& r : rows) {
        auto b = bar(0, r.position, r.fraction);
        b->range_minimum = r.minimum;
        b->range_maximum = r.maximum;
        const menu2::SScrollBarMeasures m = b->Measure();
        EXPECT_FLOAT_EQ(m.thumb_length, r.thumb) << r.minimum << ".." << r.maximum;
        EXPECT_FLOAT_EQ(m.free_length, r.free) << r.minimum << ".." << r.maximum;
        EXPECT_FLOAT_EQ(m.thumb_start, r.start) << r.minimum << ".." << r.maximum;
        EXPECT_TRUE(std::isfinite(m.thumb_start));
    }
}

TEST_F(AppearancePartsTest, BarRectanglesWithoutAPictureUseSixteenPixelDefaultsAndTurnWhenHorizontal) {
    auto v = bar(0, 500, 0.25f);
    ASSERT_FALSE(v->picture);
    rect_f r;
    const SPlacement none;
    v->GetThumbRect(r, none);
    expect_rect(r, -2, 73, 2, 127, "thumb");
    v->GetTrackRect(r, none);
    expect_rect(r, -2, -2, 2, 202, "track");
    v->GetBeforeThumbRect(r, none);
    expect_rect(r, -2, -2, 2, 73, "before");
    v->GetAfterThumbRect(r, none);
    expect_rect(r, -2, 127, 2, 202, "after");
    // The offset moves only the drawing, never the rectangles.
    v->offset = {30, 30};
    v->GetThumbRect(r, at(10, 20));
    expect_rect(r, 8, 93, 12, 147, "placed thumb");

    // Horizontal: along becomes x, across x becomes -y.
    auto h = bar(1, 500, 0.25f);
    h->GetThumbRect(r, at(10, 20));
    expect_rect(r, 83, 18, 137, 22, "horizontal thumb");
    h->orientation = 0;  // without the changed flag the rotation stays
    h->GetThumbRect(r, none);
    expect_rect(r, 73, -2, 127, 2, "kept rotation");
    h->orientation_changed = true;
    h->GetThumbRect(r, none);
    expect_rect(r, -2, 73, 2, 127, "rebuilt rotation");
}

TEST_F(AppearancePartsTest, HitTestsTakeLeftAndTopButNotRightAndBottom) {
    // A bar whose thumb is the rectangle (0, 0, 10, 10).
    struct square_bar_t : CStandardScrollBarAppearance {
        square_bar_t() : CStandardScrollBarAppearance(10, 0, {}, {}) {}
        void GetThumbRect(rect_f& out, const SPlacement&) override { out = {0, 0, 10, 10}; }
    } square;
    struct row_t {
        float x, y;
        bool inside;
    };
    const row_t rows[] = {{0, 0, true}, {9.99f, 9.99f, true}, {10, 5, false}, {5, 10, false}, {-0.01f, 5, false}};
    for (const row_t& r : rows) EXPECT_EQ(square.HitThumb({r.x, r.y}, {}), r.inside) << r.x << ", " << r.y;

    // Each hit asks its own rectangle.
    auto v = bar(0, 500, 0.25f);
    const SPlacement none;
    EXPECT_TRUE(v->HitThumb({0, 100}, none));
    EXPECT_FALSE(v->HitBeforeThumb({0, 100}, none));
    EXPECT_TRUE(v->HitBeforeThumb({0, 50}, none));
    EXPECT_TRUE(v->HitAfterThumb({0, 150}, none));
    EXPECT_FALSE(v->HitAfterThumb({0, 50}, none));
    EXPECT_TRUE(v->HitTrack({0, 201}, none));
    EXPECT_FALSE(v->HitTrack({2, 100}, none));
}

TEST_F(AppearancePartsTest, BarGeometryIsAThumbBetweenTwoCapsCutFromPictureFour) {
    write_frame_picture(4, 16, 16);
    // Without a thumb both caps meet at the thumb's place.
    auto v = bar(0, 500, 0);
    ASSERT_TRUE(v->picture);
    v->Rebuild();
    ASSERT_EQ(v->quad_count, 2);
    // Across: origin -2 - trunc(4) = -6, so x0 = -5 and the quads run to snap(3).
    EXPECT_FLOAT_EQ(v->corners[0].x, -5.5f);
    EXPECT_FLOAT_EQ(v->corners[1].x, 2.5f);
    EXPECT_FLOAT_EQ(v->corners[0].y, 95.5f);  // head cap: 4 rows ending at 100
    EXPECT_FLOAT_EQ(v->corners[2].y, 99.5f);
    EXPECT_FLOAT_EQ(v->corners[4].y, 99.5f);  // tail cap starts there
    EXPECT_FLOAT_EQ(v->corners[6].y, 103.5f);
    EXPECT_FLOAT_EQ(v->vertices[6].u, 0.5f);  // left half, second quarter
    EXPECT_FLOAT_EQ(v->vertices[6].v, 0.5f);

    // With one: the thumb first, then the caps around it.
    v->thumb_fraction = 0.25f;
    v->Rebuild();
    ASSERT_EQ(v->quad_count, 3);
    EXPECT_FLOAT_EQ(v->corners[0].y, 74.5f);
    EXPECT_FLOAT_EQ(v->corners[2].y, 124.5f);
    EXPECT_FLOAT_EQ(v->vertices[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v->vertices[0].v, 1.0f / 16);
    EXPECT_FLOAT_EQ(v->vertices[2].u, 1.0f);
    EXPECT_FLOAT_EQ(v->vertices[2].v, 7.0f / 16);  // rows 1 to 6: trunc(8 - 2.5) + 1 of them
    EXPECT_FLOAT_EQ(v->corners[6].y, 74.5f);  // head cap ends at the thumb
    EXPECT_FLOAT_EQ(v->corners[8].y, 124.5f);  // tail cap begins after it

    // A horizontal bar turns the same quads: (x, y) becomes (y, -x).
    auto h = bar(1, 500, 0.25f);
    h->Rebuild();
    ASSERT_EQ(h->quad_count, 3);
    EXPECT_NEAR(h->corners[0].x, 74.5f, near);
    EXPECT_NEAR(h->corners[0].y, 5.5f, near);
    EXPECT_NEAR(h->corners[2].x, 124.5f, near);
    EXPECT_NEAR(h->corners[2].y, -2.5f, near);
}

TEST_F(AppearancePartsTest, BarDrawsTheThumbFromTheRightHalfAndTheCapsFromTheLeft) {
    write_frame_picture(4, 16, 16);
    auto v = bar(0, 500, 0.25f);
    begin_text_scene(0xFF000000u);
    v->Render(at(100, 100));
    EXPECT_EQ(pixel(98, 200), red);    // thumb: y 175 to 224
    EXPECT_EQ(pixel(98, 173), green);  // head cap: y 171 to 174
    EXPECT_EQ(pixel(98, 226), green);  // tail cap: y 225 to 228
    EXPECT_EQ(pixel(98, 240), 0xFF000000u);  // the track is not drawn
    EXPECT_EQ(pixel(110, 200), 0xFF000000u);

    // Nothing at zero alpha.
    clear(0xFF000000u);
    SPlacement hidden = at(100, 100);
    hidden.alpha = 0;
    v->Render(hidden);
    EXPECT_EQ(pixel(98, 200), 0xFF000000u);
    device().end_scene();
}

TEST_F(AppearancePartsTest, CursorAddsItsPulsingColourAndTheAdvanceRegistryMovesThePulse) {
    constexpr std::uint32_t background = 0xFF202020u;
    auto cursor = std::make_unique<CStandardCursorAppearance>(20.0f, 10.0f);
    ASSERT_TRUE(menu2::CAdvancables::Instance().Contains(cursor.get()));
    begin_text_scene(background);
    device().set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    cursor->Restart();

    // Blue of the drawn pixel for a pulse time: background plus 0xA0 times the
    // pulsed alpha (|cos 2t|).
    const SPlacement place = at(50, 40);
    auto blue_after = [&](double advance) {
        clear(background);
        menu2::CAdvancables::Instance().AdvanceAll(advance);
        cursor->Render(place);
        return pixel(55, 45) & 0xFFu;
    };
    EXPECT_NEAR(double(blue_after(0)), 0x20 + 0xA0, 1);
    EXPECT_EQ(pixel(55, 45) & 0xFFFF00u, 0x202000u);  // added, not blended over
    std::uint32_t destblend = 0;
    device().get_render_state(gpu::rs::destblend, destblend);
    EXPECT_EQ(destblend, gpu::blend::invsrcalpha);
    EXPECT_EQ(pixel(70, 45), background);  // 20 wide: x 50 to 69
    EXPECT_EQ(pixel(55, 50), background);

    const double pi = std::acos(-1.0);
    EXPECT_NEAR(double(blue_after(pi / 6)), 0x20 + 0xA0 * 128 / 255.0, 1.5);  // |cos(pi/3)|: half strength
    EXPECT_EQ(blue_after(pi / 12), 0x20u);  // pi/4 after Restart: gone
    EXPECT_NEAR(double(blue_after(pi / 4)), 0x20 + 0xA0, 1);  // pi/2: strongest again

    // Steady keeps Restart's colour whatever the time.
    cursor->steady = true;
    cursor->Restart();
    EXPECT_NEAR(double(blue_after(pi / 4)), 0x20 + 0xA0, 1);
    // A placement alpha of a half halves what is added.
    clear(background);
    SPlacement faded = place;
    faded.alpha = 0.5f;
    cursor->Render(faded);
    EXPECT_NEAR(double(pixel(55, 45) & 0xFFu), 0x20 + 0xA0 * 128 / 255.0, 1.5);
    device().end_scene();

    menu2::CStandardCursorAppearance* gone = cursor.get();
    cursor.reset();
    EXPECT_FALSE(menu2::CAdvancables::Instance().Contains(gone));
}

TEST_F(AppearancePartsTest, CursorRebuildsOnlyForANewSize) {
    CStandardCursorAppearance cursor(20.4f, 9.6f);
    cursor.Rebuild();
    EXPECT_EQ(cursor.corners[0], (platform::math::vector3_t{-0.5f, -0.5f, 0}));
    EXPECT_EQ(cursor.corners[2], (platform::math::vector3_t{19.5f, 9.5f, 0}));
    cursor.dirty = false;
    cursor.SetSize(20.4f, 9.6f);
    EXPECT_FALSE(cursor.dirty);
    cursor.SetSize(30, 9.6f);
    EXPECT_TRUE(cursor.dirty);
    EXPECT_EQ(cursor.width, 30);
    cursor.dirty = false;
    cursor.SetSize(std::nanf(""), 9.6f);  // never equal to itself
    EXPECT_TRUE(cursor.dirty);
}

TEST_F(AppearancePartsTest, TransparentCursorDrawsNothingAndTouchesNoState) {
    auto cursor = std::make_unique<CStandardCursorAppearance>(20.0f, 10.0f);
    begin_text_scene(0xFF202020u);
    device().set_fvf(orvik::widget::fvf_textured_vertex);
    for (std::int32_t state : {1, 2, 7}) {
        cursor->state = state;
        cursor->Restart();
        cursor->Render(at(50, 40));
        std::uint32_t fvf = 0;
        device().get_fvf(fvf);
        EXPECT_EQ(fvf, orvik::widget::fvf_textured_vertex) << "state " << state;
        EXPECT_EQ(pixel(55, 45), 0xFF202020u) << "state " << state;
    }
    device().end_scene();
}

TEST_F(AppearancePartsTest, ButtonKindsCutTheirArrowAndCentreItOnTheOrigin) {
    write_frame_picture(4, 32, 32);
    write_frame_picture(5, 32, 16);
    struct row_t {
        std::int32_t kind;
        rect_f source;
    };
    const row_t rows[] = {
        {CStandardButtonAppearance::up, {17, 17, 31, 31}},
        {CStandardButtonAppearance::down, {1, 17, 15, 31}},
        {CStandardButtonAppearance::left, {1, 1, 15, 15}},
        {CStandardButtonAppearance::right, {17, 1, 31, 15}},
    };
    for (const row_t& r : rows) {
        CStandardButtonAppearance b(r.kind);
        for (const menu2::CImageAppearance& i : b.images) {
            EXPECT_FALSE(i.whole_image) << r.kind;
            EXPECT_FLOAT_EQ(i.source.left, r.source.left) << r.kind;
            EXPECT_FLOAT_EQ(i.source.top, r.source.top) << r.kind;
            EXPECT_FLOAT_EQ(i.source.right, r.source.right) << r.kind;
            EXPECT_FLOAT_EQ(i.source.bottom, r.source.bottom) << r.kind;
        }
        // Look 0 centred, look 1 a pixel right and two down, look 2 the other way.
        EXPECT_FLOAT_EQ(b.images[0].x, -7) << r.kind;
        EXPECT_FLOAT_EQ(b.images[0].y, -7) << r.kind;
        EXPECT_FLOAT_EQ(b.images[1].x, -6) << r.kind;
        EXPECT_FLOAT_EQ(b.images[1].y, -5) << r.kind;
        EXPECT_FLOAT_EQ(b.images[2].x, -8) << r.kind;
        EXPECT_FLOAT_EQ(b.images[2].y, -9) << r.kind;

        rect_f rect;
        b.GetRect(rect, at(100, 50));
        expect_rect(rect, 93, 43, 107, 57, "button");
        EXPECT_TRUE(b.HitTest({93, 43}, at(100, 50)));
        EXPECT_FALSE(b.HitTest({107, 50}, at(100, 50)));
    }

    // Any other kind changes nothing.
    CStandardButtonAppearance b(CStandardButtonAppearance::left);
    b.SetKind(4);
    EXPECT_FLOAT_EQ(b.images[0].source.right, 15);
    EXPECT_FLOAT_EQ(b.images[0].x, -7);
}

TEST_F(AppearancePartsTest, ButtonDrawsTheLookOfItsState) {
    write_frame_picture(4, 32, 32);
    CStandardButtonAppearance up(CStandardButtonAppearance::up);  // all red: the right half
    begin_text_scene(0xFF000000u);
    // Look 0 at (-7, -7): the image rounds its corner toward zero, so its
    // 14 pixels cover x 94 to 107 and y 44 to 57.
    up.Render(at(100, 50));
    EXPECT_EQ(pixel(94, 44), red);
    EXPECT_EQ(pixel(107, 57), red);
    EXPECT_EQ(pixel(108, 57), 0xFF000000u);
    EXPECT_EQ(pixel(93, 44), 0xFF000000u);
    clear(0xFF000000u);
    up.state_index = 1;  // (-6, -5): x 95 to 108, y 46 to 59
    up.Render(at(100, 50));
    EXPECT_EQ(pixel(94, 44), 0xFF000000u);
    EXPECT_EQ(pixel(108, 59), red);
    device().end_scene();
}

TEST_F(AppearancePartsTest, WithoutTheirPicturesButtonsStayEmpty) {
    write_frame_picture(4, 32, 32);  // no picture 5
    CStandardButtonAppearance left(CStandardButtonAppearance::left);
    for (const menu2::CImageAppearance& i : left.images) EXPECT_FALSE(i.texture);
    begin_text_scene(0xFF000000u);
    left.Render(at(100, 50));
    EXPECT_EQ(pixel(100, 50), 0xFF000000u);
    device().end_scene();
}
