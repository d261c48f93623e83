/*
 * Tests the text widget from its pure rules up to lit pixels. The first tests call the free
 * functions for pixel height, alignment offset and edge sets and compare them with worked numbers.
 * The fixture tests then build a widget, run prepare or draw with a state that carries a
 * transform, and inspect the font, the offset or the back buffer. Pixel tests open a scene, draw,
 * and then measure the lit area, which closes the scene again. Fonts, the icon strip and the
 * installed services are shared between widgets, so the fixture clears them after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "files/file_names.h"
#include "graphics/graphics_fixture.h"
#include "olib/pre_shared.h"
#include "olib/service.h"
#include "olib/transform.h"
#include "ui/image_records.h"
#include "ui/widget/font_text.h"

using graphics::D3DFont;
using orvik::widget::font_text_t;
namespace draw = orvik::draw;
namespace pm = platform::math;

namespace {

// Scales x and y alike and leaves z at 1.
std::shared_ptr<const pm::matrix_t> Scaled(float s) {
    return std::make_shared<const pm::matrix_t>(pm::scaling(s, s, 1.0f));
}

std::shared_ptr<font_text_t> MakeText(std::uint32_t size, float x = 0, float y = 0, std::uint32_t color = 0xFFFFFFFFu) {
    return orvik::pre_shared::make_shared<font_text_t>(size, orvik::widget::vector2_t{x, y}, color, 1.0);
}

}  // namespace

// The product of size and scale loses its sign, is rounded half to even and is held between 1 and
// 65536. So 21 × 0.5 = 10.5 gives 10, while 23 × 0.5 = 11.5 gives 12. Size 0 at scale 3 still
// gives 1, which shows that the minimum applies after the scaling.
TEST(FontTextRules, PixelHeightFromSizeAndVerticalScale) {
    struct row_t {
        std::uint32_t size;
        float k;
        std::int32_t want;
    } rows[] = {{20, 1.5f, 30}, {20, 1.0f, 20}, {0, 1.0f, 1}, {0, 3.0f, 1}, {21, 0.5f, 10}, {23, 0.5f, 12},
                {20, -1.5f, 30}, {0xFFFFFFFFu, 1.0f, 65536}};
    for (const row_t& r : rows)
        EXPECT_EQ(orvik::widget::font_pixel_height(r.size, r.k), r.want) << r.size << " x " << r.k;
}

TEST(FontTextRules, AlignmentOffsetsRoundHalfToEven) {
    struct row_t {
        std::int32_t ax, ay;
        float w, t, x, y;
    } rows[] = {
        {0, 0, 101, 24, -50, -11},   // -50.5 and -10.8
        {-1, -1, 101, 24, 0, 0},     // left, top
        {1, 1, 101, 24, -101, -19},  // right, 0.8 of the height (-19.2)
        {7, 2, 10, 24, -10, -24},    // any other value: right, bottom
        {0, -1, 3, 0, -2, 0},        // -1.5 to the even -2
    };
    // The vertical middle takes 0.45 of the height, not half: 24 × 0.45 = 10.8, rounded to 11.
    // Offsets are zero or negative because they move the text left and up from its anchor point.
    for (const row_t& r : rows) {
        const graphics::offset_t o = orvik::widget::align_offset(r.ax, r.ay, r.w, r.t);
        EXPECT_EQ(o.x, r.x) << r.ax << "," << r.ay;
        EXPECT_EQ(o.y, r.y) << r.ax << "," << r.ay;
    }
}

// Kinds outside 1 to 3 have no set. Comparing pointers shows which heights share one set object:
// kind 1 uses the same set at 20 and 48, while kind 2 changes sets between 24 and 25 although both
// hold 8 points.
TEST(FontTextEdges, SetsByKindAndHeight) {
    using orvik::widget::edge_set;
    EXPECT_EQ(edge_set(0, 20), nullptr);
    EXPECT_EQ(edge_set(4, 20), nullptr);
    EXPECT_EQ(edge_set(1, 20)->count(), 5u);
    EXPECT_EQ(edge_set(1, 20), edge_set(1, 48));
    EXPECT_EQ(edge_set(2, 24)->count(), 8u);
    EXPECT_EQ(edge_set(2, 25)->count(), 8u);
    EXPECT_NE(edge_set(2, 24), edge_set(2, 25));
    EXPECT_FLOAT_EQ(edge_set(2, 25)->points()[0].x, -0.92f);
    EXPECT_EQ(edge_set(3, 24)->count(), 16u);
    // 43 is the sum of the four rings checked in the next test: 8 + 10 + 12 + 13.
    EXPECT_EQ(edge_set(3, 48)->count(), 43u);
}

TEST(FontTextEdges, GeneratedRingsOfTheThickOutline) {
    // Rings of 8, 10, 12 and 13 points at radii 5/3, 7/3, 3 and 11/3, the
    // first point of each half a step before angle 0.
    const auto& p = orvik::widget::edge_set(3, 48)->points();
    const int sizes[] = {8, 10, 12, 13};
    const float radii[] = {1.6666667f, 2.3333334f, 3.0f, 3.6666667f};
    // Index of the ring's first point in the flat list; it takes the values 0, 8, 18 and 30.
    std::size_t first = 0;
    for (int ring = 0; ring < 4; ++ring) {
        const float step = 2.0f * 3.14159265f / float(sizes[ring]);
        for (int i = 0; i < sizes[ring]; ++i) {
            const auto& q = p[first + i];
            // For the ring of 8 the step is 45 degrees, so its points start at -22.5 and go on to
            // 22.5, 67.5 and so forth. The order of the points matters here, not just their
            // positions.
            const float angle = -step / 2 + float(i) * step;
            EXPECT_NEAR(q.x, radii[ring] * std::cos(angle), 1e-4f) << ring << ":" << i;
            EXPECT_NEAR(q.y, radii[ring] * std::sin(angle), 1e-4f) << ring << ":" << i;
        }
        first += sizes[ring];
    }
}

TEST(FontTextEdges, ScaleKeysAndScaledPoints) {
    using namespace orvik::widget;
    struct row_t {
        std::int32_t h, key;
        float s;
    } rows[] = {{20, 17, 2.0f}, {48, 40, 2.0f}, {30, 25, 1.25f}, {0, 1, 2.0f}, {1, 1, 2.0f}, {24, 20, 1.0f + 0.0f}};
    for (const row_t& r : rows) {
        // The keys fit five sixths of the height, rounded, with a minimum of 1: 20 gives 16.67 and
        // so 17, 30 gives 25, and 0 gives 1.
        EXPECT_EQ(edge_scale_key(r.h), r.key) << r.h;
        if (r.h != 24) {
            EXPECT_FLOAT_EQ(edge_scale(r.h), r.s) << r.h;
        }
    }
    // 24: key 20 gives 1.0, the size rule 2 - 4 × 0.25 = 1.0.
    EXPECT_FLOAT_EQ(edge_scale(24), 1.0f);
    // Scaled copies follow the key, whichever keys came between.
    edge_set_t& set = *edge_set(2, 20);
    const auto& at20 = set.scaled(20);
    // The unscaled point has y -1, so height 20 with scale 2.0 gives -2 and height 30 with scale
    // 1.25 gives -1.25.
    EXPECT_FLOAT_EQ(at20[0].y, -2.0f);
    // Other heights are asked for in between, so that a copy left over from the last call would
    // show up as a wrong value below. The set is asked again for 20 instead of reading the earlier
    // reference.
    set.scaled(30), set.scaled(10), set.scaled(0);
    EXPECT_FLOAT_EQ(set.scaled(20)[0].y, -2.0f);
    EXPECT_FLOAT_EQ(set.scaled(30)[0].y, -1.25f);
}

// The alpha is divided by the root of the number of points, since that many copies overlap. White
// text gets an extra factor of 1.5, which black and the dark 0x123456 do not. Results are
// truncated: 255 × 1.5 / √8 = 135.2 gives 135.
TEST(FontTextEdges, EdgeAlphaFollowsTheTextAlpha) {
    using orvik::widget::edge_set;
    EXPECT_EQ(edge_set(2, 20)->alpha_for(0xFFFFFFFFu), 135);  // int(255 × 1.5 / √8)
    EXPECT_EQ(edge_set(2, 48)->alpha_for(0xFF000000u), 90);   // int(255 / √8)
    EXPECT_EQ(edge_set(1, 20)->alpha_for(0xFF123456u), 114);  // int(255 / √5)
    EXPECT_EQ(edge_set(2, 20)->alpha_for(0x00FFFFFFu), 0);
    // A half-transparent text fades its edge faster: (128 / 255)^(8^¼) ≈ 0.314.
    EXPECT_EQ(edge_set(2, 20)->alpha_for(0x80FFFFFFu), 21);
}

// Adds the GDI+ start and stop to the graphics fixture, and a way to measure what was drawn.
class FontTextTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        graphics::GDIPLUS::Initialize();
    }
    // Takes down what outlives a single widget: the shared fonts and transform, the strip id, the
    // record service and the folder roots. Left in place, these would reach the next test. The
    // base fixture goes last, as it was set up first.
    void TearDown() override {
        font_text_t::shared_data()->fonts.clear();
        font_text_t::shared_data()->transform.reset();
        orvik::widget::set_icon_strip_image_id(0);
        orvik::Info::ImageRecordService.uninstall();
        SetFileNameRoots(DefaultFileNameRoots());
        D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        GraphicsTest::TearDown();
    }
    // The bounding box of lit pixels in the back buffer.
    struct box_t {
        // The start values lie beyond any pixel, so the first lit pixel sets all four sides. With
        // nothing lit the box stays inverted, which is why tests check lit before they compare
        // sides.
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        int lit = 0;
    };
    // Ends the scene before reading the back buffer, so a test must begin a new scene before it
    // draws again. The mask selects the colour channels that count as lit; the default ignores
    // alpha.
    box_t ink(std::uint32_t mask = 0x00FFFFFFu) {
        device().end_scene();
        std::uint32_t w = 0;
        const auto px = back_buffer(w);
        box_t b;
        for (std::size_t i = 0; i < px.size(); ++i)
            if ((px[i] & mask) != 0) {
                // Pixels are stored row by row: with a width of 1280, index 2563 is x 3, y 2. The
                // right and bottom sides are exclusive, hence the + 1 below.
                const int x = int(i % w), y = int(i / w);
                b.left = std::min(b.left, x), b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1), b.bottom = std::max(b.bottom, y + 1), ++b.lit;
            }
        return b;
    }
};

TEST_F(FontTextTest, FontFollowsTheScaleAndIsSharedPerHeightKindAndWeight) {
    auto a = MakeText(20), b = MakeText(20), bold = MakeText(20);
    bold->weight = true;
    {
        draw::state_t state(Scaled(1.5f), 1);
        // The font is chosen in prepare, from the size and the scale of the state's transform: 20
        // × 1.5 = 30. Before that call the widget's height does not yet reflect the transform.
        a->prepare(state), b->prepare(state), bold->prepare(state);
    }
    ASSERT_TRUE(a->font());
    EXPECT_EQ(a->pixel_height(), 30);
    EXPECT_EQ(a->font()->shared->description.font.lfHeight, 30);
    EXPECT_EQ(a->font(), b->font());
    EXPECT_NE(a->font(), bold->font());
    EXPECT_EQ(bold->font()->shared->description.font.lfWeight,
              UiText::proportional_font()[1].logfont.lfWeight);

    // Back to scale 1: a new height, a new font.
    const D3DFont* at30 = a->font().get();
    draw::state_t state(orvik::transform::identity(), 1);
    a->prepare(state);
    EXPECT_EQ(a->pixel_height(), 20);
    EXPECT_NE(a->font().get(), at30);

    // Kind 2 drops the font at once and takes the interface face.
    a->set_font_kind_2();
    // The widget has no font between the change of kind and the next prepare.
    EXPECT_FALSE(a->font());
    a->prepare(state);
    ASSERT_TRUE(a->font());
    EXPECT_EQ(graphics::FaceName(a->font()->shared->description.font),
              graphics::FaceName(UiText::proportional_list_font()[0].logfont));
}

TEST_F(FontTextTest, LayoutMeasuresWithTheFontAndRedoesOnlyOnStamps) {
    auto t = MakeText(24, 200, 100);
    // Order and depth 0, as every widget starts: beside a box of the same
    // order it does not go first.
    EXPECT_EQ(t->priority(), 0);
    EXPECT_EQ(t->depth(), 0.0f);
    t->set_text(u"Halvorine").set_align(0, 0);
    draw::state_t state(orvik::transform::identity(), 1);
    t->prepare(state);
    ASSERT_TRUE(t->font());
    const graphics::size32_t m = t->font()->MeasureText(u"Halvorine");
    // A width of zero would make the offset checks below pass without proving anything.
    ASSERT_GT(m.cx, 0);
    const graphics::offset_t want = orvik::widget::align_offset(0, 0, float(m.cx), float(m.cy));
    EXPECT_EQ(t->offset().x, want.x);
    EXPECT_EQ(t->offset().y, want.y);

    // Plain fields take effect without a new layout; the align setter does.
    t->edge_kind = 2;
    t->prepare(state);
    // The offset stays the same because edge_kind is a plain field and changes no stamp.
    EXPECT_EQ(t->offset().x, want.x);
    t->set_align(-1, -1);
    t->prepare(state);
    EXPECT_EQ(t->offset().x, 0.0f);
    EXPECT_EQ(t->offset().y, 0.0f);
    // No text: no offset.
    t->set_align(1, 2).set_text(std::shared_ptr<const std::u16string>());
    t->prepare(state);
    // Alignment 1, 2 would move measured text to the left, so a zero here comes from the missing
    // text.
    EXPECT_EQ(t->offset().x, 0.0f);
}

TEST_F(FontTextTest, SetTextComparesContentAndFormatsOnlyCodePatterns) {
    auto t = MakeText(20);
    const std::int32_t stamp = t->content_stamp;
    t->set_text(u"abc");
    EXPECT_EQ(t->content_stamp, stamp + 1);
    t->set_text(std::make_shared<const std::u16string>(u"abc"));
    // A different string object with equal content leaves the stamp alone, so setting the same
    // text every frame costs no new layout.
    EXPECT_EQ(t->content_stamp, stamp + 1);
    t->set_text_format(u"%d/%d %s", 3, 4, u"HP");
    EXPECT_EQ(*t->text(), u"3/4 HP");
    // Formatted text is cut at 4096 UTF-16 units; the 5000 given here are more than fit.
    t->set_text_format(u"%s", std::u16string(5000, u'x').c_str());
    EXPECT_EQ(t->text()->size(), 4096u);
    // A text from data keeps its codes.
    t->set_text(u"%s%n");
    EXPECT_EQ(*t->text(), u"%s%n");
}

TEST_F(FontTextTest, DataTextWithFormatCodesIsDrawnAsWritten) {
    auto t = MakeText(24, 100, 100);
    t->set_text(u"%s%n").set_align(-1, -1);
    begin_text_scene();
    {
        draw::state_t state(orvik::transform::identity(), 1);
        t->draw(state);
    }
    const box_t widget = ink();
    ASSERT_GT(widget.lit, 0);

    // Draws the same string straight through the font as a reference. With alignment -1, -1 the
    // widget adds no offset, so both draw at (100, 100). The low three flag bits are cleared, and
    // the colour is the widget's default white.
    begin_text_scene();
    t->font()->pending_color = 0xFFFFFFFFu;
    t->font()->draw_flags = t->draw_flags & ~7u;
    t->font()->Draw(100, 100, u"%s%n");
    const box_t direct = ink();
    EXPECT_EQ(widget.left, direct.left);
    EXPECT_EQ(widget.right, direct.right);
    EXPECT_EQ(widget.top, direct.top);
    EXPECT_EQ(widget.lit, direct.lit);
}

TEST_F(FontTextTest, EdgeDrawsCopiesAroundTheTextAndPutsTheFontBack) {
    auto t = MakeText(20, 100, 100, 0xFF00FF00u);
    t->set_text(u"H").set_align(-1, -1);
    draw::state_t state(orvik::transform::identity(), 1);
    begin_text_scene();
    t->draw(state);
    // The text is pure green and the edge pure red, so one channel of the frame isolates each of
    // them.
    const box_t plain = ink(0x00FF0000u);  // red channel: the edge only
    EXPECT_EQ(plain.lit, 0);

    t->edge_kind = 2;
    t->edge_color = 0xFFFF0000u;
    // Unusual values, so that a draw which fails to put the font's flags and colour back is
    // noticed.
    t->font()->draw_flags = 0x42;
    t->font()->pending_color = 0x12345678u;
    begin_text_scene();
    t->draw(state);
    const box_t edged = ink(0x00FF0000u);
    const box_t text = ink(0x0000FF00u);
    ASSERT_GT(edged.lit, 0);
    // The outline reaches two pixels (scale 2 at 20 pixels) beyond the glyph.
    EXPECT_LT(edged.left, text.left);
    EXPECT_GT(edged.right, text.right);
    EXPECT_EQ(t->font()->draw_flags, 0x42u);
    EXPECT_EQ(t->font()->pending_color, 0x12345678u);

    // A transparent edge colour draws no edge.
    t->edge_color = 0x00FF0000u;
    begin_text_scene();
    t->draw(state);
    EXPECT_EQ(ink(0x00FF0000u).lit, 0);
}

// A colour tag colours the text after it, never its edge: the edge of a
// tagged part keeps the edge colour.
TEST_F(FontTextTest, ATaggedPartKeepsTheEdgeColour) {
    auto t = MakeText(20, 100, 100, 0xFF00FF00u);
    t->set_text(u"H[0000FF]H").set_align(-1, -1);
    t->edge_kind = 2;
    t->edge_color = 0xFFFF0000u;
    draw::state_t state(orvik::transform::identity(), 1);
    begin_text_scene();
    t->draw(state);
    const box_t green = ink(0x0000FF00u);  // the untagged glyph only
    const box_t blue = ink(0x000000FFu);   // the tagged glyph only
    ASSERT_GT(green.lit, 0);
    ASSERT_GT(blue.lit, 0);
    // An edge that took the tag's colour would add blue to the left of the second glyph and could
    // reach back over the first one.
    EXPECT_LE(green.right, blue.left);
    ASSERT_TRUE(t->font());
    // The tag's blue must not stay behind in the font, which other widgets of the same height,
    // kind and weight share.
    EXPECT_EQ(t->font()->default_color, 0xFFFFFFFFu);
}

TEST_F(FontTextTest, PositionFollowsTheContextTransform) {
    auto t = MakeText(20, 100, 50);
    t->set_text(u"H").set_align(-1, -1);
    begin_text_scene();
    {
        draw::state_t state(orvik::transform::identity(), 1);
        t->draw(state);
    }
    const box_t at1 = ink();
    begin_text_scene();
    {
        // The prepare pass sees the new scale; draw alone only re-lays out on stamps.
        draw::state_t state(Scaled(2.0f), 1);
        t->prepare(state);
        t->draw(state);
    }
    const box_t at2 = ink();
    ASSERT_GT(at1.lit, 0);
    // The position 100 becomes 200, and the gap between the position and the glyph's first lit
    // column doubles. Two pixels of tolerance are needed because the glyph is drawn from a font of
    // 40 pixels and not stretched from the one of 20.
    EXPECT_NEAR(at2.left, 200 + (at1.left - 100) * 2, 2);
    EXPECT_GT(at2.bottom - at2.top, at1.bottom - at1.top);
}

namespace {
// Knows a single record and remembers the last id asked for, so a test can tell a failed lookup
// from one that never took place.
class fake_image_records_t : public orvik::Info::image_record_service_t {
public:
    const orvik::Info::imageinf_t* find_imageinf(std::int32_t id) override {
        asked = id;
        return id == record.id ? &record : nullptr;
    }
    orvik::Info::imageinf_t record;
    std::int32_t asked = 0;
};
}  // namespace

TEST_F(FontTextTest, IconStripComesFromTheImageRecordOfTheStripId) {
    orvik::service::forget_reports();
    EXPECT_FALSE(orvik::widget::user_icons());  // id 0: no strip, no lookup
    orvik::widget::set_icon_strip_image_id(250);
    // Without a service the lookup gives no strip and leaves a message in the log instead of
    // failing hard.
    EXPECT_FALSE(orvik::widget::user_icons());
    EXPECT_NE(log_utf8().find("Service not installed: image records, call find_imageinf."), std::string::npos);

    auto fake = std::make_shared<fake_image_records_t>();
    fake->record = {250, 0, 0, 0, 0, 24, 24, u"icons", 0};
    // The strip picture in the image folder of a program folder of the test's own.
    file_roots_t roots = DefaultFileNameRoots();
    roots.program = home_ / "program";
    SetFileNameRoots(roots);
    std::filesystem::create_directories(roots.program / "bmp");
    const auto written = write_picture("strip.png", 96, 48, [](std::uint32_t, std::uint32_t) { return 0xFFFFFFFFu; });
    std::filesystem::copy_file(std::filesystem::path(written), roots.program / "bmp" / "icons.png");
    orvik::Info::ImageRecordService.install(fake);

    auto icons = orvik::widget::user_icons();
    ASSERT_TRUE(icons);
    EXPECT_EQ(fake->asked, 250);
    // The cell size comes from the record's 24 by 24 rectangle, and the grid from the picture: 96
    // / 24 = 4 columns and 48 / 24 = 2 rows.
    EXPECT_EQ(icons->cell_size, 24);
    EXPECT_EQ(icons->columns, 4);
    EXPECT_EQ(icons->rows, 2);
    EXPECT_EQ(orvik::widget::user_icons(), icons);  // kept while it lives
    auto t = MakeText(20);
    // A new text picks up the current strip when it is made.
    EXPECT_EQ(t->icons, icons);

    // Another id drops the strip made for the old one.
    orvik::widget::set_icon_strip_image_id(251);
    EXPECT_FALSE(orvik::widget::user_icons());
    // The test still holds the old strip, yet it is not returned. The new id was looked up, and
    // the fake has no record for it.
    EXPECT_EQ(fake->asked, 251);
}
