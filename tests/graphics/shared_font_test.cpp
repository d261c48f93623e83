/*
 * Checks how a font kind and a style become a font description, and how long a font made by
 * AcquireSharedFont lives. The description tests compare the result with the UiText tables and run
 * without the graphics fixture. The SharedFontTest cases make fonts and follow them through
 * HandleCount and IsLive, whose records span the whole process, so the fixture releases all fonts
 * after each test.
 */
#include <gtest/gtest.h>

#include "files/ui_fonts.h"
#include "graphics/graphics_fixture.h"
#include "graphics/shared_font.h"

using graphics::D3DFont;
using graphics::D3DFontDesc;
namespace font_kind = graphics::font_kind;

TEST(SharedFontDescription, KindPicksTheTableAndStyleTheEntry) {
    struct row_t {
        std::int32_t kind;
        const UiText::font_set_t& table;
    };
    // Several kinds share a table, as role34, proportional and 9 do. The numbers 10 and -1 have no
    // table of their own and fall back to the localized dialog set.
    const row_t rows[] = {
        {font_kind::default_dialog, UiText::default_dialog_font()},
        {font_kind::localized_dialog, UiText::localized_dialog_font()},
        {font_kind::role34, UiText::proportional_font()},
        {font_kind::role18, UiText::proportional_list_font()},
        {font_kind::console, UiText::console_font()},
        {font_kind::proportional, UiText::proportional_font()},
        {9, UiText::proportional_font()},
        {font_kind::message, UiText::message_font()},
        {font_kind::interface, UiText::interface_font()},
        {font_kind::alternate_interface, UiText::interface_font_p()},
        {10, UiText::localized_dialog_font()},
        {-1, UiText::localized_dialog_font()},
    };
    for (const row_t& row : rows)
        for (std::int32_t style = 0; style < 4; ++style) {
            SCOPED_TRACE(testing::Message() << "kind " << row.kind << " style " << style);
            D3DFontDesc desc;
            ASSERT_TRUE(graphics::SharedFontDescription(27, row.kind, style, desc));
            // The requested height replaces the one in the table; the rest of the entry must come
            // through unchanged.
            UiText::logfont_t want = row.table[style].logfont;
            want.lfHeight = 27;
            EXPECT_EQ(desc.font, want);
            // The mask keeps the bit of value 2: flags of 3 would give 2, and flags of 1 give 0.
            EXPECT_EQ(desc.flags, std::uint32_t(row.table[style].flags & 2));
            EXPECT_EQ(desc.scale, row.table[style].scale);
        }
}

TEST(SharedFontDescription, FlagsKeepOnlyBitOneAndStyleOutOfRangeIsRefused) {
    // The default dialog set carries flag 1 (the ASCII atlas), which the factory drops.
    ASSERT_EQ(UiText::default_dialog_font()[0].flags, 1);
    D3DFontDesc desc;
    ASSERT_TRUE(graphics::SharedFontDescription(20, font_kind::default_dialog, 0, desc));
    EXPECT_EQ(desc.flags, 0u);
    // Valid styles run from 0 to 3, so these are the nearest values outside on either side.
    for (std::int32_t style : {-1, 4})
        EXPECT_FALSE(graphics::SharedFontDescription(20, font_kind::interface, style, desc)) << style;
}

// The step from 512 to 1024 lies at a scale of 1.35, which itself already gets the larger size.
TEST(SharedFontDescription, GlyphTextureSizeFollowsTheDisplayScale) {
    EXPECT_EQ(graphics::InterfaceGlyphTextureSize(1.0), 512);
    EXPECT_EQ(graphics::InterfaceGlyphTextureSize(1.349), 512);
    EXPECT_EQ(graphics::InterfaceGlyphTextureSize(1.35), 1024);
    EXPECT_EQ(graphics::InterfaceGlyphTextureSize(2.0), 1024);
}

class SharedFontTest : public GraphicsTest {
protected:
    // Fonts are released before the base fixture is torn down, the reverse of the order in which
    // they were set up.
    void TearDown() override {
        D3DFont::ReleaseAll();
        GraphicsTest::TearDown();
    }
};

TEST_F(SharedFontTest, EveryCallMakesAFontThatTheLastOwnerReleases) {
    // Counts are compared with this starting value, so fonts that already exist do not matter.
    const std::size_t before = D3DFont::HandleCount();
    graphics::shared_font_t a = graphics::AcquireSharedFont(24, font_kind::interface, 1, 512);
    graphics::shared_font_t b = graphics::AcquireSharedFont(24, font_kind::interface, 1, 512);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(D3DFont::HandleCount(), before + 2);
    EXPECT_EQ(a->shared->texture_size, 512);

    // The copy shares ownership, so resetting the first pointer must leave the font alive.
    graphics::shared_font_t copy = a;
    a.reset();
    EXPECT_TRUE(D3DFont::IsLive(copy.get()));
    // The bare address serves only as a key for IsLive once the font is gone; it is not
    // dereferenced.
    D3DFont* raw = copy.get();
    copy.reset();
    EXPECT_FALSE(D3DFont::IsLive(raw));
    EXPECT_EQ(D3DFont::HandleCount(), before + 1);

    // Style 4 is out of range, so the call returns an empty pointer and adds no handle.
    EXPECT_FALSE(graphics::AcquireSharedFont(24, font_kind::interface, 4, 0));
    EXPECT_EQ(D3DFont::HandleCount(), before + 1);
}

TEST_F(SharedFontTest, AFontForcedDownBeforeItsLastOwnerIsNotReleasedTwice) {
    graphics::shared_font_t font = graphics::AcquireSharedFont(16, font_kind::default_dialog, 0, 0);
    ASSERT_TRUE(font);
    // Destroys the font while the shared pointer still holds its address, so the later reset has
    // to find out that the handle is gone.
    D3DFont::ReleaseAll();
    EXPECT_EQ(D3DFont::HandleCount(), 0u);
    font.reset();  // must not touch the destroyed handle (the sanitiser build shows it)
    EXPECT_EQ(D3DFont::HandleCount(), 0u);
}
