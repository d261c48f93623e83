/*
 * Checks the message settings page from its parts up to the whole dialog. The first tests call the
 * helper functions directly, with tables of input and expected results. The next group stores,
 * reads and deletes the message font in a scoped registry. The last group opens the real dialog
 * template over fake scenario services and sends it input: controls are filled from the process
 * settings on initdialog, input changes those settings at once, and destroying the page writes
 * them to the registry. Settings, services and presenters are shared by the process, so the page
 * fixture sets them up and clears them around each test.
 */
#include "app/settings_message_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/settings_pages.h"
#include "files/language.h"
#include "files/ui_fonts.h"
#include "files/ui_resources.h"
#include "files/ui_text_tables.h"
#include "olib/log_stream.h"
#include "olib/scenario_services.h"
#include "platform/dialog_model.h"
#include "platform/registry.h"
#include "platform/registry_test_support.h"

namespace {

namespace reg = platform::registry;

// The presets run from the greatest unit down, and a stored unit gets the first one it reaches. 99
// misses preset 0 but reaches preset 1, and 50 falls short of preset 2 and lands on 3. A unit of 5
// reaches none, so it gets the default, 2, and not the nearest, 4.
TEST(MessagePageParts, AutoFeedPresetOfAStoredUnit) {
    struct row_t {
        std::uint32_t unit;
        std::int32_t preset;
    } const rows[] = {
        {100, 0}, {200, 0}, {99, 1}, {80, 1}, {60, 2}, {50, 3}, {35, 3}, {10, 4},
        {5, 2},  // below every preset: the default one
        {0, 2},
    };
    for (const row_t& r : rows) EXPECT_EQ(shell::AutoFeedPresetIndex(r.unit), r.preset) << r.unit;
}

// Each component has its own upper bound: 300 is cut to 255 as an alpha but is a valid hue, which
// runs to 359. The two long numbers do not fit in 32 bits and must still end at the bound on their
// own side.
TEST(MessagePageParts, ComponentsAreClampedToTheirRange) {
    using shell::color_component_t;
    EXPECT_EQ(shell::ClampComponent(color_component_t::alpha, 300), 255);
    EXPECT_EQ(shell::ClampComponent(color_component_t::hue, 300), 300);
    EXPECT_EQ(shell::ClampComponent(color_component_t::hue, 99999999999), 359);
    EXPECT_EQ(shell::ClampComponent(color_component_t::saturation, -99999999999), 0);
}

// Each step takes the time since the last one, the number of segments and the wait per segment,
// and returns how many segments are shown. Time left over from one step counts towards the next.
TEST(MessagePageParts, PreviewShowsSegmentsAtTheWaitThenPausesAndStartsAgain) {
    shell::text_preview_t preview;
    constexpr std::int32_t n = 4;
    EXPECT_EQ(preview.step(0.0, n, 0.1), 0);   // the first step starts it
    EXPECT_EQ(preview.step(0.05, n, 0.1), 0);
    // 0.05 and 0.06 are each shorter than the wait; only their sum passes it, so the preview must
    // add up short steps instead of dropping them.
    EXPECT_EQ(preview.step(0.06, n, 0.1), 1);  // 0.11 s: one wait passed
    // The 0.01 s left over joins the 0.25 s, which makes two full waits and takes the count from 1
    // to 3.
    EXPECT_EQ(preview.step(0.25, n, 0.1), 3);  // 0.26 s more: two further
    EXPECT_EQ(preview.step(5.0, n, 0.1), n);   // never beyond the sample
    // All shown: it stays for half a second, counted from there.
    shell::text_preview_t paused;
    paused.step(0.0, n, 0.1);
    // A step of exactly four waits shows all four segments and leaves no time over, so the pause
    // starts from zero here.
    paused.step(0.4, n, 0.1);
    EXPECT_EQ(paused.shown(), n);
    EXPECT_EQ(paused.step(0.4, n, 0.1), n);
    // The pause has now lasted 0.4 + 0.2 = 0.6 s, which is past the half second, so the preview
    // starts again with nothing shown.
    EXPECT_EQ(paused.step(0.2, n, 0.1), 0);

    // No wait: the whole sample at once, from the first step.
    shell::text_preview_t instant;
    EXPECT_EQ(instant.step(0.0, n, 0.0), n);
    // A negative wait counts as no wait, and further steps neither hide the text nor restart it.
    EXPECT_EQ(instant.step(0.01, n, -1.0), n);
}

// The sample has six UTF-16 units but four segments. Cutting by unit would split the accent from
// its letter or leave half a surrogate pair on the screen.
TEST(MessagePageParts, PreviewCutsAtGraphemeClusters) {
    const std::u16string sample = u"A\u0301b\U0001F600c";  // a combining accent and a surrogate pair
    EXPECT_EQ(shell::SegmentCount(sample), 4);
    EXPECT_EQ(shell::PreviewText(sample, 0), u"");
    EXPECT_EQ(shell::PreviewText(sample, 1), u"A\u0301");
    EXPECT_EQ(shell::PreviewText(sample, 3), u"A\u0301b\U0001F600");
    // A count beyond the last segment gives the whole sample and is not an error.
    EXPECT_EQ(shell::PreviewText(sample, 9), sample);
}

// Holds a scoped registry for each test, as gtest builds a new fixture object every time, so no
// stored font carries over.
class MessageFontValue : public ::testing::Test {
protected:
    scoped_registry_t registry_{"message_page"};
    // The first entry of the message font table is the language's default. Its face and weight
    // decide whether a chosen font is stored or its value deleted.
    static const UiText::logfont_t& language_default() { return UiText::message_font()[0].logfont; }
};

TEST_F(MessageFontValue, OneValuePerLanguage) {
    const std::string& tag = INTERNATIONAL::GetLocalizeInfo().tag;
    // The tag is widened character by character, which is enough as long as it is plain ASCII.
    EXPECT_EQ(shell::GetMessageFontValueName(), u"MessageFont_" + std::u16string(tag.begin(), tag.end()));
}

TEST_F(MessageFontValue, TheLanguageDefaultsFaceAndWeightDeleteTheStoredFont) {
    UiText::logfont_t other = language_default();
    // Picks a weight that differs from the default whichever one the language has: 700 becomes
    // 400, and any other becomes 700.
    other.lfWeight = language_default().lfWeight == 700 ? 400 : 700;
    other.lfItalic = 1;
    ASSERT_TRUE(shell::StoreMessageFont(other));
    const auto stored = shell::StoredMessageFont();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->lfWeight, other.lfWeight);
    EXPECT_EQ(stored->lfItalic, 0);  // the chooser's styles are not kept
    EXPECT_EQ(shell::CurrentMessageFont().lfWeight, other.lfWeight);

