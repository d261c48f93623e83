#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/dialog_presenter.h"
#include "common/program_folder.h"
#include "platform/image.h"
#include "files/ui_resources.h"
#include "menus/dialog_support.h"

namespace {

using menus::DialogFontScaler;
using menus::DialogTimerRegistry;

// A 9-point description (-12 pixels at 96 DPI) of a face the tests' font
// configuration has.
UiText::font_desc_t dejavu(float own_scale = 0.0f) {
    UiText::font_desc_t d;
    UiText::SetFaceName(d.logfont, u"DejaVu Sans");
    d.logfont.lfHeight = -12;
    d.logfont.lfWeight = 400;
    d.scale = own_scale;
    return d;
}

std::unique_ptr<platform::dialog_t> page() { return ui_resources::CreateDialogResource(133); }

}  // namespace

// Moving to a 144 DPI display makes the font 1.5 times as high, and moving
// back restores it; a repeated message with the same scale does nothing
// unless forced; detaching gives the dialog its own font back.
TEST(DialogFontScaler, FollowsTheDisplayDpi) {
    auto dialog = page();
    const platform::dialog_font_t own = dialog->font();
    float dpi = 1.0f;
    DialogFontScaler scaler([&] { return dpi; });

    scaler.attach(*dialog, dejavu(), true, true);
    ASSERT_TRUE(scaler.attached());
    EXPECT_EQ(dialog->font().face, u"DejaVu Sans");
    EXPECT_FLOAT_EQ(dialog->font().points, 9.0f);

    // -18 pixels at 144 DPI: the presenter draws the font's points at the
    // display's DPI, so they stay 9 and the DPI counts once.
    EXPECT_TRUE(scaler.on_dpi_changed(platform::make_wparam(144, 144), true, false));
    EXPECT_FLOAT_EQ(shell::DialogFontPixels(dialog->font(), 1.5f), 18.0f);
    EXPECT_FLOAT_EQ(dialog->font().points, 9.0f);
    EXPECT_FALSE(scaler.on_dpi_changed(platform::make_wparam(144, 144), true, false));
    EXPECT_TRUE(scaler.on_dpi_changed(platform::make_wparam(144, 144), true, true));

    // Below 0x10000 the display's own DPI counts.
    dpi = 1.0f;
    EXPECT_TRUE(scaler.on_dpi_changed(0, true, false));
    EXPECT_FLOAT_EQ(shell::DialogFontPixels(dialog->font(), 1.0f), 12.0f);

    // A font set on the dialog from elsewhere is put back at the same scale.
    dialog->set_font(own);
    EXPECT_TRUE(scaler.on_dpi_changed(0, true, false));
    EXPECT_EQ(dialog->font().face, u"DejaVu Sans");

    scaler.detach();
    EXPECT_FALSE(scaler.attached());
    EXPECT_EQ(dialog->font().face, own.face);
    EXPECT_FALSE(scaler.on_dpi_changed(platform::make_wparam(0, 192), true, true));
}