    // Back to the default's face and weight, whatever its size: no value.
    UiText::logfont_t same = language_default();
    // The height is changed on purpose. The value is deleted all the same, so size takes no part
    // in the comparison, and the current font is the unchanged default and not one with height 22.
    same.lfHeight = 22;
    ASSERT_TRUE(shell::StoreMessageFont(same));
    EXPECT_FALSE(RegValueExists(section_main, shell::GetMessageFontValueName()));
    EXPECT_EQ(shell::CurrentMessageFont(), language_default());
}

TEST_F(MessageFontValue, AStoredFontOfAnotherLengthIsIgnored) {
    const std::byte short_value[40] = {};
    // The value has the right name and type, so it is turned down by its content alone. It then
    // counts as no font at all, and the current font falls back to the default.
    ASSERT_TRUE(RegWriteValue(section_main, shell::GetMessageFontValueName(), reg::value_type_t::binary, short_value));
    EXPECT_FALSE(shell::StoredMessageFont());
    EXPECT_EQ(shell::CurrentMessageFont(), language_default());
}

TEST_F(MessageFontValue, ResetDeletesTheFontsOfEveryLanguageOnly) {
    const std::byte font[shell::message_font_value_bytes] = {};
    // The three spellings differ in case because registry names are compared without regard to it;
    // a case-sensitive prefix test would miss two of them. The languages differ too, since the
    // reset is not limited to the current one.
    for (std::u16string_view name : {u"MessageFont_en", u"messagefont_ja", u"MESSAGEFONT_de"})
        ASSERT_TRUE(RegWriteValue(section_main, name, reg::value_type_t::binary, font));
    ASSERT_TRUE(RegWriteDword(section_main, u"WndColor", 0x80FFFFFF));
    ASSERT_TRUE(RegWriteDword(section_main, u"MessageFon", 1));  // one letter short: not a font
    EXPECT_EQ(shell::DeleteStoredMessageFonts(), 3u);
    const auto left = reg::enum_values(SettingsKeyPath(section_main));
    // The count of what is left matters as much as the three deletions: a reset that emptied the
    // whole section would also have removed the window colour.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].name, u"WndColor");
    EXPECT_EQ(left[1].name, u"MessageFon");
}