TEST(DialogFontScaler, ScaleRules) {
    auto dialog = page();
    DialogFontScaler scaler([] { return 1.0f; });
    // The description's own factor multiplies the DPI's; lfHeight is cut,
    // not rounded: -12 x 1.3 = -15.6 becomes -15.
    scaler.attach(*dialog, dejavu(1.3f), true, false);
    EXPECT_FLOAT_EQ(dialog->font().points, 15.0f * 72.0f / 96.0f);
    EXPECT_FLOAT_EQ(scaler.scale(), 1.0f);
    // At 144 DPI: -12 x 1.5 x 1.3 = -23.4 becomes -23, drawn 23 pixels high.
    EXPECT_TRUE(scaler.on_dpi_changed(platform::make_wparam(144, 144), true, false));
    EXPECT_FLOAT_EQ(shell::DialogFontPixels(dialog->font(), 1.5f), 23.0f);
    EXPECT_FLOAT_EQ(scaler.scale(), 1.5f);
    // Not a number counts as 1.
    EXPECT_TRUE(scaler.CreateScaledFont(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FLOAT_EQ(scaler.scale(), 1.0f);

    // A description without a face makes no font: the dialog keeps its own
    // and nothing is held.
    auto other = page();
    const std::u16string face = other->font().face;
    DialogFontScaler none([] { return 1.0f; });
    none.attach(*other, UiText::font_desc_t{}, true, true);
    EXPECT_FALSE(none.attached());
    EXPECT_EQ(other->font().face, face);
}

TEST(DialogTimerRegistry, OneTimerPerDialogAndHousekeepingAtMostEveryTenthSecond) {
    double now = 10.0;
    int runs = 0;
    DialogTimerRegistry registry([&] { return now; }, [&] { ++runs; });
    auto a = page(), b = page();

    const std::uintptr_t id = registry.Start(*a);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(registry.Start(*a), id);
    EXPECT_EQ(registry.Start(*b), id);
    EXPECT_EQ(registry.count(), 2u);
    EXPECT_TRUE(a->has_timer(id));

    // Both dialogs tick; the housekeeping runs once per 0.1 s.
    registry.OnTimer();
    registry.OnTimer();
    EXPECT_EQ(runs, 1);
    now += 0.05;
    registry.OnTimer();
    EXPECT_EQ(runs, 1);
    now += 0.06;
    registry.OnTimer();
    EXPECT_EQ(runs, 2);

    // The timers fire through the dialog's clock.
    int ticks = 0;
    a->set_procedure([&](platform::dialog_t&, std::uint32_t m, platform::wparam_t w, platform::lparam_t) {
        if (m == platform::dm::timer && w == id) ++ticks;
        return std::intptr_t(0);
    });
    a->advance_timers(DialogTimerRegistry::period_ms);
    EXPECT_EQ(ticks, 1);

    // Stopping one keeps the housekeeping for later; the last one runs it.
    registry.Stop(*a);
    EXPECT_FALSE(a->has_timer(id));
    EXPECT_EQ(runs, 2);
    registry.Stop(*a);  // not started: nothing
    registry.Stop(*b);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(registry.count(), 0u);
}

TEST(FitControlToText, WidthFollowsTheTextPlaceAndHeightStay) {
    auto dialog = page();
    dialog->set_font({u"DejaVu Sans", 9.0f, 400, 0});
    platform::control_t& box = *dialog->item(1203);
    box.set_rect({7, 9, 300, 10});

    box.set_text(u"On");
    ASSERT_TRUE(menus::FitControlToText(box));
    const std::int16_t narrow = box.rect().cx;
    box.set_text(u"Automatic Mouse Cursor Movement");
    ASSERT_TRUE(menus::FitControlToText(box));
    const platform::dialog_rect_t wide = box.rect();
    EXPECT_GT(narrow, 0);
    EXPECT_LT(wide.cx, 300);
    EXPECT_GT(wide.cx, narrow * 5);
    EXPECT_EQ(wide.x, 7);
    EXPECT_EQ(wide.y, 9);
    EXPECT_EQ(wide.cy, 10);

    // The room for the check mark is the control's own height.
    const auto units = menus::DialogBaseUnits(*dialog);
    ASSERT_TRUE(units);
    const auto text = menus::DialogTextWidth(*dialog, box.text());
    ASSERT_TRUE(text);
    EXPECT_NEAR(wide.cx * units->x / 4.0, *text + 10 * units->y / 8, units->x / 4.0 + 1);

    // A control without a dialog, or a dialog without a face, is left.
    platform::control_t loose(1, platform::window_class::button, 0, u"Loose", {1, 2, 3, 4});
    EXPECT_FALSE(menus::FitControlToText(loose));
    dialog->set_font({u"", 9.0f, 400, 0});
    EXPECT_FALSE(menus::FitControlToText(box));
    EXPECT_EQ(box.rect(), wide);
}

// The font goes to the dialog alone, or with children to every control and
// page as well.
TEST(SetFontToWindowAndChildren, ReachesControlsAndPagesOnlyWithChildren) {
    auto dialog = page();
    platform::dialog_t& inner = dialog->add_page(page(), [](auto&, auto, auto, auto) -> std::intptr_t { return 1; }, 0);
    ASSERT_GT(dialog->control_count(), 0u);
    const platform::dialog_font_t font{u"DejaVu Sans", 12.0f, 700, 0};

    menus::SetFontToWindowAndChildren(*dialog, font, true, false);
    EXPECT_EQ(dialog->font().points, 12.0f);
    EXPECT_FALSE(dialog->control_at(0)->font());
    EXPECT_NE(inner.font().points, 12.0f);

    menus::SetFontToWindowAndChildren(*dialog, font, true, true);
    for (std::size_t i = 0; i < dialog->control_count(); ++i) {
        ASSERT_TRUE(dialog->control_at(i)->font());
        EXPECT_EQ(dialog->control_at(i)->font()->weight, 700);
    }
    EXPECT_EQ(inner.font().points, 12.0f);
    ASSERT_TRUE(inner.control_at(0)->font());
}

// The icon's picture is read anew for each call; a missing icon gives none.
TEST(ImageHolderFromIconResource, MakesTheIconsPictureOrNone) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("h20_icon_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "bmp");
    platform::image::picture_t icon = platform::image::picture_t::make(3, 2, platform::gpu::fmt::a8r8g8b8);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(platform::image::encode_png(icon, png));
    std::ofstream(folder / "bmp" / "icon.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                        static_cast<std::streamsize>(png.size()));
    UseProgramFolder(folder);
    InitFileNameTables(u"MorwickWorks\\halvorine_1_trial", u"", true);
    const menus::ImageHolderFromIconResource holder(u"icon");
    const auto first = holder.CreateBitmap();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 3u);
    EXPECT_EQ(first->height, 2u);
    EXPECT_NE(holder.CreateBitmap(), first);
    EXPECT_FALSE(menus::ImageHolderFromIconResource(u"missing").CreateBitmap());
    RestoreProgramFolder();
    std::filesystem::remove_all(folder);
}