// A registry with no section yet is an ordinary state, as before the first save, and gives a count
// of 0.
TEST_F(MessageFontValue, ResetWithoutASectionDeletesNothing) { EXPECT_EQ(shell::DeleteStoredMessageFonts(), 0u); }


// ---- The page, driven as a person would.

namespace page_test {

namespace input = platform::dialog_input;

// Counts how often the message font is made current. The count goes up before the throw, so a
// failing call is counted as well.
struct scenario_t : null_scenario_service_t {
    int fonts_read = 0;
    bool fail = false;  // making the font current throws
    void read_message_font() override {
        ++fonts_read;
        if (fail) throw std::runtime_error("no font could be made");
    }
};
// The wait per character starts at 0, so the preview shows its whole sample unless a test sets
// another wait before it opens the page.
struct scenario_settings_t : shell::null_scenario_settings_service_t {
    int fades = 0;
    double wait = 0.0;
    void update_message_window_fade() override { ++fades; }
    double text_wait_time() override { return wait; }
};

// Drives the page through its real procedure. The fakes are held here as shared pointers as well
// as installed, so tests can read their counters and change their behaviour while the page is
// open.
class MessagePage : public ::testing::Test {
protected:
    // The settings outlive a single test, so they go back to their defaults first. The services
    // must be in place before open(), because the page uses them from its initialisation on.
    void SetUp() override {
        ProcessSettings() = Settings{};
        scenario_ = std::make_shared<scenario_t>();
        ScenarioService.install(scenario_);
        settings_service_ = std::make_shared<scenario_settings_t>();
        shell::ScenarioSettingsService.install(settings_service_);
    }
    void TearDown() override {
        // The page goes first, since destroying it stores settings and may still use the services
        // removed below. The check skips a page the test has closed itself.
        if (page_ && !page_->destroyed()) page_->destroy();
        // The presenters are often lambdas that refer to local variables of a test, so they must
        // not stay installed after it.
        shell::SetMessageBoxPresenter({});
        shell::SetFontChooserPresenter({});
        shell::ScenarioSettingsService.uninstall();
        ScenarioService.uninstall();
        ProcessSettings() = Settings{};
    }
    // Creates and initialises the page. The hook runs after the controls exist but before
    // initdialog, so a test can change the layout that the initialisation measures. A second call
    // replaces the earlier page, so references from the first call are then dead.
    platform::dialog_t& open(const std::function<void(platform::dialog_t&)>& before_init = {}) {
        page_ = ui_resources::CreateDialogResource(137);
        EXPECT_NE(page_, nullptr);
        if (before_init) before_init(*page_);
        page_->set_procedure(shell::MessagePageProc);
        page_->send(platform::dm::initdialog);
        return *page_;
    }
    void close() { page_->destroy(); }
    // Lists the names in registry order, which the comparisons with whole vectors depend on.
    std::vector<std::u16string> stored_names() const {
        std::vector<std::u16string> names;
        for (const auto& v : reg::enum_values(SettingsKeyPath(section_main))) names.push_back(v.name);
        return names;
    }
    // A value that can't be read fails the test by name and returns 0, so the test carries on to
    // its other checks.
    static std::uint32_t stored_dword(std::u16string_view name) {
        std::uint32_t v = 0;
        EXPECT_TRUE(RegReadValue(section_main, name, v)) << std::string(name.begin(), name.end());
        return v;
    }
    static std::u16string text(std::uint32_t n) { return orvik::UI::get_ui_text(UiText::system_texts, n); }

    // Declared first and so destroyed last: the page and the services below it are gone before the
    // registry scope ends.
    scoped_registry_t registry_{"message_page"};
    std::shared_ptr<scenario_t> scenario_;
    std::shared_ptr<scenario_settings_t> settings_service_;
    std::unique_ptr<platform::dialog_t> page_;
};

TEST_F(MessagePage, OpensOnTheCurrentSettings) {
    Settings& s = ProcessSettings();
    // The values chosen here differ from the defaults where it matters, so a control left at its
    // initial state would not pass.
    s.MsgSkipUnseen = 1;
    s.MsgUseRuby = 0;
    s.TextSpeed = 5;
    s.WndColorHSV.alpha = 77;
    platform::dialog_t& page = open();
    EXPECT_EQ(page.button_state(1257), platform::bst::checked);
    EXPECT_EQ(page.button_state(1262), platform::bst::unchecked);
    EXPECT_EQ(page.button_state(1264), platform::bst::unchecked);
    ASSERT_NE(page.trackbar(1253), nullptr);
    EXPECT_EQ(page.trackbar(1253)->range_max(), 12);
    EXPECT_EQ(page.trackbar(1253)->pos(), 5);
    EXPECT_EQ(page.trackbar(1325)->range_max(), 255);
    EXPECT_EQ(page.trackbar(1325)->pos(), 77);
    EXPECT_EQ(page.item_text(1251), u"77");
    // Three digits are enough for the greatest density, 255, but still allow 256 to 999, so the
    // page has to bound the typed number itself.
    EXPECT_EQ(page.edit(1251)->limit(), 3u);
    EXPECT_EQ(page.trackbar(1260)->pos(), 2);
    EXPECT_EQ(page.item_text(1340), shell::CurrentMessageFont().face());
    // Without a wait per character the preview shows the whole sample.
    EXPECT_EQ(page.item_text(1255), text(182));
    // The preview runs on this timer, so it has to be running once the page is open.
    EXPECT_TRUE(page.has_timer(3));
    EXPECT_TRUE(page.item(1257)->has_tooltip());
    EXPECT_EQ(page.item(1257)->tooltip(), text(35));
}

TEST_F(MessagePage, ColourBarTakesTheDensitySlidersWidthInProportion) {
    // The slider is 150 wide and the bar 100, a factor of 1.5. The bar's height follows, from 9 to
    // 13.5, while its position stays at 12, 40.
    platform::dialog_t& page = open([](platform::dialog_t& p) {
        p.item(1325)->set_rect({10, 20, 150, 15});
        p.item(1360)->set_rect({12, 40, 100, 9});
    });
    EXPECT_EQ(page.item(1360)->rect(), (platform::dialog_rect_t{12, 40, 150, 14}));  // 13.5 rounds up
}

TEST_F(MessagePage, AutoFeedSliderFollowsTheStoredUnitAndSetsBothValues) {
    ProcessSettings().MsgAutoUnit = 50;
    EXPECT_EQ(open().trackbar(1260)->pos(), 3);
    close();
    // This second opening shows that the fallback applies in the dialog too: a unit of 5 is below
    // every preset, so the slider stands at 2.
    ProcessSettings().MsgAutoUnit = 5;
    platform::dialog_t& page = open();
    EXPECT_EQ(page.trackbar(1260)->pos(), 2);

    // Preset 4 stands for a pair of values, the unit 10 and the interval 300, and the label has to
    // change with them.
    ASSERT_TRUE(input::slide(page, 1260, 4));
    EXPECT_EQ(ProcessSettings().MsgAutoUnit, 10u);
    EXPECT_EQ(ProcessSettings().MsgAutoInterval, 300u);
    EXPECT_EQ(page.item_text(1259), u"Speed(" + text(41) + u")");
    ASSERT_TRUE(input::slide(page, 1253, 3));
    EXPECT_EQ(ProcessSettings().TextSpeed, 3u);
}

// The rows run on one open page, so each starts from what the one before it left. The empty row is
// followed by 0 to tell the two apart: both give a density of 0, but only the second shows a
// digit.
TEST_F(MessagePage, TypedDensityIsBoundedShownAndColoursTheWindow) {
    struct row_t {
        std::u16string_view typed;
        std::int32_t alpha;
        std::u16string_view shown;
    } const rows[] = {
        {u"300", 255, u"255"},
        {u"42", 42, u"42"},
        {u"", 0, u""},  // an emptied box reads 0 and stays empty for the next number
        {u"0", 0, u"0"},
    };
    platform::dialog_t& page = open();
    for (const row_t& r : rows) {
        ASSERT_TRUE(input::type_text(page, 1251, r.typed));
        EXPECT_EQ(ProcessSettings().WndColorHSV.alpha, r.alpha) << std::string(r.typed.begin(), r.typed.end());
        EXPECT_EQ(page.trackbar(1325)->pos(), r.alpha);
        EXPECT_EQ(page.item_text(1251), r.shown);
        // Hue 0, saturation 0 and value 255 make white, so only the alpha byte of the colour moves
        // with the density.
        EXPECT_EQ(ProcessSettings().WndColor, HsvToArgb(0, 0, 255, r.alpha));
    }
    // A number far past any bound, as a program could put it there.
    page.set_item_text(1251, u"99999999999");
    page.send_command(1251, platform::en::update);
    EXPECT_EQ(ProcessSettings().WndColorHSV.alpha, 255);
    EXPECT_EQ(page.item_text(1251), u"255");
    EXPECT_GT(settings_service_->fades, 0);

    ASSERT_TRUE(input::slide(page, 1325, 100));
    EXPECT_EQ(page.item_text(1251), u"100");
    // The density of 100 is 0x64 and lands in the top byte above white.
    EXPECT_EQ(ProcessSettings().WndColor, 0x64FFFFFFu);
    close();
    // The colour is stored in two forms, packed and as components, and both have to hold the same
    // density after closing.
    EXPECT_EQ(stored_dword(u"WndColor"), 0x64FFFFFFu);
    wnd_color_hsv_t hsv;
    ASSERT_TRUE(RegReadValue(section_main, u"WndColorHSV", hsv));
    EXPECT_EQ(hsv.alpha, 100);
    EXPECT_EQ(hsv.value, 255);
}

TEST_F(MessagePage, OnlyTheDensityIsEditedTheOtherComponentsKeepTheirValues) {
    // The other components are set away from white, so a page that rebuilt the colour from fixed
    // values would show here.
    ProcessSettings().WndColorHSV = wnd_color_hsv_t{120, 200, 100, 50};
    platform::dialog_t& page = open();
    ASSERT_TRUE(input::type_text(page, 1251, u"60"));
    const wnd_color_hsv_t& hsv = ProcessSettings().WndColorHSV;
    EXPECT_EQ(hsv.hue, 120);
    EXPECT_EQ(hsv.saturation, 200);
    EXPECT_EQ(hsv.value, 100);
    EXPECT_EQ(hsv.alpha, 60);
    EXPECT_EQ(ProcessSettings().WndColor, HsvToArgb(120, 200, 100, 60));
}

TEST_F(MessagePage, ClosingWritesOnlyWhatDiffersOrIsStored) {
    // With every setting at its default and nothing stored, closing leaves the registry empty.
    open();
    close();
    EXPECT_TRUE(stored_names().empty());

    // MsgUseRuby is stored at its default of 1. A stored value is kept up to date even when it
    // equals the default, so its name must still be there after closing, next to the one setting
    // that changed.
    ASSERT_TRUE(RegWriteDword(section_main, u"MsgUseRuby", 1));
    platform::dialog_t& page = open();
    ASSERT_TRUE(input::click(page, 1258));
    close();
    EXPECT_EQ(ProcessSettings().MsgSkipLowCancel, 1u);
    EXPECT_EQ(stored_names(), (std::vector<std::u16string>{u"MsgUseRuby", u"MsgSkipLowCancel"}));
    EXPECT_EQ(stored_dword(u"MsgSkipLowCancel"), 1u);
}

TEST_F(MessagePage, TheChosenFontIsStoredOrDeletedAndMadeCurrent) {
    const UiText::logfont_t& language_default = UiText::message_font()[0].logfont;
    // Chooses a weight that is not the default's, so the choice can't be taken for a return to the
    // default font.
    const std::int32_t other_weight = language_default.lfWeight == 700 ? 400 : 700;
    // Nobody to choose (no chooser installed): cancelled, nothing stored.
    ASSERT_TRUE(input::click(open(), 1339));
    EXPECT_EQ(scenario_->fonts_read, 0);
    EXPECT_FALSE(shell::StoredMessageFont());
    close();

    std::optional<shell::font_chooser_answer_t> answer;
    shell::font_chooser_request_t asked;
    // The presenter reads the answer by reference on each call, so assigning to it below decides
    // what the next click gets. An empty answer means the chooser was cancelled. The request is
    // copied out to show which font it started from.
    shell::SetFontChooserPresenter([&](const shell::font_chooser_request_t& r) {
        asked = r;
        return answer;
    });
    platform::dialog_t& page = open();

    answer = shell::font_chooser_answer_t{u"Chosen Face", other_weight};
    ASSERT_TRUE(input::click(page, 1339));
    // With nothing stored, the chooser starts from the language's default face. After the first
    // choice it starts from the chosen one, as the check further down shows.
    EXPECT_EQ(asked.face, language_default.face());
    EXPECT_EQ(scenario_->fonts_read, 1);
    EXPECT_EQ(page.item_text(1340), u"Chosen Face");
    ASSERT_TRUE(shell::StoredMessageFont());
    EXPECT_EQ(shell::StoredMessageFont()->lfWeight, other_weight);

    // Cancelled: nothing changes.
    answer.reset();
    ASSERT_TRUE(input::click(page, 1339));
    // The count stays at 1, so a cancelled chooser does not load the font again.
    EXPECT_EQ(scenario_->fonts_read, 1);
    EXPECT_EQ(asked.face, u"Chosen Face");

    // Choosing the default's face and weight deletes the value instead of storing a copy, so the
    // page goes on following the language's default.
    answer = shell::font_chooser_answer_t{std::u16string(language_default.face()), language_default.lfWeight};
    ASSERT_TRUE(input::click(page, 1339));
    EXPECT_FALSE(RegValueExists(section_main, shell::GetMessageFontValueName()));
    EXPECT_EQ(page.item_text(1340), language_default.face());
}

// A failure while the chosen font is made current stays inside the page:
// it is logged, and the page goes on.
TEST_F(MessagePage, AFailureAfterTheChooserIsCaughtAndLogged) {
    std::u16string logged;
    // The log output has to be caught before the click, as the message is written while the click
    // is being handled.
    orvik::LOG::set_debug_output([&](std::u16string_view line) { logged += line; });
    orvik::LOG::set_thread_log_switch(1);
    shell::SetFontChooserPresenter([](const shell::font_chooser_request_t&) {
        return std::optional(shell::font_chooser_answer_t{u"Chosen Face", 700});
    });
    scenario_->fail = true;
    platform::dialog_t& page = open();
    // The outer check sees that no exception leaves the page and the inner one that the click was
    // delivered.
    EXPECT_NO_THROW(EXPECT_TRUE(input::click(page, 1339)));
    // The output refers to the local string, so it is taken out again before that string goes
    // away.
    orvik::LOG::set_debug_output({});
    EXPECT_NE(logged.find(u"ChooseFont: no font could be made"), std::u16string::npos);
    EXPECT_FALSE(page.destroyed());
    ASSERT_TRUE(input::type_text(page, 1251, u"40"));  // the page still answers
    EXPECT_EQ(ProcessSettings().WndColorHSV.alpha, 40);
}

// The page's font follows a DPI change, forced when the dialog's own font
// changed (the message's lparam byte).
TEST_F(MessagePage, ARescaleFollowsTheDialogsAnswer) {
    // Records the force flag of each call. The page owns the scaler, so the record lives in the
    // support object, which outlasts the page.
    struct scaler_t : shell::null_dialog_font_scaler_t {
        std::vector<bool>* forced = nullptr;
        bool on_dpi_changed(platform::wparam_t, bool, bool force) override {
            forced->push_back(force);
            return true;
        }
    };
    struct support_t : shell::null_dialog_support_service_t {
        std::vector<bool> forced;
        std::unique_ptr<shell::dialog_font_scaler_t> make_font_scaler() override {
            auto scaler = std::make_unique<scaler_t>();
            scaler->forced = &forced;
            return scaler;
        }
    };
    // Installed before the page opens, so that the page gets its scaler from here. The local
    // shared pointer keeps the record alive after the service is uninstalled, for the check at the
    // end.
    auto support = std::make_shared<support_t>();
    shell::DialogSupportService.install(support);
    platform::dialog_t& page = open();
    page.send(shell::settings_page_rescale, platform::make_wparam(144, 144), 1);
    page.send(shell::settings_page_rescale, platform::make_wparam(144, 144), 0);
    // 0x100 is not zero, but its low byte is. Testing the whole parameter would give true here and
    // not the expected false.
    page.send(shell::settings_page_rescale, 0, 0x100);  // only the low byte counts
    close();
    shell::DialogSupportService.uninstall();
    EXPECT_EQ(support->forced, (std::vector<bool>{true, false, false}));
}

TEST_F(MessagePage, ResetAsksThenPutsEverythingBack) {
    // The presenter holds this by reference, so the same one says no first and yes after the
    // assignment below.
    std::intptr_t answer = shell::dialog_result::no;
    std::uint32_t asked_type = 0;
    shell::SetMessageBoxPresenter([&](const shell::message_box_request_t& r) {
        asked_type = r.type;
        return answer;
    });
    const std::byte font[shell::message_font_value_bytes] = {};
    // The value's language tag is made up, so the reset must find it by its prefix and not by the
    // current language's name.
    ASSERT_TRUE(RegWriteValue(section_main, u"MessageFont_xx", reg::value_type_t::binary, font));
    ASSERT_TRUE(RegWriteDword(section_main, u"TextSpeed", 2));
    // This value shares the section but has no control here, so it must be the only one left after
    // the reset.
    ASSERT_TRUE(RegWriteDword(section_main, u"VoiceVolume", 40));  // another page's
    ProcessSettings().TextSpeed = 2;
    ProcessSettings().MsgUseRuby = 0;
    platform::dialog_t& page = open();
    ASSERT_TRUE(input::type_text(page, 1251, u"10"));

    ASSERT_TRUE(input::click(page, 1265));  // No: nothing happens
    EXPECT_EQ(asked_type, shell::mb::yesno | shell::mb::iconquestion | shell::mb::defbutton2);
    EXPECT_EQ(ProcessSettings().TextSpeed, 2u);
    EXPECT_TRUE(RegValueExists(section_main, u"MessageFont_xx"));

    answer = shell::dialog_result::yes;
    ASSERT_TRUE(input::click(page, 1265));
    const Settings& s = ProcessSettings();
    EXPECT_EQ(s.TextSpeed, 8u);
    EXPECT_EQ(s.MsgUseRuby, 1u);
    // The default density of 153 is 0x99, so the packed colour, the component and the text in the
    // box all have to agree.
    EXPECT_EQ(s.WndColor, 0x99FFFFFFu);
    EXPECT_EQ(s.WndColorHSV.alpha, 153);
    EXPECT_EQ(page.item_text(1251), u"153");
    EXPECT_EQ(page.trackbar(1253)->pos(), 8);
    EXPECT_EQ(page.trackbar(1260)->pos(), 2);
    EXPECT_EQ(page.button_state(1262), platform::bst::checked);
    // The reset makes the default font current once, and the earlier No did not load it at all.
    EXPECT_EQ(scenario_->fonts_read, 1);
    EXPECT_EQ(stored_names(), std::vector<std::u16string>{u"VoiceVolume"});
    close();
    // Closing afterwards finds each setting at its default with nothing stored, so it writes none
    // of the deleted values back.
    EXPECT_EQ(stored_names(), std::vector<std::u16string>{u"VoiceVolume"});
}

TEST_F(MessagePage, PreviewStartsEmptyWhileTextWaits) {
    // The wait must be set before open(), because the initialisation already shows the preview's
    // first state.
    settings_service_->wait = 10.0;
    platform::dialog_t& page = open();
    EXPECT_EQ(page.item_text(1255), u"");
    page.advance_timers(20);
    EXPECT_EQ(page.item_text(1255), u"");  // far less than one wait
}

}  // namespace page_test

}  // namespace
